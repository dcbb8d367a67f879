// One row of each recipe kind, built by the interpreter from the level tables, and the network
// client's build.
//
// Rows written here name only what they need, as the level tables do.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "Varrowind_GameTestSupport.h"

#include "collision/Collision_DynamicObject.h"
#include "core/Core_System.h"
#include "framework/Brightloom_Camera.h"
#include "framework/Brightloom_ParticleSystem.h"
#include "framework/Brightloom_Sound.h"
#include "framework/Brightloom_Sprite.h"
#include "framework/Brightloom_Text.h"
#include "game/Varrowind_BulletClass.h"
#include "game/Varrowind_CursorClass.h"
#include "game/Varrowind_FindLevelObject.h"
#include "game/Varrowind_GemClass.h"
#include "game/Varrowind_ObjectBuilders.h"

#include <algorithm>
#include <array>
#include <atomic>

using namespace VarrowindTest;

namespace {

using ObjectBuildersTest = GameFixture;

// Null when the slot holds an object of another class, so a null check on the result also proves
// the class.
Brightloom::Sprite* SpriteIn(MyLevelFactory& factory, int level, const char* name)
{
    return dynamic_cast<Brightloom::Sprite*>(factory.GetSlot(level, name));
}

// Blocks allocated with one source tag, recorded without allocating (the observer runs inside the
// allocator, on any thread). The tag is told apart by its address: the build passes this very one.
constexpr const char* kRecordedTag = "ObjectBuildersTestTable";
// The address serves only for comparison and is never followed, so a record may outlive its block.
struct TaggedBlock {
    const void* block;
    int line;
};
// The storage is fixed because the observer must not allocate. The counter goes on past 1024 when
// the array is full, which lets a test notice that records were dropped.
std::array<TaggedBlock, 1024> g_taggedBlocks;
std::atomic<std::size_t> g_taggedCount{0};

void RecordTaggedBlock(const void* block, std::size_t, const char* sourceTag, int line)
{
    if (sourceTag != kRecordedTag)
        return;
    // fetch_add hands each thread an index of its own, so two threads never write the same record.
    // At a count of 1024 nothing is stored and the count still becomes 1025.
    const std::size_t at = g_taggedCount.fetch_add(1);
    if (at < g_taggedBlocks.size())
        g_taggedBlocks[at] = {block, line};
}

// Records allocations for as long as the object lives. The records stay after it is gone, and
// LineOf is static, so a test can end the recording first and look up blocks afterwards.
struct ObservedAllocations {
    ObservedAllocations()
    {
        // The count is cleared before the observer is installed; the other way round, a block
        // recorded in between would be lost.
        g_taggedCount = 0;
        Core::SetAllocationObserver(&RecordTaggedBlock);
    }
    ~ObservedAllocations() { Core::SetAllocationObserver(nullptr); }
    // A copy would remove the observer when it was destroyed, while the first object was still
    // meant to be recording.
    ObservedAllocations(const ObservedAllocations&) = delete;
    ObservedAllocations& operator=(const ObservedAllocations&) = delete;

    // The line the block was allocated with under the recorded tag, or -1.
    static int LineOf(const void* block)
    {
        // The counter can exceed the array, so the search is held to the records that were really
        // stored.
        const std::size_t count = std::min(g_taggedCount.load(), g_taggedBlocks.size());
        for (std::size_t i = 0; i < count; ++i) {
            if (g_taggedBlocks[i].block == block)
                return g_taggedBlocks[i].line;
        }
        return -1;
    }
};

} // namespace

// Reads one object of each kind from the menu level and checks what its row names as well as what
// the builder fills in. The quit button is the full case, and the others are checked mainly for
// where they differ from it.
TEST_F(ObjectBuildersTest, TheTellingMemberAndItsSiblings)
{
    Start();
    GoTo(1);
    Brightloom::Sprite* quit = SpriteIn(*m_factory, 1, "quitB");
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(FindLevelObject<Brightloom::Sprite>("quitB"), quit);
    EXPECT_EQ(quit->GetLayer(), m_factory->layers[0]);
    EXPECT_EQ(quit->GetCollisionActorIndex(), 3);
    EXPECT_FALSE(quit->IsPlaying());
    EXPECT_EQ(quit->GetCurrentFrameIndex(), 0);
    EXPECT_EQ(quit->GetCurrentAnimationName(), "BTN QUIT");
    EXPECT_EQ(quit->GetFramesCount(0), 2);
    EXPECT_TRUE(quit->GetLoop());
    EXPECT_TRUE(quit->IsHUDObject());
    EXPECT_EQ(quit->GetPosition(), Math::Point2D(480.0f, -335.0f));
    Collision2D::DynamicObject* collision = quit->GetCollisionObject();
    ASSERT_NE(collision, nullptr);
    // The collision object's position is not the sprite's own place: its centre has to be added to
    // arrive at (480, -335).
    EXPECT_EQ(collision->GetPosition() + collision->GetCenter(), Math::Point2D(480.0f, -335.0f)) << "at its place";
    EXPECT_EQ(collision->GetCollisionType(), 0);
    EXPECT_FLOAT_EQ(collision->GetCollisionThickness(), 4.0f);
    EXPECT_TRUE(collision->GetBoundingRectangleCheckingTileMap());
    EXPECT_EQ(collision->GetZCollision(), 0);
    EXPECT_TRUE(collision->GetCanCollid(0));
    EXPECT_FALSE(collision->GetCanCollid(1));
    EXPECT_FALSE(collision->GetUpdateOnIdle());

    // Without collision, yet with its actor index; in the layer the table names.
    Brightloom::Sprite* background = SpriteIn(*m_factory, 1, "background");
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->GetCollisionObject(), nullptr);
    EXPECT_EQ(background->GetCollisionActorIndex(), 15);
    EXPECT_FALSE(background->IsHUDObject());
    EXPECT_EQ(background->GetLayer(), m_factory->layers[1]);
    EXPECT_FLOAT_EQ(background->GetScaleX(), 1.1f);
    Brightloom::Sprite* trans = SpriteIn(*m_factory, 1, "trans");
    EXPECT_EQ(trans->GetCollisionActorIndex(), 1);
    EXPECT_EQ(trans->GetCollisionObject(), nullptr);

    // The game-class sprite: the cursor, tested when idle.
    auto* cursor = dynamic_cast<CursorClass*>(m_factory->GetSlot(1, "cursor"));
    ASSERT_NE(cursor, nullptr);
    ASSERT_NE(cursor->GetCollisionObject(), nullptr);
    // Unlike the quit button, whose collision object is not updated when idle, the cursor must be
    // tested even while it stands still.
    EXPECT_TRUE(cursor->GetCollisionObject()->GetUpdateOnIdle());
    EXPECT_FLOAT_EQ(cursor->GetZOrder(), 2.0f);

    // Text: no actor, no collision; the label of the second button keeps its odd name.
    auto* label = dynamic_cast<Brightloom::Text*>(m_factory->GetSlot(1, "l2xt"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetText(), "Level 2");
    EXPECT_TRUE(label->IsHUDObject());
    EXPECT_FLOAT_EQ(label->GetZOrder(), 0.1f);

    // Sound: built silent.
    auto* click = dynamic_cast<Brightloom::Sound*>(m_factory->GetSlot(1, "sClick"));
    ASSERT_NE(click, nullptr);
    EXPECT_FALSE(click->IsPlaying());
    EXPECT_EQ(click->GetPositionalMode(), 0);
    EXPECT_FLOAT_EQ(click->GetIntensity(), 10.0f);
    EXPECT_FALSE(click->GetLooping());
    EXPECT_FLOAT_EQ(click->GetVolume(), 1.0f);
    EXPECT_FLOAT_EQ(click->GetPitch(), 1.0f);
    EXPECT_EQ(click->GetLayer(), m_factory->layers[1]);
}

TEST_F(ObjectBuildersTest, PlayableLevelKinds)
{
    Start();
    GoTo(2);
    // Playing false, then frame 9: it stands on frame 9 and stays there.
    Brightloom::Sprite* ehp = SpriteIn(*m_factory, 2, "masterEHP");
    ASSERT_NE(ehp, nullptr);
    EXPECT_EQ(ehp->GetCurrentFrameIndex(), 9);
    // Setting a frame could also have started playback. The passes give the animation time to move
    // on, so frame 9 afterwards shows that it is stopped.
    for (int i = 0; i < 30; ++i)
        Pass();
    EXPECT_EQ(ehp->GetCurrentFrameIndex(), 9);

    // Several animations.
    Brightloom::Sprite* spbar = SpriteIn(*m_factory, 2, "spbar");
    ASSERT_NE(spbar, nullptr);
    EXPECT_EQ(spbar->GetAnimationsCount(), 7);

    // Rigid body on the projectile template.
    auto* projectile = dynamic_cast<BulletClass*>(m_factory->GetSlot(2, "masterProjectile"));
    ASSERT_NE(projectile, nullptr);
    // An id of 0 means no body, as the network client test below relies on.
    EXPECT_NE(projectile->GetPhysicsId(), 0u);
    // Starts away from zero, so the expected (0, 0) proves that GetVelocity wrote the result.
    Math::Vector2D velocity(1.0f, 1.0f);
    EXPECT_TRUE(projectile->GetVelocity(velocity));
    EXPECT_EQ(velocity, Math::Vector2D(0.0f, 0.0f));

    // Gem templates may also meet Z group 1 and are tested when idle.
    auto* gem = dynamic_cast<GemClass*>(m_factory->GetSlot(2, "gemRed"));
    ASSERT_TRUE(gem && gem->GetCollisionObject());
    EXPECT_TRUE(gem->GetCollisionObject()->GetCanCollid(1));
    EXPECT_TRUE(gem->GetCollisionObject()->GetUpdateOnIdle());

    // Particle system: its budget and blend factors, and nothing emitted by the build.
    auto* smoke = dynamic_cast<Brightloom::ParticleSystem*>(m_factory->GetSlot(2, "smokePSBL"));
    ASSERT_NE(smoke, nullptr);
    EXPECT_EQ(smoke->GetBudget(), 128);
    EXPECT_EQ(smoke->GetSrcBlendFactor(), 6);
    EXPECT_EQ(smoke->GetDstBlendFactor(), 7);
    EXPECT_FALSE(smoke->GetUseLocalCoordinates());
    EXPECT_TRUE(smoke->GetRecycleParticles());
    EXPECT_EQ(smoke->GetPosition(), Math::Point2D(-145.0f, -197.0f));
}

TEST_F(ObjectBuildersTest, AParticleSystemBuildEmitsNothing)
{
    Start();
    Brightloom::Layer* layer = LayerOf(1);
    // The emission rate is well above zero and the particles are long-lived, so a build that
    // emitted would show in the count. No frame runs between the build and the checks.
    const LevelData::ParticleRow row{.name = "smoke",
                                     .emitter = {.firstAngle = 90.0f, .secondAngle = 360.0f},
                                     .budget = 16,
                                     .emissionRate = {64.0f, 64.0f},
                                     .particleLifeTime = {4.0f, 8.0f}};
    Brightloom::GameObject* slot = nullptr;
    Varrowind::BuildParticleSystem(row, __LINE__, {m_factory, layer, "test", false}, slot);
    auto* smoke = dynamic_cast<Brightloom::ParticleSystem*>(slot);
    ASSERT_NE(smoke, nullptr);
    EXPECT_EQ(smoke->GetEmittedCount(), 0);
    EXPECT_EQ(smoke->GetBudget(), 16);
    EXPECT_EQ(FindLevelObject<Brightloom::ParticleSystem>("smoke"), smoke) << "found by name at once";
}

// The sprite, its animations and its collision object all carry the table's source name and the
// row's line.
TEST_F(ObjectBuildersTest, EveryObjectOfASpriteRowCarriesTheTablesTags)
{
    Start();
    Brightloom::Layer* layer = LayerOf(1);
    // The row says nothing about collision beyond its actor and still gets a collision object,
    // which the second tag check needs.
    const LevelData::SpriteRow row{.name = "tagged",
                                   .animations = {{.image = "BTN QUIT.png", .columns = 2, .frames = {0.1f, 0.1f}}},
                                   .actor = 3};
    Brightloom::GameObject* slot = nullptr;
    // Kept in a variable because __LINE__ changes from line to line, and the build and the
    // expectations must use the same number.
    const int line = __LINE__;
    {
        // The inner block ends the recording right after the build, so allocations made by the
        // checks stay out of it.
        ObservedAllocations observed;
        Varrowind::BuildSprite(row, line, {m_factory, layer, kRecordedTag, false}, slot);
    }
    auto* sprite = dynamic_cast<Brightloom::Sprite*>(slot);
    ASSERT_NE(sprite, nullptr);
    // Checked before any lookup: with dropped records, LineOf could return -1 for a block that was
    // tagged correctly.
    ASSERT_LE(g_taggedCount.load(), g_taggedBlocks.size());
    // This compares the object's address with that of its block, so it relies on the object
    // starting where its allocation starts.
    EXPECT_EQ(ObservedAllocations::LineOf(sprite), line);
    ASSERT_NE(sprite->GetCollisionObject(), nullptr);
    EXPECT_EQ(ObservedAllocations::LineOf(sprite->GetCollisionObject()), line);
}

TEST_F(ObjectBuildersTest, ANetworkClientBuildsNoCollisionObjectsOrBodies)
{
    // Set before Start, so that the levels built by Start and by GoTo are both built as a
    // client's.
    m_factory->forceNetworkClient = true;
    Start();
    GoTo(2);
    // Rows and slots run in parallel: slots[i] holds the object built from rows[i]. The sizes are
    // asserted equal first, because the loop indexes both with one counter.
    const std::span<const LevelData::Entry> rows = LevelData::kMyLevelFactory_2_1;
    const std::span<Brightloom::GameObject*> slots = m_factory->GetSlots(2, 1);
    ASSERT_EQ(rows.size(), slots.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        Brightloom::GameObject* object = slots[i];
        ASSERT_NE(object, nullptr);
        SCOPED_TRACE(object->GetName());
        EXPECT_EQ(object->GetCollisionObject(), nullptr);
        EXPECT_EQ(object->GetPhysicsId(), 0u);
        // Every sprite still names its actor.
        if (const auto* row = std::get_if<LevelData::SpriteRow>(&rows[i].row)) {
            EXPECT_EQ(dynamic_cast<Brightloom::Sprite*>(object)->GetCollisionActorIndex(), row->actor);
        }
    }
    // Ids in build order: the camera first, then every row of every table in order.
    std::vector<std::uint32_t> ids;
    for (int layer = 0; layer < 2; ++layer) {
        for (Brightloom::GameObject* object : m_factory->GetSlots(2, layer))
            ids.push_back(object->GetID());
    }
    EXPECT_GT(ids.front(), m_factory->cameras[2]->GetID());
    // Ids must rise by exactly 1. Another game object created between two rows would take an id
    // and leave a gap, such as 41, 42, 44, so this fixes both the order and the number of objects
    // built.
    for (std::size_t i = 1; i < ids.size(); ++i)
        EXPECT_EQ(ids[i], ids[i - 1] + 1);
}

TEST_F(ObjectBuildersTest, TheSplashLevelStartsUnseen)
{
    // The count may already hold loads from earlier tests, so only the difference across Start
    // matters.
    const int fallbacksBefore = Core::GetFallbackLoadCount();
    Start();
    EXPECT_EQ(Core::GetFallbackLoadCount(), fallbacksBefore) << "every resource of the splash level loaded";
    const char* names[] = {"CorvaneLogo", "trans", "loading"};
    const int actors[] = {0, 1, 2};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        Brightloom::Sprite* sprite = SpriteIn(*m_factory, 0, names[i]);
        ASSERT_NE(sprite, nullptr);
        EXPECT_EQ(sprite->GetLayer(), LayerOf(1));
        EXPECT_EQ(sprite->GetCollisionActorIndex(), actors[i]);
        EXPECT_EQ(sprite->GetPosition(), Math::Point2D(0.0f, 0.0f));
        EXPECT_FALSE(sprite->GetLoop());
        EXPECT_FALSE(sprite->IsHUDObject());
        // Only the first of the three, CorvaneLogo, has a collision object; the other two have
        // just their actor index.
        EXPECT_EQ(sprite->GetCollisionObject() != nullptr, i == 0);
    }
    for (const char* name : names)
        EXPECT_FLOAT_EQ(SpriteIn(*m_factory, 0, name)->GetOpacity(), 0.0f) << name;
    EXPECT_FLOAT_EQ(SpriteIn(*m_factory, 0, "trans")->GetScaleX(), 141.0f);
}
