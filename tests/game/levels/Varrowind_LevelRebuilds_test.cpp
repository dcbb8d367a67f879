// Level changes and restarts through the game's requests: each build starts from a clean factory
// (no slot of an earlier build still set), numbers its objects afresh from the camera, registers
// exactly the 58 collision actors, and what the earlier level made is released (the sanitizer
// build checks that nothing leaks).
#include "Varrowind_LevelBuildSupport.h"

#include "framework/Brightloom_Camera.h"
#include "framework/Brightloom_Sprite.h"

using namespace VarrowindTest;

namespace {

class LevelRebuildTest : public LevelBuildFixture {
protected:
    // Checks every build the game asks for: the level it expected, only that level's slots set,
    // ids counted from 0, 58 actors.
    void Watch()
    {
        m_inspecting->onBuilt = [this](unsigned int index, Brightloom::Level* level) {
            ASSERT_NE(level, nullptr);
            ++m_builds;
            m_built.push_back(index);
            SCOPED_TRACE(level->GetName());
            for (unsigned int other = 0; other < LevelData::kLevelCount; ++other) {
                for (int k = 0; k < MyLevelFactory::kLayerCount; ++k) {
                    for (Brightloom::GameObject* slot : m_factory->GetSlots(static_cast<int>(other), k)) {
                        if (other == index) {
                            EXPECT_NE(slot, nullptr);
                        } else {
                            EXPECT_EQ(slot, nullptr) << "a slot of " << Skeleton(other).name << " still set";
                        }
                    }
                }
                if (other != index) {
                    EXPECT_EQ(m_factory->levels[other], nullptr);
                    EXPECT_EQ(m_factory->cameras[other], nullptr);
                }
            }
            EXPECT_EQ(m_factory->CountFilledSlots(), SlotCount(index));
            // Ids: the camera first, then every object in build order; nothing else numbered.
            ASSERT_NE(m_factory->cameras[index], nullptr);
            EXPECT_EQ(m_factory->cameras[index]->GetID(), 0u);
            std::uint32_t id = 1;
            for (int k = 0; k < MyLevelFactory::kLayerCount; ++k) {
                for (Brightloom::GameObject* slot : m_factory->GetSlots(static_cast<int>(index), k))
                    EXPECT_EQ(slot->GetID(), id++) << slot->GetName();
            }
            EXPECT_EQ(Brightloom::GetGameObjectIdCounter(), id);
            std::vector<Collision2D::CollisionActor*> assets;
            m_game->GetCollisionAssets(assets);
            ASSERT_EQ(assets.size(), 58u);
            EXPECT_TRUE(std::equal(assets.begin(), assets.end(), m_factory->collisionActors.begin()));
        };
    }

    // Runs the frame of the change and one more, then remembers the level's objects.
    void Go(const std::string& name)
    {
        ChangeTo(name);
        Pass();
        Brightloom::Level* level = m_game->GetCurrentLevel();
        ASSERT_NE(level, nullptr);
        EXPECT_EQ(level->GetName(), name);
    }

    void Restart()
    {
        const std::string name = m_game->GetCurrentLevel()->GetName();
        m_game->RestartLevel();
        ASSERT_TRUE(m_game->IsLevelChangePending());
        Pass();
        Pass();
        EXPECT_EQ(m_game->GetCurrentLevel()->GetName(), name);
    }

    int m_builds = 0;
    std::vector<unsigned int> m_built;
};

} // namespace

TEST_F(LevelRebuildTest, Level1ThenMenuThenLevel1)
{
    Start();
    Watch();
    Go("level1");
    Go("Menu");
    for (int k = 0; k < MyLevelFactory::kLayerCount; ++k) {
        for (Brightloom::GameObject* slot : m_factory->GetSlots(2, k))
            EXPECT_EQ(slot, nullptr);
    }
    Go("level1");
    EXPECT_EQ(m_builds, 3);
    EXPECT_EQ(m_built, (std::vector<unsigned int>{2, 1, 2}));
    // The second build's objects in their slots, mounted again.
    Brightloom::Sprite* secondCursor = dynamic_cast<Brightloom::Sprite*>(m_factory->GetSlot(2, "cursor"));
    ASSERT_NE(secondCursor, nullptr);
    EXPECT_EQ(secondCursor->GetLayer(), m_game->GetCurrentLevel()->GetLayer(1));
    EXPECT_EQ(m_factory->GetSlot(2, "backB")->GetMountSupport(), m_factory->GetSlot(2, "insObjective"));
    EXPECT_EQ(m_factory->GetSlot(2, "masterEHP")->GetMountSupport(), m_factory->GetSlot(2, "masterEnemy"));
    m_inspecting->onBuilt = nullptr;
}

TEST_F(LevelRebuildTest, EveryLevelInTurnWithRestarts)
{
    Start();
    Watch();
    Go("Menu");
    Go("level2");
    Restart();
    Go("level3");
    Restart();
    Go("level4");
    Restart();
    Go("Menu");
    Go("level1");
    Restart();
    EXPECT_EQ(m_built, (std::vector<unsigned int>{1, 3, 3, 4, 4, 5, 5, 1, 2, 2}));
    m_inspecting->onBuilt = nullptr;
}
