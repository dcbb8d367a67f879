/*
 * Tests CollisionEngine: its layers, the ids it hands out, cloning, removal and the save format.
 * EngineTest holds an engine, a shared box actor and the game objects behind the boxes, and
 * BuildScene fills two layers for the save tests. These compare the bytes of a save with those
 * written after loading it; CorruptSave cuts or patches the same bytes and expects a refusal that
 * leaves the target engine untouched. Layer counter, circle counter and interpolation maximum are
 * shared by the process, so the fixture resets the engine before a test and process state after
 * it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "core/Core_ProcessState.h"
#include "Collision_TestObjects.h"
#include "collision/Collision_Engine.h"
#include "core/Core_File.h"

using namespace Collision2D;
using CollisionTest::MakeRectangleActor;
using CollisionTest::SaveBytes;
using CollisionTest::Square;
using CollisionTest::TestGameObject;

namespace {

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { engine.Reset(); }
    void TearDown() override { Core::ResetProcessState(); }

    // Boxes may collide with groups 0 and 3, the two that BuildScene uses. They share one actor,
    // so the fixture's actor has to outlive their use in passes.
    CollisionId AddBox(int layer, Math::Point2D at, std::uint8_t z = 0)
    {
        auto* object = new DynamicObject();
        object->SetZCollision(z);
        object->SetCanCollid(0, true);
        object->SetCanCollid(3, true);
        object->AddCollisionData(box.get(), 0, 0);
        // Kept in order of adding, so after BuildScene objects[3] and objects[4] are the two boxes
        // of layer 1.
        objects.push_back(std::make_unique<TestGameObject>("box"));
        return objects.back()->AddCollision(engine, object, layer, at);
    }

    // Both the shape and the object around it are handed over; nothing in the fixture deletes
    // them.
    CollisionId AddCircle(int layer, Math::Point2D centre, float radius)
    {
        auto* circle = new StaticCollisionCircle();
        circle->AttachCircle(new Math::Circle2D(centre, radius));
        return engine.AddObject(circle, layer, Math::Vector2D());
    }

    CollisionId AddSegment(int layer, Math::Point2D a, Math::Point2D b)
    {
        auto* segment = new StaticCollisionLineSegment();
        segment->AttachLineSegment(new Math::LineSegment2D(a, b));
        return engine.AddObject(segment, layer, Math::Vector2D());
    }

    // Two layers with moved and removed objects, static shapes and one pass of results.
    void BuildScene()
    {
        engine.AddLayer();
        engine.AddLayer();
        // Gives layer 1 a grid of 13 columns and 8 rows, which the test of corrupted layer tails
        // relies on.
        engine.SetLayerCollisionProperties(1, Math::Vector2D(-640, -384), 1280, 768, 100);
        const CollisionId a = AddBox(0, Math::Vector2D(10, 10));
        AddBox(0, Math::Vector2D(30, 10), 3);
        const CollisionId c = AddBox(0, Math::Vector2D(200, 200));
        AddBox(1, Math::Vector2D(0, 0));
        AddBox(1, Math::Vector2D(5, 0));
        engine.GetDynamicObject(a)->SetCollisionType(1);
        // Moves the first box 15 units and turns it before the pass, so the update has a moving
        // object to handle.
        engine.SetObjectPosition(a, Math::Vector2D(25, 10));
        engine.SetObjectOrientation(a, 12);
        AddCircle(0, Math::Vector2D(100, 100), 30);
        const CollisionId removedCircle = AddCircle(0, Math::Vector2D(300, 100), 30);
        AddSegment(1, Math::Vector2D(-100, -100), Math::Vector2D(100, 120));
        AddSegment(1, Math::Vector2D(0, 0), Math::Vector2D(0, 300));
        engine.GetDynamicObject(objects[4]->id)->SetUpdateOnIdle(true);
        // Runs before the removals, so results exist when the scene is saved.
        engine.Update(0.016f);
        // These removals put dynamic slot 3 and circle slot 2 on layer 0's free lists. The
        // corruption table patches exactly those entries, so a change to the order of adding or
        // removing breaks its offsets.
        engine.RemoveObject(c);
        engine.RemoveObject(removedCircle);
        // Set last, as a value other than the default that a load has to bring back.
        SetMaximumInterpolationValue(37);
    }

    // Declared first and so destroyed last, after the game objects and the actor.
    CollisionEngine engine;
    std::unique_ptr<CollisionActor> box = MakeRectangleActor({Square(5)});
    std::vector<std::unique_ptr<TestGameObject>> objects;
};

} // namespace

TEST_F(EngineTest, LayersAreNumberedFromZeroAgainAfterReset)
{
    EXPECT_EQ(engine.AddLayer(), 0);
    EXPECT_EQ(engine.AddLayer(), 1);
    EXPECT_EQ(UnpackCollisionId(AddBox(1, Math::Vector2D())).layer, 1);
    SetMaximumInterpolationValue(30);
    StaticCollisionCircle extra;
    engine.Reset();
    EXPECT_EQ(engine.GetLayerCount(), 0);
    // The counter is shared by the process. Left at 2, it would no longer match the index 0 that
    // the next AddLayer returns.
    EXPECT_EQ(CollisionLayer::GetLayerCounter(), 0);
    EXPECT_EQ(StaticCollisionCircle::GetCounter(), 1u);
    // Reset keeps the maximum; only resetting process state brings back the default.
    EXPECT_EQ(GetMaximumInterpolationValue(), 30);
    EXPECT_EQ(engine.AddLayer(), 0);
    EXPECT_EQ(UnpackCollisionId(AddBox(0, Math::Vector2D())).layer, 0);
}

TEST_F(EngineTest, NoMoreThan256Layers)
{
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(engine.AddLayer(), i);
    // Indices 0 to 255 are taken, so one more layer is refused with -1 and the count stays put.
    EXPECT_EQ(engine.AddLayer(), -1);
    EXPECT_EQ(engine.GetLayerCount(), 256);
}

TEST_F(EngineTest, LayerCollisionPropertiesSizeTheGrid)
{
    engine.AddLayer();
    engine.SetLayerCollisionProperties(0, Math::Vector2D(-640, -384), 1280, 768, 100);
    // The reference stays good through the calls below, because the layer resizes its grid in
    // place.
    const UniformGrid& grid = engine.GetLayer(0)->GetGrid();
    // Partial cells round up: 1280 / 100 = 12.8 gives 13 and 768 / 100 = 7.68 gives 8.
    EXPECT_EQ(grid.GetColumns(), 13);
    EXPECT_EQ(grid.GetRows(), 8);
    EXPECT_EQ(grid.GetOrigin(), Math::Vector2D(-640, -384));
    engine.SetLayerCollisionProperties(0, Math::Vector2D(0, 0), 1280, 768, 20);
    // A cell size of 20 is raised to 50, hence 1280 / 50 = 25.6 gives 26 columns and 768 / 50 =
    // 15.36 gives 16 rows.
    EXPECT_EQ(grid.GetCellSize(), 50.0f);
    EXPECT_EQ(grid.GetColumns(), 26);
    EXPECT_EQ(grid.GetRows(), 16);
    // A missing layer is ignored; a negative extent still leaves one cell.
    engine.SetLayerCollisionProperties(3, Math::Vector2D(), 100, 100, 100);
    engine.SetLayerCollisionProperties(0, Math::Vector2D(), -500, -500, 100);
    EXPECT_EQ(grid.GetColumns(), 1);
    EXPECT_EQ(grid.GetRows(), 1);
}

TEST_F(EngineTest, SlotArraysGrowOnTheAddThatFillsThem)
{
    engine.AddLayer();
    const CollisionLayer& layer = *engine.GetLayer(0);
    EXPECT_EQ(layer.GetDynamicCapacity(), 25);
    // Counts include the unused slot 0, so 23 boxes make a count of 24 and leave one of the 25
    // entries free. The next box fills the array and calls for the larger one.
    for (int i = 0; i < 23; ++i)
        AddBox(0, Math::Vector2D());
    EXPECT_EQ(layer.GetDynamicCapacity(), 25);
    AddBox(0, Math::Vector2D());
    AddBox(0, Math::Vector2D());
    EXPECT_EQ(layer.GetDynamicCapacity(), 50);
    // The same rule with a capacity of 10: eight circles make a count of 9, and the ninth fills
    // the array.
    for (int i = 0; i < 8; ++i)
        AddCircle(0, Math::Vector2D(), 1);
    EXPECT_EQ(layer.GetCircleCapacity(), 10);
    AddCircle(0, Math::Vector2D(), 1);
    AddCircle(0, Math::Vector2D(), 1);
    EXPECT_EQ(layer.GetCircleCapacity(), 20);
}

TEST_F(EngineTest, IdsThatNameNothingAreIgnored)
{
    engine.AddLayer();
    const CollisionId box = AddBox(0, Math::Vector2D(1, 2));
    const CollisionId circle = AddCircle(0, Math::Vector2D(), 3);
    // Circle ids start at 535 and dynamic ids at 9535, each base standing for the unused slot 0.
    // Both bases are listed here, along with 9536 on a layer that does not exist and 9600, which
    // would be slot 65 of a layer with one box.
    const CollisionId nothing[] = {0, 534, 535, 3535, 6536, 7600, 8535, 8600, 9535, PackCollisionId(9536, 1, 0),
                                   PackCollisionId(9600, 0, 0), -1};
    for (CollisionId id : nothing) {
        SCOPED_TRACE(id);
        EXPECT_EQ(engine.GetCollisionObject(id), nullptr);
        EXPECT_EQ(engine.GetDynamicObjectResults(id), nullptr);
        EXPECT_FALSE(engine.ObjectInCollision(id));
        EXPECT_EQ(engine.SetObjectZCollision(id, 4), 0);
        EXPECT_EQ(engine.CloneObject(id, Math::Vector2D(), nullptr), 0);
        EXPECT_EQ(engine.GetObjectBoundingRectangle(id), KelRect());
        // Must not reach the real box, whose position is checked after the loop.
        engine.SetObjectPosition(id, Math::Vector2D(9, 9));
        engine.RemoveObject(id);
    }
    // Lookups ignore the Z group bits.
    EXPECT_NE(engine.GetDynamicObject(box | (77 << 16)), nullptr);
    EXPECT_EQ(engine.GetDynamicObject(box)->GetPosition(), Math::Vector2D(1, 2));
    EXPECT_EQ(engine.GetStaticCircle(circle)->GetCircle()->radius, 3.0f);
    EXPECT_EQ(engine.GetDynamicObject(circle), nullptr);

    // The returned id carries the new group, with 255 stored as 254, and keeps its low part. As
    // lookups skip the group bits, the old id goes on finding the same box.
    const CollisionId regrouped = engine.SetObjectZCollision(box, 255);
    EXPECT_EQ(UnpackCollisionId(regrouped).zGroup, 254);
    EXPECT_EQ(UnpackCollisionId(regrouped).low, UnpackCollisionId(box).low);
    EXPECT_EQ(UnpackCollisionId(engine.SetObjectZCollision(circle, 9)).zGroup, 9);
}

TEST_F(EngineTest, CloneObjectCopiesIntoTheSameLayer)
{
    engine.AddLayer();
    const CollisionId box = AddBox(0, Math::Vector2D(1, 2));
    const CollisionId circle = AddCircle(0, Math::Vector2D(), 3);
    TestGameObject copyOwner("copy");
    const CollisionId boxCopy = engine.CloneObject(box, Math::Vector2D(50, 60), &copyOwner);
    // The copy takes the next slot, 2, so its low part is 9535 + 2; the circle's copy below gets
    // 535 + 2 in the same way.
    EXPECT_EQ(UnpackCollisionId(boxCopy).low, 9537);
    DynamicObject* copy = engine.GetDynamicObject(boxCopy);
    EXPECT_EQ(copy->GetOwner(), &copyOwner);
    EXPECT_EQ(copy->GetPosition(), Math::Vector2D(50, 60));
    EXPECT_EQ(copy->GetSlotIndex(), 2);
    const CollisionId circleCopy = engine.CloneObject(circle, Math::Vector2D(), nullptr);
    EXPECT_EQ(UnpackCollisionId(circleCopy).low, 537);
    // The copy holds a shape of its own rather than sharing the original's.
    EXPECT_NE(engine.GetStaticCircle(circleCopy)->GetCircle(), engine.GetStaticCircle(circle)->GetCircle());
}

TEST_F(EngineTest, RemoveLayerStaticsLeavesTheLayerAsNew)
{
    engine.AddLayer();
    // Twelve circles outgrow the first capacity of 10, so the 10 checked below shows that the
    // array went back to its starting size.
    for (int i = 0; i < 12; ++i)
        AddCircle(0, Math::Vector2D(50.0f * i, 50), 20);
    AddSegment(0, Math::Vector2D(0, 0), Math::Vector2D(500, 300));
    engine.RemoveLayerStatics(0);
    const CollisionLayer& layer = *engine.GetLayer(0);
    // Only the unused slot 0 is left in the count.
    EXPECT_EQ(layer.GetCircleCount(), 1);
    EXPECT_EQ(layer.GetCircleCapacity(), 10);
    EXPECT_EQ(layer.GetSegmentCount(), 1);
    // The grid has to be emptied as well, or cells would still list slots whose shapes are gone.
    for (int i = 0; i < layer.GetGrid().GetColumns(); ++i) {
        for (int j = 0; j < layer.GetGrid().GetRows(); ++j) {
            EXPECT_EQ(layer.GetGrid().GetCell(i, j).staticCircleIds.GetCount(), 0);
            EXPECT_EQ(layer.GetGrid().GetCell(i, j).staticLineSegmentIds.GetCount(), 0);
        }
    }
}

TEST_F(EngineTest, SaveLoadAndSaveAgainGiveTheSameBytes)
{
    BuildScene();
    const std::vector<std::uint8_t> first = SaveBytes(engine);
    const std::uint32_t circleCounter = StaticCollisionCircle::GetCounter();

    CollisionEngine loaded;
    // Also puts the shared layer counter back to 0, so the 2 found after loading comes from the
    // file.
    loaded.Reset();
    // Differs from the 37 that was saved, so a load that skipped the maximum would show.
    SetMaximumInterpolationValue(5);
    Core::MemoryFile file(first.data(), static_cast<int>(first.size()));
    ASSERT_TRUE(loaded.Load(file)) << file.GetError();
    // The load has to consume exactly what the save wrote.
    EXPECT_EQ(file.GetBytesLeft(), 0);
    EXPECT_EQ(SaveBytes(loaded), first);

    EXPECT_EQ(GetMaximumInterpolationValue(), 37);
    EXPECT_EQ(StaticCollisionCircle::GetCounter(), circleCounter);
    EXPECT_EQ(CollisionLayer::GetLayerCounter(), 2);
    EXPECT_EQ(loaded.GetLayerCount(), 2);
    // The same ids resolve to the same kinds of objects, with their owners cleared.
    for (const auto& object : objects) {
        SCOPED_TRACE(object->id);
        DynamicObject* original = engine.GetDynamicObject(object->id);
        DynamicObject* copy = loaded.GetDynamicObject(object->id);
        // The removed box must be missing from both engines; for it the checks below are skipped.
        ASSERT_EQ(original == nullptr, copy == nullptr);
        if (copy) {
            EXPECT_EQ(copy->GetOwner(), nullptr);
            EXPECT_EQ(copy->GetPosition(), original->GetPosition());
            EXPECT_EQ(copy->GetResults().GetRectanglesNumber(), original->GetResults().GetRectanglesNumber());
        }
    }
    EXPECT_EQ(loaded.GetLayer(0)->GetFreeDynamicSlots(), engine.GetLayer(0)->GetFreeDynamicSlots());
    EXPECT_EQ(loaded.GetLayer(0)->GetFreeCircleSlots(), std::vector<std::int32_t>{2});

    // Bound again by their owners, the loaded objects take part in passes.
    for (int layer = 0; layer < 2; ++layer) {
        // Starts at 1 because slot 0 is unused. The actor is not part of a save, and an unbound
        // object sits out the pass.
        for (std::int32_t slot = 1; slot < loaded.GetLayer(layer)->GetDynamicCount(); ++slot) {
            if (DynamicObject* object = loaded.GetLayer(layer)->GetDynamicObject(slot))
                object->AddCollisionData(box.get(), 0, 0);
        }
    }
    loaded.Update(0.016f);
    engine.Update(0.016f);
    EXPECT_EQ(loaded.ObjectInCollision(objects[3]->id), engine.ObjectInCollision(objects[3]->id));
}

// Outside bytes: every truncation and a table of corruptions is refused with a message, and the
// engine and the engine-wide values stay as they were.
class CorruptSave : public EngineTest {
protected:
    // Keeps only the bytes of the scene. Resetting process state afterwards undoes the maximum of
    // 37 set by BuildScene, since ExpectRefused compares against the default.
    void SetUp() override
    {
        EngineTest::SetUp();
        BuildScene();
        bytes = SaveBytes(engine);
        engine.Reset();
        Core::ResetProcessState();
    }

    // Loads into a reset engine; checks the refusal left it and the engine-wide values alone.
    void ExpectRefused(const std::vector<std::uint8_t>& data, const char* expectedWords = nullptr)
    {
        CollisionEngine target;
        target.Reset();
        // A marker: a load that set the counter before finding the fault would replace it.
        StaticCollisionCircle::SetCounter(42);
        Core::MemoryFile file(data.data(), static_cast<int>(data.size()));
        EXPECT_FALSE(target.Load(file));
        EXPECT_TRUE(file.HasFailed());
        EXPECT_FALSE(file.GetError().empty());
        // Without expected words any message will do.
        if (expectedWords) {
            EXPECT_NE(file.GetError().find(expectedWords), std::string::npos) << file.GetError();
        }
        EXPECT_EQ(target.GetLayerCount(), 0);
        EXPECT_EQ(GetMaximumInterpolationValue(), kDefaultMaximumInterpolationValue);
        EXPECT_EQ(CollisionLayer::GetLayerCounter(), 0);
        EXPECT_EQ(StaticCollisionCircle::GetCounter(), 42u);
    }

    // Overwrites four bytes in a copy, in the host's byte order. The copy through memcpy allows
    // offsets that are not multiples of four; offset + 4 must not pass the end.
    std::vector<std::uint8_t> Patched(std::size_t offset, std::int32_t value) const
    {
        std::vector<std::uint8_t> data = bytes;
        std::memcpy(data.data() + offset, &value, sizeof(value));
        return data;
    }

    std::vector<std::uint8_t> bytes;
};

TEST_F(CorruptSave, LoadIntoAnEngineWithLayersIsRefusedAndKeepsThem)
{
    CollisionEngine target;
    target.Reset();
    target.AddLayer();
    // Taken before the attempt, so that the comparison covers the layer's whole saved state and
    // not just the layer count.
    const std::vector<std::uint8_t> before = SaveBytes(target);
    Core::MemoryFile file(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_FALSE(target.Load(file));
    EXPECT_NE(file.GetError().find("index"), std::string::npos) << file.GetError();
    EXPECT_EQ(SaveBytes(target), before);
    EXPECT_EQ(CollisionLayer::GetLayerCounter(), 1);
}

TEST_F(CorruptSave, EveryTruncationIsRefused)
{
    // Every byte through the first object's record, then every record boundary is still met
    // often enough with a stride that is prime to the 4-byte fields.
    for (std::size_t size = 0; size < bytes.size(); size += (size < 460 ? 1 : 31)) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
        CollisionEngine target;
        target.Reset();
        Core::MemoryFile file(prefix.data(), static_cast<int>(prefix.size()));
        ASSERT_FALSE(target.Load(file));
        ASSERT_FALSE(file.GetError().empty());
        ASSERT_EQ(target.GetLayerCount(), 0);
    }
}

TEST_F(CorruptSave, CorruptedFieldsAreRefused)
{
    // Layout of the scene's save: layer count, then layer 0: four free-slot lists (the dynamic
    // one holds slot 3: count 1 and the slot; the circle one holds slot 2), then the dynamic
    // capacity and count and the object of slot 1.
    const std::size_t layer0 = 4;
    const std::size_t freeDynamic = layer0;          // count 1, slot 3
    const std::size_t freeCircles = layer0 + 8;      // count 1, slot 2
    // 24 = 8 + 8 + 4 + 4: two lists with a count and one slot each, then two that hold only a zero
    // count.
    const std::size_t dynamicCapacity = layer0 + 24; // after the two empty lists
    const std::size_t object1 = dynamicCapacity + 8;
    // These checks tie the offsets to the real bytes. If the format or the scene shifts, the test
    // stops here instead of patching unrelated fields.
    ASSERT_EQ(bytes[freeDynamic], 1);
    ASSERT_EQ(bytes[freeDynamic + 4], 3);
    ASSERT_EQ(bytes[freeCircles + 4], 2);
    ASSERT_EQ(bytes[dynamicCapacity], 25);

    struct Case {
        const char* what;
        std::size_t offset;
        std::int32_t value;
        const char* words;
    };
    // Layer 0 has a dynamic count of 4, slot 0 plus three boxes, so free slot 4 is the first one
    // out of range and a capacity of 2 is too small. Offsets such as 90 and 121 are odd-looking
    // because the fields are packed without padding. The words tie each refusal to the check meant
    // to catch it.
    const Case cases[] = {
        {"layer count beyond the file", 0, 1000, "collision layer count"},
        {"negative layer count", 0, -1, "collision layer count"},
        {"free slot past the count", freeDynamic + 4, 4, "free slot"},
        {"free slot zero", freeDynamic + 4, 0, "free slot"},
        {"free circle slot past the count", freeCircles + 4, 9, "free slot"},
        {"dynamic capacity below the count", dynamicCapacity, 2, "capacity"},
        {"dynamic capacity far past the count", dynamicCapacity, 1 << 28, "capacity"},
        {"dynamic count zero", dynamicCapacity + 4, 0, "count"},
        {"object of another kind", object1, 2, "type"},
        {"maximum interpolation zero", object1 + 12, 0, "maximum interpolation"},
        {"maximum interpolation huge", object1 + 12, 1 << 30, "maximum interpolation"},
        {"slot index of another slot", object1 + 16, 2, "records slot"},
        {"negative shape entry count", object1 + 90, -4, "entry count"},
        {"huge shape entry count", object1 + 90, 1 << 30, "entry count"},
        {"sub-step count zero", object1 + 121, 0, "sub-step"},
        {"candidate capacity at the count", object1 + 396, 0, "candidate"},
        {"candidate capacity huge", object1 + 396, 1 << 29, "candidate"},
        {"candidate count beyond the file", object1 + 400, 1 << 20, "candidate"},
        {"rectangle result count at its block", object1 + 417, 5, "block size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from the unpatched bytes, so faults do not add up.
        ExpectRefused(Patched(c.offset, c.value), c.words);
    }
}

TEST_F(CorruptSave, CorruptedLayerTailsAreRefused)
{
    // Layer 1 ends the file: ..., layer counter and index bytes, spare rectangle and point, and
    // its grid of 13 x 8 cells.
    Core::MemoryFile gridFile;
    // SetUp emptied the engine, so the same scene is built again to learn how large the grid's
    // record is and which cells list a segment.
    engine.Reset();
    BuildScene();
    engine.GetLayer(1)->GetGrid().Write(gridFile);
    // BuildScene left the maximum at 37, while ExpectRefused expects the default.
    Detail::RestoreMaximumInterpolationValue(kDefaultMaximumInterpolationValue);
    // The grid comes last in the file, so its start is the file size less its own.
    const std::size_t gridStart = bytes.size() - static_cast<std::size_t>(gridFile.GetBuffer().GetSize());
    // Counts back from the grid over the point (8 bytes), the rectangle (16) and the two single
    // bytes.
    const std::size_t indexBytes = gridStart - 8 - 16 - 2;
    ASSERT_EQ(bytes[indexBytes], 2);     // the layer counter
    ASSERT_EQ(bytes[indexBytes + 1], 1); // the layer index

    // Patched directly, since Patched writes four bytes and would run over the neighbouring
    // fields.
    std::vector<std::uint8_t> data = bytes;
    data[indexBytes + 1] = 0;
    ExpectRefused(data, "index");
    data = bytes;
    // A counter of 7 cannot belong to a file with two layers.
    data[indexBytes] = 7;
    ExpectRefused(data, "layer counter");

    struct Case {
        const char* what;
        std::size_t offset;
        std::int32_t value;
    };
    // The cells follow a 28-byte grid header, whose last three fields are rows at 16, columns at
    // 20 and cell size at 24.
    const std::size_t firstCell = gridStart + 28;
    // A row count of 100000 with 13 columns claims 1.3 million cells. The integer 0 has the same
    // bits as 0.0f, so it also serves for the floating-point cell size.
    const Case cases[] = {
        {"no rows", gridStart + 16, 0},
        {"more cells than the file holds", gridStart + 16, 100000},
        {"negative columns", gridStart + 20, -13},
        {"cell size zero", gridStart + 24, 0},
        {"dynamic list capacity below its count", firstCell, -1},
        {"huge dynamic list capacity", firstCell, 1 << 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRefused(Patched(c.offset, c.value));
    }

    // A cell listing a static segment slot the layer never had.
    const UniformGrid& grid = engine.GetLayer(1)->GetGrid();
    // Cells vary in length, so the offset of one is found only by walking all those before it, row
    // by row within each column, in the order they were written.
    std::size_t offset = firstCell;
    for (int i = 0; i < grid.GetColumns(); ++i) {
        for (int j = 0; j < grid.GetRows(); ++j) {
            const GridCell& cell = grid.GetCell(i, j);
            // Each id list is a capacity and a count, 8 bytes together, followed by 4 bytes per
            // id. With no dynamic ids and one circle, the segment ids start 8 + 8 + 4 + 8 = 28
            // bytes into the cell.
            const std::size_t segmentIds = offset + 8 + 4 * cell.dynamicIds.GetCount() + 8 +
                                           4 * cell.staticCircleIds.GetCount() + 8;
            if (cell.staticLineSegmentIds.GetCount() > 0) {
                SCOPED_TRACE("segment slot out of range");
                // Layer 1 has two segments in slots 1 and 2, so 3 is the first slot out of range.
                // One such cell is enough, and the test ends there.
                ExpectRefused(Patched(segmentIds, 3), "slot 3");
                return;
            }
            // A cell's record runs on for 64 bytes after its last segment id.
            offset = segmentIds + 4 * cell.staticLineSegmentIds.GetCount() + 64;
        }
    }
    // Reached only if the scene no longer puts a segment into the grid; without this the test
    // would pass having checked nothing.
    FAIL() << "no cell lists a segment";
}
