// The framework's animated image and the animation descriptions the level builders hand to it.
//
// Design notes:
// - A SpriteAnimation only describes a sheet: it builds the engine animation that the engine sprite
//   plays and is never saved itself (the engine animations are).
// - A Sprite's collision display objects (lines, circles) are ordinary game objects of the sprite's
//   layer; the sprite keeps plain pointers and the layer keeps them alive. A copy never shares them:
//   it builds its own at its first FrameUpdate.
// - Animation setters filter the current value before forwarding, so a repeated call with force
//   does not restart the animation.
#pragma once

#include "engine/Engine_Sprite.h"
#include "framework/Brightloom_GameObject.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Brightloom {

class Level;

class Circle;
class Line;
class Viewport;

class SpriteAnimation : public Core::Object {
public:
    static const char ScriptClassName[];

    struct Frame {
        std::int32_t column = 0;
        std::int32_t row = 0;
        float duration = 0.0f;
    };

    // Cuts the texture at `texturePath` into columns x rows cells and takes one frame per duration,
    // row by row. A grid with no column or no row gives no frames.
    SpriteAnimation(const std::string& texturePath, std::int32_t columns, std::int32_t rows,
                    const std::vector<float>& frameDurations);

    const char* GetScriptClassName() const override { return ScriptClassName; }

    void SetName(const std::string& name);
    const std::string& GetName() const { return m_name; }
    const std::vector<Frame>& GetFrames() const { return m_frames; }
    const std::string& GetTextureName() const { return m_textureName; }
    std::int32_t GetFrameWidth() const { return m_frameWidth; }
    std::int32_t GetFrameHeight() const { return m_frameHeight; }
    Engine::SpriteAnimation* GetEngineAnimation() const { return m_engineAnimation.Get(); }

    // Script entries of the "SpriteAnimation" table.
    int ScriptSetName(lua_State* state);
    int ScriptGetName(lua_State* state);
    int ScriptGetFrameWidth(lua_State* state);
    int ScriptGetFrameHeight(lua_State* state);
    int ScriptGetFramesCount(lua_State* state);
    int ScriptGetFrameDelay(lua_State* state);
    int ScriptSetLoopStartingFrame(lua_State* state);
    int ScriptSetLoopEndingFrame(lua_State* state);
    int ScriptGetLoopStartingFrame(lua_State* state);
    int ScriptGetLoopEndingFrame(lua_State* state);

private:
    Core::Ptr<Engine::SpriteAnimation> m_engineAnimation;
    std::vector<Frame> m_frames;
    std::string m_textureName;
    std::string m_name;
    std::int32_t m_frameWidth = 0;
    std::int32_t m_frameHeight = 0;
    std::int32_t m_loopStartingFrame = 0;
    std::int32_t m_loopEndingFrame = 0;
};

class Sprite : public GameObject {
public:
    static const char ScriptClassName[];

    Sprite();
    explicit Sprite(const std::vector<Core::Ptr<SpriteAnimation>>& animations);
    Sprite(const Sprite& source);
    ~Sprite() override;

    static Core::Object* Create();

    void PushToScript(lua_State* state) override;
    Core::Object* Clone() override;
    void Save(Core::File& file) override;
    void Load(Core::File& file) override;
    const char* GetClassName() const override { return "Brightloom::Sprite"; }
    std::size_t GetSize() const override { return sizeof(Sprite); }
    const char* GetScriptClassName() const override { return ScriptClassName; }
    void NetworkSyncSend(Core::File& file) override;
    void NetworkSyncReceive(Core::File& file) override;
    void FrameUpdate(float dt) override;
    void Update(float dt) override { GameObject::Update(dt); }
    void ApplyColor(float dt) override;

    // The sprite's own part of the saved form; Save writes it after the game object's part.
    void SaveSpriteFields(Core::File& file);
    void LoadSpriteFields(Core::File& file);

    Engine::Sprite* GetEngineSprite() const { return m_engineSprite.Get(); }

    // Animation control.
    void SetCurrentAnimationIndex(int index, bool force);
    void SetCurrentFrameIndex(int index, bool force);
    void SetCurrentAnimationName(const std::string& name, bool force);
    void SetLoop(bool loop);
    void GoToFirstFrame(bool force);
    void GoToLastFrame(bool force);
    // A negative speed counts as 0.
    void SetAnimationSpeed(float speed);
    void Play(bool play);
    void Pause();
    bool IsPlaying() const;
    bool IsPaused() const;
    bool IsEndOfAnimation() const;
    int GetCurrentFrameIndex() const;
    int GetCurrentAnimationIndex() const;
    std::string GetCurrentAnimationName() const;
    bool GetLoop() const;
    float GetAnimationSpeed() const;
    int GetAnimationsCount() const;
    void SetFlipHorizontal(bool flip);
    void SetFlipVertical(bool flip);
    bool GetFlipHorizontal() const;
    bool GetFlipVertical() const;
    // 0 for an animation index outside the list.
    int GetFramesCount(int animationIndex) const;
    int GetFrameWidth(int animationIndex) const;
    int GetFrameHeight(int animationIndex) const;
    // 0 for an animation or frame index outside its list.
    float GetFrameDelay(int animationIndex, int frameIndex) const;
    float GetCurrentFrameDelay() const;
    void SetHUDObject(bool hud);
    bool IsHUDObject() const;

    // Collision shapes and their display.
    void SetCollisionActorIndex(std::int32_t index) { m_collisionActorIndex = index; }
    std::int32_t GetCollisionActorIndex() const { return m_collisionActorIndex; }
    void SetVisibleCollisionData(bool visible);
    bool GetVisibleCollisionData() const { return m_visibleCollisionData; }
    void SetVisibleBoundingRectangle(bool visible);
    bool GetVisibleBoundingRectangle() const { return m_visibleBoundingRectangle; }
    void SetCollisionDataColor(const Math::Color& color) { m_collisionDataColor = color; }
    const Math::Color& GetCollisionDataColor() const { return m_collisionDataColor; }
    void SetBoundingRectangleColor(const Math::Color& color) { m_boundingRectangleColor = color; }
    const Math::Color& GetBoundingRectangleColor() const { return m_boundingRectangleColor; }
    void UpdateCollisionDisplay();
    const std::vector<Line*>& GetDrawnSegments() const { return m_drawnSegments; }
    const std::vector<Circle*>& GetDrawnCircles() const { return m_drawnCircles; }
    std::int32_t GetDrawnSegmentCount() const { return m_drawnSegmentCount; }
    std::int32_t GetDrawnCircleCount() const { return m_drawnCircleCount; }
    Line* GetBoundingRectangleEdge(int i) const { return m_boundingEdges[static_cast<std::size_t>(i)]; }

    bool IsInViewport(const Viewport* viewport) const;

    // Script entries of the sprite's own records of the "Sprite" table.
    int ScriptSetFlipHorizontal(lua_State* state);
    int ScriptGetFlipHorizontal(lua_State* state);
    int ScriptSetFlipVertical(lua_State* state);
    int ScriptGetFlipVertical(lua_State* state);
    int ScriptGetCurrentFrameDelay(lua_State* state);
    int ScriptGetFrameDelay(lua_State* state);
    int ScriptGetFramesCount(lua_State* state);
    int ScriptGetFrameWidth(lua_State* state);
    int ScriptGetFrameHeight(lua_State* state);
    int ScriptSetCurrentFrameIndex(lua_State* state);
    int ScriptGetCurrentFrameIndex(lua_State* state);
    int ScriptIsEndOfAnimation(lua_State* state);
    int ScriptSetLoop(lua_State* state);
    int ScriptGetLoop(lua_State* state);
    int ScriptGoToFirstFrame(lua_State* state);
    int ScriptGoToLastFrame(lua_State* state);
    int ScriptSetAnimationSpeed(lua_State* state);
    int ScriptGetAnimationSpeed(lua_State* state);
    int ScriptPlay(lua_State* state);
    int ScriptStop(lua_State* state);
    int ScriptIsPlaying(lua_State* state);
    int ScriptPause(lua_State* state);
    int ScriptIsPaused(lua_State* state);
    int ScriptGetAnimationsCount(lua_State* state);
    int ScriptSetCurrentAnimationIndex(lua_State* state);
    int ScriptGetCurrentAnimationIndex(lua_State* state);
    int ScriptSetCurrentAnimationName(lua_State* state);
    int ScriptGetCurrentAnimationName(lua_State* state);
    int ScriptIsInViewport(lua_State* state);
    int ScriptSetHUDObject(lua_State* state);
    int ScriptIsHUDObject(lua_State* state);
    int ScriptSetCollisionActorIndex(lua_State* state);
    int ScriptSetVisibleCollisionData(lua_State* state);
    int ScriptGetVisibleCollisionData(lua_State* state);
    int ScriptSetCollisionDataColor(lua_State* state);
    int ScriptGetCollisionDataColor(lua_State* state);
    int ScriptSetVisibleBoundingRectangle(lua_State* state);
    int ScriptGetVisibleBoundingRectangle(lua_State* state);
    int ScriptSetBoundingRectangleColor(lua_State* state);
    int ScriptGetBoundingRectangleColor(lua_State* state);

    // Contacts across a saved game (Brightloom_SpriteContacts.cpp). The first object with that id
    // among the current level's layers, in layer order, when it is a sprite; else null.
    static Sprite* FindSpriteById(std::int32_t id);
    // The same among the layers of `level` (a level being loaded is not current yet).
    static Sprite* FindSpriteById(std::int32_t id, const Level* level);
    // The id of the object met in every bounding-rectangle contact, then every geometry contact,
    // up to the counts of the last pass; -1 for a contact whose object is gone. No count.
    void SaveCollidedSpriteIds(Core::File& file);
    // Reads one id per contact of the restored results and points each contact at its object
    // (-1, or an id that names no sprite: null). A short file fails.
    // Rectangle contacts are looked up in `level`, or in the current level when it is null.
    void LoadCollidedSprites(Core::File& file, const Level* level = nullptr);

private:
    void AttachEngineSprite(Core::Ptr<Engine::Sprite> sprite);
    Line* PlaceEdge(int i, const Math::Point2D& start, const Math::Point2D& end);

    Core::Ptr<Engine::Sprite> m_engineSprite;
    std::int32_t m_collisionActorIndex = -1;
    std::vector<Line*> m_drawnSegments;
    std::vector<Circle*> m_drawnCircles;
    std::int32_t m_drawnSegmentCount = 0;
    std::int32_t m_drawnCircleCount = 0;
    bool m_visibleCollisionData = false;
    std::array<Line*, 4> m_boundingEdges{};
    bool m_visibleBoundingRectangle = false;
    Math::Color m_collisionDataColor{0.0f, 0.0f, 0.0f, 1.0f};
    Math::Color m_boundingRectangleColor{0.0f, 0.0f, 0.0f, 1.0f};
};

} // namespace Brightloom
