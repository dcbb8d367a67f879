/*
 * Tests the 2D collision code with GoogleTest, from small helpers up to whole containers: packed
 * ids, float truncation, rectangles, the uniform grid, static shapes entered through a layer,
 * frames with mirrored shapes, and contact results. Many cases sit in small tables of inputs and
 * expected values, with SCOPED_TRACE naming the row that failed. Persistence is checked by saving
 * into a Core::MemoryFile, loading the same file into a fresh object and comparing fields or saved
 * bytes. The results tests follow one cycle: fill the current record, call the matching Advance
 * method to count it, and call Clear before the next round. Layout sizes, block sizes and one
 * digest are written out as constants, so a change to the save format or to list growth shows up
 * here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "collision/Collision_Layer.h"
#include "collision/Collision_Utilities.h"
#include "core/Core_File.h"

using namespace Collision2D;

namespace {

// Takes the sides as top, left, right, bottom, the same order as the KelRect constructor, with y
// growing upwards so that top is the larger value. Meant for rotated results, where sine and
// cosine leave small rounding errors.
void ExpectRectNear(const KelRect& r, float top, float left, float right, float bottom, float slack = 1e-4f)
{
    EXPECT_NEAR(r.top, top, slack);
    EXPECT_NEAR(r.left, left, slack);
    EXPECT_NEAR(r.right, right, slack);
    EXPECT_NEAR(r.bottom, bottom, slack);
}

// Compares without tolerance, for results that come from picking, negating or adding sides and so
// have exact float values in these tests.
void ExpectRectEq(const KelRect& r, float top, float left, float right, float bottom)
{
    EXPECT_EQ(r.top, top);
    EXPECT_EQ(r.left, left);
    EXPECT_EQ(r.right, right);
    EXPECT_EQ(r.bottom, bottom);
}

} // namespace

// The id holds the low part in bits 0 to 15, the Z group in bits 16 to 23 and the layer in bits 24
// to 31. For 9538, layer 2 and Z group 7 the upper half is 2 * 256 + 7 = 519, and 519 * 65536 +
// 9538 = 34022722.
TEST(CollisionId, PacksAndUnpacksKindSlotLayerAndZGroup)
{
    struct Case {
        int low, layer, z;
        CollisionId packed;
        int unpackedZ;
    };
    const Case cases[] = {
        {9538, 2, 7, 34022722, 7},
        {535 + 1, 0, 0, 536, 0},
        // Only the low 8 bits of the Z group reach the id.
        {3536, 1, 300, static_cast<CollisionId>(3536u | ((1u << 8 | 44u) << 16)), 44},
        // Layers from 128 on set the sign bit; the layer byte still comes back.
        {9536, 200, 3, static_cast<CollisionId>(9536u | ((200u << 8 | 3u) << 16)), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.low);
        const CollisionId id = PackCollisionId(c.low, c.layer, c.z);
        EXPECT_EQ(id, c.packed);
        const UnpackedCollisionId parts = UnpackCollisionId(id);
        EXPECT_EQ(parts.low, c.low);
        // The layer has one byte in the id, so the expectation masks it in the same way.
        EXPECT_EQ(parts.layer, c.layer & 255);
        EXPECT_EQ(parts.zGroup, c.unpackedZ);
    }
}

// A plain cast from float to int is undefined in C++ when the value does not fit, so TruncateToInt
// has to settle those inputs itself: NaN gives 0 and values out of range stop at the nearest int
// limit. Grid lookups with non-finite positions depend on this kind of guarantee.
TEST(CollisionTruncate, IsDefinedForEveryFloat)
{
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(TruncateToInt(std::nanf("")), 0);
    EXPECT_EQ(TruncateToInt(inf), std::numeric_limits<int>::max());
    EXPECT_EQ(TruncateToInt(-inf), std::numeric_limits<int>::min());
    EXPECT_EQ(TruncateToInt(3.0e30f), std::numeric_limits<int>::max());
    // Rounding goes towards zero on both sides, so this is -2 and not the -3 that a floor would
    // give.
    EXPECT_EQ(TruncateToInt(-2.7f), -2);
    EXPECT_EQ(TruncateToInt(2.7f), 2);
}

// The two functions differ on purpose at the border: RectanglesOverlap counts a shared edge or
// corner as overlap, while IntersectRectangles wants real depth. With a's right side at 10, a left
// side of 9.5 is too shallow for an intersection and a left side of 9 is enough. Code that swaps
// one function for the other changes what happens to touching rectangles.
TEST(KelRect, OverlapAndIntersectionFollowTheirRules)
{
    struct Case {
        const char* what;
        KelRect a, b;
        bool overlap, intersect;
    };
    const KelRect a(10, 0, 10, 0);
    const Case cases[] = {
        {"shared edge only", a, KelRect(10, 10, 20, 0), true, false},
        {"half a unit deep", a, KelRect(10, 9.5f, 20, 0), true, false},
        {"one unit deep", a, KelRect(10, 9, 20, 0), true, true},
        {"b spans a", a, KelRect(20, -5, 15, -5), true, true},
        {"apart in x", a, KelRect(10, 11, 20, 0), false, false},
        {"apart in y", a, KelRect(30, 0, 10, 11), false, false},
        {"corner touch", a, KelRect(20, 10, 20, 10), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RectanglesOverlap(c.a, c.b), c.overlap);
        KelRect out;
        EXPECT_EQ(IntersectRectangles(c.a, c.b, out), c.intersect);
    }
    KelRect out;
    // The intersection takes the lower top, min(10, 20) = 10, the larger left, max(0, 4) = 4, the
    // smaller right, min(10, 15) = 10, and the higher bottom, max(0, 6) = 6.
    ASSERT_TRUE(IntersectRectangles(a, KelRect(20, 4, 15, 6), out));
    ExpectRectEq(out, 10, 4, 10, 6);
}

TEST(KelRect, UnionAndTransform)
{
    KelRect united;
    // The union goes the other way and keeps the outermost sides: top 5 from the first rectangle,
    // left -2 from the second, right 4 and bottom -1.
    UniteRectangles(KelRect(5, 0, 4, 1), KelRect(3, -2, 2, -1), united);
    ExpectRectEq(united, 5, -2, 4, -1);

    const KelRect local(2, -1, 1, -2);
    KelRect out;
    // The result is the axis-aligned box around the turned rectangle, moved by (10, 20). A quarter
    // turn swaps the extents: the local y range -2 to 2 becomes x 8 to 12, and the local x range
    // -1 to 1 becomes y 19 to 21.
    TransformRectangle(local, out, 10, 20, 90);
    ExpectRectNear(out, 21, 8, 12, 19);
    // A full turn must match angle 0 exactly, not just closely, so no trigonometric rounding may
    // reach the result here.
    TransformRectangle(local, out, 10, 20, 360);
    ExpectRectEq(out, 22, 9, 11, 18);
    TransformRectangle(local, out, 10, 20, 0);
    ExpectRectEq(out, 22, 9, 11, 18);
    // The turn is about the local origin, not the rectangle's centre.
    TransformRectangle(KelRect(1, 9, 11, -1), out, 0, 0, 180);
    ExpectRectNear(out, 1, -11, -9, -1);
}

// Storage is added ten ids at a time, on the append that finds no room: the first append takes the
// capacity from 0 to 10 and the eleventh takes it to 20. ResetCount only forgets the ids, so a
// list that is refilled over and over does not allocate again until it outgrows its earlier peak.
TEST(IdList, GrowsByTenAndKeepsItsStorageWhenReset)
{
    IdList list;
    EXPECT_EQ(list.GetCapacity(), 0);
    list.Append(3);
    EXPECT_EQ(list.GetCapacity(), 10);
    for (int i = 0; i < 10; ++i)
        list.Append(i + 4);
    EXPECT_EQ(list.GetCount(), 11);
    EXPECT_EQ(list.GetCapacity(), 20);
    list.ResetCount();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetCapacity(), 20);
}

class GridFixture : public ::testing::Test {
protected:
    // Build takes the origin, width, height, rows, columns and cell size, so rows (4) come before
    // columns (6) here, while GetCell and GetCellIndices take the column first.
    void SetUp() override { grid.Build(Math::Point2D(0, 0), 600, 400, 4, 6, 100); }

    UniformGrid grid;
};

// A lookup has no failure result: positions outside the grid get the nearest border column or row,
// and NaN ends up at index 0. The x value 5000 would be column 50 and becomes 5, the last one.
TEST_F(GridFixture, CellIndicesAreClampedIntoTheGrid)
{
    struct Case {
        float x, y;
        int column, row;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {150, 250, 1, 2},     {-30, 50, 0, 0},      {-99, -99, 0, 0},       {5000, 399, 5, 3},
        {inf, -inf, 5, 0},    {std::nanf(""), 1e30f, 0, 3}, {599.9f, 0, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        // Both outputs start at a value that no row of the table expects, so an output left
        // unwritten is caught.
        int column = -1;
        int row = -1;
        grid.GetCellIndices(c.x, c.y, column, row);
        EXPECT_EQ(column, c.column);
        EXPECT_EQ(row, c.row);
    }
}

// Cell (2, 1) covers x 200 to 300 and y 100 to 200. The edges are stored as top, left, right,
// bottom, but their directions form one clockwise loop, which runs through the indices 0, 2, 3, 1.
// Reordering the array or reversing a single edge breaks that loop.
TEST_F(GridFixture, EdgesRunAroundEachCell)
{
    const GridCell& cell = grid.GetCell(2, 1);
    EXPECT_EQ(cell.edges[0].a, Math::Vector2D(200, 200)); // top
    EXPECT_EQ(cell.edges[0].b, Math::Vector2D(300, 200));
    EXPECT_EQ(cell.edges[1].a, Math::Vector2D(200, 100)); // left
    EXPECT_EQ(cell.edges[1].b, Math::Vector2D(200, 200));
    EXPECT_EQ(cell.edges[2].a, Math::Vector2D(300, 200)); // right
    EXPECT_EQ(cell.edges[2].b, Math::Vector2D(300, 100));
    EXPECT_EQ(cell.edges[3].a, Math::Vector2D(300, 100)); // bottom
    EXPECT_EQ(cell.edges[3].b, Math::Vector2D(200, 100));
}

TEST_F(GridFixture, WrittenAndReadBackGridIsTheSame)
{
    // The same slot is added twice on purpose; the cell must list it once, which the count of 1
    // after reading back confirms.
    grid.AddStaticCircleId(1, 1, 4);
    grid.AddStaticCircleId(1, 1, 4);
    grid.AddStaticLineSegmentId(9, -3, 2); // clamped to (5, 0)
    // Eleven ids push the capacity to 20 before the reset. The saved list then has one id but room
    // for 20, which shows that the capacity is stored apart from the count.
    for (int i = 1; i <= 11; ++i)
        grid.AddDynamicId(0, 3, i);
    grid.ResetDynamicIds(0, 3);
    grid.AddDynamicId(0, 3, 7);

    Core::MemoryFile file;
    grid.Write(file);
    UniformGrid copy;
    LoadAllowance allowance;
    // The limits are for dynamic ids, static circles and static line segments, in that order, and
    // are exclusive: ids up to 11, 4 and 2 were added, so 12, 5 and 3 just admit them. Reading
    // begins at the start of the file without a rewind after Write.
    ASSERT_TRUE(copy.Read(file, allowance, GridIdLimits{12, 5, 3})) << file.GetError();
    EXPECT_EQ(file.GetBytesLeft(), 0);
    EXPECT_EQ(copy.GetColumns(), 6);
    EXPECT_EQ(copy.GetRows(), 4);
    EXPECT_EQ(copy.GetCellSize(), 100.0f);
    EXPECT_EQ(copy.GetCell(1, 1).staticCircleIds.GetCount(), 1);
    EXPECT_EQ(copy.GetCell(1, 1).staticCircleIds.GetCapacity(), 10);
    EXPECT_EQ(copy.GetCell(5, 0).staticLineSegmentIds[0], 2);
    EXPECT_EQ(copy.GetCell(0, 3).dynamicIds.GetCapacity(), 20);
    EXPECT_EQ(copy.GetCell(0, 3).dynamicIds.GetCount(), 1);
    EXPECT_EQ(copy.GetCell(0, 3).dynamicIds[0], 7);
    EXPECT_EQ(copy.GetCell(3, 2).edges[2].b, grid.GetCell(3, 2).edges[2].b);

    // Writing the copy once more and comparing bytes also covers stored values that the getters
    // above do not look at.
    Core::MemoryFile again;
    copy.Write(again);
    EXPECT_EQ(again.GetBuffer().GetSize(), file.GetBuffer().GetSize());
    EXPECT_EQ(0, std::memcmp(again.GetBuffer().GetData(), file.GetBuffer().GetData(), again.GetBuffer().GetSize()));
}

// A circle limit of 4 means slots 0 to 3, so slot 4 is the first one refused. The other two lists
// are empty and cannot cause the failure, and the error text has to name the offending slot.
TEST_F(GridFixture, ReadRefusesIdsOutsideTheLayerSlots)
{
    grid.AddStaticCircleId(1, 1, 4);
    Core::MemoryFile file;
    grid.Write(file);
    UniformGrid copy;
    LoadAllowance allowance;
    EXPECT_FALSE(copy.Read(file, allowance, GridIdLimits{1, 4, 1}));
    EXPECT_NE(file.GetError().find("slot 4"), std::string::npos) << file.GetError();
}

// The static-shape insertions belong to the layer; a new layer has the 6 x 4 grid of 100 units.
class StaticInsertion : public ::testing::Test {
protected:
    // Finds the cells that list a slot by scanning the whole grid, column by column and upwards
    // within each column. Expected lists must therefore be sorted by column and then row, because
    // the vectors are compared element by element.
    template <typename Shape>
    std::vector<std::pair<int, int>> CellsListing(std::int32_t slot, bool circles)
    {
        std::vector<std::pair<int, int>> cells;
        const UniformGrid& grid = layer.GetGrid();
        for (int i = 0; i < grid.GetColumns(); ++i) {
            for (int j = 0; j < grid.GetRows(); ++j) {
                const IdList& list = circles ? grid.GetCell(i, j).staticCircleIds : grid.GetCell(i, j).staticLineSegmentIds;
                int found = 0;
                for (int k = 0; k < list.GetCount(); ++k)
                    found += list[k] == slot ? 1 : 0;
                // Checked on each scan, so the insertion tests also prove that a shape crossing a
                // cell in several places is entered there once, even where they ignore the
                // returned cells.
                EXPECT_LE(found, 1) << "slot listed twice in cell " << i << "," << j;
                if (found)
                    cells.emplace_back(i, j);
            }
        }
        return cells;
    }

    // Inserts one circle as slot 1 and returns the cells that list it. Earlier static circles are
    // removed first, since a second call within the same test would otherwise find the old entries
    // of slot 1 as well.
    std::vector<std::pair<int, int>> CircleCells(Math::Vector2D centre, float radius)
    {
        layer.RemoveStaticCircles();
        StaticCollisionCircle circle;
        circle.AttachCircle(new Math::Circle2D(centre, radius));
        layer.InsertStaticCircle(circle, 1);
        return CellsListing<StaticCollisionCircle>(1, true);
    }

    // Works like CircleCells for line segments. The removal matters here because some tests call
    // it twice and expect only the cells of the second segment.
    std::vector<std::pair<int, int>> SegmentCells(Math::Vector2D a, Math::Vector2D b)
    {
        layer.RemoveStaticLineSegments();
        StaticCollisionLineSegment segment;
        segment.AttachLineSegment(new Math::LineSegment2D(a, b));
        layer.InsertStaticLineSegment(segment, 1);
        return CellsListing<StaticCollisionLineSegment>(1, false);
    }

    CollisionLayer layer;
};

using Cells = std::vector<std::pair<int, int>>;

TEST_F(StaticInsertion, CircleOutlineEntersTheCellsItPassesThroughOnce)
{
    // Centred in cell (1, 1) and wholly inside it: the outline stays in that cell.
    EXPECT_EQ(CircleCells(Math::Vector2D(150, 150), 20), (Cells{{1, 1}}));
}

TEST_F(StaticInsertion, LargeCircleSkipsCellsItOnlyCovers)
{
    // The four cells around (300, 200) reach at most to corners such as (200, 100), which lie
    // about 141 units from the centre. That is less than the radius of 180, so the outline passes
    // outside them.
    const Cells cells = CircleCells(Math::Vector2D(300, 200), 180);
    // The cells around the centre lie wholly inside the circle and are not entered.
    for (const auto& cell : cells) {
        EXPECT_FALSE(cell == std::make_pair(2, 1) || cell == std::make_pair(3, 1) || cell == std::make_pair(2, 2) ||
                     cell == std::make_pair(3, 2));
    }
    EXPECT_FALSE(cells.empty());
}

TEST_F(StaticInsertion, CircleOutsideTheGridLandsInBorderCells)
{
    // The circle spans x -510 to -490, left of the grid, so its column is clamped to 0, while y
    // 140 to 160 gives row 1. A segment out there is treated differently and enters no cell.
    EXPECT_EQ(CircleCells(Math::Vector2D(-500, 150), 10), (Cells{{0, 1}}));
}

TEST_F(StaticInsertion, HugeOrNonFiniteCirclesAreClamped)
{
    // The radius still fits in a float, but its square overflows to infinity, so this reaches the
    // arithmetic with an overflowed value and still expects at least one cell.
    EXPECT_FALSE(CircleCells(Math::Vector2D(0, 0), 3.0e38f).empty());
    // No particular cells are expected for such input; the call has to return, and the scan still
    // checks that no cell lists the slot twice.
    CircleCells(Math::Vector2D(std::nanf(""), 0), std::numeric_limits<float>::infinity());
}

// A position on a cell border belongs to the higher cell, as 200 / 100 = 2. The segment's cell
// range thus begins and ends at column 2, and column 1 is not considered although its right edge
// lies on the same line.
TEST_F(StaticInsertion, SegmentAlongACellEdgeEntersTheCellsOfItsRange)
{
    // Along the edge between columns 1 and 2: only column 2 is in the segment's cell range.
    EXPECT_EQ(SegmentCells(Math::Vector2D(200, 120), Math::Vector2D(200, 180)), (Cells{{2, 1}}));
    // Along the same edge over two rows.
    EXPECT_EQ(SegmentCells(Math::Vector2D(200, 150), Math::Vector2D(200, 250)), (Cells{{2, 1}, {2, 2}}));
}

TEST_F(StaticInsertion, SegmentCrossingCellsEntersThoseItTouches)
{
    // The x values 50 and 250 give columns 0 to 2, and y 50 keeps the segment in row 0.
    EXPECT_EQ(SegmentCells(Math::Vector2D(50, 50), Math::Vector2D(250, 50)), (Cells{{0, 0}, {1, 0}, {2, 0}}));
}

TEST_F(StaticInsertion, SegmentOutsideToTheLeftOrBelowIsEnteredNowhere)
{
    // Clamping alone would put this segment in column 0, so the expected empty list shows that
    // being in the clamped range is not enough: a segment must also touch the cell.
    EXPECT_TRUE(SegmentCells(Math::Vector2D(-300, 50), Math::Vector2D(-150, 250)).empty());
    EXPECT_TRUE(SegmentCells(Math::Vector2D(50, -300), Math::Vector2D(250, -150)).empty());
    // Non-finite ends must not reach an undefined conversion.
    SegmentCells(Math::Vector2D(std::nanf(""), 0), Math::Vector2D(std::numeric_limits<float>::infinity(), 1e30f));
}

// ---------------------------------------------------------------------------------------------
// Frames and actors

TEST(CollisionFrame, BoundingRectangleFlipVariants)
{
    CollisionFrame frame;
    // This rectangle is symmetric about the origin, so mirroring it in either axis gives the same
    // four sides and the variants cannot differ.
    frame.SetBoundingRectangle(KelRect(384, -640, 640, -384), true);
    for (int v = 0; v < kFlipVariantCount; ++v)
        EXPECT_EQ(frame.GetBoundingRectangle(static_cast<FlipVariant>(v)), KelRect(384, -640, 640, -384));

    // An uneven rectangle tells the variants apart. A horizontal flip negates left and right and
    // swaps them, so 2 and 8 become -8 and -2; a vertical flip does the same to top and bottom, so
    // 10 and -4 become 4 and -10. Without the swap, left would end up greater than right.
    frame.SetBoundingRectangle(KelRect(10, 2, 8, -4), true);
    EXPECT_EQ(frame.boundingRectangleHVFlip, KelRect(4, -8, -2, -10));
    EXPECT_EQ(frame.boundingRectangleHFlip, KelRect(10, -8, -2, -4));
    EXPECT_EQ(frame.boundingRectangleVFlip, KelRect(4, 2, 8, -10));

    // With false the variants are plain copies, and the mirrored ones from the call before must be
    // overwritten.
    frame.SetBoundingRectangle(KelRect(10, 2, 8, -4), false);
    for (int v = 0; v < kFlipVariantCount; ++v)
        EXPECT_EQ(frame.GetBoundingRectangle(static_cast<FlipVariant>(v)), KelRect(10, 2, 8, -4));
}

TEST(CollisionFrame, ShapeFlipVariants)
{
    CollisionFrame frame;
    // The last argument chooses between deriving mirrored variants and storing the same shape in
    // each of them; the number before it is the user id.
    frame.AddLineSegment(Math::Vector2D(1, 2), Math::Vector2D(3, 4), 7, true);
    frame.AddLineSegment(Math::Vector2D(1, 2), Math::Vector2D(3, 4), 8, false);
    frame.AddCircle(Math::Vector2D(5, -1), 2, 9, true);
    frame.AddHotSpot(Math::Vector2D(1, -2), true);

    const DynamicCollisionLineSegment& derived = *frame.lineSegments[0];
    EXPECT_EQ(derived.userId, 7u);
    // The mirrored segments also exchange their ends: (1, 2) to (3, 4) becomes (-3, -4) to (-1,
    // -2). This holds for the horizontal, vertical and double flip alike, so code that relies on a
    // segment's direction must allow for it.
    EXPECT_EQ(derived.lineSegmentHVFlip->a, Math::Vector2D(-3, -4));
    EXPECT_EQ(derived.lineSegmentHVFlip->b, Math::Vector2D(-1, -2));
    EXPECT_EQ(derived.lineSegmentHFlip->a, Math::Vector2D(-3, 4));
    EXPECT_EQ(derived.lineSegmentHFlip->b, Math::Vector2D(-1, 2));
    EXPECT_EQ(derived.lineSegmentVFlip->a, Math::Vector2D(3, -4));
    EXPECT_EQ(derived.lineSegmentVFlip->b, Math::Vector2D(1, -2));
    for (int v = 0; v < kFlipVariantCount; ++v) {
        const Math::LineSegment2D* copy = frame.lineSegments[1]->GetVariant(static_cast<FlipVariant>(v));
        EXPECT_EQ(copy->a, Math::Vector2D(1, 2));
        EXPECT_EQ(copy->b, Math::Vector2D(3, 4));
    }
    // A circle mirrors only its centre; the radius must stay positive and is carried over as it
    // is.
    EXPECT_EQ(frame.circles[0]->circleHFlip->centre, Math::Vector2D(-5, -1));
    EXPECT_EQ(frame.circles[0]->circleHFlip->radius, 2.0f);
    EXPECT_EQ(*frame.hotSpots[0]->hotSpotVFlip, Math::Vector2D(1, 2));
    EXPECT_EQ(SelectFlipVariant(true, true), HVFlip);
    EXPECT_EQ(SelectFlipVariant(true, false), HFlip);
    EXPECT_EQ(SelectFlipVariant(false, true), VFlip);
    EXPECT_EQ(SelectFlipVariant(false, false), NoFlip);
}

TEST(CollisionActor, SavedAndLoadedActorHasEqualButDistinctShapes)
{
    CollisionActor actor;
    // The first animation gets two frames and the second three, five in total, so a load that
    // mixes up the animations' frame counts is noticed.
    for (int a = 0; a < 2; ++a) {
        auto* animation = new CollisionAnimation();
        for (int f = 0; f < 2 + a; ++f) {
            auto* frame = new CollisionFrame();
            frame->SetBoundingRectangle(KelRect(10.0f + f, -5, 5, -10), true);
            frame->AddLineSegment(Math::Vector2D(1, 2), Math::Vector2D(3, 4 + f), 11, true);
            // Only the first animation derives mirrored circles. Frame (1, 2), which is compared
            // below, holds plain copies, so its circle variants must come from the file rather
            // than be mirrored again on load.
            frame->AddCircle(Math::Vector2D(0, 1), 3, 12, a == 0);
            frame->AddHotSpot(Math::Vector2D(2, 2), true);
            animation->AddCollisionFrame(frame);
        }
        actor.AddCollisionAnimation(animation);
    }
    Core::MemoryFile file;
    actor.Save(file);
    // 4 + per animation 4 + per frame (64 + 3 counts + 68 + 52 + 32).
    EXPECT_EQ(file.GetBuffer().GetSize(), 4 + 2 * 4 + 5 * (64 + 12 + 68 + 52 + 32));

    CollisionActor loaded;
    // These checks are ASSERTs because the lines below dereference frames that would be missing
    // after a failed or short load.
    ASSERT_TRUE(loaded.Load(file)) << file.GetError();
    ASSERT_EQ(loaded.GetAnimationCount(), 2);
    ASSERT_EQ(loaded.GetAnimation(1)->GetFrameCount(), 3);
    const CollisionFrame* original = actor.GetFrame(1, 2);
    const CollisionFrame* copy = loaded.GetFrame(1, 2);
    EXPECT_EQ(copy->boundingRectangleVFlip, original->boundingRectangleVFlip);
    EXPECT_EQ(copy->lineSegments[0]->lineSegmentHFlip->a, original->lineSegments[0]->lineSegmentHFlip->a);
    EXPECT_EQ(copy->lineSegments[0]->userId, 11u);
    EXPECT_EQ(copy->circles[0]->circleHVFlip->centre, original->circles[0]->circleHVFlip->centre);
    EXPECT_NE(copy->circles[0]->circleNoFlip.get(), original->circles[0]->circleNoFlip.get());
    EXPECT_EQ(*copy->hotSpots[0]->hotSpotHVFlip, Math::Vector2D(-2, -2));
    // An index outside the range, at or past the end or negative, yields a null pointer, so
    // callers can test the result instead of checking the counts first.
    EXPECT_EQ(loaded.GetFrame(2, 0), nullptr);
    EXPECT_EQ(loaded.GetFrame(0, -1), nullptr);
}

TEST(CollisionActor, LoadRefusesCountsTheFileCannotHold)
{
    Core::MemoryFile file;
    file.WriteInt32(1);
    // Only four bytes follow this count, whereas even a frame without shapes takes 64 + 12 = 76.
    // The load must report failure both in its result and on the file.
    file.WriteInt32(1000000); // frames
    file.WriteInt32(0);
    CollisionActor actor;
    EXPECT_FALSE(actor.Load(file));
    EXPECT_TRUE(file.HasFailed());
}

// ---------------------------------------------------------------------------------------------
// Results

TEST(CollisionResults, NewContainerIsEmptyWithMarkedOwnShapes)
{
    CollisionResults results;
    // HasAnyResult goes by the counts of filled records. The sizes below are the blocks reserved
    // for each kind and are not zero in an empty container.
    EXPECT_FALSE(results.HasAnyResult());
    EXPECT_EQ(results.circleResults.size(), 5u);
    EXPECT_EQ(results.tileMapResults.size(), 20u);
    for (const CIR_C& record : results.circleResults) {
        for (int i = 0; i < kContactPointCount; ++i) {
            EXPECT_EQ(record.myCircleUserId[i], kNoShapeUserId);
            EXPECT_EQ(record.myLineSegmentUserId[i], kNoShapeUserId);
        }
    }
    EXPECT_EQ(results.geometryResults[0].lineSegments.size(), 5u);
    EXPECT_EQ(results.tileMapResults[0].staticEntries.size(), 20u);
}

// The current record is the one at index count, so the count must stay below the list size. The
// fifth advance fills the block of 5 and therefore grows the list to 10 at once, before anyone
// asks for the sixth record; the next advance has room and leaves the size alone.
TEST(CollisionResults, AdvanceGrowsByTheBlockWhenTheCountReachesIt)
{
    CollisionResults results;
    for (int i = 0; i < 5; ++i)
        results.AdvanceCircleResult();
    EXPECT_EQ(results.GetCirclesNumber(), 5);
    EXPECT_EQ(results.circleResults.size(), 10u);
    results.AdvanceCircleResult();
    EXPECT_EQ(results.circleResults.size(), 10u);

    // A geometry record has its own lists of segments and circles, and each grows by itself: five
    // segments raise that block to 10 while the circle block stays at 5.
    DGEO_C geometry;
    for (int i = 0; i < 5; ++i)
        geometry.AdvanceLineSegment();
    EXPECT_EQ(geometry.GetLineSegmentBlock(), 10);
    EXPECT_EQ(geometry.GetCircleBlock(), 5);
}

TEST(CollisionResults, TileMapEntriesGrowByTheirOwnBlock)
{
    TMAP_C record;
    for (int i = 0; i < 3; ++i)
        record.AddStaticEntry(static_cast<std::uint8_t>(i + 1), i, 2 * i, 3, 4);
    EXPECT_EQ(record.currentStaticIdsNumber, 3u);
    EXPECT_EQ(record.staticEntries[2].id, 3);
    EXPECT_EQ(record.staticEntries[2].cellY, 4);
    EXPECT_EQ(record.staticEntries.size(), 20u);
    // These bring the count to 20, which fills the first block, and the list grows by 5 to 25. The
    // first block is larger than the growth step here, unlike the lists that start at 5.
    for (int i = 3; i < 20; ++i)
        record.AddStaticEntry(1, 0, 0, 0, 0);
    EXPECT_EQ(record.staticEntries.size(), 25u);
    EXPECT_EQ(record.GetStaticIdsBlock(), 25u);
}

TEST(CollisionResults, ClearKeepsRecordsButHidesThem)
{
    CollisionResults results;
    LNS_C& segment = results.GetCurrentLineSegmentResult();
    segment.numberOfIntersectedPoints = 2;
    segment.myLineSegmentUserId[1] = 44;
    segment.userId = 9;
    results.AdvanceLineSegmentResult();
    DGEO_C& geometry = results.GetCurrentGeometryResult();
    geometry.GetCurrentCircle().myCircleUserId[0] = 5;
    geometry.AdvanceCircle();
    results.AdvanceGeometryResult();
    results.GetCurrentTileMapResult().AddStaticEntry(1, 1, 1, 1, 1);
    results.AdvanceTileMapResult();

    results.Clear();
    EXPECT_FALSE(results.HasAnyResult());
    // Clear resets the counts, the number of contact points and the own-shape ids, also inside
    // geometry records, but leaves fields such as userId alone. Whoever reuses a record must
    // therefore write the fields it relies on instead of expecting defaults.
    EXPECT_EQ(results.lineSegmentResults[0].userId, 9u);
    EXPECT_EQ(results.lineSegmentResults[0].numberOfIntersectedPoints, 0);
    EXPECT_EQ(results.lineSegmentResults[0].myLineSegmentUserId[1], kNoShapeUserId);
    EXPECT_EQ(results.geometryResults[0].currentCirclesNumber, 0);
    EXPECT_EQ(results.geometryResults[0].circles[0].myCircleUserId[0], kNoShapeUserId);
    EXPECT_EQ(results.tileMapResults[0].currentStaticIdsNumber, 0u);
}

TEST(CollisionResults, CopyIsIndependentOfItsSource)
{
    CollisionResults source;
    source.GetCurrentCircleResult().userId = 3;
    source.GetCurrentCircleResult().numberOfIntersectedPoints = 1;
    source.AdvanceCircleResult();
    CollisionResults copy = source;
    // Clearing resets the point count inside the copy's record, so if both containers shared
    // records, the source's count of 1 would change too.
    copy.Clear();
    EXPECT_EQ(source.GetCirclesNumber(), 1);
    EXPECT_EQ(source.circleResults[0].numberOfIntersectedPoints, 1);
    EXPECT_EQ(copy.circleResults[0].userId, 3u);
}

TEST(CollisionResults, SavedContainerLoadsWithItsBlocksAndUsedRecords)
{
    CollisionResults results;
    Core::Object owner;
    for (int i = 0; i < 2; ++i) {
        LNS_C& record = results.GetCurrentLineSegmentResult();
        record.id = 100 + i;
        // The owner is set so that the null pointer after loading means something: a pointer is of
        // no use in a file, and the loaded record has to start without a partner.
        record.partnerOwner = &owner;
        record.numberOfIntersectedPoints = 1;
        results.AdvanceLineSegmentResult();
    }
    Core::MemoryFile file;
    results.Save(file);
    // Four kinds of (block, count) with no records, the line segments with two 124-byte records,
    // and the two growth blocks.
    EXPECT_EQ(file.GetBuffer().GetSize(), 5 * 8 + 2 * 124 + 8);

    CollisionResults loaded;
    ASSERT_TRUE(loaded.Load(file)) << file.GetError();
    EXPECT_EQ(loaded.GetLineSegmentsNumber(), 2);
    EXPECT_EQ(loaded.lineSegmentResults.size(), 5u);
    EXPECT_EQ(loaded.lineSegmentResults[1].id, 101);
    EXPECT_EQ(loaded.lineSegmentResults[1].partnerOwner, nullptr);
}

TEST(CollisionResults, LoadedTileMapRecordKeepsItsStaticEntryBlock)
{
    CollisionResults results;
    TMAP_C& record = results.GetCurrentTileMapResult();
    // The twentieth entry grows the list to 25, so the record is saved with 22 entries and a block
    // of 25. If only the count came back, the next entries could be placed past the end of the
    // list.
    for (int i = 0; i < 22; ++i)
        record.AddStaticEntry(static_cast<std::uint8_t>(i), i, i, 0, 0);
    results.AdvanceTileMapResult();
    Core::MemoryFile file;
    results.Save(file);
    CollisionResults loaded;
    ASSERT_TRUE(loaded.Load(file)) << file.GetError();
    const TMAP_C& copy = loaded.tileMapResults[0];
    EXPECT_EQ(copy.currentStaticIdsNumber, 22u);
    EXPECT_EQ(copy.GetStaticIdsBlock(), 25u);
    EXPECT_EQ(copy.staticEntries[21].cellX, 21);
    // The next entries go in place without running past the list.
    TMAP_C grown = copy;
    grown.AddStaticEntry(1, 2, 3, 4, 5);
    grown.AddStaticEntry(1, 2, 3, 4, 5);
    EXPECT_EQ(grown.currentStaticIdsNumber, 24u);
}

namespace {

// Forty passes of a seeded mix of contacts of every kind through one container, as the tests
// write them; the container is saved after every pass (and, every few passes, a copy of it and a
// reload of the save), and the digest is FNV-1a over all those bytes. Some passes overflow the
// blocks, so the lists grow and their block sizes enter the saves; halfway the container is
// replaced by a reload of itself and goes on from there.
std::uint64_t ResultsScenarioDigest(int* bytesOut)
{
    // The start value is part of the expected digest, so any other value here calls for a new
    // constant in the test.
    std::uint64_t hash = 1469598103934665603ull;
    int bytes = 0;
    auto mix = [&](Core::MemoryFile& file) {
        const Core::ByteBuffer& buffer = file.GetBuffer();
        for (int i = 0; i < buffer.GetSize(); ++i) {
            // The XOR comes before the multiplication, as FNV-1a requires; the other order is a
            // different hash.
            hash ^= buffer.GetData()[i];
            hash *= 1099511628211ull;
        }
        bytes += buffer.GetSize();
    };
    std::uint32_t state = 99;
    // A small linear congruential generator that gives 0 to n - 1 from bits 16 to 30 of its state.
    // Each call advances the shared state, so adding, removing or moving a draw changes what
    // follows and with it the digest.
    auto next = [&state](int n) {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 32767u) % n;
    };
    // Gives -125 to 125 in steps of 0.125. Eighths are exact in binary, so the saved floats carry
    // no rounding.
    auto value = [&next] { return static_cast<float>(next(2001) - 1000) / 8.0f; };
    auto fillShape = [&](ShapeContact_C& record, int id) {
        record.id = id;
        record.contactPosition = Math::Point2D(value(), value());
        record.contactOrientation = value();
        record.penetrationDistance = value();
        record.numberOfIntersectedPoints = next(5);
        // Up to four points are written, the size of the per-point arrays. Each names either a
        // circle or a segment of the own shape, and the other id keeps the marker that Clear put
        // there.
        for (int k = 0; k < record.numberOfIntersectedPoints; ++k) {
            record.contactPoint[k] = Math::Point2D(value(), value());
            record.normal[k] = Math::Vector2D(value(), value());
            if (next(2))
                record.myCircleUserId[k] = next(50);
            else
                record.myLineSegmentUserId[k] = next(50);
        }
        record.userId = static_cast<std::uint32_t>(next(1000));
    };
    CollisionResults results;
    for (int pass = 0; pass < 40; ++pass) {
        results.Clear();
        // Passes 9, 19, 29 and 39 draw from larger ranges, which can go past the blocks of 5 and
        // 20; the other passes stay below them.
        const bool busy = pass % 10 == 9;
        // The limit is drawn once, in the loop's initialiser. Drawing it in the condition would
        // use up a random number per round and could end the loop at random.
        for (int i = 0, n = next(busy ? 13 : 4); i < n; ++i) {
            BRECT_C& record = results.GetCurrentRectangleResult();
            record.id = pass * 100 + i;
            record.rectangleIntersection = KelRect(value(), value(), value(), value());
            record.contactPosition = Math::Point2D(value(), value());
            record.contactOrientation = value();
            results.AdvanceRectangleResult();
        }
        for (int i = 0, n = next(busy ? 8 : 3); i < n; ++i) {
            DGEO_C& geometry = results.GetCurrentGeometryResult();
            for (int j = 0, m = next(busy ? 9 : 3); j < m; ++j) {
                // The inner records are filled and counted while the geometry is still the current
                // one; it is advanced only once its own lists are complete.
                fillShape(geometry.GetCurrentLineSegment(), pass * 1000 + j);
                geometry.AdvanceLineSegment();
            }
            for (int j = 0, m = next(busy ? 7 : 2); j < m; ++j) {
                fillShape(geometry.GetCurrentCircle(), pass * 2000 + j);
                geometry.AdvanceCircle();
            }
            geometry.id = pass * 10 + i;
            geometry.contactPosition = Math::Point2D(value(), value());
            geometry.contactOrientation = value();
            geometry.penetrationDistance = value();
            results.AdvanceGeometryResult();
        }
        for (int i = 0, n = next(busy ? 7 : 2); i < n; ++i) {
            fillShape(results.GetCurrentCircleResult(), pass * 3000 + i);
            results.AdvanceCircleResult();
        }
        for (int i = 0, n = next(busy ? 11 : 3); i < n; ++i) {
            fillShape(results.GetCurrentLineSegmentResult(), pass * 4000 + i);
            results.AdvanceLineSegmentResult();
        }
        for (int i = 0, n = next(busy ? 23 : 2); i < n; ++i) {
            TMAP_C& tileMap = results.GetCurrentTileMapResult();
            tileMap.id = pass * 5000 + i;
            tileMap.contactPosition = Math::Point2D(value(), value());
            for (int j = 0, m = next(busy ? 26 : 4); j < m; ++j)
                tileMap.AddStaticEntry(static_cast<std::uint8_t>(next(256)), next(64), next(64), next(4), next(3));
            for (int j = 0, m = next(busy ? 24 : 3); j < m; ++j) {
                TMAP_DATA entry;
                entry.id = static_cast<std::uint8_t>(next(256));
                entry.cellX = next(64);
                entry.cellY = next(64);
                entry.collisionSide = next(4);
                entry.hotSpotIndex = next(3);
                entry.position = Math::Point2D(value(), value());
                entry.normal = Math::Vector2D(value(), value());
                entry.zAngle = value();
                tileMap.AddNewEntry(entry);
            }
            results.AdvanceTileMapResult();
        }
        Core::MemoryFile file;
        results.Save(file);
        mix(file);
        // Passes 7, 15, 23, 31 and 39 come from the first test and pass 20 is the halfway point.
        // The copy and the reload are hashed as well, so a difference in either one changes the
        // digest.
        if (pass % 8 == 7 || pass == 20) {
            CollisionResults copy = results;
            Core::MemoryFile copyFile;
            copy.Save(copyFile);
            mix(copyFile);
            CollisionResults loaded;
            // On a failed load the function leaves without setting the byte count, which the
            // caller started at 0, so both of its expectations fail.
            if (!loaded.Load(file))
                return 0;
            Core::MemoryFile loadedFile;
            loaded.Save(loadedFile);
            mix(loadedFile);
            // Passes 21 to 39 build on the reloaded container, so a block size that did not
            // survive the load would show in their saves.
            if (pass == 20)
                results = loaded;
        }
    }
    if (bytesOut)
        *bytesOut = bytes;
    return hash;
}

} // namespace

// The digest and length were taken from the saves of the container as it was before its lists
// created records only on first write: whatever the lists' storage, the saved bytes (block sizes,
// counts and records) must not change.
TEST(CollisionResults, SavesOfAPassSequenceKeepTheirBytes)
{
    int bytes = 0;
    const std::uint64_t digest = ResultsScenarioDigest(&bytes);
    // Comparing the length as well helps to find the cause: a wrong length points to sizes or
    // counts, a wrong digest alone to the contents.
    EXPECT_EQ(bytes, 100499);
    EXPECT_EQ(digest, 0xf3cc19bf4b2d571cull);
}

TEST(CollisionResults, ListsCreateRecordsOnlyWhenWritten)
{
    CollisionResults results;
    // The size of a list is its block, while the created count tells how many records really
    // exist. Clear on a fresh container must not create any.
    EXPECT_EQ(results.geometryResults.GetCreatedCount(), 0u);
    EXPECT_EQ(results.tileMapResults.GetCreatedCount(), 0u);
    results.Clear();
    EXPECT_EQ(results.circleResults.GetCreatedCount(), 0u);
    // Unwritten records read as defaults, as a cleared record would.
    const CollisionResults& view = results;
    // The read goes through a const reference, so the const element access has to supply a default
    // record for an index that nobody has written.
    EXPECT_EQ(view.lineSegmentResults[4].myCircleUserId[3], kNoShapeUserId);
    EXPECT_EQ(view.tileMapResults[19].staticEntries.size(), 20u);

    // The reference is kept while the second record is created. Writers hold such references
    // across calls, so a list may not move its existing records when it creates another.
    BRECT_C& first = results.GetCurrentRectangleResult();
    first.id = 7;
    results.AdvanceRectangleResult();
    results.GetCurrentRectangleResult().id = 8;
    // Writing the second record keeps the first where it was.
    EXPECT_EQ(&first, &results.rectangleResults[0]);
    EXPECT_EQ(first.id, 7);
    // Two records exist while the list still reports its block of 5.
    EXPECT_EQ(results.rectangleResults.GetCreatedCount(), 2u);
    EXPECT_EQ(results.rectangleResults.size(), 5u);
}

// A stored count must satisfy 0 <= count < block, because the record at index count is the current
// one and must exist. A count equal to the block is therefore refused, though it would fit a plain
// array. The block itself must be neither negative nor absurdly large.
TEST(CollisionResults, LoadRefusesCountsThatBreakTheCurrentRecord)
{
    struct Case {
        const char* what;
        std::int32_t block, count;
    };
    const Case cases[] = {
        {"count equals block", 5, 5}, {"count above block", 5, 7}, {"negative count", 5, -1},
        {"negative block", -5, 0},    {"huge block", 1 << 30, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Core::MemoryFile file;
        file.WriteInt32(c.block);
        file.WriteInt32(c.count);
        // Adds 256 zero bytes so that the file does not simply end after the two numbers.
        for (int i = 0; i < 64; ++i)
            file.WriteInt32(0);
        CollisionResults results;
        // One counted rectangle makes the container differ from a new one, so a failed load that
        // cleared or partly filled it would be noticed.
        results.AdvanceRectangleResult();
        EXPECT_FALSE(results.Load(file));
        EXPECT_FALSE(file.GetError().empty());
        // The container is left as it was.
        EXPECT_EQ(results.GetRectanglesNumber(), 1);
    }
}

TEST(CollisionResults, LoadRefusesContactPointCountsBeyondFour)
{
    CollisionResults results;
    results.GetCurrentCircleResult().numberOfIntersectedPoints = 4;
    results.AdvanceCircleResult();
    Core::MemoryFile file;
    results.Save(file);
    // Patch the stored point count of the one circle record: after rectangles and geometries
    // (8 bytes each) and the circle block and count (8), at offset 116 of the record.
    auto& buffer = file.GetBuffer();
    // Adds up to byte 140. Only this one byte is changed in an otherwise valid save, so the
    // refusal must come from the point count, and the error text is checked to confirm it.
    const int offset = 8 + 8 + 8 + 116;
    buffer.GetData()[offset] = 5;
    CollisionResults loaded;
    EXPECT_FALSE(loaded.Load(file));
    EXPECT_NE(file.GetError().find("contact points"), std::string::npos) << file.GetError();
}

namespace {
// Copies the bytes into a vector, so they outlive the file they were saved to and can be compared
// with ==.
template <typename T>
std::vector<std::uint8_t> SavedBytes(const T& saved)
{
    Core::MemoryFile file;
    saved.Save(file);
    const auto& buffer = file.GetBuffer();
    return std::vector<std::uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

// Loads a T from the bytes, requires that the load uses them up, and saves it again. T appears
// only inside the function and not in its parameters, so callers must name it. Equal bytes mean
// that nothing the save writes is lost on load; values that are not saved cannot be judged this
// way.
template <typename T>
std::vector<std::uint8_t> ReloadedBytes(const std::vector<std::uint8_t>& bytes)
{
    Core::MemoryFile file(bytes.data(), static_cast<int>(bytes.size()));
    T loaded;
    EXPECT_TRUE(loaded.Load(file)) << file.GetError();
    EXPECT_EQ(file.GetBytesLeft(), 0);
    return SavedBytes(loaded);
}
} // namespace

TEST(SaveLoadSave, ActorsAndResultsGiveTheSameBytes)
{
    CollisionActor actor;
    for (int a = 0; a < 2; ++a) {
        auto* animation = new CollisionAnimation();
        for (int f = 0; f <= a; ++f) {
            auto* frame = new CollisionFrame();
            // The two animations use opposite settings for deriving the mirrored rectangles, and
            // likewise for circles and hot spots, so both derived and plain variants pass through
            // the save.
            frame->SetBoundingRectangle(KelRect(10.0f + f, -5, 5, -10), a == 0);
            frame->AddLineSegment(Math::Vector2D(1, 2), Math::Vector2D(3, 4 + f), 11, true);
            frame->AddCircle(Math::Vector2D(0, 1), 3, 12, a == 0);
            frame->AddHotSpot(Math::Vector2D(2, -2), a == 1);
            animation->AddCollisionFrame(frame);
        }
        actor.AddCollisionAnimation(animation);
    }
    const std::vector<std::uint8_t> actorBytes = SavedBytes(actor);
    EXPECT_EQ(ReloadedBytes<CollisionActor>(actorBytes), actorBytes);

    // Every kind of record, sub-records of the geometry record and tile-map entries of both kinds.
    CollisionResults results;
    Core::Object owner;
    for (int i = 0; i < 3; ++i) {
        BRECT_C& rectangle = results.GetCurrentRectangleResult();
        rectangle.id = 10 + i;
        // A real pointer is set here and is null after loading, so the bytes agree only if it has
        // no influence on the save.
        rectangle.partnerOwner = &owner;
        results.AdvanceRectangleResult();
        CIR_C& circle = results.GetCurrentCircleResult();
        circle.numberOfIntersectedPoints = 2;
        circle.penetrationDistance = 0.5f * static_cast<float>(i);
        results.AdvanceCircleResult();
        LNS_C& segment = results.GetCurrentLineSegmentResult();
        // The second point is written without raising numberOfIntersectedPoints. Records are saved
        // at a fixed size, so a value beyond the count has to come back as well.
        segment.contactPoint[1] = Math::Vector2D(1.0f, static_cast<float>(i));
        results.AdvanceLineSegmentResult();
    }
    DGEO_C& geometry = results.GetCurrentGeometryResult();
    geometry.contactPosition = Math::Vector2D(3, 4);
    geometry.GetCurrentLineSegment().userId = 7;
    geometry.AdvanceLineSegment();
    geometry.GetCurrentCircle().userId = 8;
    geometry.AdvanceCircle();
    results.AdvanceGeometryResult();
    TMAP_C& map = results.GetCurrentTileMapResult();
    for (int i = 0; i < 12; ++i)
        map.AddStaticEntry(static_cast<std::uint8_t>(i), i, i + 1, 2, 0);
    results.AdvanceTileMapResult();
    const std::vector<std::uint8_t> resultBytes = SavedBytes(results);
    EXPECT_EQ(ReloadedBytes<CollisionResults>(resultBytes), resultBytes);
}
