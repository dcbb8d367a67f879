/*
 * Plays frame animations cut from a sheet texture and turns the current frame into one render
 * item. Update moves the timer and the frame index forward through StepAnimation;
 * SubmitToRenderQueue then reads that same index for the texture matrix and the coverage. The
 * animation holds the frame table, the loop range and the sheet, while the sprite holds the
 * playing position, so sprites sharing an animation can stand at different frames. Indexes are
 * checked before they are stored, and a lookup outside the lists gives null or a frame of zeros.
 * Each Save and its Load must keep the same field order.
 */
#include "engine/Engine_Sprite.h"

#include "app/Engine_RenderingApplication.h"

#include <algorithm>

#include "core/Core_File.h"
#include "engine/Engine_SceneGraph.h"
#include "engine/Internal_RenderQueue.h"
#include "math/Math_ClassifyResult.h"
#include "math/Math_Serialization.h"
#include "renderer/Renderer_TextureCache.h"

namespace Engine {

namespace {

Core::Object* CreateSpriteAnimation()
{
    return VW_NEW(Engine_Sprite) SpriteAnimation();
}

Core::Object* CreateSprite()
{
    return VW_NEW(Engine_Sprite) Sprite();
}

VW_REGISTER_CLASS_NAMED(g_spriteAnimationRegistration, &CreateSpriteAnimation, "Engine::SpriteAnimation");
VW_REGISTER_CLASS_NAMED(g_spriteRegistration, &CreateSprite, "Engine::Sprite");

// Lookups hand this out by reference when there is no frame, so it needs static storage.
const SpriteFrame kNoFrame{};

// Used only while no rendering application runs (tools, tests); otherwise the application's
// resource directory is the prefix.
Core::String& ResourcePathPrefixWithoutApplication()
{
    static Core::String prefix;
    return prefix;
}

// Each saved frame takes three 4-byte values.
constexpr std::int64_t kSavedFrameBytes = 12;

} // namespace

// ---------------------------------------------------------------------------------------------
// SpriteAnimation

SpriteAnimation::SpriteAnimation(Renderer::ITexture* texture, int frameWidth, int frameHeight,
                                 const std::vector<SpriteFrame>& frames)
    : m_frames(frames),
      m_loopEnd(frames.empty() ? 0 : static_cast<std::int32_t>(frames.size()) - 1),
      m_frameWidth(frameWidth),
      m_frameHeight(frameHeight)
{
    m_texture = texture;
}

// The coverage cache is not copied: the copy starts with an empty one and fills it at its own
// first GetFrameCoverage call.
SpriteAnimation::SpriteAnimation(const SpriteAnimation& other)
    : Core::Object(other),
      m_frames(other.m_frames),
      m_name(other.m_name),
      m_loopStart(other.m_loopStart),
      m_loopEnd(other.m_loopEnd),
      m_frameWidth(other.m_frameWidth),
      m_frameHeight(other.m_frameHeight)
{
    m_texture = other.m_texture;
}

SpriteAnimation::~SpriteAnimation()
{
}

Core::Object* SpriteAnimation::Clone()
{
    return VW_NEW(Engine_Sprite) SpriteAnimation(*this);
}

const char* SpriteAnimation::GetClassName() const
{
    return "Engine::SpriteAnimation";
}

std::size_t SpriteAnimation::GetSize() const
{
    return sizeof(SpriteAnimation);
}

// The target is chosen at each call. A prefix set before an application exists goes to the
// fallback string, which GetResourcePathPrefix does not read while an application runs.
void SpriteAnimation::SetResourcePathPrefix(const Core::String& prefix)
{
    if (RenderingApplication* application = RenderingApplication::GetInstance())
        application->SetResourceDirectory(std::string(prefix.data(), prefix.size()));
    else
        ResourcePathPrefixWithoutApplication() = prefix;
}

Core::String SpriteAnimation::GetResourcePathPrefix()
{
    if (const RenderingApplication* application = RenderingApplication::GetInstance())
        return Core::String(application->GetResourceDirectory());
    return ResourcePathPrefixWithoutApplication();
}

bool SpriteAnimation::IsFrameInRange(int frame) const
{
    // An animation without frames accepts only 0, which agrees with the 0 .. 0 loop range it is
    // built with and lets such an animation pass the check in Load.
    if (m_frames.empty())
        return frame == 0;
    return frame >= 0 && frame < GetFramesCount();
}

void SpriteAnimation::SetLoopStartingFrame(int frame)
{
    if (IsFrameInRange(frame))
        m_loopStart = frame;
}

void SpriteAnimation::SetLoopEndingFrame(int frame)
{
    if (IsFrameInRange(frame))
        m_loopEnd = frame;
}

const SpriteFrame& SpriteAnimation::GetFrame(int i) const
{
    if (i < 0 || i >= GetFramesCount())
        return kNoFrame;
    return m_frames[static_cast<std::size_t>(i)];
}

const QuadCoverage& SpriteAnimation::GetFrameCoverage(int i) const
{
    static const QuadCoverage kUnknown;
    if (i < 0 || i >= GetFramesCount() || !m_texture)
        return kUnknown;
    const Renderer::TexelCoverage* texels = m_texture->GetTexelCoverage();
    // Frame cells are measured in texels of the texture, so coverage of another size would
    // describe the wrong cells and is treated as unknown.
    if (!texels || texels->GetWidth() != m_texture->GetWidth() || texels->GetHeight() != m_texture->GetHeight())
        return kUnknown;
    // The cache is rebuilt for all frames at once when the texture hands out another coverage
    // object or the number of frames has changed.
    if (m_coverageSource != texels || m_coverage.size() != m_frames.size()) {
        m_coverage.clear();
        // The same cut to 8 bits as in ComputeTextureMatrix, so the coverage belongs to the cell
        // that is drawn: column 257 means column 1 in both.
        for (const SpriteFrame& frame : m_frames)
            m_coverage.push_back(ComputeQuadCoverage(*texels, static_cast<std::uint8_t>(frame.column),
                                                     static_cast<std::uint8_t>(frame.row), m_frameWidth,
                                                     m_frameHeight));
        m_coverageSource = texels;
    }
    return m_coverage[static_cast<std::size_t>(i)];
}

void SpriteAnimation::Save(Core::File& file)
{
    file.WriteInt32(static_cast<std::int32_t>(m_frames.size()));
    for (const SpriteFrame& frame : m_frames) {
        file.WriteInt32(frame.column);
        file.WriteInt32(frame.row);
        file.WriteFloat(frame.delay);
    }
    Core::WriteString(file, m_name);
    // Only the file name is saved, and Load puts the resource directory in front of it again, so
    // the saved data does not depend on where the sheets lie.
    Core::WriteString(file, m_texture ? Core::GetFileName(m_texture->GetName()) : Core::String());
    file.WriteInt32(m_loopStart);
    file.WriteInt32(m_loopEnd);
    file.WriteInt32(m_frameWidth);
    file.WriteInt32(m_frameHeight);
}

void SpriteAnimation::Load(Core::File& file)
{
    std::int32_t count = 0;
    if (!file.ReadCount(count, kSavedFrameBytes, Core::File::kMaxCount, "sprite animation frames"))
        return;
    // Values are read into locals first, so the early returns on a failed read leave the animation
    // as it was.
    std::vector<SpriteFrame> frames;
    for (std::int32_t i = 0; i < count; ++i) {
        SpriteFrame& frame = frames.emplace_back();
        if (!file.ReadInt32(frame.column) || !file.ReadInt32(frame.row) || !file.ReadFloat(frame.delay))
            return;
    }
    Core::String name;
    Core::String textureFile;
    Core::ReadString(file, name);
    Core::ReadString(file, textureFile);
    std::int32_t loopStart = 0, loopEnd = 0, frameWidth = 0, frameHeight = 0;
    if (!file.ReadInt32(loopStart) || !file.ReadInt32(loopEnd) || !file.ReadInt32(frameWidth) ||
        !file.ReadInt32(frameHeight))
        return;

    // The frames must be in place before the check, because IsFrameInRange tests against m_frames.
    m_frames = std::move(frames);
    if (!IsFrameInRange(loopStart) || !IsFrameInRange(loopEnd)) {
        file.Fail("sprite animation: loop range outside the frames");
        return;
    }
    m_name = name;
    m_loopStart = loopStart;
    m_loopEnd = loopEnd;
    m_frameWidth = frameWidth;
    m_frameHeight = frameHeight;
    if (!textureFile.empty()) {
        // With the prefix data and the file name hero.png the path becomes data\hero.png.
        Core::String path = Core::ConcatenateStrings(GetResourcePathPrefix(), "\\");
        Core::AppendString(path, textureFile);
        Core::Ptr<Renderer::ITexture> texture = Renderer::GetTexture(std::string(path.data(), path.size()), true);
        m_texture = texture.Get();
    }
}

// ---------------------------------------------------------------------------------------------
// Sprite

Sprite::Sprite() : m_color(0.0f, 0.0f, 0.0f, 1.0f)
{
    SetUnitQuadBox();
}

Sprite::Sprite(const std::vector<Core::Ptr<SpriteAnimation>>& animations)
{
    for (const auto& animation : animations) {
        // Nulls are dropped, so the other methods may dereference list entries without a test.
        // Later entries move up: from A, null, B the sprite gets B at index 1.
        if (!animation)
            continue;
        m_animations.push_back(animation);
    }
    SetUnitQuadBox();
}

Sprite::Sprite(const Sprite& other)
    : Node(other),
      m_color(other.m_color),
      m_opacity(other.m_opacity),
      m_timer(other.m_timer),
      m_speed(other.m_speed),
      m_frameIndex(other.m_frameIndex),
      m_animationIndex(other.m_animationIndex),
      m_endOfAnimation(other.m_endOfAnimation),
      m_loop(other.m_loop),
      m_playing(other.m_playing),
      m_paused(other.m_paused),
      m_flipHorizontal(other.m_flipHorizontal),
      m_flipVertical(other.m_flipVertical)
{
    // Copies the pointers, not the animations: a new loop range or name shows in both sprites,
    // while the frame index and the timer go their own ways.
    m_animations = other.m_animations;
}

Sprite::~Sprite() = default;

Core::Object* Sprite::Clone()
{
    return VW_NEW(Engine_Sprite) Sprite(*this);
}

const char* Sprite::GetClassName() const
{
    return "Engine::Sprite";
}

std::size_t Sprite::GetSize() const
{
    return sizeof(Sprite);
}

// The box is one unit wide and high, centred on the origin in x and y, and reaches from -1 to 0 in
// z. ComputeWorldMatrix scales it to the frame size, so a 64 by 32 frame gives a box of 64 by 32
// before the parent's transformation. The centre is stored apart from the corners and must be
// changed with them.
void Sprite::SetUnitQuadBox()
{
    Math::Box box;
    const Math::Vector3D corners[8] = {
        {0.5f, 0.5f, 0.0f},  {-0.5f, 0.5f, 0.0f},  {-0.5f, 0.5f, -1.0f},  {0.5f, 0.5f, -1.0f},
        {0.5f, -0.5f, 0.0f}, {-0.5f, -0.5f, 0.0f}, {-0.5f, -0.5f, -1.0f}, {0.5f, -0.5f, -1.0f},
    };
    for (int i = 0; i < 8; ++i)
        box.corners[i] = corners[i];
    box.centre = Math::Vector3D(0.0f, 0.0f, -0.5f);
    m_boundingVolume.SetLocalBox(box);
}

void Sprite::Save(Core::File& file)
{
    Node::Save(file);
    file.WriteInt32(static_cast<std::int32_t>(m_animations.size()));
    for (const Core::Ptr<SpriteAnimation>& animation : m_animations)
        file.WriteObject(animation.Get());
    Math::Write(file, m_color);
    file.WriteFloat(m_opacity);
    file.WriteFloat(m_timer);
    file.WriteFloat(m_speed);
    file.WriteInt32(m_frameIndex);
    file.WriteInt32(m_animationIndex);
    file.WriteBool(m_endOfAnimation);
    file.WriteBool(m_loop);
    file.WriteBool(m_playing);
    file.WriteBool(m_paused);
    file.WriteBool(m_flipHorizontal);
    file.WriteBool(m_flipVertical);
}

// Loaded animations are appended to the list, so this expects a sprite whose list is still empty,
// as the registry's constructor leaves it.
void Sprite::Load(Core::File& file)
{
    Node::Load(file);
    std::int32_t count = 0;
    if (!file.ReadCount(count, 1, Core::File::kMaxCount, "sprite animations"))
        return;
    for (std::int32_t i = 0; i < count; ++i) {
        SpriteAnimation* animation = nullptr;
        Core::ReadObjectPointer(file, animation);
        if (file.HasFailed())
            return;
        // Skipped as in the constructor, to keep nulls out of the list. The index checks below
        // therefore use the size of the list and not the saved count.
        if (!animation)
            continue;
        m_animations.emplace_back(animation);
    }
    Math::Color color;
    float opacity = 0.0f, timer = 0.0f, speed = 0.0f;
    std::int32_t frameIndex = 0, animationIndex = 0;
    // In the order Save writes them: end of animation, loop, playing, paused, horizontal flip,
    // vertical flip.
    bool flags[6] = {};
    if (!Math::Read(file, color) ||
        !file.ReadFloat(opacity) || !file.ReadFloat(timer) || !file.ReadFloat(speed) || !file.ReadInt32(frameIndex) ||
        !file.ReadInt32(animationIndex))
        return;
    for (bool& flag : flags) {
        if (!file.ReadBool(flag))
            return;
    }
    // An empty list allows only index 0; otherwise the animation and its frame must exist.
    const bool animationOk = m_animations.empty() ? animationIndex == 0
                                                  : animationIndex >= 0 && animationIndex < GetAnimationsCount();
    if (!animationOk) {
        file.Fail("sprite: current animation index outside the animations");
        return;
    }
    // The animation index has passed its check, so the lookup is within the list. A count of 0,
    // from an empty list or an animation without frames, allows only frame 0; with 4 frames, 0 to
    // 3 pass.
    const int frames = m_animations.empty() ? 0 : m_animations[static_cast<std::size_t>(animationIndex)]->GetFramesCount();
    if (frames == 0 ? frameIndex != 0 : (frameIndex < 0 || frameIndex >= frames)) {
        file.Fail("sprite: current frame index outside the animation");
        return;
    }
    // The playing state is assigned only after all reads and checks have succeeded, so a refused
    // index never reaches the sprite.
    m_color = color;
    m_opacity = opacity;
    m_timer = timer;
    m_speed = speed;
    m_frameIndex = frameIndex;
    m_animationIndex = animationIndex;
    m_endOfAnimation = flags[0];
    m_loop = flags[1];
    m_playing = flags[2];
    m_paused = flags[3];
    m_flipHorizontal = flags[4];
    m_flipVertical = flags[5];
}

// Null when the list is empty, since index 0 then names nothing; callers have to test for it. The
// list keeps the reference, so the plain pointer is for use within a call.
SpriteAnimation* Sprite::CurrentAnimation() const
{
    if (m_animationIndex < 0 || m_animationIndex >= GetAnimationsCount())
        return nullptr;
    return m_animations[static_cast<std::size_t>(m_animationIndex)].Get();
}

void Sprite::Play(bool play)
{
    if (play) {
        // Rewinds only a sprite that ran to its end and stopped. A looping sprite also has the end
        // flag set just after a wrap, and without the test of m_playing a repeated Play(true)
        // would throw it back to frame 0. A paused sprite resumes where it stood.
        if (!m_playing && !m_paused && m_endOfAnimation)
            m_frameIndex = 0;
        m_playing = true;
        m_paused = false;
    } else {
        m_playing = false;
        m_paused = false;
        m_frameIndex = 0;
    }
}

// Frame and timer are kept, so Play(true) continues within the same frame's delay. The paused flag
// is what separates this state from a stopped one.
void Sprite::Pause()
{
    m_playing = false;
    m_paused = true;
}

void Sprite::SetCurrentFrameIndex(int index, bool force)
{
    SpriteAnimation* animation = CurrentAnimation();
    if (!animation || index < 0 || index >= animation->GetFramesCount())
        return;
    // Naming the current frame again without force keeps its timer, so a repeated call does not
    // hold the animation back; force starts the frame's delay afresh. The end flag is cleared in
    // both cases.
    if (force || index != m_frameIndex) {
        m_frameIndex = index;
        m_timer = 0.0f;
    }
    m_endOfAnimation = false;
}

void Sprite::GoToFirstFrame(bool force)
{
    SetCurrentFrameIndex(0, force);
}

void Sprite::GoToLastFrame(bool force)
{
    SpriteAnimation* animation = CurrentAnimation();
    if (!animation || animation->GetFramesCount() == 0)
        return;
    SetCurrentFrameIndex(animation->GetFramesCount() - 1, force);
}

Core::Ptr<SpriteAnimation> Sprite::GetAnimation(int index) const
{
    if (index < 0 || index >= GetAnimationsCount())
        return nullptr;
    return m_animations[static_cast<std::size_t>(index)];
}

int Sprite::SetCurrentAnimationIndex(int index, bool force)
{
    if (index < 0 || index >= GetAnimationsCount())
        return index;
    // Asking again for the running animation without force leaves its frame and timer alone, so
    // callers may repeat the request without restarting it.
    if (index == m_animationIndex && !force)
        return index;
    m_animationIndex = index;
    SpriteAnimation* animation = m_animations[static_cast<std::size_t>(index)].Get();
    const int frames = animation->GetFramesCount();
    // Also for an animation without frames, the frame index must name no frame beyond 0.
    m_frameIndex = 0;
    if (frames > 0) {
        m_timer = 0.0f;
        m_endOfAnimation = false;
    }
    return frames;
}

int Sprite::FindAnimationIndex(const Core::String& name) const
{
    for (std::size_t i = 0; i < m_animations.size(); ++i) {
        if (m_animations[i]->GetName() == name)
            return static_cast<int>(i);
    }
    return 0;
}

// An unknown name is looked up as index 0 and so selects the first animation; with an empty list
// SetCurrentAnimationIndex refuses that 0 and nothing changes.
void Sprite::SetCurrentAnimationName(const Core::String& name, bool force)
{
    SetCurrentAnimationIndex(FindAnimationIndex(name), force);
}

Core::String Sprite::GetCurrentAnimationName() const
{
    SpriteAnimation* animation = CurrentAnimation();
    return animation ? animation->GetName() : Core::String();
}

// Returns the whole frame record, not only its delay. The reference points into the animation's
// frame list, so it is good only while that list stays unchanged.
const SpriteFrame& Sprite::GetCurrentFrameDelay() const
{
    SpriteAnimation* animation = CurrentAnimation();
    return animation ? animation->GetFrame(m_frameIndex) : kNoFrame;
}

void Sprite::Update(float dt)
{
    // The delegate runs before the step, so an animation, frame or speed it sets already counts
    // for this dt.
    if (m_updateDelegate)
        m_updateDelegate(Core::Ptr<Node>(this), dt);
    StepAnimation(dt);
}

// Advances by at most one frame per call, however large dt is, and drops the time left over. With
// a delay of 0.1, speed 1 and dt 0.04 the timer reaches 0.04, 0.08 and 0.12; the third call moves
// on and sets it back to 0.
void Sprite::StepAnimation(float dt)
{
    SpriteAnimation* animation = CurrentAnimation();
    if (!animation)
        return;
    const int count = animation->GetFramesCount();
    if (count == 0 || !m_playing)
        return;
    // Cleared at every playing step, so for a looping sprite the flag lasts from the wrap to the
    // next step.
    m_endOfAnimation = false;
    m_timer += m_speed * dt;
    if (!(animation->GetFrame(m_frameIndex).delay < m_timer))
        return;
    m_timer = 0.0f;
    ++m_frameIndex;
    std::uint32_t limit;
    std::int32_t wrapTarget;
    // Looping with range 1 .. 3 plays 0, 1, 2, 3, 1, 2, 3: the limit is 4 and the target 1.
    // Without looping the range is ignored, and 4 frames give limit 4 and target 3, so the last
    // picture stays on show.
    if (m_loop) {
        limit = static_cast<std::uint32_t>(animation->GetLoopEndingFrame()) + 1u;
        wrapTarget = animation->GetLoopStartingFrame();
    } else {
        limit = static_cast<std::uint32_t>(count);
        wrapTarget = count - 1;
    }
    if (static_cast<std::uint32_t>(m_frameIndex) >= limit) {
        m_frameIndex = wrapTarget;
        m_endOfAnimation = true;
        // Later steps now return before the flag is cleared, so the end stays visible to callers
        // and Play(true) knows to start from frame 0.
        if (!m_loop)
            m_playing = false;
    }
}

Math::Matrix4x4 Sprite::ComputeTextureMatrix() const
{
    SpriteAnimation* animation = CurrentAnimation();
    if (!animation)
        return Math::Matrix4x4();
    Core::Ptr<Renderer::ITexture> texture = animation->GetTexture();
    const int textureWidth = texture ? texture->GetWidth() : 0;
    const int textureHeight = texture ? texture->GetHeight() : 0;
    // Without a texture that has a size the divisions below would be by 0, so the identity is
    // returned.
    if (textureWidth <= 0 || textureHeight <= 0)
        return Math::Matrix4x4();
    const float su = static_cast<float>(static_cast<double>(animation->GetFrameWidth()) / textureWidth);
    const float sv = static_cast<float>(static_cast<double>(animation->GetFrameHeight()) / textureHeight);
    const SpriteFrame& frame = animation->GetFrame(m_frameIndex);
    const float column = static_cast<float>(static_cast<std::uint8_t>(frame.column));
    const float row = static_cast<float>(static_cast<std::uint8_t>(frame.row));
    return Math::Matrix4x4::Translation(su * column, sv * row, 0.0f) * Math::Matrix4x4::Scaling(su, sv, 1.0f);
}

// The size comes from the frame and the place from the parent alone. A flip is a negative scale,
// so a 64 wide frame flipped horizontally gets -64 and mirrors about its own middle. One flip
// reverses the order in which the corners go round; both together restore it.
Math::Matrix4x4 Sprite::ComputeWorldMatrix() const
{
    Math::Matrix4x4 parentWorld;
    if (m_parent)
        m_parent->GetWorldMatrix(parentWorld);
    SpriteAnimation* animation = CurrentAnimation();
    const float frameWidth = animation ? static_cast<float>(animation->GetFrameWidth()) : 0.0f;
    const float frameHeight = animation ? static_cast<float>(animation->GetFrameHeight()) : 0.0f;
    const float sx = m_flipHorizontal ? -1.0f : 1.0f;
    const float sy = m_flipVertical ? -1.0f : 1.0f;
    return parentWorld * Math::Matrix4x4::Scaling(frameWidth * sx, frameHeight * sy, 1.0f);
}

// Works the matrix out anew at each call, so the box follows the parent, the current animation and
// the flips even if the sprite has not been submitted.
void Sprite::GetWorldBoundingBox(Math::Box& out)
{
    m_boundingVolume.Transform(ComputeWorldMatrix());
    out = m_boundingVolume.GetWorldBox();
}

// The frustum passed in is not used; SubmitToRenderQueue culls against the one of the current
// scene graph.
void Sprite::Render(const Math::Frustum& frustum)
{
    (void)frustum;
    SubmitToRenderQueue();
}

void Sprite::SubmitToRenderQueue()
{
    // Faded out (a fade can leave the opacity a little below 0), the quad would draw no pixel: the
    // sprite effect's alpha test drops every fragment of it. It is left out of the queue, since it
    // would still cost the rasterizer a pass over its whole area every frame.
    if (!m_visible || m_opacity <= 0.0f)
        return;
    SpriteAnimation* animation = CurrentAnimation();
    RenderQueue* queue = RenderQueue::GetCurrent();
    if (!animation || !queue)
        return;
    const Math::Matrix4x4 world = ComputeWorldMatrix();
    // Overlay sprites are queued without culling, and so are all sprites while no scene graph is
    // current. The bounding volume must take the new matrix before the test, or the box of an
    // earlier position would decide.
    if (!m_overlay) {
        m_boundingVolume.Transform(world);
        SceneGraph* sceneGraph = SceneGraph::GetCurrent();
        if (sceneGraph && sceneGraph->GetFrustum().ClassifyBox(m_boundingVolume.GetWorldBox()) == Math::ClassifyOutside)
            return;
    }
    RenderItem item;
    item.worldTransformation = world;
    item.textureTransformation = ComputeTextureMatrix();
    // The opacity takes the place of the modulation colour's own alpha, which has no effect on the
    // drawn item.
    item.color = Math::Color(m_color.r, m_color.g, m_color.b, m_opacity);
    item.texture = animation->GetTexture();
    item.primitiveKind = Renderer::kTriangles;
    item.rangeIndex = 0;
    item.builtInQuad = true;
    item.overlay = m_overlay;
    item.coverage = animation->GetFrameCoverage(m_frameIndex);
    queue->PushRenderItem(item);
}

} // namespace Engine
