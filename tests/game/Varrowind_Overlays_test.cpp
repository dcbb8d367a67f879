// The screens that cover a playable board: help, the two confirmations, victory and game over,
// driven by the cursor with the input test source on the real levels.
#include "Varrowind_BoardSupport.h"
#include "core/Core_File.h"
#include "framework/Brightloom_Sound.h"
#include "game/Varrowind_CursorClass.h"

#include <string>
#include <vector>

using VarrowindTest::BoardTest;

namespace {

class OverlaysTest : public BoardTest {
protected:
    // Press and release over level point (x, y), the pointer there two frames before.
    void ClickAt(float x, float y)
    {
        PointAt(x, y);
        Pass();
        Pass();
        Click();
    }

    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            Pass();
    }

    static CursorClass* Cursor() { return FindLevelObject<CursorClass>("cursor"); }

    std::string LevelName() const
    {
        Brightloom::Level* level = m_game->GetCurrentLevel();
        return level ? level->GetName() : "";
    }

    static std::string StateName(const Core::Ptr<CursorClass::Machine>& machine)
    {
        auto* state = machine->GetState(machine->GetCurrent());
        return state ? std::string(state->GetName()) : "";
    }

    static void ExpectAt(const char* name, float x, float y, bool visible)
    {
        SCOPED_TRACE(name);
        Brightloom::Sprite* sprite = Find(name);
        ASSERT_NE(sprite, nullptr);
        EXPECT_EQ(sprite->GetPosition(), Math::Point2D(x, y));
        EXPECT_EQ(sprite->GetVisible(), visible);
    }

    static bool Playing(const char* sound)
    {
        Brightloom::Sound* s = FindLevelObject<Brightloom::Sound>(sound);
        return s && s->IsPlaying();
    }

    // The buttons' sounds are short: slowed down, a slow frame of this build cannot outlast them.
    static void SlowSounds()
    {
        for (const char* name : {"sClick", "sBack"}) {
            if (Brightloom::Sound* s = FindLevelObject<Brightloom::Sound>(name))
                s->SetPitch(0.1f);
        }
    }

    static void StopSounds()
    {
        for (const char* name : {"sClick", "sBack"}) {
            if (Brightloom::Sound* s = FindLevelObject<Brightloom::Sound>(name))
                s->Stop();
        }
    }

    // The loading picture as a release left it: opacity 1 on `frame`, "trans" opaque.
    static void ExpectLoading(int frame)
    {
        Brightloom::Sprite* loading = Find("loading");
        Brightloom::Sprite* trans = Find("trans");
        ASSERT_TRUE(loading && trans);
        EXPECT_FLOAT_EQ(loading->GetOpacity(), 1.0f);
        EXPECT_EQ(loading->GetCurrentFrameIndex(), frame);
        EXPECT_GT(trans->GetOpacity(), 1.0f);
    }

    // Every enemy down: the victory screen comes with the next frame's rules.
    void Win()
    {
        m_game->enemy1Hp = m_game->enemy2Hp = m_game->enemy3Hp = 0;
        Frames(30);
        ASSERT_TRUE(m_game->boardPaused);
    }

    void Lose()
    {
        m_game->ship1Hp = m_game->ship2Hp = m_game->ship3Hp = 0;
        Frames(30);
        ASSERT_TRUE(m_game->boardPaused);
    }

    // The release at (x, y) whose frame covers the screen, then the two frames to the next level.
    void LeaveBy(float x, float y, int loadingFrame, const std::string& next)
    {
        ClickAt(x, y);
        ExpectLoading(loadingFrame);
        Pass();
        Pass();
        EXPECT_EQ(LevelName(), next);
        EXPECT_FALSE(m_game->boardPaused);
    }
};

// Built positions of level1's buttons, out of view.
constexpr float kBackHome[] = {-229.0f, 547.0f};
constexpr float kYesHome[] = {520.0f, -894.0f};
constexpr float kNoHome[] = {525.0f, -818.0f};

} // namespace

// Help opened and closed, both questions, the hidden buttons of closed screens, a restart and the
// way to the menu, in one run on level1.
TEST_F(OverlaysTest, HelpAndQuestionsOnLevelOne)
{
    StartLevel(2, 1000);
    MyGame& game = Game();
    SlowSounds();
    PointAt(-600.0f, -350.0f);
    Frames(2);
    CursorClass* cursor = Cursor();
    ASSERT_NE(cursor, nullptr);
    for (Core::Ptr<CursorClass::Machine>* m : cursor->Machines())
        ASSERT_TRUE(*m);
    EXPECT_EQ(StateName(cursor->helpBSM), "IDLE");
    EXPECT_EQ(StateName(cursor->menuBSM), "IDLE");
    EXPECT_EQ(cursor->helpBSM->GetInitial(), 1);
    EXPECT_EQ(cursor->backBSM->GetInitial(), 2);

    // Help: the board pauses, the page from its first frame and the back button show.
    StopSounds();
    ClickAt(-565.0f, -180.0f);
    EXPECT_TRUE(game.boardPaused);
    ExpectAt("insObjective", 0.0f, -50.0f, true);
    ExpectAt("backB", -120.0f, -285.0f, true);
    EXPECT_EQ(Find("insObjective")->GetCurrentFrameIndex(), 0);
    EXPECT_TRUE(Find("insObjective")->IsPlaying());
    EXPECT_TRUE(Playing("sClick"));
    // A click on the board counts nothing while the board is paused.
    const std::int32_t clicks = game.clickCount;
    ClickAt(CellX(3), CellY(3));
    EXPECT_EQ(game.clickCount, clicks);
    Frames(40);
    EXPECT_GT(Find("insObjective")->GetCurrentFrameIndex(), 0) << "the page turns";

    // Back: both hidden, the back button where the level built it, the board resumes.
    StopSounds();
    ClickAt(-120.0f, -285.0f);
    EXPECT_FALSE(game.boardPaused);
    ExpectAt("backB", kBackHome[0], kBackHome[1], false);
    EXPECT_FALSE(Find("insObjective")->GetVisible());
    EXPECT_FALSE(Find("insObjective")->IsPlaying());
    EXPECT_TRUE(Playing("sBack"));
    Pass();
    EXPECT_EQ(StateName(cursor->helpBSM), "IDLE");

    // The restart question: the panel, both answers hidden on their spots.
    ClickAt(-500.0f, -125.0f);
    EXPECT_TRUE(game.boardPaused);
    EXPECT_TRUE(cursor->restartConfirmOpen);
    EXPECT_FALSE(cursor->mainMenuConfirmOpen);
    ExpectAt("restartC", 0.0f, 0.0f, true);
    ExpectAt("yesB", -172.0f, -46.0f, false);
    ExpectAt("noB", 146.0f, -46.0f, false);

    // Where the back button stood on the help page nothing answers any more.
    ClickAt(-120.0f, -285.0f);
    EXPECT_TRUE(game.boardPaused);
    EXPECT_TRUE(cursor->restartConfirmOpen);
    EXPECT_TRUE(Find("restartC")->GetVisible());

    // The answers show only under the cursor (the frame of a move still sees the spot it came
    // from).
    PointAt(146.0f, -46.0f);
    Frames(3);
    EXPECT_TRUE(Find("noB")->GetVisible());
    EXPECT_FALSE(Find("yesB")->GetVisible());
    PointAt(-172.0f, -46.0f);
    Frames(3);
    EXPECT_FALSE(Find("noB")->GetVisible());
    EXPECT_TRUE(Find("yesB")->GetVisible());
    EXPECT_EQ(Find("yesB")->GetCurrentFrameIndex(), 0);

    // "no": everything closes and both answers go back out of view.
    StopSounds();
    ClickAt(146.0f, -46.0f);
    EXPECT_FALSE(game.boardPaused);
    EXPECT_FALSE(cursor->restartConfirmOpen);
    EXPECT_FALSE(Find("restartC")->GetVisible());
    ExpectAt("yesB", kYesHome[0], kYesHome[1], false);
    ExpectAt("noB", kNoHome[0], kNoHome[1], false);
    EXPECT_TRUE(Playing("sBack"));

    // Help again: from its first frame; the answers' spots answer nothing there.
    ClickAt(-565.0f, -180.0f);
    EXPECT_TRUE(game.boardPaused);
    EXPECT_EQ(Find("insObjective")->GetCurrentFrameIndex(), 0);
    for (const float x : {-172.0f, 146.0f}) {
        ClickAt(x, -46.0f);
        EXPECT_TRUE(game.boardPaused) << x;
        EXPECT_TRUE(Find("insObjective")->GetVisible()) << x;
        EXPECT_FALSE(Find("yesB")->GetVisible()) << x;
        EXPECT_FLOAT_EQ(Find("loading")->GetOpacity(), 0.0f) << x;
    }
    ClickAt(-120.0f, -285.0f);
    ASSERT_FALSE(game.boardPaused);

    // The restart question answered "yes": level1 again, fresh, on the same board.
    const auto board = game.board;
    const std::uint32_t cursorId = cursor->GetID();
    ClickAt(-500.0f, -125.0f);
    game.specialPoints = 5;
    LeaveBy(-172.0f, -46.0f, 1, "level1");
    Pass();
    cursor = Cursor();
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->GetID(), cursorId) << "numbered from 0 again";
    EXPECT_FALSE(cursor->restartConfirmOpen);
    EXPECT_EQ(StateName(cursor->yesBSM), "IDLE");
    EXPECT_EQ(game.specialPoints, 0);
    EXPECT_EQ(game.board, board) << "the same seed clock lays the same board";
    ExpectAt("yesB", kYesHome[0], kYesHome[1], true);

    // The menu question answered "yes": the Menu two frames after the release.
    PointAt(-600.0f, -350.0f);
    Frames(2);
    ClickAt(-500.0f, -200.0f);
    EXPECT_TRUE(Cursor()->mainMenuConfirmOpen);
    ExpectAt("rtmmC", 0.0f, 0.0f, true);
    // The copy and the saved form carry the open question. They are checked once the level has
    // gone: a loaded object takes over the saved collision id, and a copy or a loaded cursor that
    // is released removes that collision object, the live cursor's.
    CursorClass* current = Cursor();
    std::vector<std::int32_t> states;
    for (Core::Ptr<CursorClass::Machine>* m : current->Machines())
        states.push_back((*m)->GetCurrent());
    Core::Ptr<CursorClass> clone = static_cast<CursorClass*>(current->Clone());
    Core::MemoryFile file;
    current->Save(file);
    LeaveBy(-172.0f, -46.0f, 1, "Menu");

    EXPECT_TRUE(clone->mainMenuConfirmOpen);
    EXPECT_FALSE(clone->restartConfirmOpen);
    Core::Ptr<CursorClass> loaded = static_cast<CursorClass*>(CursorClass::Create());
    loaded->Load(file);
    EXPECT_FALSE(file.HasFailed());
    EXPECT_TRUE(loaded->mainMenuConfirmOpen);
    EXPECT_FALSE(loaded->restartConfirmOpen);
    for (std::size_t i = 0; i < CursorClass::kMachineCount; ++i) {
        EXPECT_EQ((*clone->Machines()[i])->GetOwner(), clone.Get()) << i;
        EXPECT_EQ((*clone->Machines()[i])->GetCurrent(), states[i]) << i;
        EXPECT_EQ((*loaded->Machines()[i])->GetCurrent(), states[i]) << i;
    }
}

// Victory on level1 leads on to level2 on the medium board; game over there: play again keeps
// the bounds, main menu leaves. The hidden buttons of closed screens stay out of reach.
TEST_F(OverlaysTest, EndScreensLeadOnRestartOrLeave)
{
    StartLevel(2, 1000);
    MyGame& game = Game();
    PointAt(-600.0f, -350.0f);
    Frames(2);
    // Help and a question closed before the end.
    ClickAt(-565.0f, -180.0f);
    ClickAt(-120.0f, -285.0f);
    ClickAt(-500.0f, -200.0f);
    ClickAt(146.0f, -46.0f);
    ASSERT_FALSE(game.boardPaused);

    Win();
    ExpectAt("nextLevelB", 0.0f, -50.0f, true);
    ExpectAt("playAgainB", 0.0f, -125.0f, true);
    ExpectAt("mainMenuB", 0.0f, -200.0f, true);
    for (const auto& spot : {std::pair{-172.0f, -46.0f}, {146.0f, -46.0f}, {-120.0f, -285.0f}}) {
        ClickAt(spot.first, spot.second);
        EXPECT_TRUE(game.boardPaused);
        EXPECT_FALSE(Find("yesB")->GetVisible());
        EXPECT_FLOAT_EQ(Find("loading")->GetOpacity(), 0.0f);
        EXPECT_EQ(LevelName(), "level1");
    }
    EXPECT_EQ(StateName(Cursor()->nextLevelBSM), "IDLE");

    LeaveBy(0.0f, -50.0f, 1, "level2");
    EXPECT_EQ(game.boardOriginColumn, -3);
    EXPECT_EQ(game.boardOriginRow, -4);
    EXPECT_EQ(game.boardColumns, 9);
    EXPECT_EQ(game.boardRows, 9);

    Pass();
    Lose();
    ExpectAt("gameover", 0.0f, 0.0f, true);
    ExpectAt("playAgainB", 0.0f, -125.0f, true);
    ExpectAt("mainMenuB", 0.0f, -200.0f, true);
    Brightloom::Sprite* next = Find("nextLevelB");
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next->GetPosition(), Math::Point2D(0.0f, -50.0f)) << "no next level after a loss";
    LeaveBy(0.0f, -125.0f, 0, "level2");
    EXPECT_EQ(game.boardColumns, 9) << "the bounds it was played with";

    Pass();
    Lose();
    SlowSounds();
    StopSounds();
    PointAt(0.0f, -200.0f);
    Frames(2);
    Click();
    EXPECT_TRUE(Playing("sBack"));
    ExpectLoading(1);
    Frames(2);
    EXPECT_EQ(LevelName(), "Menu");
}

// level3 leads on to level4 on the large board; level4's victory has no next level.
TEST_F(OverlaysTest, TheLastLevelsVictoryHasNoNextLevel)
{
    StartLevel(4, 1000);
    MyGame& game = Game();
    PointAt(-600.0f, -350.0f);
    Frames(2);
    Win();
    LeaveBy(0.0f, -50.0f, 3, "level4");
    EXPECT_EQ(game.boardColumns, 13);
    EXPECT_EQ(game.boardRows, 11);
    EXPECT_EQ(game.boardOriginColumn, -5);

    Pass();
    Win();
    ExpectAt("victory", 0.0f, 50.0f, true);
    Brightloom::Sprite* next = Find("nextLevelB");
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next->GetPosition(), Math::Point2D(0.0f, -50.0f));
    ClickAt(0.0f, -50.0f);
    EXPECT_EQ(StateName(Cursor()->nextLevelBSM), "IDLE");
    Frames(2);
    EXPECT_EQ(LevelName(), "level4");
    EXPECT_TRUE(game.boardPaused);
    LeaveBy(0.0f, -125.0f, 0, "level4");
}
