// The player's side of a turn: the ship selection and the end-turn button, driven by the cursor
// with the input test source on level 4 (three ships).
#include "Varrowind_BoardSupport.h"
#include "framework/Brightloom_Layer.h"

using VarrowindTest::BoardTest;

namespace {

class TurnControlsTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        if (IsSkipped())
            return;
        StartLevel(5, 1000);
        ships[0] = FindLevelObject<ShipSprite>("ship1");
        ships[1] = FindLevelObject<ShipSprite>("ship2");
        ships[2] = FindLevelObject<ShipSprite>("ship3");
        ASSERT_TRUE(ships[0] && ships[1] && ships[2]);
        // Three ships side by side in the middle of the board, well away from the enemy.
        for (int n = 0; n < 3; ++n)
            ships[n]->SetPositionXY(CellX(4 + 2 * n), CellY(2));
        PointAt(-600.0f, -350.0f);
        Pass();
        Pass();
    }

    // Presses (and releases) the buttons over level point (x, y).
    void Press(float x, float y, std::initializer_list<int> buttons, bool release = true)
    {
        PointAt(x, y);
        Pass();
        Pass();
        m_input->Hold(buttons);
        Pass();
        if (release) {
            m_input->ReleaseAll();
            Pass();
        }
    }

    void PressShip(int n) { Press(ships[n - 1]->GetPositionX(), ships[n - 1]->GetPositionY(), {Input::VK_LBUTTON}); }

    ShipSprite* ships[3] = {};
};

} // namespace

TEST_F(TurnControlsTest, SelectingShipsSetsTheFieldsTheMarkerAndTheFrames)
{
    MyGame& game = Game();
    Brightloom::Sprite* marker = Find("selection");
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(game.selectedShip, 0);
    EXPECT_FALSE(marker->GetVisible());

    struct Step {
        int press;  // ship to click
        int selected;
        int animation;  // of the marker
    };
    const Step steps[] = {{1, 1, 0}, {2, 2, 1}, {3, 3, 2}, {3, 3, 2}, {1, 1, 0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.press);
        game.clickCount = 5;
        PressShip(s.press);
        EXPECT_EQ(game.selectedShip, s.selected);
        EXPECT_TRUE(game.shipSelected);
        EXPECT_TRUE(marker->GetVisible());
        EXPECT_EQ(marker->GetCurrentAnimationIndex(), s.animation);
        for (int n = 1; n <= 3; ++n) {
            if (n != s.selected) {
                EXPECT_EQ(ships[n - 1]->GetCurrentFrameIndex(), 6) << "ship " << n;
                EXPECT_TRUE(ships[n - 1]->IsPaused()) << "ship " << n;
            }
        }
        EXPECT_GE(ships[s.selected - 1]->GetCurrentFrameIndex(), 7);
    }
    // Ship 2's selection counts the selecting click only.
    PressShip(2);
    EXPECT_EQ(game.clickCount, 1);
}

TEST_F(TurnControlsTest, ARightPressDeselectsAndWinsOverALeftPress)
{
    MyGame& game = Game();
    PressShip(1);
    ASSERT_EQ(game.selectedShip, 1);
    // Right and left together over ship 3: deselection comes first.
    Press(ships[2]->GetPositionX(), ships[2]->GetPositionY(), {Input::VK_LBUTTON, Input::VK_RBUTTON});
    EXPECT_EQ(game.selectedShip, 0);
    EXPECT_FALSE(game.shipSelected);
    EXPECT_FALSE(Find("selection")->GetVisible());
    EXPECT_EQ(game.clickCount, 1) << "reset on deselection, then the left press counted";
    EXPECT_EQ(ships[0]->GetCurrentFrameIndex(), 6);
    EXPECT_TRUE(ships[0]->IsPaused());
    // A right press far from every ship deselects as well.
    PressShip(2);
    Press(-600.0f, -350.0f, {Input::VK_RBUTTON});
    EXPECT_EQ(game.selectedShip, 0);
}

TEST_F(TurnControlsTest, APressTouchingSeveralShipsPrefersThreeThenOneThenTwo)
{
    MyGame& game = Game();
    struct Overlap {
        std::vector<int> ships;
        int chosen;
    };
    const Overlap cases[] = {{{1, 2, 3}, 3}, {{1, 2}, 1}, {{2, 3}, 3}, {{1, 3}, 3}};
    for (const Overlap& c : cases) {
        SCOPED_TRACE(c.chosen);
        Press(-600.0f, -350.0f, {Input::VK_RBUTTON});
        ASSERT_EQ(game.selectedShip, 0);
        for (int n = 0; n < 3; ++n)
            ships[n]->SetPositionXY(CellX(4 + 2 * n), CellY(2));
        for (int n : c.ships)
            ships[n - 1]->SetPositionXY(CellX(6), CellY(6));
        Press(CellX(6), CellY(6), {Input::VK_LBUTTON});
        EXPECT_EQ(game.selectedShip, c.chosen);
    }
}

TEST_F(TurnControlsTest, EndTurnEndsTheTurnOnAReleaseOverTheButton)
{
    MyGame& game = Game();
    // The turn controls alone: "enemy1" would take the enemies' turn in the frame it starts.
    Brightloom::Sprite* enemy = Find("enemy1");
    ASSERT_NE(enemy, nullptr);
    enemy->SetName("resting");
    Brightloom::Sprite* button = Find("endTurn");
    ASSERT_NE(button, nullptr);
    const float bx = button->GetPositionX(), by = button->GetPositionY();

    // Pressed on the button, released elsewhere: no end of turn, and back over it the release is
    // still ignored.
    PressShip(1);
    Press(bx, by, {Input::VK_LBUTTON}, false);
    PointAt(-600.0f, -350.0f);
    Pass();
    Pass();
    PointAt(bx, by);
    Pass();
    Pass();
    m_input->ReleaseAll();
    Pass();
    EXPECT_EQ(game.movesLeft, 2);
    EXPECT_EQ(game.selectedShip, 1);

    // A click on it: no moves left, the selection ends in the next update.
    Press(bx, by, {Input::VK_LBUTTON}, false);
    EXPECT_EQ(button->GetCurrentFrameIndex(), 0) << "pressed";
    m_input->ReleaseAll();
    game.enemyTurn = false;
    Pass();
    EXPECT_EQ(game.movesLeft, 0);
    EXPECT_FALSE(game.shipSelected);
    Pass();
    EXPECT_EQ(game.selectedShip, 0);
    EXPECT_FALSE(Find("selection")->GetVisible());
    EXPECT_EQ(ships[0]->GetCurrentFrameIndex(), 6);
    EXPECT_TRUE(game.enemyTurn) << "nothing in flight";

    // With no ship selected and no moves it still ends the turn; a shot in flight holds the enemy.
    game.movesLeft = 2;
    game.enemyTurn = false;
    Brightloom::Sprite* source = Find("masterHeal");
    ASSERT_NE(source, nullptr);
    Core::Ptr<Brightloom::Sprite> beam(static_cast<Brightloom::Sprite*>(source->Clone()));
    beam->SetName("clonedBeam");
    beam->SetLifeTime(0.3f);
    LayerOf(1)->AddGameObject(beam.Get());
    Press(bx, by, {Input::VK_LBUTTON});
    EXPECT_EQ(game.movesLeft, 0);
    EXPECT_FALSE(game.enemyTurn) << "the beam is still in flight";
    for (int i = 0; i < 30 && !game.enemyTurn; ++i)
        Pass();
    EXPECT_TRUE(game.enemyTurn);

    // Hovering shows the button's frame 1; a paused board runs neither machine.
    PointAt(bx, by);
    Pass();
    Pass();
    EXPECT_EQ(button->GetCurrentFrameIndex(), 1);
    game.boardPaused = true;
    game.movesLeft = 2;
    Press(bx, by, {Input::VK_LBUTTON});
    EXPECT_EQ(game.movesLeft, 2);
    game.boardPaused = false;
}
