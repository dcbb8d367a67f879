/*
 * These tests drive GUI::GuiImage, which splits one state of a skin picture into a 3 x 3 grid of
 * parts and queues the parts that have a size for drawing. They follow a skin from its layout
 * bytes through state selection and part geometry to the screen objects in the queue, then through
 * saving and loading. The queue keeps its objects between draws, so a test clears it before
 * counting what the next draw adds. Layouts that are refused, whether read directly or through an
 * image, are checked along with the single-state fallback.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/Core_File.h"
#include "gui/Gui_GLFixture.h"
#include "gui/Gui_GuiImage.h"

using GUI::GuiImage;
using GUI::NRectangle;

namespace {

// Adds nothing of its own: skinPath, skinName, queue and WriteSkinVariant, used by the tests
// below, come from the base fixture.
class GuiImageTest : public GuiTest::GuiGLTest {};

// One part as its rectangle plus a texture range per axis. A range is enough because the four
// corners of a part share two u and two v values.
struct PartExpectation {
    float left, bottom, width, height;
    float uLow, uHigh, vLow, vHigh;
};

// Parts are listed row by row from the top, left to right within a row. The reference to an array
// of nine makes a table of another length fail to compile.
void ExpectParts(const GuiImage& image, const PartExpectation (&expected)[9])
{
    for (int part = 0; part < GuiImage::kPartCount; ++part) {
        SCOPED_TRACE(part);
        const GUI::TRectangle& r = image.GetPart(part);
        const PartExpectation& e = expected[part];
        EXPECT_FLOAT_EQ(r.left, e.left);
        EXPECT_FLOAT_EQ(r.bottom, e.bottom);
        EXPECT_FLOAT_EQ(r.width, e.width);
        EXPECT_FLOAT_EQ(r.height, e.height);
        // The corners run bottom left, bottom right, top right, top left: u goes low, high, high,
        // low while v goes low, low, high, high. A swapped pair would mirror the part even with a
        // correct rectangle.
        EXPECT_FLOAT_EQ(r.u[0], e.uLow);
        EXPECT_FLOAT_EQ(r.u[1], e.uHigh);
        EXPECT_FLOAT_EQ(r.u[2], e.uHigh);
        EXPECT_FLOAT_EQ(r.u[3], e.uLow);
        EXPECT_FLOAT_EQ(r.v[0], e.vLow);
        EXPECT_FLOAT_EQ(r.v[1], e.vLow);
        EXPECT_FLOAT_EQ(r.v[2], e.vHigh);
        EXPECT_FLOAT_EQ(r.v[3], e.vHigh);
    }
}

} // namespace

TEST_F(GuiImageTest, NinePartSizesPositionsAndTextureCoordinates)
{
    std::vector<GUI::SkinState> states;
    std::string error;
    // Read the layout directly first: the image falls back to one state on a refused layout
    // without giving a reason, and here the reason is printed.
    EXPECT_TRUE(GUI::ReadSkinLayout(skinPath, states, error)) << error;
    GuiImage image(skinPath, Math::Point2D(100, 60));
    ASSERT_EQ(image.GetStateCount(), 6);
    image.SetPosition(Math::Point2D(10, 20));
    EXPECT_EQ(image.GetBorderLeft(), 4.0f);
    EXPECT_EQ(image.GetBorderRight(), 4.0f);
    EXPECT_EQ(image.GetBorderTop(), 4.0f);
    EXPECT_EQ(image.GetBorderBottom(), 4.0f);
    // Frame 12 x 12 at (0, 0) of a 64 x 16 picture, borders 4.
    const float l = 4.0f / 64, r = 8.0f / 64, w = 12.0f / 64, b = 4.0f / 16, t = 8.0f / 16, h = 12.0f / 16;
    // The y axis points up. Widths are 4, 100 - 4 - 4 = 92 and 4; heights are 4, 60 - 4 - 4 = 52
    // and 4. The right column starts at 10 + 100 - 4 = 106 and the top row at 20 + 60 - 4 = 76.
    // Corners keep their border size, and only the middle column and row stretch.
    const PartExpectation expected[9] = {
        {10, 76, 4, 4, 0, l, t, h},    {14, 76, 92, 4, l, r, t, h},    {106, 76, 4, 4, r, w, t, h},
        {10, 24, 4, 52, 0, l, b, t},   {14, 24, 92, 52, l, r, b, t},   {106, 24, 4, 52, r, w, b, t},
        {10, 20, 4, 4, 0, l, 0, b},    {14, 20, 92, 4, l, r, 0, b},    {106, 20, 4, 4, r, w, 0, b},
    };
    ExpectParts(image, expected);
}

TEST_F(GuiImageTest, BordersWiderThanTheImageAndStatesWithoutBorders)
{
    // 6 x 6 with borders of 4: the middle column and row have no size and are never queued.
    GuiImage narrow(skinPath, Math::Point2D(6, 6));
    // 6 - 4 - 4 would be -2, so the middle sizes are held at 0.
    EXPECT_EQ(narrow.GetPart(GuiImage::Top).width, 0.0f);
    EXPECT_EQ(narrow.GetPart(GuiImage::Centre).width, 0.0f);
    EXPECT_EQ(narrow.GetPart(GuiImage::Centre).height, 0.0f);
    EXPECT_EQ(narrow.GetPart(GuiImage::Left).height, 0.0f);
    EXPECT_EQ(narrow.GetPart(GuiImage::TopLeft).width, 4.0f);
    // The right border stays against the right edge at 6 - 4 = 2, so with both corners 4 wide they
    // overlap from 2 to 4.
    EXPECT_EQ(narrow.GetPart(GuiImage::TopRight).left, 2.0f);
    narrow.Draw(NRectangle(0, 0, 1280, 768));
    EXPECT_EQ(queue->GetScreenObjects().size(), 4u); // the four corners
    queue->ClearScreenObjects();

    // State 1 (12, 0, 12, 12) has no borders: the centre is the whole image.
    GuiImage plain(skinPath, Math::Point2D(50, 30));
    plain.SetState(1);
    const float u0 = 12.0f / 64, u1 = 24.0f / 64, v1 = 12.0f / 16;
    // With zero borders the outer parts shrink to lines or points on the edges, and their texture
    // range shrinks with them, for example u0 to u0 in the left column. The position was never
    // set, so the parts start at 0, 0.
    const PartExpectation expected[9] = {
        {0, 30, 0, 0, u0, u0, v1, v1}, {0, 30, 50, 0, u0, u1, v1, v1}, {50, 30, 0, 0, u1, u1, v1, v1},
        {0, 0, 0, 30, u0, u0, 0, v1},  {0, 0, 50, 30, u0, u1, 0, v1},  {50, 0, 0, 30, u1, u1, 0, v1},
        {0, 0, 0, 0, u0, u0, 0, 0},    {0, 0, 50, 0, u0, u1, 0, 0},    {50, 0, 0, 0, u1, u1, 0, 0},
    };
    ExpectParts(plain, expected);
    plain.Draw(NRectangle(0, 0, 1280, 768));
    EXPECT_EQ(queue->GetScreenObjects().size(), 1u);
    queue->ClearScreenObjects();
}

TEST_F(GuiImageTest, SetStateTakesTheNamedRecordAndIgnoresTheRest)
{
    const auto& fixture = GuiTest::FixtureStates();
    const Core::String three = WriteSkinVariant("Three", GuiTest::SkinLayout({fixture[0], fixture[1], fixture[2]}));
    GuiImage image(three, Math::Point2D(40, 40));
    ASSERT_EQ(image.GetStateCount(), 3);
    image.SetState(2);
    EXPECT_EQ(image.GetState(), 2);
    // State 2 starts at pixel 24 of the 64 wide picture and is 12 wide, so u runs from 24/64 to
    // 36/64.
    EXPECT_FLOAT_EQ(image.GetPart(GuiImage::Centre).u[0], 24.0f / 64);
    EXPECT_FLOAT_EQ(image.GetPart(GuiImage::Centre).u[1], 36.0f / 64);
    EXPECT_EQ(image.GetPart(GuiImage::Centre).width, 40.0f);

    // Drawing clears the dirty flag, which gives the checks below a clean start.
    image.Draw(NRectangle(0, 0, 1280, 768));
    queue->ClearScreenObjects();
    EXPECT_FALSE(image.IsDirty());
    // 2 is already the current state, 3 is one past the last of three states, and the others lie
    // far outside. None may change the state or force the parts to be prepared again.
    for (int ignored : {2, 3, -1, 1000}) {
        image.SetState(ignored);
        EXPECT_EQ(image.GetState(), 2) << ignored;
        EXPECT_FALSE(image.IsDirty()) << ignored;
    }
    // Setting a value the image already has leaves it clean as well; only the real change to state
    // 0 below marks it dirty.
    image.SetPosition(Math::Point2D(0, 0));
    image.SetWidth(40);
    EXPECT_FALSE(image.IsDirty());
    image.SetState(0);
    EXPECT_TRUE(image.IsDirty());

    // A copy for another skin keeps the state only when the new skin has it.
    GuiImage sameSkin(three, image);
    EXPECT_EQ(sameSkin.GetState(), 0);
    image.SetState(2);
    GuiImage copied(skinPath, image);
    EXPECT_EQ(copied.GetState(), 2);
    const Core::String one = WriteSkinVariant("One", GuiTest::SkinLayout({fixture[1]}));
    // The new skin has only state 0, so state 2 cannot be kept, but the size is still taken from
    // the source image.
    GuiImage fewer(one, image);
    EXPECT_EQ(fewer.GetState(), 0);
    EXPECT_EQ(fewer.GetWidth(), 40.0f);
}

TEST_F(GuiImageTest, ASecondDrawWithTheSameClipPreparesNothing)
{
    GuiImage image(skinPath, Math::Point2D(100, 100));
    const NRectangle clip(0, 0, 1280, 768);
    image.Draw(clip);
    EXPECT_EQ(queue->GetScreenObjects().size(), 9u);
    queue->ClearScreenObjects();
    EXPECT_FALSE(image.IsDirty());
    // Mark a prepared record: a draw that prepared again would overwrite it.
    image.GetRecord(GuiImage::Centre)->color = Math::Color(0, 1, 0, 1);
    image.Draw(clip);
    EXPECT_EQ(image.GetRecord(GuiImage::Centre)->color, Math::Color(0, 1, 0, 1));
    // Skipping the preparation does not skip the queueing: all nine parts must be queued again on
    // each draw.
    EXPECT_EQ(queue->GetScreenObjects().size(), 9u);
    queue->ClearScreenObjects();
    // The clip is one unit shorter and still contains the whole image, yet any change of clip
    // prepares the records again and turns the centre white.
    image.Draw(NRectangle(0, 0, 1280, 767));
    EXPECT_EQ(image.GetRecord(GuiImage::Centre)->color, Math::Color(1, 1, 1, 1));
    queue->ClearScreenObjects();
    // Invisible images queue nothing.
    image.SetVisible(false);
    image.Draw(clip);
    EXPECT_TRUE(queue->GetScreenObjects().empty());
}

TEST(GuiSkinLayout, BadLayoutsAreRefusedWithAReason)
{
    const auto& fixture = GuiTest::FixtureStates();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // Each entry breaks one rule. The 300 records are really present, so only a limit on the count
    // can refuse them, while a count of 3 with two records runs past the end of the data. The huge
    // count, multiplied by the record size, would not fit in 32 bits. NaN and infinity sit in
    // otherwise complete records.
    std::vector<Case> cases = {
        {"empty", {}},
        {"zero states", GuiTest::SkinLayout({})},
        {"negative", GuiTest::SkinLayoutWithCount({fixture[0]}, -1 - 0x7FFFFF00)},
        {"minus one", GuiTest::SkinLayoutWithCount({fixture[0]}, -5)},
        {"huge", GuiTest::SkinLayoutWithCount({fixture[0]}, 0x7FFFFFFF)},
        {"above the cap", GuiTest::SkinLayout(std::vector<std::vector<float>>(300, fixture[0]))},
        {"beyond the file", GuiTest::SkinLayoutWithCount({fixture[0], fixture[1]}, 3)},
        {"NaN", GuiTest::SkinLayout({fixture[0], {0, 0, nan, 12, 4, 8, 4, 8}})},
        {"infinity", GuiTest::SkinLayout({{0, 0, 12, 12, 4, 8, -inf, 8}})},
    };
    // Cut at every byte of a good two-state layout.
    const std::vector<std::uint8_t> good = GuiTest::SkinLayout({fixture[0], fixture[1]});
    // The full length is left out because that layout is valid; it is read after the loop.
    for (std::size_t cut = 0; cut < good.size(); ++cut)
        cases.push_back({"cut", std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(cut))});
    for (const Case& c : cases) {
        Core::MemoryFile file(c.bytes.data(), static_cast<int>(c.bytes.size()));
        // The list starts with one entry, so a size of 1 afterwards shows that a refused read
        // neither clears nor extends the caller's list.
        std::vector<GUI::SkinState> states(1);
        std::string error;
        EXPECT_FALSE(GUI::ReadSkinStates(file, states, error)) << c.name << " " << c.bytes.size();
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_EQ(states.size(), 1u) << c.name;
    }
    Core::MemoryFile file(good.data(), static_cast<int>(good.size()));
    std::vector<GUI::SkinState> states;
    std::string error;
    // The uncut layout must load, or the refusals above could come from a reader that accepts
    // nothing.
    ASSERT_TRUE(GUI::ReadSkinStates(file, states, error)) << error;
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[1].values[0], 12.0f);
}

TEST_F(GuiImageTest, ARefusedLayoutGivesOneStateCoveringThePicture)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> layouts = {
        {"Empty", {}},
        {"Negative", GuiTest::SkinLayoutWithCount({GuiTest::FixtureStates()[0]}, -3)},
        {"Beyond", GuiTest::SkinLayoutWithCount({GuiTest::FixtureStates()[0]}, 40)},
        {"NaN", GuiTest::SkinLayout({{nan, 0, 12, 12, 4, 8, 4, 8}})},
    };
    // Each layout goes through the skin on disk twice: read directly, which must give a reason,
    // and through an image, which must still be usable.
    for (const auto& [suffix, bytes] : layouts) {
        SCOPED_TRACE(suffix);
        const Core::String name = WriteSkinVariant(suffix, bytes);
        std::vector<GUI::SkinState> states;
        std::string error;
        EXPECT_FALSE(GUI::ReadSkinLayout(name, states, error));
        EXPECT_FALSE(error.empty());
        GuiImage image(name, Math::Point2D(30, 20));
        ASSERT_EQ(image.GetStateCount(), 1);
        // The fallback state has no borders, so the centre takes the full 30 x 20 and the texture
        // runs from 0 to 1 on both axes.
        const GUI::TRectangle& centre = image.GetPart(GuiImage::Centre);
        EXPECT_EQ(centre.width, 30.0f);
        EXPECT_EQ(centre.height, 20.0f);
        EXPECT_FLOAT_EQ(centre.u[0], 0.0f);
        EXPECT_FLOAT_EQ(centre.u[2], 1.0f);
        EXPECT_FLOAT_EQ(centre.v[2], 1.0f);
        image.SetState(1);
        EXPECT_EQ(image.GetState(), 0);
        image.Draw(NRectangle(0, 0, 1280, 768));
        EXPECT_EQ(queue->GetScreenObjects().size(), 1u);
        queue->ClearScreenObjects();
    }
    // A skin that does not exist at all.
    std::vector<GUI::SkinState> states;
    std::string error;
    EXPECT_FALSE(GUI::ReadSkinLayout(GUI::GetSkinPath("NoSuchSkin"), states, error));
    // The text tells a skin that cannot be opened from one whose layout is malformed.
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    GuiImage missing(GUI::GetSkinPath("NoSuchSkin"), Math::Point2D(10, 10));
    EXPECT_EQ(missing.GetStateCount(), 1);
    EXPECT_NE(missing.GetTexture(), nullptr);
}

TEST_F(GuiImageTest, SaveLoadSaveGivesTheSameBytes)
{
    GuiImage image(skinPath, Math::Point2D(120, 80));
    image.SetPosition(Math::Point2D(5, 6));
    image.SetState(3);
    image.SetDepth(2.5f);
    image.SetColor(Math::Color(0.5f, 0.25f, 1, 1));
    image.SetOpacity(0.75f);
    // The last clip is part of the saved record, so this draw gives it four distinct values before
    // saving.
    image.Draw(NRectangle(1, 2, 300, 400));
    queue->ClearScreenObjects();
    const std::vector<std::uint8_t> first = GuiTest::SaveBytes(image);

    // The object is made by its class name, as a reader of saved objects needs. The Ptr owns it,
    // and loaded only borrows it.
    Core::Ptr<Core::Object> made(Core::ClassRegistry::GetInstance().CreateObject("GUI::GuiImage"));
    auto* loaded = dynamic_cast<GuiImage*>(made.Get());
    ASSERT_NE(loaded, nullptr);
    Core::MemoryFile reader(first.data(), static_cast<int>(first.size()));
    loaded->Load(reader);
    ASSERT_FALSE(reader.HasFailed()) << reader.GetError();
    EXPECT_EQ(std::string(loaded->GetName()), std::string(skinPath));
    EXPECT_EQ(loaded->GetState(), 3);
    EXPECT_EQ(GuiTest::SaveBytes(*loaded), first);
    // It draws like the original.
    loaded->Draw(NRectangle(0, 0, 1280, 768));
    // State 3 gives a single part with a size, so one object is queued rather than nine.
    EXPECT_EQ(queue->GetScreenObjects().size(), 1u);
    queue->ClearScreenObjects();

    // Every cut is refused and leaves the image as it was.
    for (std::size_t cut = 0; cut < first.size(); cut += 3) {
        GuiImage target;
        Core::MemoryFile part(first.data(), static_cast<int>(cut));
        target.Load(part);
        EXPECT_TRUE(part.HasFailed()) << cut;
        EXPECT_TRUE(target.GetName().empty()) << cut;
        EXPECT_EQ(target.GetStateCount(), 0) << cut;
    }

    // The empty image of the factory round-trips too.
    GuiImage empty;
    const std::vector<std::uint8_t> emptyBytes = GuiTest::SaveBytes(empty);
    GuiImage emptyLoaded;
    Core::MemoryFile emptyReader(emptyBytes.data(), static_cast<int>(emptyBytes.size()));
    emptyLoaded.Load(emptyReader);
    EXPECT_FALSE(emptyReader.HasFailed());
    EXPECT_EQ(GuiTest::SaveBytes(emptyLoaded), emptyBytes);
}

TEST_F(GuiImageTest, SavedNamesAreRerootedOrRefusedAndStatesChecked)
{
    GuiImage image(skinPath, Math::Point2D(20, 20));
    const std::vector<std::uint8_t> bytes = GuiTest::SaveBytes(image);
    // The name is saved from the resources folder on, without this install's folder.
    const std::string skin(skinPath.data(), skinPath.size());
    // If the folder were not in the path, find would return npos and substr would throw, ending
    // the test here.
    const std::string savedName = skin.substr(skin.find("\\Resources\\"));
    std::int32_t nameLength = 0;
    // The record starts with a four-byte name length followed by the characters. Copying the
    // length out avoids reading an int through a byte pointer.
    std::memcpy(&nameLength, bytes.data(), 4);
    ASSERT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 4 + nameLength), savedName);
    const std::vector<std::uint8_t> rest(bytes.begin() + 4 + nameLength, bytes.end());
    // Puts another name, with its own length, in front of the unchanged rest of the record, so
    // that the name alone decides the result.
    auto withName = [&rest](const std::string& name) {
        Core::MemoryFile file;
        Core::WriteString(file, name);
        file.Write(rest.data(), static_cast<int>(rest.size()));
        return std::vector<std::uint8_t>(file.GetBuffer().GetData(), file.GetBuffer().GetData() + file.GetBuffer().GetSize());
    };
    struct Case {
        std::string saved;
        std::string expected;
    };
    // The first path keeps its part from the resources folder on and gets this install's folder in
    // front. The second has no such folder and the third climbs out of it, so both end as an empty
    // name.
    const Case cases[] = {
        {"D:\\Elsewhere\\Resources\\Skins\\" + skinName + "\\" + skinName, std::string(skinPath)},
        {"C:\\Windows\\evil", ""},
        {"D:\\V\\Resources\\..\\..\\etc\\passwd", ""},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> patched = withName(c.saved);
        GuiImage target;
        Core::MemoryFile reader(patched.data(), static_cast<int>(patched.size()));
        target.Load(reader);
        // A refused name does not fail the load: the rest of the record is still taken.
        ASSERT_FALSE(reader.HasFailed()) << c.saved << reader.GetError();
        EXPECT_EQ(std::string(target.GetName()), c.expected) << c.saved;
        EXPECT_NE(target.GetTexture(), nullptr) << c.saved; // the picture, or the fallback
    }

    // A current state that names no state is refused.
    std::vector<std::uint8_t> badState = bytes;
    // The current state sits before the state count (6) and the 6 states and the last clip.
    const std::size_t stateAt = bytes.size() - 16 - 6 * 32 - 4 - 4;
    // Valid states are 0 to 5. SetState ignores such an index, but a load must fail on it.
    const std::int32_t seven = 7;
    std::memcpy(&badState[stateAt], &seven, 4);
    GuiImage target;
    Core::MemoryFile reader(badState.data(), static_cast<int>(badState.size()));
    target.Load(reader);
    EXPECT_TRUE(reader.HasFailed());
    // The name comes first in the record and was readable, so an empty name shows that nothing is
    // kept from a load that fails later.
    EXPECT_TRUE(target.GetName().empty());
}
