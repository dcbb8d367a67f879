// Gems: the run scan, the refill of a cleared cell, ship 3's reach, swaps and the teleport.
#include "Varrowind_BoardSupport.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_ParticleSystem.h"
#include "framework/Brightloom_Sound.h"

#include <algorithm>

using VarrowindTest::BoardTest;

namespace {

// Drives the gems' rules on a real level through the board array and direct calls on GemClass,
// then compares cells, positions, flags and points. Checks of a single step set the game's fields
// by hand and call Update or the swap itself, while things that take time run in whole passes.
// Placed lists describe the board before and after a scan. Swaps need a fresh press of the left
// button, so one is made before they are called. Cell values 1 to 5 are colours, 0 is the tests'
// filler and -1 marks a cleared cell.
struct Placed {
    int column, row, colour;
};

struct RunCase {
    const char* name;
    std::vector<Placed> cells;   // set before the scan
    std::vector<Placed> after;   // every other cell must end as it started
    int pointsBefore;
    int pointsAfter;
    bool banner;
};

// dc and dr are the step per cell: Line(2, 1, 0, 1, 3, 1) gives (2, 1), (2, 2) and (2, 3), all in
// colour 1.
std::vector<Placed> Line(int column, int row, int dc, int dr, int length, int colour)
{
    std::vector<Placed> cells;
    for (int k = 0; k < length; ++k)
        cells.push_back({column + k * dc, row + k * dr, colour});
    return cells;
}

std::vector<Placed> Join(std::vector<Placed> a, const std::vector<Placed>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<Placed> Cleared(std::vector<Placed> cells)
{
    for (Placed& p : cells)
        p.colour = -1;
    return cells;
}

} // namespace

TEST_F(BoardTest, RunsClearOncePerPassAndEarnOnePointEach)
{
    StartLevel(2, 1000);
    // A template: it stands off the grid, so it only scans.
    auto* scanner = dynamic_cast<GemClass*>(Find("gemRed"));
    ASSERT_NE(scanner, nullptr);

    // A scan takes runs that start up to row or column 14: cells 14 to 16 clear, while a run at 15
    // to 17 stays. In the case of six, rows 0 to 4 go and the lone cell at row 5 is too short to
    // clear.
    const std::vector<RunCase> cases = {
        {"vertical 3", Line(2, 1, 0, 1, 3, 1), Cleared(Line(2, 1, 0, 1, 3, 1)), 0, 1, true},
        {"vertical 4", Line(2, 1, 0, 1, 4, 2), Cleared(Line(2, 1, 0, 1, 4, 2)), 0, 1, true},
        {"vertical 5", Line(2, 1, 0, 1, 5, 3), Cleared(Line(2, 1, 0, 1, 5, 3)), 2, 3, true},
        {"horizontal 3", Line(1, 4, 1, 0, 3, 4), Cleared(Line(1, 4, 1, 0, 3, 4)), 0, 1, true},
        {"horizontal 4", Line(1, 4, 1, 0, 4, 5), Cleared(Line(1, 4, 1, 0, 4, 5)), 0, 1, true},
        {"horizontal 5", Line(0, 4, 1, 0, 5, 1), Cleared(Line(0, 4, 1, 0, 5, 1)), 0, 1, true},
        {"six clears five", Line(3, 0, 0, 1, 6, 2), Join(Cleared(Line(3, 0, 0, 1, 5, 2)), {{3, 5, 2}}), 0, 1, true},
        {"two runs, two points", Join(Line(0, 0, 0, 1, 3, 1), Line(4, 6, 1, 0, 3, 5)),
         Join(Cleared(Line(0, 0, 0, 1, 3, 1)), Cleared(Line(4, 6, 1, 0, 3, 5))), 0, 2, true},
        // T: the shared cell goes with the vertical run; the arm keeps two on each side.
        {"T keeps a broken arm", Join(Line(3, 0, 0, 1, 3, 4), Line(1, 2, 1, 0, 5, 4)),
         Join(Cleared(Line(3, 0, 0, 1, 3, 4)), {{1, 2, 4}, {2, 2, 4}, {4, 2, 4}, {5, 2, 4}}), 0, 1, true},
        // L: three remain in line beside the shared corner.
        {"L clears both", Join(Line(0, 0, 0, 1, 3, 3), Line(1, 0, 1, 0, 3, 3)),
         Join(Cleared(Line(0, 0, 0, 1, 3, 3)), Cleared(Line(1, 0, 1, 0, 3, 3))), 0, 2, true},
        // L with a short arm: only the vertical run goes.
        {"L with two beside", Join(Line(0, 0, 0, 1, 3, 3), Line(1, 0, 1, 0, 2, 3)),
         Join(Cleared(Line(0, 0, 0, 1, 3, 3)), Line(1, 0, 1, 0, 2, 3)), 0, 1, true},
        {"start at row 14", Line(0, 14, 0, 1, 3, 2), Cleared(Line(0, 14, 0, 1, 3, 2)), 0, 1, true},
        {"start at row 15", Line(0, 15, 0, 1, 3, 2), Line(0, 15, 0, 1, 3, 2), 0, 0, false},
        {"start at column 14", Line(14, 3, 1, 0, 3, 2), Cleared(Line(14, 3, 1, 0, 3, 2)), 0, 1, true},
        {"start at column 15", Line(15, 3, 1, 0, 3, 2), Line(15, 3, 1, 0, 3, 2), 0, 0, false},
        {"two in a row", Line(0, 0, 0, 1, 2, 5), Line(0, 0, 0, 1, 2, 5), 0, 0, false},
        {"cleared cells are not a colour", Line(0, 0, 0, 1, 3, -1), Line(0, 0, 0, 1, 3, -1), 0, 0, false},
        {"at seven no point", Line(2, 2, 1, 0, 3, 1), Cleared(Line(2, 2, 1, 0, 3, 1)), 7, 7, false},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every cell goes back to 0, so a case cannot see what the one before it left, and a field
        // of zeros must not count as a run.
        Game().board.fill(0);
        for (const Placed& p : c.cells)
            Cell(p.column, p.row) = p.colour;
        std::array<std::int32_t, 900> expected{};
        for (const Placed& p : c.after)
            expected[static_cast<std::size_t>(p.column * 30 + p.row)] = p.colour;
        Game().specialPoints = c.pointsBefore;
        scanner->techGained = false;
        scanner->Update(1.0f / 60.0f);
        EXPECT_EQ(Game().board, expected);
        EXPECT_EQ(Game().specialPoints, c.pointsAfter);
        EXPECT_EQ(scanner->techGained, c.banner);
    }
    // The bar shows the points; its seven pictures end at six.
    Brightloom::Sprite* bar = Find("spbar");
    ASSERT_NE(bar, nullptr);
    Game().board.fill(0);
    // The first scan takes 5 to 6 and clears the cells, so the run is set again for the scan that
    // takes 6 to 7.
    Game().specialPoints = 5;
    for (const Placed& p : Line(0, 0, 0, 1, 3, 1))
        Cell(p.column, p.row) = p.colour;
    scanner->Update(1.0f / 60.0f);
    EXPECT_EQ(bar->GetCurrentAnimationIndex(), 6);
    for (const Placed& p : Line(0, 0, 0, 1, 3, 1))
        Cell(p.column, p.row) = p.colour;
    scanner->Update(1.0f / 60.0f);
    EXPECT_EQ(Game().specialPoints, 7);
    EXPECT_EQ(bar->GetCurrentAnimationIndex(), 6) << "stays on SP6 at seven points";
}

TEST_F(BoardTest, AClearedCellIsRefilledInPlaceAfterOneSecond)
{
    StartLevel(2, 1000);
    Game().specialPoints = 0;
    // The cell above ship 1's (column 3, row 0): column 3, row 1.
    const float x = CellX(3), y = CellY(1);
    GemClass* old = LiveGemAt(x, y);
    ASSERT_NE(old, nullptr);
    // A second reference keeps the old gem readable after the level lets it go; its opacity and
    // respawnColour are checked below.
    Core::Ptr<GemClass> held(old);
    Cell(3, 1) = -1;
    Pass();
    EXPECT_TRUE(old->respawnDue);
    EXPECT_TRUE(Game().gemRespawning);
    // The pass above counts as the first frame. At 60 passes a second the fade takes about 60
    // more, which puts the end between 61 and 63; the limit of 120 ends the loop if the gem never
    // goes.
    int frames = 1;
    while (!old->IsDestroyRequested() && frames < 120) {
        Pass();
        ++frames;
    }
    // Found cleared in the first frame, faded for 1.0 s, replaced the frame after.
    EXPECT_GE(frames, 61);
    EXPECT_LE(frames, 63);
    EXPECT_LT(old->GetOpacity(), 0.05f);
    GemClass* replacement = nullptr;
    std::vector<Brightloom::GameObject*> named;
    // The old gem may still be listed under the same name, so it is left out of the search.
    LayerOf(1)->GetGameObjectsByName("gem31", named);
    for (Brightloom::GameObject* object : named) {
        auto* gem = dynamic_cast<GemClass*>(object);
        if (gem && gem != old)
            replacement = gem;
    }
    ASSERT_NE(replacement, nullptr);
    EXPECT_EQ(replacement->GetPositionX(), x);
    EXPECT_EQ(replacement->GetPositionY(), y);
    EXPECT_TRUE(replacement->GetVisible());
    // The new colour was held by the old gem as respawnColour and ends up in the board, within 1
    // to 5.
    EXPECT_EQ(Cell(3, 1), old->respawnColour);
    EXPECT_GE(Cell(3, 1), 1);
    EXPECT_LE(Cell(3, 1), 5);
    auto* burst = FindLevelObject<Brightloom::ParticleSystem>("CPS");
    ASSERT_NE(burst, nullptr);
    EXPECT_FALSE(burst->GetRecycleParticles());
    Brightloom::Sprite* effect = Find("effect");
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetMountsCount(), 1u);
    EXPECT_EQ(effect->GetMount(0), burst);
    EXPECT_FLOAT_EQ(effect->GetLifeTime(), 4.0f);
    EXPECT_FLOAT_EQ(burst->GetLifeTime(), 4.0f);
    Pass();
    EXPECT_FALSE(Game().gemRespawning) << "the replacement's start clears it";
}

TEST_F(BoardTest, ShipThreesReachAndTheSwapAndTeleportGeometry)
{
    StartLevel(5, 1000);
    MyGame& game = Game();
    auto* scanner = dynamic_cast<GemClass*>(Find("gemRed"));
    ShipSprite* ship3 = FindLevelObject<ShipSprite>("ship3");
    Brightloom::Sprite* cursor = Find("cursor");
    ASSERT_TRUE(scanner && ship3 && cursor);
    game.board.fill(0);

    // Reach: the pointer's distance from ship 3.
    struct Reach {
        float dx, dy;
        bool beyond;
    };
    // The reach is a cross rather than a circle: (96, 0) and (40, 96) are within it, (97, 0) is
    // beyond, and (42, 42) is beyond although it is nearer than (96, 0).
    const Reach reach[] = {{0, 0, false},   {56, 0, false},  {0, -56, false}, {41, 41, false}, {42, 42, true},
                           {96, 0, false},  {97, 0, true},   {0, 97, true},   {97, 55, true},  {56, 56, true},
                           {-112, 0, true}, {40, 96, false}, {55, -97, true}};
    game.selectedShip = 3;
    game.gemRespawning = false;
    for (const Reach& r : reach) {
        SCOPED_TRACE(std::to_string(r.dx) + "," + std::to_string(r.dy));
        cursor->SetPositionXY(ship3->GetPositionX() + r.dx, ship3->GetPositionY() + r.dy);
        scanner->Update(1.0f / 60.0f);
        EXPECT_EQ(game.cursorBeyondReach, r.beyond);
    }
    game.gemRespawning = true;
    // The last row left the flag true, so false here shows that the update resets it rather than
    // leaving it.
    scanner->Update(1.0f / 60.0f);
    EXPECT_FALSE(game.cursorBeyondReach) << "not while a gem is being replaced";
    game.gemRespawning = false;
    game.selectedShip = 1;
    // The pointer is still 97 below ship 3, so it is the choice of another ship that keeps the
    // flag down.
    scanner->Update(1.0f / 60.0f);
    EXPECT_FALSE(game.cursorBeyondReach);

    // Swaps: the left button goes down in one frame; the steps then run by hand in that frame. A
    // press makes one move at most, so each case has a press of its own.
    PointAt(-600.0f, -350.0f);
    Pass();
    // A button that stays down makes no new press, so it is let go for one pass and then held for
    // the next. Both passes run the whole game, which is why the cases in the table set their
    // positions and fields after calling this.
    auto press = [&] {
        m_input->ReleaseAll();
        Pass();
        m_input->Hold({Input::VK_LBUTTON});
        Pass();
    };
    ASSERT_FALSE(LiveGems().empty());
    GemClass* gem = LiveGems().front();
    ShipSprite* ship1 = FindLevelObject<ShipSprite>("ship1");
    ShipSprite* ship2 = FindLevelObject<ShipSprite>("ship2");
    ASSERT_TRUE(ship1 && ship2);
    const float sx = CellX(6), sy = CellY(5);  // (56, 0)
    struct Swap {
        const char* name;
        int ship;
        float dx, dy;
        bool swaps;
        float angle;
    };
    const Swap swaps[] = {
        {"above", 1, 0, 56, true, 0.0f},        {"below", 1, 0, -56, true, 180.0f},
        {"right", 1, 56, 0, true, 270.0f},      {"left", 1, -56, 0, true, 90.0f},
        {"diagonal", 1, 56, 56, false, 0},      {"two cells", 1, 0, 112, false, 0},
        {"one pixel off", 1, 0, 57, false, 0},  {"one pixel aside", 1, 1, 56, false, 0},
        {"ship 2 above", 2, 0, 56, true, 0.0f}, {"ship 2 diagonal", 2, -56, -56, false, 0},
    };
    for (const Swap& s : swaps) {
        SCOPED_TRACE(s.name);
        press();
        ShipSprite* ship = s.ship == 1 ? ship1 : ship2;
        // Both ships are parked in row 10 first, so the one not under test is out of the way of
        // the swap.
        ship1->SetPositionXY(CellX(0), CellY(10));
        ship2->SetPositionXY(CellX(1), CellY(10));
        ship->SetPositionXY(sx, sy);
        // 45 is none of the expected angles, so a swap that does not turn the ship shows.
        ship->SetRotationAngle(45.0f);
        gem->SetPositionXY(sx + s.dx, sy + s.dy);
        game.board.fill(0);
        // Integer division drops the rest: 57 / 56 is 1, so the gem one pixel off still belongs to
        // the cell above at (6, 6), and -56 gives column 5 or row 4.
        const int gemColumn = 6 + static_cast<int>(s.dx) / 56, gemRow = 5 + static_cast<int>(s.dy) / 56;
        Cell(gemColumn, gemRow) = 3;
        game.selectedShip = s.ship;
        game.movesLeft = 2;
        game.clickCount = 7;
        game.cursorBeyondReach = false;
        gem->SwapWithSelectedShip();
        if (s.swaps) {
            EXPECT_EQ(gem->GetPositionX(), sx);
            EXPECT_EQ(gem->GetPositionY(), sy);
            EXPECT_EQ(ship->GetPositionX(), sx + s.dx);
            EXPECT_EQ(ship->GetPositionY(), sy + s.dy);
            EXPECT_EQ(ship->GetRotationAngle(), s.angle) << "angles stay exactly as given";
            EXPECT_EQ(game.movesLeft, 1);
            // The colour moves with the gem, and the cell it left, now the ship's, becomes 0.
            EXPECT_EQ(Cell(6, 5), 3);
            EXPECT_EQ(Cell(gemColumn, gemRow), 0);
        } else {
            EXPECT_EQ(gem->GetPositionX(), sx + s.dx);
            EXPECT_EQ(gem->GetPositionY(), sy + s.dy);
            EXPECT_EQ(ship->GetPositionX(), sx);
            EXPECT_EQ(ship->GetRotationAngle(), 45.0f);
            EXPECT_EQ(game.movesLeft, 2);
            EXPECT_EQ(Cell(gemColumn, gemRow), 3);
        }
        EXPECT_EQ(game.clickCount, s.ship == 2 ? 1 : 7) << "ship 2's click count, swap or not";
    }

    // A swap off the grid moves both but writes no cell outside it.
    ship1->SetPositionXY(CellX(-3), CellY(0));
    gem->SetPositionXY(CellX(-3), CellY(1));
    game.selectedShip = 1;
    game.board.fill(0);
    press();
    gem->SwapWithSelectedShip();
    EXPECT_EQ(ship1->GetPositionY(), CellY(1));
    EXPECT_TRUE(std::all_of(game.board.begin(), game.board.end(), [](int v) { return v == 0; }));

    // Teleport: two cells away from ship 3, one hit point, two beams and "sTele".
    ship3->SetPositionXY(sx, sy);
    gem->SetPositionXY(sx, sy + 112.0f);
    game.board.fill(0);
    Cell(6, 7) = 2;
    game.selectedShip = 3;
    game.ship3Hp = 4;
    game.movesLeft = 2;
    press();
    // This flag tells the two moves apart: while it is set the swap refuses and the teleport acts.
    game.cursorBeyondReach = true;
    gem->SwapWithSelectedShip();
    EXPECT_EQ(ship3->GetPositionY(), sy) << "beyond reach: no swap";
    gem->TeleportSelectedShip();
    EXPECT_EQ(game.ship3Hp, 3);
    EXPECT_EQ(Find("hpBar3")->GetCurrentAnimationIndex(), 3);
    EXPECT_EQ(ship3->GetPositionX(), sx);
    EXPECT_EQ(ship3->GetPositionY(), sy + 112.0f);
    EXPECT_EQ(gem->GetPositionY(), sy);
    EXPECT_EQ(ship3->GetRotationAngle(), 0.0f);
    EXPECT_EQ(Cell(6, 5), 2);
    EXPECT_EQ(Cell(6, 7), 0);
    EXPECT_EQ(game.movesLeft, 1);
    std::vector<Brightloom::GameObject*> beams;
    LayerOf(1)->GetGameObjectsByName("clonedBeam", beams);
    // One beam stands where the ship was and one where it lands, and the ship gets there in the
    // same call.
    ASSERT_EQ(beams.size(), 2u);
    EXPECT_EQ(beams[0]->GetPosition(), Math::Point2D(sx, sy));
    EXPECT_EQ(beams[1]->GetPosition(), Math::Point2D(sx, sy + 112.0f));
    auto* tele = FindLevelObject<Brightloom::Sound>("sTele");
    ASSERT_NE(tele, nullptr);
    EXPECT_NE(tele->GetVoice(), nullptr) << "played";
    m_input->ReleaseAll();

    // The looping beams die when their animation wraps, so the shot ends and the turn can pass.
    Pass();
    EXPECT_TRUE(game.shotInFlight);
    int frames = 0;
    while (Find("clonedBeam") && frames < 120) {
        Pass();
        ++frames;
    }
    EXPECT_EQ(Find("clonedBeam"), nullptr);
    EXPECT_LT(frames, 90);
    // One more pass lets the game notice that no beam is left and drop the flag.
    Pass();
    EXPECT_FALSE(game.shotInFlight);
}

TEST_F(BoardTest, AHeldClickOnANeighbourSwapsUnlessPausedOrOverATarget)
{
    StartLevel(2, 1000);
    MyGame& game = Game();
    ShipSprite* ship = FindLevelObject<ShipSprite>("ship1");
    ASSERT_NE(ship, nullptr);
    const float sx = ship->GetPositionX(), sy = ship->GetPositionY();
    GemClass* gem = LiveGemAt(sx, sy + 56.0f);
    ASSERT_NE(gem, nullptr);
    // The pointer on the gem for a collision pass, then the button goes down with no ship selected.
    PointAt(sx, sy + 56.0f);
    Pass();
    Pass();
    ASSERT_TRUE(gem->GetCollisionResults().IsCollidedWithSprite("cursor", false));
    // With no ship selected the pass that brings the press cannot swap by itself, so the press is
    // still unused for the calls below.
    game.shipSelected = false;
    m_input->Hold({Input::VK_LBUTTON});
    Pass();
    ASSERT_EQ(ship->GetPositionY(), sy);

    game.shipSelected = true;
    game.selectedShip = 1;
    game.movesLeft = 2;
    // A board of zeros keeps Update from finding a run or a cleared cell, which would start a fade
    // in the middle of the test.
    game.board.fill(0);
    game.boardPaused = true;
    gem->Update(1.0f / 60.0f);
    EXPECT_EQ(ship->GetPositionY(), sy) << "paused";
    game.boardPaused = false;
    game.cursorOverTarget = true;
    gem->Update(1.0f / 60.0f);
    EXPECT_EQ(ship->GetPositionY(), sy) << "the click goes to the attack";
    game.cursorOverTarget = false;
    game.enemyBusy = true;
    gem->Update(1.0f / 60.0f);
    EXPECT_EQ(ship->GetPositionY(), sy) << "the enemy is acting";
    game.enemyBusy = false;
    // The gates tried above are open again and the button is still in the same press: the calls
    // refused before did not use up its move.
    gem->Update(1.0f / 60.0f);
    EXPECT_EQ(ship->GetPositionY(), sy + 56.0f);
    EXPECT_EQ(gem->GetPositionY(), sy);
    EXPECT_EQ(game.movesLeft, 1);
    m_input->ReleaseAll();
}

TEST_F(BoardTest, OnePressMovesTheSelectedShipOneCellAtMost)
{
    StartLevel(2, 1000);
    MyGame& game = Game();
    ShipSprite* ship = FindLevelObject<ShipSprite>("ship1");
    ASSERT_NE(ship, nullptr);
    const float sx = ship->GetPositionX(), sy = ship->GetPositionY();
    GemClass* near = LiveGemAt(sx + 56.0f, sy);
    // near is one cell from the ship and beyond is two; once the ship has swapped with near,
    // beyond is its neighbour too.
    GemClass* beyond = LiveGemAt(sx + 112.0f, sy);
    ASSERT_TRUE(near && beyond);
    // A press with the pointer off the board; the gems' steps run by hand in its frame, the gem
    // beside the ship first, then the one beyond it (which the cursor might touch too).
    PointAt(-600.0f, -350.0f);
    Pass();
    m_input->Hold({Input::VK_LBUTTON});
    Pass();
    game.selectedShip = 1;
    game.movesLeft = 2;
    game.cursorBeyondReach = false;
    near->SwapWithSelectedShip();
    ASSERT_EQ(ship->GetPositionX(), sx + 56.0f);
    // The geometry now allows this swap, with 56 between the two, and a move is left, so the press
    // alone holds it back.
    beyond->SwapWithSelectedShip();
    EXPECT_EQ(ship->GetPositionX(), sx + 56.0f) << "the press has made its move";
    EXPECT_EQ(beyond->GetPositionX(), sx + 112.0f);
    EXPECT_EQ(game.movesLeft, 1);

    // The next press moves it on.
    m_input->ReleaseAll();
    Pass();
    m_input->Hold({Input::VK_LBUTTON});
    Pass();
    // The same call as the one refused before; the release and the new press between them make the
    // difference.
    beyond->SwapWithSelectedShip();
    EXPECT_EQ(ship->GetPositionX(), sx + 112.0f);
    EXPECT_EQ(game.movesLeft, 0);
    m_input->ReleaseAll();
}

TEST_F(BoardTest, AGemReplacedWhileItShowsTheBannerPutsTheBannerAway)
{
    StartLevel(2, 1000);
    MyGame& game = Game();
    game.specialPoints = 0;
    Brightloom::Sprite* tech = Find("tech");
    ASSERT_NE(tech, nullptr);
    // A loaded machine's frames, 20 a second: the banner grows by a fixed step per update, while a
    // cleared gem fades for a second of time.
    constexpr double kFrame = 50.0;
    // At 50 ms a pass, the fade of one second takes about 20 passes, too few for the banner's
    // fixed steps to bring it to full opacity.
    Pass(kFrame);
    // The gem above ship 1 scanned a run that holds its own cell: it earns the point and fades.
    GemClass* gem = LiveGemAt(CellX(3), CellY(1));
    ASSERT_NE(gem, nullptr);
    Core::Ptr<GemClass> held(gem);
    Cell(3, 1) = -1;
    gem->GainSpecialPoint();
    float shown = 0.0f;
    int frames = 0;
    while (!gem->IsDestroyRequested() && frames < 60) {
        // Read before the pass, so the loop ends with the opacity from just before the gem was
        // replaced.
        shown = tech->GetOpacity();
        Pass(kFrame);
        ++frames;
    }
    ASSERT_TRUE(gem->IsDestroyRequested());
    EXPECT_EQ(game.specialPoints, 1);
    EXPECT_GT(shown, 0.3f) << "replaced halfway through its banner";
    EXPECT_LT(shown, 1.0f);
    // Two more seconds, 40 passes of 50 ms, with the gem that raised the banner already replaced.
    for (int i = 0; i < 40; ++i)
        Pass(kFrame);
    EXPECT_EQ(tech->GetOpacity(), 0.0f) << "put away, not left over the board";
    EXPECT_EQ(tech->GetScaleX(), 1.0f);
}
