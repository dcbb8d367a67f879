// Sprites: the scene-graph leaf that draws one textured, animated quad. Its pictures come from
// SpriteAnimations, each cutting one sheet texture into equal frames with a delay per frame; the
// sprite keeps the playing state (animation, frame, timer, speed, loop, play, pause, end flag),
// two flips, a modulation colour and an opacity. Animations are shared between a sprite and its
// clones.
//
// Every index that can come from a script or a file (frame, animation, loop range) is checked
// against the lists before use.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/Core_String.h"
#include "engine/Engine_Node.h"
#include "engine/Engine_QuadCoverage.h"
#include "math/Math_Box.h"
#include "math/Math_Color.h"
#include "renderer/Renderer_ITexture.h"

namespace Engine {

struct SpriteFrame {
    // Only the low 8 bits take part in the texture coordinates.
    std::int32_t column = 0;
    std::int32_t row = 0;
    // Seconds the frame stays before the next one.
    float delay = 0.0f;
};

class SpriteAnimation : public Core::Object {
public:
    SpriteAnimation() = default;
    // Loop range 0 .. count - 1 (0 .. 0 when empty).
    SpriteAnimation(Renderer::ITexture* texture, int frameWidth, int frameHeight, const std::vector<SpriteFrame>& frames);
    SpriteAnimation(const SpriteAnimation& other);
    ~SpriteAnimation() override;

    Core::Object* Clone() override;
    void Save(Core::File& file) override;
    // Refuses (failing the file) a loop range outside the frames.
    void Load(Core::File& file) override;
    const char* GetClassName() const override;
    std::size_t GetSize() const override;

    // Takes the name over: the copy is made by the caller, so the change itself cannot fail.
    void SetName(Core::String name) { m_name = std::move(name); }
    const Core::String& GetName() const { return m_name; }
    // Ignored unless the frame exists (0 for an animation without frames).
    void SetLoopStartingFrame(int frame);
    int GetLoopStartingFrame() const { return m_loopStart; }
    void SetLoopEndingFrame(int frame);
    int GetLoopEndingFrame() const { return m_loopEnd; }
    int GetFramesCount() const { return static_cast<int>(m_frames.size()); }
    // Frame i; a frame of all zeros when i is outside the list.
    const SpriteFrame& GetFrame(int i) const;
    Core::Ptr<Renderer::ITexture> GetTexture() const { return m_texture; }
    int GetFrameWidth() const { return m_frameWidth; }
    int GetFrameHeight() const { return m_frameHeight; }
    // The part of frame i that can show (Engine_QuadCoverage.h), found for every frame at the
    // first use after the texture loaded; not known for a frame outside the list.
    const QuadCoverage& GetFrameCoverage(int i) const;

    // Directory (Windows-style, no trailing backslash) in which Load looks for sheet files: the
    // running rendering application's resource directory (the one value the framework sprite
    // sets), or a process-wide value while no application runs.
    static void SetResourcePathPrefix(const Core::String& prefix);
    static Core::String GetResourcePathPrefix();

private:
    bool IsFrameInRange(int frame) const;

    std::vector<SpriteFrame> m_frames;
    Core::String m_name;
    Core::Ptr<Renderer::ITexture> m_texture;
    std::int32_t m_loopStart = 0;
    std::int32_t m_loopEnd = 0;
    std::int32_t m_frameWidth = 0;
    std::int32_t m_frameHeight = 0;
    // One per frame, and the texel coverage it was found from.
    mutable std::vector<QuadCoverage> m_coverage;
    mutable const Renderer::TexelCoverage* m_coverageSource = nullptr;
};

class Sprite : public Node {
public:
    // The registry's form: no animations, colour (0, 0, 0, 1); Load sets the rest.
    Sprite();
    explicit Sprite(const std::vector<Core::Ptr<SpriteAnimation>>& animations);
    // Shares the animations.
    Sprite(const Sprite& other);
    ~Sprite() override;

    Core::Object* Clone() override;
    void Save(Core::File& file) override;
    // Refuses (failing the file) animation and frame indexes outside the loaded lists.
    void Load(Core::File& file) override;
    const char* GetClassName() const override;
    std::size_t GetSize() const override;

    void Update(float dt) override;
    void Render(const Math::Frustum& frustum) override;
    void SubmitToRenderQueue() override;
    void SubmitTree() override { SubmitToRenderQueue(); }

    void Play(bool play);
    void Pause();
    bool IsPlaying() const { return m_playing; }
    bool IsPaused() const { return m_paused; }
    bool IsEndOfAnimation() const { return m_endOfAnimation; }
    void SetLoop(bool loop) { m_loop = loop; }
    bool GetLoop() const { return m_loop; }
    void SetAnimationSpeed(float speed) { m_speed = speed; }
    float GetAnimationSpeed() const { return m_speed; }
    void SetFlipHorizontal(bool flip) { m_flipHorizontal = flip; }
    bool GetFlipHorizontal() const { return m_flipHorizontal; }
    void SetFlipVertical(bool flip) { m_flipVertical = flip; }
    bool GetFlipVertical() const { return m_flipVertical; }
    void SetOpacity(float opacity) { m_opacity = opacity; }
    float GetOpacity() const { return m_opacity; }
    void SetModulationColor(const Math::Color& color) { m_color = color; }
    const Math::Color& GetModulationColor() const { return m_color; }
    float GetFrameTimer() const { return m_timer; }

    int GetCurrentFrameIndex() const { return m_frameIndex; }
    void SetCurrentFrameIndex(int index, bool force);
    void GoToFirstFrame(bool force);
    void GoToLastFrame(bool force);
    int GetAnimationsCount() const { return static_cast<int>(m_animations.size()); }
    // Null when index is outside the list.
    Core::Ptr<SpriteAnimation> GetAnimation(int index) const;
    Core::Ptr<SpriteAnimation> GetCurrentAnimation() const { return GetAnimation(m_animationIndex); }
    int GetCurrentAnimationIndex() const { return m_animationIndex; }
    // Returns the new animation's frame count, or index when nothing changed.
    int SetCurrentAnimationIndex(int index, bool force);
    // The first animation of that name; 0 when none has it.
    int FindAnimationIndex(const Core::String& name) const;
    void SetCurrentAnimationName(const Core::String& name, bool force);
    Core::String GetCurrentAnimationName() const;
    // The current frame record (all zeros without one).
    const SpriteFrame& GetCurrentFrameDelay() const;

    void StepAnimation(float dt);
    Math::Matrix4x4 ComputeTextureMatrix() const;
    Math::Matrix4x4 ComputeWorldMatrix() const;
    void GetWorldBoundingBox(Math::Box& out);

private:
    SpriteAnimation* CurrentAnimation() const;
    void SetUnitQuadBox();

    std::vector<Core::Ptr<SpriteAnimation>> m_animations;
    Math::Color m_color{1.0f, 1.0f, 1.0f, 1.0f};
    float m_opacity = 1.0f;
    float m_timer = 0.0f;
    float m_speed = 1.0f;
    std::int32_t m_frameIndex = 0;
    std::int32_t m_animationIndex = 0;
    bool m_endOfAnimation = false;
    bool m_loop = true;
    bool m_playing = false;
    bool m_paused = false;
    bool m_flipHorizontal = false;
    bool m_flipVertical = false;
};

} // namespace Engine
