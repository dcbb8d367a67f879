/*
 * Wraps the engine's animated sprite as a game object that scripts, save files and network peers
 * can drive. Playback state, flips and the overlay flag live in the engine sprite, so the methods
 * forward to it and answer 0, false or empty text without one. Each frame step hands the current
 * animation and frame to the collision object, then redraws its shapes as lines and circles in the
 * sprite's layer when asked to. Saving and network sync write plain values in a fixed order that
 * the matching reader repeats. The script entries check arguments and call the same methods as C++
 * code.
 */
#include "framework/Brightloom_ScriptHandOver.h"
#include "framework/Brightloom_Sprite.h"

#include "collision/Collision_DynamicObject.h"
#include "core/Core_File.h"
#include "core/Core_Script.h"
#include "core/Core_ScriptValues.h"
#include "core/Core_String.h"
#include "engine/Engine_TransformationGroup.h"
#include "framework/Brightloom_Camera.h"
#include "framework/Brightloom_Circle.h"
#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_GameObjectScriptTables.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_Level.h"
#include "framework/Brightloom_Line.h"
#include "framework/Brightloom_ScriptClones.h"
#include "framework/Brightloom_Text.h"
#include "framework/Brightloom_Viewport.h"
#include "math/Math_Frustum.h"
#include "math/Math_Serialization.h"
#include "renderer/Renderer_TextureCache.h"
#include "math/Math_ScriptValues.h"

#include <lua.hpp>

#include <algorithm>

namespace Brightloom {

namespace {

// Pairs the class name with Create, whose sprite has no engine sprite until LoadSpriteFields
// attaches one.
VW_REGISTER_CLASS_NAMED(s_spriteRegistration, &Sprite::Create, "Brightloom::Sprite");

// Added to the sprite's Z order for its collision shapes and bounding edges, so that they do not
// share its depth: a sprite at 2 gets shapes at 2.1. It is applied when a shape is made, not when
// one is moved.
constexpr float kDisplayZOffset = 0.1f;
// Bounds of what a saved sprite may hold; anything larger is a damaged file.
constexpr std::int32_t kMaxSavedAnimations = 4096;
// Applies to the circle list and to the segment list separately.
constexpr std::int32_t kMaxSavedShapes = 65536;

// Copies by length rather than up to a terminator, so a zero character inside the text survives.
std::string ToStd(const Core::String& text)
{
    return std::string(text.data(), text.size());
}

} // namespace

// --- SpriteAnimation ----------------------------------------------------------------------------

const char SpriteAnimation::ScriptClassName[] = "SpriteAnimation";

// Cuts the texture into a grid of equal cells and makes one frame for each duration, kept here and
// in an engine animation. That engine animation is made even without a texture or a usable grid;
// it then has no texture or no frames, and the script getters still have something to ask.
SpriteAnimation::SpriteAnimation(const std::string& texturePath, std::int32_t columns, std::int32_t rows,
                                 const std::vector<float>& frameDurations)
{
    Core::Ptr<Renderer::ITexture> texture = Renderer::GetTexture(texturePath, true);
    // A grid without columns or rows has no cells: no frames rather than a division by zero.
    const bool grid = columns > 0 && rows > 0;
    // A texture 256 wide with 4 columns gives frames 64 wide. Without a texture the sizes keep
    // their defaults, but the frame list below is still filled.
    if (texture && grid) {
        m_frameWidth = texture->GetWidth() / columns;
        m_frameHeight = texture->GetHeight() / rows;
    }
    std::vector<Engine::SpriteFrame> engineFrames;
    if (grid) {
        for (std::size_t i = 0; i < frameDurations.size(); ++i) {
            const std::int32_t index = static_cast<std::int32_t>(i);
            // Frames run along a row before moving down: with 4 columns, frame 5 is column 1 (5 %
            // 4) of row 1 (5 / 4).
            Frame frame{index % columns, index / columns, frameDurations[i]};
            m_frames.push_back(frame);
            engineFrames.push_back(Engine::SpriteFrame{frame.column, frame.row, frame.duration});
        }
    }
    if (texture)
        m_textureName = texture->GetName();
    // Made last because it takes the sizes and the frame list worked out above.
    m_engineAnimation = VW_NEW(Brightloom_Sprite) Engine::SpriteAnimation(texture.Get(), m_frameWidth, m_frameHeight, engineFrames);
}

void SpriteAnimation::SetName(const std::string& name)
{
    // Both copies are made before either name changes: memory that is refused leaves both as they
    // were.
    std::string own = name;
    // Stays empty without an engine animation, where nothing would take it.
    Core::String shown = m_engineAnimation ? Core::String(name) : Core::String();
    m_name = std::move(own);
    if (m_engineAnimation)
        m_engineAnimation->SetName(std::move(shown));
}

// A call without an argument leaves the name alone and returns nothing to the script.
int SpriteAnimation::ScriptSetName(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    SetName(Core::CheckScriptString(state, 1));
    return 0;
}

int SpriteAnimation::ScriptGetName(lua_State* state)
{
    // The engine's name is preferred; the kept one answers when there is no engine animation.
    return PushHeldText(state, m_engineAnimation ? ToStd(m_engineAnimation->GetName()) : m_name);
}

int SpriteAnimation::ScriptGetFrameWidth(lua_State* state)
{
    lua_pushnumber(state, m_engineAnimation ? m_engineAnimation->GetFrameWidth() : 0);
    return 1;
}

int SpriteAnimation::ScriptGetFrameHeight(lua_State* state)
{
    lua_pushnumber(state, m_engineAnimation ? m_engineAnimation->GetFrameHeight() : 0);
    return 1;
}

int SpriteAnimation::ScriptGetFramesCount(lua_State* state)
{
    lua_pushnumber(state, m_engineAnimation ? m_engineAnimation->GetFramesCount() : 0);
    return 1;
}

// Takes the frame index as its argument, counted from 0 in the order of the constructor's
// durations. Called without one, it returns no value, not 0.
int SpriteAnimation::ScriptGetFrameDelay(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    const int frame = Core::CheckScriptInteger(state, 1);
    // A frame outside the list has no delay: 0 (the engine answers an all-zero frame).
    lua_pushnumber(state, m_engineAnimation ? m_engineAnimation->GetFrame(frame).delay : 0.0f);
    return 1;
}

int SpriteAnimation::ScriptSetLoopStartingFrame(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    // Kept here as well as in the engine animation, so the getter has an answer without one. The
    // value is passed on as given; no range is checked here.
    m_loopStartingFrame = Core::CheckScriptInteger(state, 1);
    if (m_engineAnimation)
        m_engineAnimation->SetLoopStartingFrame(m_loopStartingFrame);
    return 0;
}

int SpriteAnimation::ScriptSetLoopEndingFrame(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    m_loopEndingFrame = Core::CheckScriptInteger(state, 1);
    if (m_engineAnimation)
        m_engineAnimation->SetLoopEndingFrame(m_loopEndingFrame);
    return 0;
}

int SpriteAnimation::ScriptGetLoopStartingFrame(lua_State* state)
{
    // Asks the engine first, so the script sees the value in use rather than the one last asked
    // for.
    lua_pushnumber(state, m_engineAnimation ? m_engineAnimation->GetLoopStartingFrame() : m_loopStartingFrame);
    return 1;
}

int SpriteAnimation::ScriptGetLoopEndingFrame(lua_State* state)
{
    lua_pushnumber(state, m_engineAnimation ? m_engineAnimation->GetLoopEndingFrame() : m_loopEndingFrame);
    return 1;
}

// Pairs script names with member functions. The null pair marks the end of the list, so new
// entries go before it.
const Core::ScriptMethodRecord<SpriteAnimation> kSpriteAnimationScriptMethods[] = {
    {"SetName", &SpriteAnimation::ScriptSetName},
    {"GetName", &SpriteAnimation::ScriptGetName},
    {"GetFrameWidth", &SpriteAnimation::ScriptGetFrameWidth},
    {"GetFrameHeight", &SpriteAnimation::ScriptGetFrameHeight},
    {"GetFramesCount", &SpriteAnimation::ScriptGetFramesCount},
    {"GetFrameDelay", &SpriteAnimation::ScriptGetFrameDelay},
    {"SetLoopStartingFrame", &SpriteAnimation::ScriptSetLoopStartingFrame},
    {"SetLoopEndingFrame", &SpriteAnimation::ScriptSetLoopEndingFrame},
    {"GetLoopStartingFrame", &SpriteAnimation::ScriptGetLoopStartingFrame},
    {"GetLoopEndingFrame", &SpriteAnimation::ScriptGetLoopEndingFrame},
    {nullptr, nullptr},
};

// Built during static initialization from the table above, which needs no code to run first
// because it holds constants.
static const Core::ScriptClass<SpriteAnimation> s_spriteAnimationScript(SpriteAnimation::ScriptClassName,
                                                                        kSpriteAnimationScriptMethods);

// --- Sprite: construction -----------------------------------------------------------------------

const char Sprite::ScriptClassName[] = "Sprite";

// Leaves the sprite without an engine sprite; the methods below therefore test for one before
// using it.
Sprite::Sprite() = default;

// Null entries are skipped, so animation indexes count the remaining ones: from a list of A, null,
// B, the animation B gets index 1. With an empty list an engine sprite is still attached, holding
// no animations.
Sprite::Sprite(const std::vector<Core::Ptr<SpriteAnimation>>& animations)
{
    std::vector<Core::Ptr<Engine::SpriteAnimation>> engineAnimations;
    for (const Core::Ptr<SpriteAnimation>& animation : animations) {
        if (animation)
            engineAnimations.emplace_back(animation->GetEngineAnimation());
    }
    AttachEngineSprite(Core::Ptr<Engine::Sprite>(VW_NEW(Brightloom_Sprite) Engine::Sprite(engineAnimations)));
}

// Copies the collision and display settings and clones the engine sprite, so the copy plays on its
// own. The lists of drawn circles and segments are left out and start empty: with shared pointers,
// hiding the shapes of one sprite would destroy those of the other.
Sprite::Sprite(const Sprite& source)
    : GameObject(source),
      m_collisionActorIndex(source.m_collisionActorIndex),
      m_visibleCollisionData(source.m_visibleCollisionData),
      m_visibleBoundingRectangle(source.m_visibleBoundingRectangle),
      m_collisionDataColor(source.m_collisionDataColor),
      m_boundingRectangleColor(source.m_boundingRectangleColor)
{
    // Attached through the shared helper so that the clone hangs under the copy's own node, not
    // the source's.
    if (source.m_engineSprite)
        AttachEngineSprite(Core::Ptr<Engine::Sprite>(static_cast<Engine::Sprite*>(source.m_engineSprite->Clone())));
    // Runs last, so that a script hook finds the copy with its engine sprite in place. The cast is
    // there because the hook takes a source that is not const.
    if (IsScriptCloned())
        CallOnCloneHook(*this, const_cast<Sprite&>(source));
}

// The drawn objects belong to the layer; only the lists go.
Sprite::~Sprite() = default;

Core::Object* Sprite::Create()
{
    return VW_NEW(Brightloom_Sprite) Sprite();
}

void Sprite::PushToScript(lua_State* state)
{
    Core::PushScriptObject(state, this, ScriptClassName);
}

// The copy constructor does the work; the lambda lets CopyUnlessRefused decide how the allocation
// is run.
Core::Object* Sprite::Clone()
{
    return CopyUnlessRefused([this] { return VW_NEW(Brightloom_Sprite) Sprite(*this); });
}

// Replaces the engine sprite under this object's node. Null is allowed and just detaches the old
// one.
void Sprite::AttachEngineSprite(Core::Ptr<Engine::Sprite> sprite)
{
    // Must come before the assignment: afterwards the old sprite's pointer is gone from here, and
    // the sprite would stay in the node beside the new one.
    if (m_engineSprite)
        GetNode()->RemoveChild(m_engineSprite);
    m_engineSprite = std::move(sprite);
    if (m_engineSprite)
        GetNode()->AddChild(m_engineSprite);
}

// --- animation control --------------------------------------------------------------------------

void Sprite::SetCurrentAnimationIndex(int index, bool force)
{
    // Asking for the index already current does nothing, even with force: calling this with 2 and
    // true while animation 2 plays does not restart it. GoToFirstFrame is the way back to its
    // start.
    if (m_engineSprite && index != m_engineSprite->GetCurrentAnimationIndex())
        m_engineSprite->SetCurrentAnimationIndex(index, force);
}

void Sprite::SetCurrentFrameIndex(int index, bool force)
{
    // As with animations, the frame already shown is not set again, whatever force says.
    if (m_engineSprite && index != m_engineSprite->GetCurrentFrameIndex())
        m_engineSprite->SetCurrentFrameIndex(index, force);
}

void Sprite::SetCurrentAnimationName(const std::string& name, bool force)
{
    // Compares with the current name first, so a script may ask for the same animation each frame
    // without disturbing it.
    if (m_engineSprite && name != GetCurrentAnimationName())
        m_engineSprite->SetCurrentAnimationName(Core::String(name), force);
}

void Sprite::SetLoop(bool loop)
{
    if (m_engineSprite)
        m_engineSprite->SetLoop(loop);
}

void Sprite::GoToFirstFrame(bool force)
{
    if (m_engineSprite)
        m_engineSprite->GoToFirstFrame(force);
}

void Sprite::GoToLastFrame(bool force)
{
    if (m_engineSprite)
        m_engineSprite->GoToLastFrame(force);
}

void Sprite::SetAnimationSpeed(float speed)
{
    // Negative speeds become 0, so -1.5 stops the frames from advancing rather than reaching the
    // engine as a negative value.
    if (m_engineSprite)
        m_engineSprite->SetAnimationSpeed(speed < 0.0f ? 0.0f : speed);
}

// False stops the playback; the script entry Stop and the network reader both come through here
// with false.
void Sprite::Play(bool play)
{
    if (m_engineSprite)
        m_engineSprite->Play(play);
}

void Sprite::Pause()
{
    if (m_engineSprite)
        m_engineSprite->Pause();
}

bool Sprite::IsPlaying() const
{
    return m_engineSprite && m_engineSprite->IsPlaying();
}

bool Sprite::IsPaused() const
{
    return m_engineSprite && m_engineSprite->IsPaused();
}

bool Sprite::IsEndOfAnimation() const
{
    return m_engineSprite && m_engineSprite->IsEndOfAnimation();
}

// Answers 0 without an engine sprite, which is also the index of the first frame; a caller that
// must tell the two apart has to look at GetAnimationsCount.
int Sprite::GetCurrentFrameIndex() const
{
    return m_engineSprite ? m_engineSprite->GetCurrentFrameIndex() : 0;
}

int Sprite::GetCurrentAnimationIndex() const
{
    return m_engineSprite ? m_engineSprite->GetCurrentAnimationIndex() : 0;
}

std::string Sprite::GetCurrentAnimationName() const
{
    return m_engineSprite ? ToStd(m_engineSprite->GetCurrentAnimationName()) : std::string();
}

bool Sprite::GetLoop() const
{
    return m_engineSprite && m_engineSprite->GetLoop();
}

float Sprite::GetAnimationSpeed() const
{
    return m_engineSprite ? m_engineSprite->GetAnimationSpeed() : 0.0f;
}

int Sprite::GetAnimationsCount() const
{
    return m_engineSprite ? m_engineSprite->GetAnimationsCount() : 0;
}

void Sprite::SetFlipHorizontal(bool flip)
{
    if (m_engineSprite && flip != m_engineSprite->GetFlipHorizontal())
        m_engineSprite->SetFlipHorizontal(flip);
}

void Sprite::SetFlipVertical(bool flip)
{
    if (m_engineSprite && flip != m_engineSprite->GetFlipVertical())
        m_engineSprite->SetFlipVertical(flip);
}

bool Sprite::GetFlipHorizontal() const
{
    return m_engineSprite && m_engineSprite->GetFlipHorizontal();
}

bool Sprite::GetFlipVertical() const
{
    return m_engineSprite && m_engineSprite->GetFlipVertical();
}

// Gives 0 both without an engine sprite and when the engine returns no animation for the index.
// The size getters below work the same way.
int Sprite::GetFramesCount(int animationIndex) const
{
    Core::Ptr<Engine::SpriteAnimation> animation = m_engineSprite ? m_engineSprite->GetAnimation(animationIndex) : nullptr;
    return animation ? animation->GetFramesCount() : 0;
}

int Sprite::GetFrameWidth(int animationIndex) const
{
    Core::Ptr<Engine::SpriteAnimation> animation = m_engineSprite ? m_engineSprite->GetAnimation(animationIndex) : nullptr;
    return animation ? animation->GetFrameWidth() : 0;
}

int Sprite::GetFrameHeight(int animationIndex) const
{
    Core::Ptr<Engine::SpriteAnimation> animation = m_engineSprite ? m_engineSprite->GetAnimation(animationIndex) : nullptr;
    return animation ? animation->GetFrameHeight() : 0;
}

// The animation is looked up here; the frame index goes to the engine unchecked, which answers an
// all-zero frame for one outside the list.
float Sprite::GetFrameDelay(int animationIndex, int frameIndex) const
{
    Core::Ptr<Engine::SpriteAnimation> animation = m_engineSprite ? m_engineSprite->GetAnimation(animationIndex) : nullptr;
    return animation ? animation->GetFrame(frameIndex).delay : 0.0f;
}

float Sprite::GetCurrentFrameDelay() const
{
    // Despite its name the engine call returns a whole frame record, from which the delay is
    // taken.
    return m_engineSprite ? m_engineSprite->GetCurrentFrameDelay().delay : 0.0f;
}

// The flag is kept as the engine sprite's overlay setting alone, so setting it before a sprite is
// attached has no effect.
void Sprite::SetHUDObject(bool hud)
{
    if (m_engineSprite)
        m_engineSprite->SetOverlay(hud);
}

bool Sprite::IsHUDObject() const
{
    return m_engineSprite && m_engineSprite->GetOverlay();
}

// --- frame --------------------------------------------------------------------------------------

void Sprite::FrameUpdate(float dt)
{
    // The collision frame is chosen before the base step, so that step works with the shapes of
    // the frame and flips current now.
    if (GetCollisionId() != 0) {
        if (Collision2D::DynamicObject* dynamic = GetCollisionObject()) {
            dynamic->SetCurrentCollisionFrame(GetCurrentAnimationIndex(), GetCurrentFrameIndex(), GetFlipHorizontal(),
                                              GetFlipVertical());
            // Has to follow the frame choice above, because it draws whatever shapes the collision
            // object holds as current.
            UpdateCollisionDisplay();
        }
    }
    GameObject::FrameUpdate(dt);
}

// Copies the game object's opacity and modulation colour to the engine sprite. The time step plays
// no part: the values are taken as they stand.
void Sprite::ApplyColor(float dt)
{
    (void)dt;
    if (!m_engineSprite)
        return;
    m_engineSprite->SetOpacity(GetOpacity());
    m_engineSprite->SetModulationColor(GetModulationColor());
}

// --- collision display --------------------------------------------------------------------------

void Sprite::SetVisibleCollisionData(bool visible)
{
    // Turning the display on sets just the flag; the shapes are made at the next display update.
    // Turning it off takes effect at once.
    m_visibleCollisionData = visible;
    if (visible)
        return;
    // Every drawn object goes, also those beyond the last counts (left over when the shapes of a
    // frame became fewer): they would otherwise stay on screen with nobody pointing at them.
    for (Circle* circle : m_drawnCircles)
        circle->Destroy();
    for (Line* line : m_drawnSegments)
        line->Destroy();
    // The lists are emptied with their objects: the next update would otherwise reuse pointers to
    // destroyed shapes.
    m_drawnCircles.clear();
    m_drawnSegments.clear();
    m_drawnCircleCount = 0;
    m_drawnSegmentCount = 0;
}

void Sprite::SetVisibleBoundingRectangle(bool visible)
{
    m_visibleBoundingRectangle = visible;
    if (visible)
        return;
    // The loop takes each slot by reference so that the null written below lands in the array
    // itself.
    for (Line*& edge : m_boundingEdges) {
        if (edge)
            edge->Destroy();
        // A null slot tells PlaceEdge to make a new line when the rectangle is shown again.
        edge = nullptr;
    }
}

// Puts one side of the bounding rectangle in place, making its line on the first call and moving
// it afterwards. The index selects a slot without a range check; UpdateCollisionDisplay passes 0
// to 3. The sprite must have a layer, which that caller has tested.
Line* Sprite::PlaceEdge(int i, const Math::Point2D& start, const Math::Point2D& end)
{
    Line*& edge = m_boundingEdges[static_cast<std::size_t>(i)];
    if (!edge) {
        edge = VW_NEW(Brightloom_Sprite) Line(start, end);
        edge->SetZOrder(GetZOrder() + kDisplayZOffset);
        edge->SetVisible(true);
        edge->SetModulationColor(m_boundingRectangleColor);
        // From here on the line belongs to the layer; the slot is a plain pointer used to move it
        // or to destroy it.
        GetLayer()->AddGameObject(edge);
        return edge;
    }
    edge->SetStart(start);
    edge->SetEnd(end);
    edge->SetVisible(true);
    // Set again on each call so that a changed colour shows at the next update.
    edge->SetModulationColor(m_boundingRectangleColor);
    return edge;
}

// Brings the drawn shapes in line with the collision object's current frame. Called from the frame
// step, it reuses shapes made earlier and makes new ones when a frame needs more than any before
// it.
void Sprite::UpdateCollisionDisplay()
{
    Collision2D::DynamicObject* dynamic = GetCollisionObject();
    // Index -1 means that no collision actor is chosen. A layer is required because new shapes are
    // handed to it.
    if (m_collisionActorIndex == -1 || !dynamic || !GetLayer())
        return;
    if (m_visibleCollisionData) {
        // The working lists keep the size of the largest frame seen; the current frame's shapes are
        // the first active ones.
        const auto& segments = dynamic->GetCurrentLineSegments();
        // A list of 8 with 3 active gives 3. A negative active count becomes 0 before the cast,
        // which would otherwise turn it into a huge unsigned number.
        const std::size_t segmentCount =
            std::min(segments.size(), static_cast<std::size_t>(std::max(0, dynamic->GetActiveLineSegmentCount())));
        for (std::size_t i = 0; i < segmentCount; ++i) {
            const Math::LineSegment2D& segment = *segments[i];
            Line* line = nullptr;
            // Shape i uses line i. The index grows by one at a time, so a line appended below
            // lands at exactly position i.
            if (i < m_drawnSegments.size()) {
                line = m_drawnSegments[i];
                line->SetStart(segment.a);
                line->SetEnd(segment.b);
            } else {
                line = VW_NEW(Brightloom_Sprite) Line(segment.a, segment.b);
                line->SetZOrder(GetZOrder() + kDisplayZOffset);
                m_drawnSegments.push_back(line);
            }
            line->SetVisible(true);
            line->SetModulationColor(m_collisionDataColor);
            // Lines under the previous count were dealt with in an earlier update. Of the rest,
            // one that already has a layer, such as a line reused after a frame with fewer shapes,
            // is not added a second time.
            if (i >= static_cast<std::size_t>(m_drawnSegmentCount) && !line->GetLayer())
                GetLayer()->AddGameObject(line);
        }
        // Stored after the loop because the test inside it needs the count of the previous update.
        m_drawnSegmentCount = static_cast<std::int32_t>(segmentCount);

        const auto& circles = dynamic->GetCurrentCircles();
        // Limited in the same way as the segments: never past the list, never below 0.
        const std::size_t circleCount =
            std::min(circles.size(), static_cast<std::size_t>(std::max(0, dynamic->GetActiveCircleCount())));
        for (std::size_t i = 0; i < circleCount; ++i) {
            const Math::Circle2D& shape = *circles[i];
            Circle* circle = nullptr;
            if (i < m_drawnCircles.size()) {
                circle = m_drawnCircles[i];
                circle->SetRadius(shape.radius);
            } else {
                circle = VW_NEW(Brightloom_Sprite) Circle(shape.radius);
                circle->SetZOrder(GetZOrder() + kDisplayZOffset);
                m_drawnCircles.push_back(circle);
            }
            // Needed for new circles as well as reused ones, since the constructor takes a radius
            // only.
            circle->SetPosition(shape.centre);
            circle->SetVisible(true);
            circle->SetModulationColor(m_collisionDataColor);
            // Tested for each circle without looking at the previous count; having a layer already
            // is enough to skip the adding.
            if (!circle->GetLayer())
                GetLayer()->AddGameObject(circle);
        }
        m_drawnCircleCount = static_cast<std::int32_t>(circleCount);
    }
    if (m_visibleBoundingRectangle) {
        // The edges go round the rectangle: top, right, bottom, left. With left 10, top 20, right
        // 50 and bottom 80, edge 0 runs from (10, 20) to (50, 20) and edge 1 from there to (50,
        // 80); edge 3 ends where edge 0 began.
        const Collision2D::KelRect r = dynamic->GetCurrentBoundingRectangle();
        PlaceEdge(0, Math::Point2D(r.left, r.top), Math::Point2D(r.right, r.top));
        PlaceEdge(1, Math::Point2D(r.right, r.top), Math::Point2D(r.right, r.bottom));
        PlaceEdge(2, Math::Point2D(r.right, r.bottom), Math::Point2D(r.left, r.bottom));
        PlaceEdge(3, Math::Point2D(r.left, r.bottom), Math::Point2D(r.left, r.top));
    }
}

bool Sprite::IsInViewport(const Viewport* viewport) const
{
    // Without a viewport, a camera or an engine sprite there is nothing to test, and the answer is
    // false.
    if (!viewport || !viewport->GetCamera() || !m_engineSprite)
        return false;
    Math::Frustum frustum;
    // The frustum depends on the viewport's size as well as its camera, so one sprite can be
    // inside for one viewport and outside for another sharing that camera.
    viewport->GetCamera()->ComputeFrustum(frustum, viewport->GetWidth(), viewport->GetHeight());
    Math::Box box;
    m_engineSprite->GetWorldBoundingBox(box);
    // The result 2 alone counts as not in the viewport; whatever else ClassifyBox returns counts
    // as in it.
    return frustum.ClassifyBox(box) != 2;
}

// --- saving -------------------------------------------------------------------------------------

void Sprite::Save(Core::File& file)
{
    // The base part comes first, and Load reads it first; the two must stay in step.
    GameObject::Save(file);
    SaveSpriteFields(file);
}

void Sprite::Load(Core::File& file)
{
    GameObject::Load(file);
    LoadSpriteFields(file);
}

// Values are written without names or tags, so their order is the format. A field added or moved
// here needs the same change in LoadSpriteFields, and files saved earlier would then no longer
// match.
void Sprite::SaveSpriteFields(Core::File& file)
{
    const int count = GetAnimationsCount();
    // The count is 0 without an engine sprite, which keeps the loop from using the null pointer.
    file.WriteInt32(count);
    for (int i = 0; i < count; ++i)
        file.WriteObject(m_engineSprite->GetAnimation(i).Get());
    file.WriteBool(GetFlipHorizontal());
    file.WriteBool(GetFlipVertical());
    file.WriteBool(GetLoop());
    file.WriteFloat(GetAnimationSpeed());
    file.WriteBool(IsPaused());
    file.WriteBool(IsPlaying());
    file.WriteInt32(GetCurrentAnimationIndex());
    file.WriteInt32(GetCurrentFrameIndex());
    file.WriteBool(IsHUDObject());
    file.WriteInt32(m_collisionActorIndex);
    file.WriteBool(m_visibleCollisionData);
    file.WriteBool(m_visibleBoundingRectangle);
    file.WriteInt32(m_drawnSegmentCount);
    file.WriteInt32(m_drawnCircleCount);
    Math::Write(file, m_collisionDataColor);
    // The whole list is saved, not just the part in use: after a frame with 5 circles and then one
    // with 2, the size written is 5 while the count above is 2.
    file.WriteInt32(static_cast<std::int32_t>(m_drawnCircles.size()));
    for (Circle* circle : m_drawnCircles)
        file.WriteObject(circle);
    file.WriteInt32(static_cast<std::int32_t>(m_drawnSegments.size()));
    for (Line* line : m_drawnSegments)
        file.WriteObject(line);
}

// Reads in stages, each applied once its values are in: animations, playback, collision actor,
// drawn shapes. The first failed read ends the method, and stages already applied stay so. The
// order matters, since the collision stage uses the animation and frame restored before it.
void Sprite::LoadSpriteFields(Core::File& file)
{
    std::int32_t count = 0;
    if (!file.ReadCount(count, 4, kMaxSavedAnimations, "animation count"))
        return;
    // Set before the loop so that it is in place when the animations are read.
    Engine::SpriteAnimation::SetResourcePathPrefix(Core::String(Game::GetDirectory() + "\\Resources\\Animations"));
    std::vector<Core::Ptr<Engine::SpriteAnimation>> animations;
    for (std::int32_t i = 0; i < count; ++i) {
        Engine::SpriteAnimation* animation = file.ReadObject<Engine::SpriteAnimation>();
        // Checked after each object, so a damaged file stops here instead of going round for the
        // rest of the count.
        if (file.HasFailed())
            return;
        animations.emplace_back(animation);
    }
    // From here on an engine sprite exists, even with 0 animations, which is why the index calls
    // further down use the pointer without a test.
    AttachEngineSprite(Core::Ptr<Engine::Sprite>(VW_NEW(Brightloom_Sprite) Engine::Sprite(animations)));
    // The flag was loaded with the base part, before this engine sprite was attached; it is set
    // once more now that there is one to receive it.
    SetVisible(GetVisible());

    bool flipHorizontal = false, flipVertical = false, loop = false, paused = false, playing = false, hud = false;
    float speed = 0.0f;
    std::int32_t animationIndex = 0, frameIndex = 0;
    // Read into locals first, so that a file ending among these values changes none of the
    // playback state.
    if (!file.ReadBool(flipHorizontal) || !file.ReadBool(flipVertical) || !file.ReadBool(loop) || !file.ReadFloat(speed) ||
        !file.ReadBool(paused) || !file.ReadBool(playing) || !file.ReadInt32(animationIndex) ||
        !file.ReadInt32(frameIndex) || !file.ReadBool(hud))
        return;
    SetFlipHorizontal(flipHorizontal);
    SetFlipVertical(flipVertical);
    SetLoop(loop);
    SetAnimationSpeed(speed);
    // Playing is tested first and wins if both flags are set; with neither set the sprite is
    // stopped.
    if (playing)
        Play(true);
    else if (paused)
        Pause();
    else
        Play(false);
    // The animation goes before the frame, because a frame index has meaning only within an
    // animation. Both are forced, unlike in the network reader.
    if (animationIndex != GetCurrentAnimationIndex())
        m_engineSprite->SetCurrentAnimationIndex(animationIndex, true);
    if (frameIndex != GetCurrentFrameIndex())
        m_engineSprite->SetCurrentFrameIndex(frameIndex, true);
    SetHUDObject(hud);

    std::int32_t actorIndex = -1;
    if (!file.ReadInt32(actorIndex))
        return;
    // The list stays empty without a game instance; then -1 is the one index accepted below.
    std::vector<Collision2D::CollisionActor*> actors;
    if (Game* game = Game::GetInstance())
        game->GetCollisionAssets(actors);
    // Only "none" or an actor the game has registered; any other index names nothing.
    if (actorIndex != -1 && (actorIndex < 0 || static_cast<std::size_t>(actorIndex) >= actors.size())) {
        // With 3 registered actors, -1 to 2 pass and 3 ends up here. The negative test comes
        // before the cast, so -2 is refused as negative and not as a huge number.
        file.Fail("sprite: collision actor index outside the game's list");
        return;
    }
    m_collisionActorIndex = actorIndex;
    if (Collision2D::DynamicObject* dynamic = GetCollisionObject()) {
        // The collision object is pointed back at this sprite whether or not an actor is chosen.
        dynamic->SetOwner(this);
        // A registered slot may itself be null and is then skipped. The current animation and
        // frame are the ones restored above.
        if (actorIndex != -1 && actors[static_cast<std::size_t>(actorIndex)])
            dynamic->AddCollisionData(actors[static_cast<std::size_t>(actorIndex)], GetCurrentAnimationIndex(),
                                      GetCurrentFrameIndex());
    }

    bool visibleData = false, visibleRectangle = false;
    std::int32_t segmentCount = 0, circleCount = 0;
    Math::Color color;
    if (!file.ReadBool(visibleData) || !file.ReadBool(visibleRectangle) || !file.ReadInt32(segmentCount) ||
        !file.ReadInt32(circleCount) || !Math::Read(file, color))
        return;
    // Gathered in locals and moved into the members at the very end, so a failure in this stage
    // leaves the members of the display as they were.
    std::vector<Circle*> circles;
    std::vector<Line*> segments;
    std::int32_t listSize = 0;
    if (!file.ReadCount(listSize, 4, kMaxSavedShapes, "drawn circles"))
        return;
    // Null entries are dropped. The check of the counts below therefore looks at the shortened
    // lists: 5 saved circles with one null leave 4, and a count of 5 fails.
    for (std::int32_t i = 0; i < listSize; ++i) {
        Circle* circle = file.ReadObject<Circle>();
        if (file.HasFailed())
            return;
        if (circle)
            circles.push_back(circle);
    }
    if (!file.ReadCount(listSize, 4, kMaxSavedShapes, "drawn segments"))
        return;
    for (std::int32_t i = 0; i < listSize; ++i) {
        Line* line = file.ReadObject<Line>();
        if (file.HasFailed())
            return;
        if (line)
            segments.push_back(line);
    }
    // The counts say how many of the lists the last display update used; more than the lists hold
    // would send the next update past their ends.
    if (segmentCount < 0 || circleCount < 0 || static_cast<std::size_t>(segmentCount) > segments.size() ||
        static_cast<std::size_t>(circleCount) > circles.size()) {
        file.Fail("sprite: drawn counts larger than the drawn lists");
        return;
    }
    // Everything has been read and checked by now, so flags, counts and lists change together and
    // the counts fit the lists.
    m_visibleCollisionData = visibleData;
    m_visibleBoundingRectangle = visibleRectangle;
    m_drawnSegmentCount = segmentCount;
    m_drawnCircleCount = circleCount;
    m_collisionDataColor = color;
    m_drawnCircles = std::move(circles);
    m_drawnSegments = std::move(segments);
}

// --- network ------------------------------------------------------------------------------------

void Sprite::NetworkSyncSend(Core::File& file)
{
    // The order written here is the one NetworkSyncReceive reads: base part, name, animation
    // index, frame index, flips, overlay flag. Both ends must change together.
    GameObject::NetworkSyncSend(file);
    WriteTextNetworkString(file, GetCurrentAnimationName());
    file.WriteInt32(GetCurrentAnimationIndex());
    file.WriteInt32(GetCurrentFrameIndex());
    file.WriteBool(GetFlipHorizontal());
    file.WriteBool(GetFlipVertical());
    file.WriteBool(IsHUDObject());
}

void Sprite::NetworkSyncReceive(Core::File& file)
{
    // A replica's frames come from the network.
    Play(false);
    GameObject::NetworkSyncReceive(file);
    std::string name;
    std::int32_t animationIndex = 0, frameIndex = 0;
    bool flipHorizontal = false, flipVertical = false, hud = false;
    // Everything is read before anything is applied, so a message cut short in this part changes
    // none of these values.
    if (!ReadTextNetworkString(file, name) || !file.ReadInt32(animationIndex) || !file.ReadInt32(frameIndex) ||
        !file.ReadBool(flipHorizontal) || !file.ReadBool(flipVertical) || !file.ReadBool(hud))
        return;
    // Tested after the reading, so that the sprite's bytes are consumed even without an engine
    // sprite and whatever follows in the message is read from the right place.
    if (!m_engineSprite)
        return;
    // Name, animation index, frame index: each test looks at the state the step before it left.
    // When the name has already selected the sent index, the second step does nothing; when they
    // disagree, the index has the last word.
    if (name != GetCurrentAnimationName())
        m_engineSprite->SetCurrentAnimationName(Core::String(name), false);
    if (animationIndex != GetCurrentAnimationIndex())
        m_engineSprite->SetCurrentAnimationIndex(animationIndex, false);
    // Comes after both animation steps, since the frame is counted within the animation they
    // select.
    if (frameIndex != GetCurrentFrameIndex())
        m_engineSprite->SetCurrentFrameIndex(frameIndex, false);
    SetFlipHorizontal(flipHorizontal);
    SetFlipVertical(flipVertical);
    SetHUDObject(hud);
}

} // namespace Brightloom

// --- script entries -----------------------------------------------------------------------------

namespace Brightloom {

namespace {

// Follows Lua's idea of truth: nil and false give false, anything else gives true, the number 0
// included. The fallback is used when the argument is not there.
bool OptionalBool(lua_State* state, int index, bool fallback)
{
    return Core::HasScriptArguments(state, index) ? lua_toboolean(state, index) != 0 : fallback;
}

} // namespace

int Sprite::ScriptSetFlipHorizontal(lua_State* state)
{
    // Called without an argument, this turns the flip off.
    SetFlipHorizontal(OptionalBool(state, 1, false));
    return 0;
}

int Sprite::ScriptGetFlipHorizontal(lua_State* state)
{
    return Core::PushScriptBoolean(state, GetFlipHorizontal());
}

int Sprite::ScriptSetFlipVertical(lua_State* state)
{
    SetFlipVertical(OptionalBool(state, 1, false));
    return 0;
}

int Sprite::ScriptGetFlipVertical(lua_State* state)
{
    return Core::PushScriptBoolean(state, GetFlipVertical());
}

int Sprite::ScriptGetCurrentFrameDelay(lua_State* state)
{
    lua_pushnumber(state, GetCurrentFrameDelay());
    return 1;
}

int Sprite::ScriptGetFrameDelay(lua_State* state)
{
    // Needs both the animation and the frame index; with fewer arguments the script gets no value
    // back.
    if (!Core::HasScriptArguments(state, 2))
        return 0;
    const int animation = Core::CheckScriptInteger(state, 1);
    const int frame = Core::CheckScriptInteger(state, 2);
    lua_pushnumber(state, GetFrameDelay(animation, frame));
    return 1;
}

int Sprite::ScriptGetFramesCount(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    // The argument is an animation index; an index the engine has no animation for gives 0.
    lua_pushnumber(state, GetFramesCount(Core::CheckScriptInteger(state, 1)));
    return 1;
}

int Sprite::ScriptGetFrameWidth(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    lua_pushnumber(state, GetFrameWidth(Core::CheckScriptInteger(state, 1)));
    return 1;
}

int Sprite::ScriptGetFrameHeight(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    lua_pushnumber(state, GetFrameHeight(Core::CheckScriptInteger(state, 1)));
    return 1;
}

int Sprite::ScriptSetCurrentFrameIndex(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    // The second argument is the force flag, false when left out.
    SetCurrentFrameIndex(Core::CheckScriptInteger(state, 1), OptionalBool(state, 2, false));
    return 0;
}

int Sprite::ScriptGetCurrentFrameIndex(lua_State* state)
{
    lua_pushnumber(state, GetCurrentFrameIndex());
    return 1;
}

int Sprite::ScriptIsEndOfAnimation(lua_State* state)
{
    return Core::PushScriptBoolean(state, IsEndOfAnimation());
}

int Sprite::ScriptSetLoop(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    // The argument is required here: a bare call changes nothing, whereas a bare call of the flip
    // setters means false.
    SetLoop(lua_toboolean(state, 1) != 0);
    return 0;
}

int Sprite::ScriptGetLoop(lua_State* state)
{
    return Core::PushScriptBoolean(state, GetLoop());
}

int Sprite::ScriptGoToFirstFrame(lua_State* state)
{
    GoToFirstFrame(OptionalBool(state, 1, false));
    return 0;
}

int Sprite::ScriptGoToLastFrame(lua_State* state)
{
    GoToLastFrame(OptionalBool(state, 1, false));
    return 0;
}

int Sprite::ScriptSetAnimationSpeed(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    // Negative speeds are turned into 0 by SetAnimationSpeed, so the script may read back a
    // different value than it passed.
    SetAnimationSpeed(Core::CheckScriptFloat(state, 1));
    return 0;
}

int Sprite::ScriptGetAnimationSpeed(lua_State* state)
{
    lua_pushnumber(state, GetAnimationSpeed());
    return 1;
}

int Sprite::ScriptPlay(lua_State* state)
{
    // A bare call means play, unlike the other optional flags here, which default to false.
    Play(OptionalBool(state, 1, true));
    return 0;
}

int Sprite::ScriptStop(lua_State* state)
{
    (void)state;
    // The same as calling Play with false from the script.
    Play(false);
    return 0;
}

int Sprite::ScriptIsPlaying(lua_State* state)
{
    return Core::PushScriptBoolean(state, IsPlaying());
}

int Sprite::ScriptPause(lua_State* state)
{
    (void)state;
    Pause();
    return 0;
}

int Sprite::ScriptIsPaused(lua_State* state)
{
    return Core::PushScriptBoolean(state, IsPaused());
}

int Sprite::ScriptGetAnimationsCount(lua_State* state)
{
    lua_pushnumber(state, GetAnimationsCount());
    return 1;
}

int Sprite::ScriptSetCurrentAnimationIndex(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    SetCurrentAnimationIndex(Core::CheckScriptInteger(state, 1), OptionalBool(state, 2, false));
    return 0;
}

int Sprite::ScriptGetCurrentAnimationIndex(lua_State* state)
{
    lua_pushnumber(state, GetCurrentAnimationIndex());
    return 1;
}

int Sprite::ScriptSetCurrentAnimationName(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    // The text is the animation's name and the optional flag is force; the name already current is
    // ignored.
    SetCurrentAnimationName(Core::CheckScriptString(state, 1), OptionalBool(state, 2, false));
    return 0;
}

int Sprite::ScriptGetCurrentAnimationName(lua_State* state)
{
    return PushHeldText(state, GetCurrentAnimationName());
}

// Accepts either a viewport object or the index of a viewport in the current level. Another type
// of argument returns nothing; a number that names no viewport returns false.
int Sprite::ScriptIsInViewport(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    const Viewport* viewport = nullptr;
    if (lua_type(state, 1) == LUA_TNUMBER) {
        Game* game = Game::GetInstance();
        Level* level = game ? game->GetCurrentLevel() : nullptr;
        const double index = lua_tonumber(state, 1);
        // Compared as a double before the cast, so negative, huge or not-a-number values never
        // reach it. The fraction is cut off: with 2 viewports, 1.7 selects viewport 1 and 2.0
        // selects none.
        if (level && index >= 0.0 && index < static_cast<double>(level->GetViewportsCount()))
            viewport = level->GetViewport(static_cast<std::size_t>(index));
    } else if (lua_isuserdata(state, 1)) {
        viewport = Core::CheckScriptObject<Viewport>(state, 1);
    } else {
        return 0;
    }
    // The pointer may still be null here, which IsInViewport answers with false.
    return Core::PushScriptBoolean(state, IsInViewport(viewport));
}

int Sprite::ScriptSetHUDObject(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    SetHUDObject(lua_toboolean(state, 1) != 0);
    return 0;
}

int Sprite::ScriptIsHUDObject(lua_State* state)
{
    return Core::PushScriptBoolean(state, IsHUDObject());
}

int Sprite::ScriptSetCollisionActorIndex(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    SetCollisionActorIndex(Core::CheckScriptInteger(state, 1));
    return 0;
}

int Sprite::ScriptSetVisibleCollisionData(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    // Passing false destroys the drawn shapes at once; passing true lets the next display update
    // make them.
    SetVisibleCollisionData(lua_toboolean(state, 1) != 0);
    return 0;
}

int Sprite::ScriptGetVisibleCollisionData(lua_State* state)
{
    return Core::PushScriptBoolean(state, m_visibleCollisionData);
}

int Sprite::ScriptSetCollisionDataColor(lua_State* state)
{
    Math::Color color;
    // An argument that cannot be read as a colour leaves the old one in place. A new colour
    // reaches the drawn shapes at the next display update.
    if (Math::ReadScriptColorArgument(state, 1, color))
        SetCollisionDataColor(color);
    return 0;
}

int Sprite::ScriptGetCollisionDataColor(lua_State* state)
{
    return Math::PushScriptColor(state, m_collisionDataColor);
}

int Sprite::ScriptSetVisibleBoundingRectangle(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    SetVisibleBoundingRectangle(lua_toboolean(state, 1) != 0);
    return 0;
}

int Sprite::ScriptGetVisibleBoundingRectangle(lua_State* state)
{
    return Core::PushScriptBoolean(state, m_visibleBoundingRectangle);
}

int Sprite::ScriptSetBoundingRectangleColor(lua_State* state)
{
    Math::Color color;
    // Works like the collision colour; PlaceEdge gives the new colour to the edges at the next
    // update.
    if (Math::ReadScriptColorArgument(state, 1, color))
        SetBoundingRectangleColor(color);
    return 0;
}

int Sprite::ScriptGetBoundingRectangleColor(lua_State* state)
{
    return Math::PushScriptColor(state, m_boundingRectangleColor);
}

// The sprite's own records; the table puts the shared game-object records in front of them.
const Core::ScriptMethodRecord<Sprite> kSpriteScriptMethods[] = {
    {"SetFlipHorizontal", &Sprite::ScriptSetFlipHorizontal},
    {"GetFlipHorizontal", &Sprite::ScriptGetFlipHorizontal},
    {"SetFlipVertical", &Sprite::ScriptSetFlipVertical},
    {"GetFlipVertical", &Sprite::ScriptGetFlipVertical},
    {"GetCurrentFrameDelay", &Sprite::ScriptGetCurrentFrameDelay},
    {"GetFrameDelay", &Sprite::ScriptGetFrameDelay},
    {"GetFramesCount", &Sprite::ScriptGetFramesCount},
    {"GetFrameWidth", &Sprite::ScriptGetFrameWidth},
    {"GetFrameHeight", &Sprite::ScriptGetFrameHeight},
    {"SetCurrentFrameIndex", &Sprite::ScriptSetCurrentFrameIndex},
    {"GetCurrentFrameIndex", &Sprite::ScriptGetCurrentFrameIndex},
    {"IsEndOfAnimation", &Sprite::ScriptIsEndOfAnimation},
    {"SetLoop", &Sprite::ScriptSetLoop},
    {"GetLoop", &Sprite::ScriptGetLoop},
    {"GoToFirstFrame", &Sprite::ScriptGoToFirstFrame},
    {"GoToLastFrame", &Sprite::ScriptGoToLastFrame},
    {"SetAnimationSpeed", &Sprite::ScriptSetAnimationSpeed},
    {"GetAnimationSpeed", &Sprite::ScriptGetAnimationSpeed},
    {"Play", &Sprite::ScriptPlay},
    {"Stop", &Sprite::ScriptStop},
    {"IsPlaying", &Sprite::ScriptIsPlaying},
    {"Pause", &Sprite::ScriptPause},
    {"IsPaused", &Sprite::ScriptIsPaused},
    {"GetAnimationsCount", &Sprite::ScriptGetAnimationsCount},
    {"SetCurrentAnimationIndex", &Sprite::ScriptSetCurrentAnimationIndex},
    {"GetCurrentAnimationIndex", &Sprite::ScriptGetCurrentAnimationIndex},
    {"SetCurrentAnimationName", &Sprite::ScriptSetCurrentAnimationName},
    {"GetCurrentAnimationName", &Sprite::ScriptGetCurrentAnimationName},
    {"IsInViewport", &Sprite::ScriptIsInViewport},
    {"SetHUDObject", &Sprite::ScriptSetHUDObject},
    {"IsHUDObject", &Sprite::ScriptIsHUDObject},
    {"SetCollisionActorIndex", &Sprite::ScriptSetCollisionActorIndex},
    {"SetVisibleCollisionData", &Sprite::ScriptSetVisibleCollisionData},
    {"GetVisibleCollisionData", &Sprite::ScriptGetVisibleCollisionData},
    {"SetCollisionDataColor", &Sprite::ScriptSetCollisionDataColor},
    {"GetCollisionDataColor", &Sprite::ScriptGetCollisionDataColor},
    {"SetVisibleBoundingRectangle", &Sprite::ScriptSetVisibleBoundingRectangle},
    {"GetVisibleBoundingRectangle", &Sprite::ScriptGetVisibleBoundingRectangle},
    {"SetBoundingRectangleColor", &Sprite::ScriptSetBoundingRectangleColor},
    {"GetBoundingRectangleColor", &Sprite::ScriptGetBoundingRectangleColor},
    {nullptr, nullptr},
};

// Puts the script table together in order: shared game-object records, the sprite's own, then
// Clone. The shared ones are picked by their script names, so a name changed in the shared table
// has to be changed here too.
static const Core::ScriptClass<Sprite, GameObject> s_spriteScript(
    Sprite::ScriptClassName,
    ScriptTableBuilder<Sprite>()
        .Shared("ObjectFunction")
        .SharedRange("Mount", "RunScript", {"ChangeNetworkOwner"})
        .Shared("AddManagedObject")
        .Shared("SaveNetworkData")
        .Shared("LoadNetworkData")
        .Own(kSpriteScriptMethods)
        .Shared("Clone")
        .Build(),
    nullptr, GameObject::ScriptClassName, true);

} // namespace Brightloom
