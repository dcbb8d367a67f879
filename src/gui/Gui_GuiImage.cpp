/*
 * Draws a skin picture as a grid of three by three parts, so that the borders keep their size
 * while the edges and the middle stretch with the image. A skin is a .png texture plus a .gui
 * layout holding one or more states, each naming a region of the texture and its border lines.
 * Setters update the parts where geometry is affected and mark the image dirty; Draw then refills
 * the records once and otherwise queues them again as they are. Save and Load carry the computed
 * parts and the states themselves, so a loaded image does not read its layout file again.
 */
#include "gui/Gui_GuiImage.h"

#include <algorithm>
#include <cmath>

#include "core/Core_Error.h"
#include "core/Core_File.h"
#include "core/Core_Path.h"
#include "gui/Gui_Resources.h"
#include "math/Math_Serialization.h"
#include "renderer/Renderer_TextureCache.h"

namespace GUI {

namespace {

// Registers, during static initialisation, a factory that makes an empty image by class name; Load
// can then fill it.
const Core::ClassRegistration g_guiImageRegistration("GUI::GuiImage",
                                                     []() -> Core::Object* { return VW_NEW(Gui_GuiImage) GuiImage(); });

// Size of one state in a file, eight floats of four bytes. It lets a count be checked against the
// bytes left before memory is taken for it.
constexpr int kStateBytes = 32;

// Lives as long as the program, so CurrentState can return a reference to it when the image has no
// states.
const SkinState kNoState{};

std::string SystemName(const Core::String& name)
{
    return std::string(name.data(), name.size());
}

// Writes twelve floats: the placement, then u and v in turn for each corner. ReadRectangle must
// keep the same order.
void WriteRectangle(Core::File& file, const TRectangle& r)
{
    file.WriteFloat(r.left);
    file.WriteFloat(r.bottom);
    file.WriteFloat(r.width);
    file.WriteFloat(r.height);
    for (int k = 0; k < 4; ++k) {
        file.WriteFloat(r.u[k]);
        file.WriteFloat(r.v[k]);
    }
}

void ReadRectangle(Core::File& file, TRectangle& r)
{
    file.ReadFloat(r.left);
    file.ReadFloat(r.bottom);
    file.ReadFloat(r.width);
    file.ReadFloat(r.height);
    for (int k = 0; k < 4; ++k) {
        file.ReadFloat(r.u[k]);
        file.ReadFloat(r.v[k]);
    }
}

} // namespace

// Reads a count and then that many states, checking the count before allocating. The caller's
// vector is replaced only when everything has been read, so on failure it keeps its content and
// error tells why.
bool ReadSkinStates(Core::File& file, std::vector<SkinState>& states, std::string& error)
{
    std::int32_t count = 0;
    if (!file.ReadInt32(count)) {
        error = "skin layout: no state count";
        return false;
    }
    if (count <= 0) {
        error = "skin layout: state count " + std::to_string(count) + " is not positive";
        return false;
    }
    if (count > kMaxSkinStates) {
        error = "skin layout: state count " + std::to_string(count) + " is above " + std::to_string(kMaxSkinStates);
        return false;
    }
    // The product is formed in 64 bits so it cannot overflow. A count of 3 needs 96 bytes to be
    // left.
    if (file.GetBytesLeft() < static_cast<std::int64_t>(count) * kStateBytes) {
        error = "skin layout: " + std::to_string(count) + " states do not fit in the file";
        return false;
    }
    std::vector<SkinState> read(static_cast<std::size_t>(count));
    for (SkinState& state : read) {
        for (float& value : state.values) {
            if (!file.ReadFloat(value)) {
                error = "skin layout: " + file.GetError();
                return false;
            }
            // Values that are not finite would spread through ComputeParts into the sizes,
            // positions and texture coordinates of the parts.
            if (!std::isfinite(value)) {
                error = "skin layout: a state holds a value that is not finite";
                return false;
            }
        }
    }
    states = std::move(read);
    return true;
}

bool ReadSkinLayout(const Core::String& name, std::vector<SkinState>& states, std::string& error)
{
    Core::DiskFile file(Core::ConcatenateStrings(name, ".gui").c_str(), Core::DiskFile::ModeRead);
    if (file.HasFailed()) {
        error = "skin layout: " + file.GetError();
        return false;
    }
    return ReadSkinStates(file, states, error);
}

GuiImage::GuiImage()
{
    MakeRecords();
}

// The records are made even for an image without a name, because Draw dereferences them without a
// test. Such an image reads no skin and its parts are not computed.
GuiImage::GuiImage(const Core::String& name, const Math::Point2D& size) : m_name(name)
{
    m_width = size.x;
    m_height = size.y;
    MakeRecords();
    if (m_name.empty())
        return;
    ReadSkin(m_name);
    ComputeParts();
    m_dirty = true;
}

// Puts another skin on the look of an existing image: visibility, opacity, size, depth and colour
// are taken over, the position is not.
GuiImage::GuiImage(const Core::String& name, const GuiImage& other) : m_name(name)
{
    MakeRecords();
    m_visible = other.m_visible;
    m_opacity = other.m_opacity;
    m_width = other.m_width;
    m_height = other.m_height;
    m_depth = other.m_depth;
    m_color = other.m_color;
    if (m_name.empty())
        return;
    ReadSkin(m_name);
    // Has to follow ReadSkin, which sets the state to 0 and fixes how many there are. If the other
    // image is in state 3 and this skin has only 2 states, state 0 stays.
    if (other.m_state >= 0 && other.m_state < GetStateCount())
        m_state = other.m_state;
    ComputeParts();
    m_dirty = true;
}

GuiImage::~GuiImage() = default;

void GuiImage::MakeRecords()
{
    for (auto& record : m_records)
        record = VW_NEW(Gui_GuiImage) ImageRenderContext();
}

// Without a texture both sizes become 0, which ComputeParts tests before dividing.
void GuiImage::LoadTexture()
{
    m_texture = Renderer::GetTexture(m_name.empty() ? std::string() : SystemName(m_name) + ".png", false);
    m_textureWidth = m_texture ? static_cast<float>(m_texture->GetWidth()) : 0.0f;
    m_textureHeight = m_texture ? static_cast<float>(m_texture->GetHeight()) : 0.0f;
}

void GuiImage::ReadSkin(const Core::String& name)
{
    m_states.clear();
    std::string error;
    // The image goes on as one state over the whole picture.
    if (!ReadSkinLayout(name, m_states, error)) {
        const Core::String layoutName = Core::ConcatenateStrings(name, ".gui");
        Core::ReportResourceFallback(std::string_view(layoutName.data(), layoutName.size()), error);
    }
    LoadTexture();
    // Needs the texture loaded first, as the state is made from its size. A 64 by 32 texture gives
    // width 64, height 32 and border lines at 64 and 32, so the right border is 64 - 64 = 0, the
    // top one is 32 - 32 = 0, and the middle part covers the whole image.
    if (m_states.empty()) {
        SkinState whole;
        whole.values[2] = m_textureWidth;
        whole.values[3] = m_textureHeight;
        whole.values[5] = m_textureWidth;
        whole.values[7] = m_textureHeight;
        m_states.push_back(whole);
    }
    m_state = 0;
}

const SkinState& GuiImage::CurrentState() const
{
    if (m_state >= 0 && m_state < GetStateCount())
        return m_states[static_cast<std::size_t>(m_state)];
    return kNoState;
}

// Derives the size and texture coordinates of the parts from the current state, the image size and
// the texture size, then places them. It must run again when any of these changes. Parts are
// numbered row by row from the top left, so 0 is the top left corner, 4 the middle and 8 the
// bottom right.
void GuiImage::ComputeParts()
{
    // Values 0 and 1 are the region's origin in the texture, 2 and 3 its width and height. Values
    // 4 and 5 are the left and right border lines, 6 and 7 the bottom and top ones, measured from
    // that origin. A region 64 wide with lines at 8 and 56 has a left border of 8 and a right one
    // of 64 - 56 = 8.
    const float* s = CurrentState().values;
    m_borderLeft = s[4];
    m_borderRight = s[2] - s[5];
    m_borderBottom = s[6];
    m_borderTop = s[3] - s[7];

    const float imageWidth = m_width;
    const float imageHeight = m_height;
    // Keeps each part between 0 and the image size. An image 10 wide with borders of 8 and 8 would
    // have a middle of -6, which becomes 0.
    auto clampW = [imageWidth](float a) { return std::min(imageWidth, std::max(a, 0.0f)); };
    auto clampH = [imageHeight](float a) { return std::min(imageHeight, std::max(a, 0.0f)); };
    const float left = m_borderLeft;
    const float right = m_borderRight;
    const float top = m_borderTop;
    const float bottom = m_borderBottom;
    const float columns[3] = {clampW(left), clampW(imageWidth - left - right), clampW(right)};
    const float rows[3] = {clampH(top), clampH(imageHeight - top - bottom), clampH(bottom)};

    // Each value of the state over the texture's size; a texture without size maps to 0.
    auto overWidth = [this](float a) { return m_textureWidth > 0.0f ? a / m_textureWidth : 0.0f; };
    auto overHeight = [this](float a) { return m_textureHeight > 0.0f ? a / m_textureHeight : 0.0f; };
    const float x0 = overWidth(s[0]);
    const float y0 = overHeight(s[1]);
    const float w = overWidth(s[2]);
    const float h = overHeight(s[3]);
    const float l = overWidth(s[4]);
    const float r = overWidth(s[5]);
    const float b = overHeight(s[6]);
    const float t = overHeight(s[7]);
    // Ranges relative to the region's origin, which is added below so that several states can
    // share one texture. With a texture and region 64 wide and lines at 8 and 56, the columns
    // cover 0 to 0.125, 0.125 to 0.875 and 0.875 to 1. The first row takes the highest v range
    // because rows run from the top down.
    const float uRanges[3][2] = {{0.0f, l}, {l, r}, {r, w}};
    const float vRanges[3][2] = {{t, h}, {b, t}, {0.0f, b}};

    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            TRectangle& part = m_parts[row * 3 + column];
            part.width = columns[column];
            part.height = rows[row];
            const float uLow = x0 + uRanges[column][0];
            const float uHigh = x0 + uRanges[column][1];
            const float vLow = y0 + vRanges[row][0];
            const float vHigh = y0 + vRanges[row][1];
            // Same corner order as the positions in GuiGraphics::PrepareImage; the two must agree
            // or the picture would be turned or mirrored.
            part.SetTexCoord(0, uLow, vLow);
            part.SetTexCoord(1, uHigh, vLow);
            part.SetTexCoord(2, uHigh, vHigh);
            part.SetTexCoord(3, uLow, vHigh);
        }
    }
    ComputePositions();
}

// Places the parts from the image's lower left corner, with y growing upwards. At (100, 50), 200
// by 40 with borders of 8, the columns start at 100, 108 and 292 and the rows at 82, 58 and 50.
void GuiImage::ComputePositions()
{
    const float px = m_position.x;
    const float py = m_position.y;
    const float columns[3] = {px, px + m_borderLeft, px + m_width - m_borderRight};
    const float rows[3] = {py + m_height - m_borderTop, py + m_borderBottom, py};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            m_parts[row * 3 + column].left = columns[column];
            m_parts[row * 3 + column].bottom = rows[row];
        }
    }
}

void GuiImage::SetPosition(const Math::Point2D& position)
{
    if (position == m_position)
        return;
    m_position = position;
    // Sizes and texture coordinates do not depend on the position, so moving the image skips the
    // rest of ComputeParts.
    ComputePositions();
    m_dirty = true;
}

void GuiImage::SetWidth(float width)
{
    if (width == m_width)
        return;
    m_width = width;
    // The middle column takes up the change in width, and the right column moves with the edge.
    ComputeParts();
    m_dirty = true;
}

void GuiImage::SetHeight(float height)
{
    if (height == m_height)
        return;
    m_height = height;
    ComputeParts();
    m_dirty = true;
}

void GuiImage::SetState(int state)
{
    // An index outside the states is ignored and the current state stays, so callers need not know
    // how many states a skin has.
    if (state == m_state || state < 0 || state >= GetStateCount())
        return;
    m_state = state;
    // States may differ in region and borders, so sizes, coordinates and positions are all worked
    // out again.
    ComputeParts();
    m_dirty = true;
}

void GuiImage::SetDepth(float depth)
{
    if (depth == m_depth)
        return;
    m_depth = depth;
    // Depth, colour and opacity live only in the records and not in the parts, so marking the
    // image dirty is enough.
    m_dirty = true;
}

void GuiImage::SetColor(const Math::Color& color)
{
    if (color == m_color)
        return;
    m_color = color;
    m_dirty = true;
}

void GuiImage::SetOpacity(float opacity)
{
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    m_dirty = true;
}

// Returning early, when hidden or without published graphics, keeps the dirty flag, so changes
// made meanwhile are picked up by the next real draw.
void GuiImage::Draw(const NRectangle& clip)
{
    if (!m_visible)
        return;
    GuiGraphics* graphics = GetGuiGraphics();
    if (!graphics)
        return;
    // The records hold geometry already cut to the clip rectangle, so another clip means preparing
    // them again.
    if (!(clip == m_lastClip)) {
        m_lastClip = NRectangle(clip.left, clip.bottom, clip.width, clip.height);
        m_dirty = true;
    }
    if (m_dirty) {
        // The graphics object is shared, so flips or filtering left by another user must be
        // cleared; the reset comes first because it would wipe the settings below.
        graphics->Reset();
        graphics->SetClipRectangle(clip);
        graphics->SetDepth(m_depth);
        graphics->SetOpacity(m_opacity);
        graphics->SetColor(m_color);
        for (int part = 0; part < kPartCount; ++part)
            graphics->PrepareImage(*m_records[part], m_parts[part], m_texture.Get());
        m_dirty = false;
    }
    for (int part = 0; part < kPartCount; ++part) {
        // Tests the part's own rectangle; QueueImage then tests the record's visible flag, which
        // depends on clipping.
        if (m_parts[part].IsValid())
            graphics->QueueImage(*m_records[part]);
    }
}

// Load reads the fields in this same order. The computed parts and borders are written along with
// the states, so nothing has to be derived again on loading.
void GuiImage::Save(Core::File& file)
{
    Core::WriteString(file, Core::ToSavedResourceName(m_name));
    for (const TRectangle& part : m_parts)
        WriteRectangle(file, part);
    file.WriteFloat(m_borderLeft);
    file.WriteFloat(m_borderRight);
    file.WriteFloat(m_borderTop);
    file.WriteFloat(m_borderBottom);
    file.WriteFloat(m_textureWidth);
    file.WriteFloat(m_textureHeight);
    file.WriteBool(m_visible);
    Math::Write(file, m_color);
    file.WriteFloat(m_opacity);
    file.WriteFloat(m_width);
    file.WriteFloat(m_height);
    file.WriteFloat(m_depth);
    Math::Write(file, m_position);
    file.WriteInt32(m_state);
    file.WriteInt32(static_cast<std::int32_t>(m_states.size()));
    for (const SkinState& state : m_states)
        for (float value : state.values)
            file.WriteFloat(value);
    file.WriteFloat(m_lastClip.left);
    file.WriteFloat(m_lastClip.bottom);
    file.WriteFloat(m_lastClip.width);
    file.WriteFloat(m_lastClip.height);
}

// Reads everything into locals and takes it over only after the last check, so a short or
// inconsistent file leaves the image unchanged.
void GuiImage::Load(Core::File& file)
{
    Core::String name;
    TRectangle parts[kPartCount];
    float borders[4] = {};
    float textureSize[2] = {};
    bool visible = true;
    Math::Color color;
    float opacity = 1.0f, width = 0.0f, height = 0.0f, depth = 0.0f;
    Math::Point2D position;
    std::int32_t state = 0;
    std::int32_t count = 0;
    std::vector<SkinState> states;
    NRectangle lastClip;

    Core::ReadString(file, name);
    for (TRectangle& part : parts)
        ReadRectangle(file, part);
    for (float& border : borders)
        file.ReadFloat(border);
    file.ReadFloat(textureSize[0]);
    file.ReadFloat(textureSize[1]);
    file.ReadBool(visible);
    Math::Read(file, color);
    file.ReadFloat(opacity);
    file.ReadFloat(width);
    file.ReadFloat(height);
    file.ReadFloat(depth);
    if (!Math::Read(file, position))
        return;
    file.ReadInt32(state);
    // The state size and the highest count go into the read, so the vector is resized only for a
    // count that was accepted.
    if (file.ReadCount(count, kStateBytes, kMaxSkinStates, "skin state count")) {
        states.resize(static_cast<std::size_t>(count));
        for (SkinState& s : states)
            for (float& value : s.values)
                file.ReadFloat(value);
    }
    file.ReadFloat(lastClip.left);
    file.ReadFloat(lastClip.bottom);
    file.ReadFloat(lastClip.width);
    file.ReadFloat(lastClip.height);
    if (file.HasFailed())
        return;
    // With 2 states only 0 and 1 pass. An image saved without states is accepted with any index,
    // since CurrentState then answers with kNoState.
    if (!states.empty() && (state < 0 || state >= count)) {
        file.Fail("skin image: current state " + std::to_string(state) + " is not one of its " +
                  std::to_string(count) + " states");
        return;
    }

    m_name.clear();
    if (!name.empty()) {
        Core::String rerooted;
        // A name that cannot be re-rooted leaves the image without a name.
        if (RerootResourcePath(name, rerooted))
            m_name = rerooted;
    }
    for (int part = 0; part < kPartCount; ++part)
        m_parts[part] = parts[part];
    m_borderLeft = borders[0];
    m_borderRight = borders[1];
    m_borderTop = borders[2];
    m_borderBottom = borders[3];
    m_visible = visible;
    m_color = color;
    m_opacity = opacity;
    m_width = width;
    m_height = height;
    m_depth = depth;
    m_position = position;
    m_state = state;
    m_states = std::move(states);
    m_lastClip = lastClip;
    // Tests the name as read, not m_name, so only an image saved without a name drops its texture.
    if (!name.empty())
        LoadTexture();
    else
        m_texture.Reset();
    // The sizes as saved: the texture loaded now may be another picture (or the fallback).
    m_textureWidth = textureSize[0];
    m_textureHeight = textureSize[1];
    MakeRecords();
    // New records hold nothing yet, and the loaded clip may equal that of the next draw, so the
    // clip comparison alone could leave them unfilled.
    m_dirty = true;
}

} // namespace GUI
