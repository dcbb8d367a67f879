/*
 * Checks how GuiGraphics turns its current colour, opacity, depth, flips, filter and clip
 * rectangle into records for text and images. The records are read directly, so no renderer is
 * needed. PrepareString and PrepareImage fill a record owned by the caller, which may be used
 * again, and QueueImage passes it on only if the preparation left it visible. State set on the
 * graphics object reaches a record at the next preparation. Further tests save and load that state
 * and look at the bare text record.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/Core_File.h"
#include "engine/Engine_BitmapFont.h"
#include "engine/Engine_TestHelpers.h"
#include "engine/Internal_RenderQueue.h"
#include "gui/Gui_Graphics.h"
#include "gui/Gui_Resources.h"
#include "gui/Gui_TestHelpers.h"

using GUI::GuiGraphics;
using GUI::ImageRenderContext;
using GUI::NRectangle;
using GUI::TRectangle;

namespace {

// A fixture font: cell 32, line height 30, space advance 8; 'a' and 'b' with their own offsets
// and spacing, every other glyph advance 12, offset 1, spacing 0.
class GuiGraphicsTest : public ::testing::Test {
protected:
    // Writes the font file first, then loads it by its path without the extension. With no
    // renderer the screen is 0 by 0, so a wide clip rectangle is set by hand; it also has room for
    // the longest string, over 16000 glyphs 12 apart.
    void SetUp() override
    {
        folder = GuiTest::ScratchFolder("vw_gui_graphics");
        EngineTest::FontImage image;
        image.Glyph('a') = EngineTest::FontGlyphSpec{10, 12, 20, 1.5f, 2, 4};
        image.Glyph('b') = EngineTest::FontGlyphSpec{10, 14, 20, 2.25f, 3, 4};
        GuiTest::WriteBytes(folder / "F" / "F.fbf", image.Bytes());
        font = Engine::BitmapFont::GetFont(Core::String((folder / "F" / "F").string()));
        graphics.SetClipRectangle(NRectangle(-1000, -1000, 1.0e7f, 1.0e7f));
        record = VW_NEW(Test) Engine::StringRenderContext();
    }
    // The fixture's reference goes first, then the cache, then the files, so the next test loads
    // its font afresh from a folder of the same name.
    void TearDown() override
    {
        font.Reset();
        Engine::BitmapFont::ClearFontCache();
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }

    // Quad k's left and bottom edges.
    float QuadLeft(std::size_t k) const { return record->positions[4 * k].x; }
    float QuadBottom(std::size_t k) const { return record->positions[4 * k].y; }

    std::filesystem::path folder;
    Core::Ptr<Engine::BitmapFont> font;
    GuiGraphics graphics;
    Core::Ptr<Engine::StringRenderContext> record;
};

} // namespace

TEST_F(GuiGraphicsTest, StringLayoutMovesThePenLikeTheEngineText)
{
    // One entry in lefts and bottoms for each glyph that is drawn. White space moves the pen but
    // adds no entry.
    struct Case {
        const char* name;
        const char* text;
        float left, bottom;
        std::vector<float> lefts;
        std::vector<float> bottoms;
    };
    // The values fit a pen that adds the spacing, subtracts the offset and drops the fraction.
    // From 10, 'a' is at 10 + 2 - 1.5 = 10.5, cut to 10; the pen goes on to 22, and 'b' is at 22 +
    // 3 - 2.25 = 22.75, cut to 22. A tab is worth four spaces, 4 * 8 = 32. A line feed takes the
    // pen back to 0 and down by 30, so 'b' is a first glyph again. A carriage return does nothing.
    const Case cases[] = {
        // From 0 the first glyph keeps its offset and gets no spacing; the second gets both.
        {"ab from 0", "ab", 0, 0, {-1.5f, 10.0f}, {0, 0}},
        // From 10 the pen is not at 0: the first glyph is rounded and spaced too.
        {"ab from 10", "ab", 10, 0, {10.0f, 22.0f}, {0, 0}},
        {"tab", "\tb", 0, 0, {32.0f}, {0}},
        {"space", " b", 0, 0, {8.0f}, {0}},
        {"line feed", "a\nb", 0, 100, {-1.5f, -2.25f}, {100, 70}},
        {"carriage return", "a\rb", 0, 0, {-1.5f, 10.0f}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same record serves every case, so the glyph count below also shows that preparing
        // drops the glyphs of the string before.
        graphics.PrepareString(*record, c.left, c.bottom, c.text, font.Get());
        EXPECT_TRUE(record->visible);
        ASSERT_EQ(record->GetGlyphCount(), c.lefts.size());
        // Corner 4k is the lower left one of quad k and corner 4k + 2 the one opposite.
        for (std::size_t k = 0; k < c.lefts.size(); ++k) {
            EXPECT_FLOAT_EQ(QuadLeft(k), c.lefts[k]) << k;
            EXPECT_FLOAT_EQ(QuadBottom(k), c.bottoms[k]) << k;
            // Square quads of the cell size.
            EXPECT_FLOAT_EQ(record->positions[4 * k + 2].x - QuadLeft(k), 32.0f);
            EXPECT_FLOAT_EQ(record->positions[4 * k + 2].y - QuadBottom(k), 32.0f);
        }
    }
}

TEST_F(GuiGraphicsTest, StringRecordHoldsFourCornersAndSixIndicesPerDrawnGlyph)
{
    graphics.SetColor(Math::Color(1, 0, 0, 1));
    graphics.SetOpacity(0.5f);
    graphics.SetDepth(7.0f);
    graphics.PrepareString(*record, 0, 0, "abc", font.Get());
    // Three glyphs give 3 * 4 corners, two texture coordinates for each corner and 3 * 6 indices.
    EXPECT_EQ(record->positions.size(), 12u);
    EXPECT_EQ(record->texCoords.size(), 24u);
    // Each quad is two triangles, 0 1 2 and 0 2 3, with 4 added for every glyph before it.
    const std::vector<std::uint16_t> expected{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7, 8, 9, 10, 8, 10, 11};
    EXPECT_EQ(record->indices, (std::vector<std::uint16_t>(expected.begin(), expected.end())));
    EXPECT_EQ(record->GetIndexCount(), 18);
    // The opacity is multiplied into the alpha alone; red stays 1.
    EXPECT_EQ(record->color, Math::Color(1, 0, 0, 0.5f));
    EXPECT_EQ(record->depth, 7.0f);
    EXPECT_EQ(record->effect.Get(), graphics.GetNearestEffect());
    // The glyph's atlas coordinates, corner by corner.
    float uv[8];
    // 'b' is the second glyph, so its eight values start at 8 in the record.
    font->GetGlyphTexCoords('b', uv);
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(record->texCoords[8 + static_cast<std::size_t>(i)], uv[i]) << i;

    // Only glyphs that meet the clip rectangle are stored, numbered without gaps.
    graphics.SetClipRectangle(NRectangle(5, 0, 1000, 1000));
    // The cell of 'a' runs from -1.5 to 30.5 and still meets a clip that starts at 5, so all three
    // glyphs stay.
    graphics.PrepareString(*record, 0, 0, "abc", font.Get());
    ASSERT_EQ(record->GetGlyphCount(), 3u);
    EXPECT_FLOAT_EQ(QuadLeft(0), 5.0f); // the first quad is cut at the clip's left edge
    // The measured text (its ink) ends at 34, though the last cell reaches 55.
    graphics.SetClipRectangle(NRectangle(31, 0, 1000, 1000));
    graphics.PrepareString(*record, 0, 0, "abc", font.Get());
    // Now 'a' ends at 30.5, short of 31, and is left out. 'b' becomes quad 0, and the next kept
    // glyph starts at corner 4.
    ASSERT_EQ(record->GetGlyphCount(), 2u);
    EXPECT_EQ(record->indices[6], 4);
}

TEST_F(GuiGraphicsTest, StringsOutsideTheClipOrOfOnlyWhiteSpace)
{
    // The text lies near the origin, far from this clip, so the whole string is refused and the
    // record marked invisible.
    graphics.SetClipRectangle(NRectangle(500, 500, 100, 100));
    graphics.PrepareString(*record, 0, 0, "ab", font.Get());
    EXPECT_FALSE(record->visible);
    EXPECT_EQ(record->GetIndexCount(), 0);

    graphics.SetClipRectangle(NRectangle(-100, -100, 1000, 1000));
    graphics.PrepareString(*record, 0, 0, "  \t\n ", font.Get());
    // White space inside the clip is not the same as text outside it: the record stays visible but
    // has no indices, and its index pointer is null.
    EXPECT_TRUE(record->visible);
    EXPECT_EQ(record->GetIndexCount(), 0);
    EXPECT_EQ(record->GetIndices(), nullptr);
}

TEST_F(GuiGraphicsTest, AStringPastTheIndexRangeStopsAddingGlyphs)
{
    // Indices are 16 bits wide, so the corners end at 65535, which is 16384 glyphs of four. The
    // 100 extra letters must be dropped without wrapping round to low indices.
    const std::string text(Engine::StringRenderContext::kMaxGlyphs + 100, 'c');
    graphics.PrepareString(*record, 0, 0, text, font.Get());
    EXPECT_EQ(record->GetGlyphCount(), Engine::StringRenderContext::kMaxGlyphs);
    EXPECT_EQ(record->indices.size(), Engine::StringRenderContext::kMaxGlyphs * 6);
    // The first corner of the last quad: 65535 - 3 = 65532, which is 4 * 16383.
    EXPECT_EQ(record->indices[record->indices.size() - 6], 65535 - 3);
    EXPECT_EQ(record->indices.back(), 65535);
    // Corners 4k..4k+3 belong to quad k all the way.
    EXPECT_FLOAT_EQ(record->positions.back().x - record->positions[record->positions.size() - 4].x, 0.0f);
}

TEST(GuiGraphics, ImageTextureCoordinatesFollowTheFlips)
{
    GuiGraphics graphics;
    graphics.SetClipRectangle(NRectangle(0, 0, 1000, 1000));
    TRectangle rectangle(10, 20, 30, 40);
    // Every corner gets a pair of its own, k and 10 + k, so the values in the record tell which
    // corner they came from.
    for (int k = 0; k < 4; ++k)
        rectangle.SetTexCoord(k, static_cast<float>(k), static_cast<float>(10 + k));
    struct Case {
        bool horizontal, vertical;
        int pairs[4];
    };
    // The pairs name the source corner for each drawn corner. A horizontal flip swaps 0 with 1 and
    // 3 with 2, a vertical one 0 with 3 and 1 with 2, and both together swap the diagonals. The
    // positions do not change.
    const Case cases[] = {
        {false, false, {0, 1, 2, 3}},
        {true, false, {1, 0, 3, 2}},
        {false, true, {3, 2, 1, 0}},
        {true, true, {2, 3, 0, 1}},
    };
    Core::Ptr<ImageRenderContext> record(VW_NEW(Test) ImageRenderContext());
    for (const Case& c : cases) {
        graphics.SetFlipHorizontally(c.horizontal);
        graphics.SetFlipVertically(c.vertical);
        graphics.PrepareImage(*record, rectangle, nullptr);
        for (int corner = 0; corner < 4; ++corner) {
            EXPECT_EQ(record->texCoords[2 * corner], static_cast<float>(c.pairs[corner]))
                << c.horizontal << c.vertical << corner;
            EXPECT_EQ(record->texCoords[2 * corner + 1], static_cast<float>(10 + c.pairs[corner]));
        }
    }
    // Corners from the rectangle, z 0.
    EXPECT_EQ(record->corners[0], Math::Vector3D(10, 20, 0));
    // The rectangle holds a width and a height, so the far edges are 10 + 30 = 40 and 20 + 40 =
    // 60.
    EXPECT_EQ(record->corners[1], Math::Vector3D(40, 20, 0));
    EXPECT_EQ(record->corners[2], Math::Vector3D(40, 60, 0));
    EXPECT_EQ(record->corners[3], Math::Vector3D(10, 60, 0));
}

TEST(GuiGraphics, ImageRecordTakesColourOpacityDepthAndFilter)
{
    GuiGraphics graphics;
    graphics.SetClipRectangle(NRectangle(0, 0, 1000, 1000));
    graphics.SetColor(Math::Color(1, 0, 0, 1));
    graphics.SetOpacity(0.5f);
    graphics.SetDepth(3.0f);
    Core::Ptr<ImageRenderContext> record(VW_NEW(Test) ImageRenderContext());
    graphics.PrepareImage(*record, TRectangle(0, 0, 10, 10), nullptr);
    EXPECT_TRUE(record->visible);
    EXPECT_EQ(record->color, Math::Color(1, 0, 0, 0.5f));
    EXPECT_EQ(record->depth, 3.0f);
    EXPECT_EQ(record->effect.Get(), graphics.GetNearestEffect());
    graphics.SetLinearFilter(true);
    // The effect is chosen during preparation, so the record has to be prepared again after the
    // filter changes.
    graphics.PrepareImage(*record, TRectangle(0, 0, 10, 10), nullptr);
    EXPECT_EQ(record->effect.Get(), graphics.GetLinearEffect());
    EXPECT_EQ(graphics.GetLinearEffect()->GetTextureState()->filter, 1);
    EXPECT_EQ(graphics.GetNearestEffect()->GetTextureState()->filter, 0);

    // The record hands its filter to its effect just before drawing.
    record->effect = graphics.GetNearestEffect();
    // The filter is set against the effect's own on purpose: the nearest effect must come out with
    // 1, which shows that the record's value wins.
    record->filter = 1;
    record->PrepareToDraw();
    EXPECT_EQ(graphics.GetNearestEffect()->GetTextureState()->filter, 1);
    record->Reset();
    EXPECT_EQ(record->filter, 0);
    EXPECT_FALSE(record->effect);

    // Reset puts everything back but the font.
    graphics.Reset();
    EXPECT_EQ(graphics.GetColor(), Math::Color(1, 1, 1, 1));
    EXPECT_EQ(graphics.GetOpacity(), 1.0f);
    EXPECT_EQ(graphics.GetDepth(), 0.0f);
    EXPECT_FALSE(graphics.GetLinearFilter());
    // No renderer in this test: the screen is 0 by 0.
    EXPECT_EQ(graphics.GetClipRectangle(), NRectangle(0, 0, 0, 0));
}

TEST(GuiGraphics, OnlyVisibleRecordsAreQueued)
{
    // The queue is not handed to the graphics object, yet QueueImage below reaches it, so it has
    // to exist before anything is queued.
    Core::Ptr<Engine::RenderQueue> queue(VW_NEW(Test) Engine::RenderQueue());
    GuiGraphics graphics;
    graphics.SetClipRectangle(NRectangle(0, 0, 100, 100));
    Core::Ptr<ImageRenderContext> outside(VW_NEW(Test) ImageRenderContext());
    Core::Ptr<ImageRenderContext> inside(VW_NEW(Test) ImageRenderContext());
    graphics.PrepareImage(*outside, TRectangle(200, 0, 10, 10), nullptr);
    graphics.PrepareImage(*inside, TRectangle(95, 95, 10, 10), nullptr);
    EXPECT_FALSE(outside->visible);
    EXPECT_TRUE(inside->visible);
    // Half inside: cut to the clip, texture coordinates covering the same half.
    EXPECT_EQ(inside->corners[2], Math::Vector3D(100, 100, 0));
    // The image runs from 95 to 105 and is cut at 100, so half of the range from 0 to 1 is left on
    // both axes.
    EXPECT_FLOAT_EQ(inside->texCoords[0], 0.0f);
    EXPECT_FLOAT_EQ(inside->texCoords[2], 0.5f);
    EXPECT_FLOAT_EQ(inside->texCoords[5], 0.5f);
    graphics.QueueImage(*outside);
    EXPECT_TRUE(queue->GetScreenObjects().empty());
    graphics.QueueImage(*inside);
    ASSERT_EQ(queue->GetScreenObjects().size(), 1u);
    EXPECT_EQ(queue->GetScreenObjects()[0], inside.Get());
    // Local objects are destroyed in reverse order, the records before the queue, so the queue is
    // emptied while the record in it is still alive.
    queue->ClearScreenObjects();
}

TEST_F(GuiGraphicsTest, SaveLoadSaveGivesTheSameBytes)
{
    GuiGraphics source;
    source.SetColor(Math::Color(0.25f, 0.5f, 0.75f, 0.125f));
    source.SetClipRectangle(NRectangle(1, 2, 3, 4));
    source.SetDepth(5.5f);
    source.SetOpacity(0.3f);
    source.SetFlipVertically(true);
    source.SetLinearFilter(true);
    source.SetFont(Engine::BitmapFont::GetFont(GUI::GetFontPath("Font0")).Get());
    Core::MemoryFile first;
    source.Save(first);
    // The sum ends with the font name, 4 bytes of length and the 5 letters of Font0. Only the
    // folder name is saved, not the path it was loaded from.
    const int expectedSize = 16 + 16 + 4 + 4 + 4 + 2 + 1 + 3 + 4 + 5;
    ASSERT_EQ(first.GetBuffer().GetSize(), expectedSize);

    GuiGraphics loaded;
    Core::MemoryFile reader(first.GetBuffer().GetData(), first.GetBuffer().GetSize());
    loaded.Load(reader);
    ASSERT_FALSE(reader.HasFailed()) << reader.GetError();
    ASSERT_NE(loaded.GetFont(), nullptr);
    // Loading builds the full path again from the saved folder name.
    EXPECT_EQ(std::string(loaded.GetFont()->GetName()), std::string(GUI::GetFontPath("Font0")));
    Core::MemoryFile second;
    loaded.Save(second);
    ASSERT_EQ(second.GetBuffer().GetSize(), first.GetBuffer().GetSize());
    EXPECT_EQ(std::memcmp(first.GetBuffer().GetData(), second.GetBuffer().GetData(), expectedSize), 0);

    // Every cut refuses the load and leaves the object as it was.
    for (int cut = 0; cut < expectedSize; ++cut) {
        // A fresh target for each cut still has its defaults, depth 0 and no font. The depth of
        // 5.5 appearing in it would show that a refused load had changed the object halfway.
        GuiGraphics target;
        Core::MemoryFile part(first.GetBuffer().GetData(), cut);
        target.Load(part);
        EXPECT_TRUE(part.HasFailed()) << cut;
        EXPECT_EQ(target.GetDepth(), 0.0f) << cut;
        EXPECT_EQ(target.GetFont(), nullptr) << cut;
    }
}

TEST_F(GuiGraphicsTest, LoadedFontNamesMustBePlainFolderNames)
{
    // Parent folders, both kinds of slash and a drive letter: names that could lead out of the
    // font folder.
    for (const char* name : {"..", "a\\b", "../x", "x/..", "C:\\fonts\\F"}) {
        GuiGraphics source;
        Core::MemoryFile file;
        source.Save(file);
        // Replace the empty font name at the end by the bad one.
        Core::MemoryFile patched;
        // An empty name is just its 4 bytes of length, so leaving those off lets another name be
        // written in the same place.
        patched.Write(file.GetBuffer().GetData(), file.GetBuffer().GetSize() - 4);
        Core::WriteString(patched, name);
        GuiGraphics target;
        // The target starts with a font, so finding none afterwards shows that the load took it
        // away.
        target.SetFont(font.Get());
        Core::MemoryFile reader(patched.GetBuffer().GetData(), patched.GetBuffer().GetSize());
        target.Load(reader);
        // A bad name does not fail the load. The rest is read as usual and only the font is left
        // empty.
        EXPECT_FALSE(reader.HasFailed()) << name;
        EXPECT_EQ(target.GetFont(), nullptr) << name;
    }
}

TEST(GuiGraphics, StringRenderContextResetEmptiesEverything)
{
    Core::Ptr<Engine::StringRenderContext> record(VW_NEW(Test) Engine::StringRenderContext());
    EXPECT_EQ(record->GetScreenObjectType(), 1);
    EXPECT_EQ(record->GetPrimitiveKind(), Renderer::kTriangles);
    EXPECT_FALSE(record->HasSomethingToDraw());
    const Math::Vector3D corners[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    ASSERT_TRUE(record->AppendGlyph(corners, uv));
    record->effect = GUI::GuiGraphics().GetNearestEffect();
    EXPECT_FALSE(record->HasSomethingToDraw()); // an effect alone is not enough
    // Each field is moved away from its starting value, so the checks after Reset cannot pass by
    // chance. An empty record is visible, with depth 0 and opaque black.
    record->depth = 4;
    record->visible = false;
    record->color = Math::Color(1, 1, 1, 1);
    record->Reset();
    EXPECT_EQ(record->GetPositions(), nullptr);
    EXPECT_EQ(record->GetTexCoords(), nullptr);
    EXPECT_EQ(record->GetIndices(), nullptr);
    EXPECT_EQ(record->GetIndexCount(), 0);
    EXPECT_FALSE(record->effect);
    EXPECT_EQ(record->depth, 0.0f);
    EXPECT_TRUE(record->visible);
    EXPECT_EQ(record->color, Math::Color(0, 0, 0, 1));
}
