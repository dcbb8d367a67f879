// Ships: ship 2's heals, the shot in flight, a dying ship's gem and explosion, the saved form.
#include "Varrowind_BoardSupport.h"
#include "core/Core_File.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_ParticleSystem.h"
#include "framework/Brightloom_Sound.h"

using VarrowindTest::BoardTest;

namespace {

std::vector<std::uint8_t> BytesOf(const Core::MemoryFile& file)
{
    const Core::ByteBuffer& buffer = file.GetBuffer();
    return std::vector<std::uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

// One row of the heal table: the set-up before the click, then the beam expected. The fields after
// `heals` are read only when a ship other than ship 2 is healed, so refused and self rows leave
// them at zero. The counts expected afterwards are worked out from `targetHp` and `points`.
struct HealCase {
    const char* name;
    int target;            // the ship clicked
    float dx, dy;          // its offset from ship 2
    int targetHp;          // before
    int points;            // special points before
    bool heals;
    float beamDy, beamDx;  // the beam's offset from ship 2
    float angle;
    float lifeTime;
};

} // namespace

// The rows share one level, so each sets again what it depends on. Ship 2 is clicked first to make
// its heal active, then the target is clicked and the hit points, special points, moves and beam
// are read together.
TEST_F(BoardTest, ShipTwoHealsAShipInLineWithABeam)
{
    StartLevel(5, 1000);
    MyGame& game = Game();
    ShipSprite* ships[] = {FindLevelObject<ShipSprite>("ship1"), FindLevelObject<ShipSprite>("ship2"),
                           FindLevelObject<ShipSprite>("ship3")};
    ASSERT_TRUE(ships[0] && ships[1] && ships[2]);
    const float hx = CellX(6), hy = CellY(6);

    // A cell is 56 wide and y grows upwards, so -112 is two cells below. The beam stands 56 from
    // ship 2 at either range; its life tells them apart, 1.0 at 112 and 0.45 at 56. Angles run
    // counter-clockwise from straight up: 90 is left, 180 below, 270 right.
    const HealCase cases[] = {
        {"two cells below", 1, 0, -112, 2, 2, true, -56, 0, 180.0f, 1.0f},
        {"one cell below", 1, 0, -56, 2, 2, true, -56, 0, 180.0f, 0.45f},
        {"one cell above", 1, 0, 56, 2, 2, true, 56, 0, 0.0f, 0.45f},
        {"two cells right", 3, 112, 0, 1, 1, true, 0, 56, 270.0f, 1.0f},
        {"one cell left", 3, -56, 0, 3, 3, true, 0, -56, 90.0f, 0.45f},
        {"diagonal", 3, 56, 56, 2, 2, false, 0, 0, 0, 0},
        {"three cells", 1, 0, -168, 2, 2, false, 0, 0, 0, 0},
        {"full hit points", 1, 0, -56, 4, 2, false, 0, 0, 0, 0},
        {"no points", 1, 0, -56, 2, 0, false, 0, 0, 0, 0},
        {"self", 2, 0, 0, 3, 2, true, 0, 0, 0, 0},
        {"self at full", 2, 0, 0, 4, 2, false, 0, 0, 0, 0},
    };
    for (const HealCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A clean board for the case: no beam in flight, ship 2 selected and its machine in "Heal".
        for (ShipSprite* ship : ships) {
            // 45 degrees is none of the four beam angles, so a later reading shows whether the
            // heal turned the ship. The target is moved last because its place must override the
            // parking spot.
            ship->SetPositionXY(CellX(12), CellY(0));
            ship->SetRotationAngle(45.0f);
        }
        ships[2]->SetPositionXY(CellX(0), CellY(10));
        ships[0]->SetPositionXY(CellX(12), CellY(10));
        ships[1]->SetPositionXY(hx, hy);
        ShipSprite* target = ships[c.target - 1];
        target->SetPositionXY(hx + c.dx, hy + c.dy);
        if (Brightloom::Sprite* beam = Find("clonedBeam"))
            beam->Destroy();
        game.ship1Hp = game.ship2Hp = game.ship3Hp = 4;
        (c.target == 1 ? game.ship1Hp : c.target == 2 ? game.ship2Hp : game.ship3Hp) = c.targetHp;
        game.specialPoints = c.points;
        game.movesLeft = 2;
        game.selectedShip = 2;
        game.shipSelected = true;
        // Select ship 2 the way a player does (the selection machine, when the cursor runs one).
        PointAt(hx, hy);
        Pass();
        Pass();
        game.clickCount = 0;
        Click();
        game.selectedShip = 2;
        game.shipSelected = true;
        for (int i = 0; i < 6; ++i)
            Pass();
        ASSERT_TRUE(ships[1]->healActive);
        ASSERT_FALSE(ships[1]->healed);
        ASSERT_EQ(Find("clonedBeam"), nullptr);

        PointAt(target->GetPositionX(), target->GetPositionY());
        Pass();
        Pass();
        // Set just before the press so that its effect shows: a heal takes the moves from 2 to 1
        // and leaves the click count at 1, while a refused one keeps both moves.
        game.clickCount = 2;
        game.movesLeft = 2;
        const int hpBefore = c.targetHp;
        // The results are read after the one pass with the button down. The release is taken up by
        // the `Pass` that ends each branch below, so the next row starts with the button up.
        m_input->Hold({Input::VK_LBUTTON});
        Pass();
        m_input->ReleaseAll();

        const int hpAfter = c.target == 1 ? game.ship1Hp : c.target == 2 ? game.ship2Hp : game.ship3Hp;
        Brightloom::Sprite* beam = Find("clonedBeam");
        if (!c.heals) {
            EXPECT_EQ(hpAfter, hpBefore);
            EXPECT_EQ(game.specialPoints, c.points);
            EXPECT_EQ(game.movesLeft, 2);
            EXPECT_EQ(beam, nullptr);
            EXPECT_FALSE(ships[1]->healed);
            Pass();
            continue;
        }
        // The bars use the count itself as animation index: a target at 2 with 2 points ends at 3
        // hit points, "hpBar" animation 3, and 1 point, "spbar" animation 1.
        EXPECT_EQ(hpAfter, hpBefore + 1);
        EXPECT_EQ(Find("hpBar" + std::to_string(c.target))->GetCurrentAnimationIndex(), hpBefore + 1);
        EXPECT_EQ(game.specialPoints, c.points - 1);
        EXPECT_EQ(Find("spbar")->GetCurrentAnimationIndex(), c.points - 1);
        EXPECT_EQ(game.movesLeft, 1);
        EXPECT_TRUE(ships[1]->healed);
        EXPECT_EQ(game.clickCount, 1);
        if (c.target == 2) {
            EXPECT_EQ(beam, nullptr) << "a self heal draws no beam";
            EXPECT_EQ(ships[1]->GetRotationAngle(), 45.0f);
            Pass();
            continue;
        }
        ASSERT_NE(beam, nullptr);
        EXPECT_EQ(beam->GetPositionX(), hx + c.beamDx);
        EXPECT_EQ(beam->GetPositionY(), hy + c.beamDy);
        EXPECT_EQ(beam->GetRotationAngle(), c.angle);
        EXPECT_EQ(ships[1]->GetRotationAngle(), c.angle);
        EXPECT_FLOAT_EQ(beam->GetLifeTime(), c.lifeTime);
        EXPECT_TRUE(game.shotInFlight);
        Pass();
    }
}

TEST_F(BoardTest, TheEnemiesTurnWaitsForTheShotsInFlight)
{
    StartLevel(2, 1000);
    MyGame& game = Game();
    Brightloom::Sprite* source = Find("masterHeal");
    ASSERT_NE(source, nullptr);
    Core::Ptr<Brightloom::Sprite> beam(static_cast<Brightloom::Sprite*>(source->Clone()));
    beam->SetName("clonedBeam");
    beam->SetLifeTime(0.5f);
    LayerOf(1)->AddGameObject(beam.Get());
    // Having no moves left would hand over the turn, so the beam alone holds it back during these
    // two passes. `movesLeft` staying at 0 shows that "enemy1" has not acted either.
    game.movesLeft = 0;
    game.enemyTurn = false;
    Pass();
    Pass();
    EXPECT_TRUE(game.shotInFlight);
    EXPECT_FALSE(game.enemyTurn);
    EXPECT_EQ(game.movesLeft, 0);
    // The ships start the enemies' turn once the beam is gone; "enemy1" takes it in the same frame
    // and hands the player two fresh moves.
    int frames = 0;
    while (game.movesLeft == 0 && frames < 120) {
        Pass();
        ++frames;
    }
    EXPECT_EQ(game.movesLeft, 2);
    EXPECT_FALSE(game.enemyTurn);
    EXPECT_FALSE(game.shotInFlight);
    // A life of 0.5 s is 30 frames at 60 a second, and two passed before the loop, so about 28 are
    // counted; the margin allows for the frames around the hand-over.
    EXPECT_GE(frames, 25);
    EXPECT_LE(frames, 35);
}

TEST_F(BoardTest, ADyingShipLeavesAGemAndExplodes)
{
    StartLevel(2, 1000);
    MyGame& game = Game();
    ShipSprite* ship = FindLevelObject<ShipSprite>("ship1");
    ASSERT_NE(ship, nullptr);
    // Keeps the ship readable once its destruction is requested, as its flag and `dropColour` are
    // checked after that pass.
    Core::Ptr<ShipSprite> held(ship);
    const float x = CellX(2), y = CellY(3);
    // Take the gem of that cell away first, so the only gem23 is the dropped one.
    if (GemClass* gem = LiveGemAt(x, y))
        gem->Destroy();
    Pass();
    ship->SetPositionXY(x, y);
    // Emptied so that a colour found here afterwards must come from the ship's death.
    Cell(2, 3) = 0;
    game.ship1Hp = 0;
    Pass();
    EXPECT_TRUE(ship->IsDestroyRequested());
    GemClass* dropped = nullptr;
    std::vector<Brightloom::GameObject*> named;
    LayerOf(1)->GetGameObjectsByName("gem23", named);
    for (Brightloom::GameObject* object : named) {
        // The name alone is not enough: a gem already being destroyed may still be listed under
        // it, so the dropped one must also stand exactly where the ship did.
        if (!object->IsDestroyRequested() && object->GetPosition() == Math::Point2D(x, y))
            dropped = dynamic_cast<GemClass*>(object);
    }
    ASSERT_NE(dropped, nullptr);
    EXPECT_TRUE(dropped->GetVisible());
    EXPECT_EQ(Cell(2, 3), ship->dropColour);
    EXPECT_GE(ship->dropColour, 1);
    EXPECT_LE(ship->dropColour, 5);
    auto* explosion = FindLevelObject<Brightloom::ParticleSystem>("explode");
    ASSERT_NE(explosion, nullptr);
    EXPECT_EQ(explosion->GetPosition(), Math::Point2D(x, y));
    auto* die = FindLevelObject<Brightloom::Sound>("sDie");
    ASSERT_NE(die, nullptr);
    EXPECT_NE(die->GetVoice(), nullptr) << "played";
    // The templates never die.
    EXPECT_NE(Find("masterShip1"), nullptr);
    EXPECT_FALSE(Find("masterShip1")->IsDestroyRequested());
}

TEST_F(BoardTest, GemsAndShipsSaveTheirMachinesAndFields)
{
    StartLevel(2, 1000);
    ASSERT_FALSE(LiveGems().empty());
    GemClass* gem = LiveGems().front();
    // The pass below lets the machines react to these fields, so the copy's colour and machine
    // states are compared with the gem as it stands afterwards.
    gem->respawnDue = true;
    gem->respawnColour = 4;
    gem->techGained = true;
    Pass();
    Core::MemoryFile first;
    gem->Save(first);
    ASSERT_FALSE(first.HasFailed());
    Core::Ptr<GemClass> copy(static_cast<GemClass*>(GemClass::Create()));
    const std::vector<std::uint8_t> firstBytes = BytesOf(first);
    Core::MemoryFile in(firstBytes.data(), static_cast<int>(firstBytes.size()));
    copy->Load(in);
    ASSERT_FALSE(in.HasFailed());
    EXPECT_TRUE(copy->respawnDue);
    EXPECT_EQ(copy->respawnColour, gem->respawnColour);
    EXPECT_EQ(copy->respawnSM->GetCurrent(), gem->respawnSM->GetCurrent());
    EXPECT_EQ(copy->techGainedSM->GetCurrent(), gem->techGainedSM->GetCurrent());
    Core::MemoryFile second;
    copy->Save(second);
    // Saving the copy again and comparing bytes also covers saved values that have no check of
    // their own.
    EXPECT_EQ(firstBytes, BytesOf(second));

    // A colour that names no template is refused and leaves the gem as it was.
    std::vector<std::uint8_t> bad = firstBytes;
    // Counted back from the end: the colour starts three 4-byte values and 3 single bytes before
    // it, 15 in all, so a form of 200 bytes has it at 185. A change to the end of the saved form
    // must be followed here.
    const std::size_t colourAt = bad.size() - 3 - 3 * 4;
    bad[colourAt] = 9;
    Core::Ptr<GemClass> refused(static_cast<GemClass*>(GemClass::Create()));
    Core::MemoryFile badIn(bad.data(), static_cast<int>(bad.size()));
    refused->Load(badIn);
    EXPECT_TRUE(badIn.HasFailed());
    EXPECT_EQ(refused->respawnColour, 0);

    ShipSprite* ship = FindLevelObject<ShipSprite>("ship1");
    ASSERT_NE(ship, nullptr);
    ship->lastSelectedShip = 3;
    ship->dropColour = 2;
    Core::MemoryFile shipFirst;
    ship->Save(shipFirst);
    Core::Ptr<ShipSprite> shipCopy(static_cast<ShipSprite*>(ShipSprite::Create()));
    const std::vector<std::uint8_t> shipBytes = BytesOf(shipFirst);
    Core::MemoryFile shipIn(shipBytes.data(), static_cast<int>(shipBytes.size()));
    shipCopy->Load(shipIn);
    ASSERT_FALSE(shipIn.HasFailed());
    EXPECT_EQ(shipCopy->lastSelectedShip, 3);
    EXPECT_EQ(shipCopy->cellSize, 56);
    Core::MemoryFile shipSecond;
    shipCopy->Save(shipSecond);
    EXPECT_EQ(shipBytes, BytesOf(shipSecond));
}
