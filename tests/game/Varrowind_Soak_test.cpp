// A long, unpaced session of scripted play in one process, for the sanitizers: every playable level
// entered, played, won, restarted, lost and left, again and again, with the menu's options toggled
// in between. The frame count comes from VW_SOAK_FRAMES (3,600 unless set; tools/soak.sh runs
// longer ones). Live heap memory is printed after the first and after the last level change, both
// changes to the menu, and at the end of every round; from the menu after the first round (every
// level built once) to the last it must not grow by more than a few percent.
//
// The figure counts the GL driver's heap too. Run it with LP_NUM_THREADS=0 (tools/soak.sh and the
// ctest entry do): llvmpipe's rasterizer threads otherwise keep gigabytes of scene memory whose
// amount depends on their timing and drowns the game's own.
//
// Input comes from the test input source and time from a clock moved by hand, so no frame waits
// for the real clock. Winning uses what the reach seam does: an opponent put beside ship 1 and the
// points granted, then a real click on it.
#include "Varrowind_GameTestSupport.h"

#include "framework/Brightloom_Sprite.h"
#include "game/Varrowind_FindLevelObject.h"

#include "TestSupport.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace VarrowindTest;

namespace {

constexpr int VK_LBUTTON = 0x01, VK_RETURN = 0x0D;

using TestSupport::LiveHeapBytes;

class Soak : public GameFixture {
protected:
    int frames = 0;
    int limit = 3600;
    int levelChanges = 0;

    bool Done() const { return frames >= limit; }

    void Frame()
    {
        Pass();
        ++frames;
    }

    void Frames(int n)
    {
        for (int i = 0; i < n && !Done(); ++i)
            Frame();
    }

    // The pointer over level point (x, y) (the cursor sprite follows it).
    void PointAt(float x, float y)
    {
        InputTest::FakeMachine& m = InputTest::g_machine;
        m.cursorX = m.areaX + static_cast<int>(x) + 640;
        m.cursorY = m.areaY + 767 - (static_cast<int>(y) + 384);
        if (Brightloom::Sprite* cursor = FindLevelObject<Brightloom::Sprite>("cursor"))
            cursor->SetPositionXY(x, y);
    }

    void PointAtScreen(int x, int y)
    {
        InputTest::FakeMachine& m = InputTest::g_machine;
        m.cursorX = m.areaX + x;
        m.cursorY = m.areaY + y;
    }

    void Press()
    {
        Frames(3);
        m_input->Hold({VK_LBUTTON});
        Frame();
        m_input->ReleaseAll();
        Frame();
    }

    void ClickAt(float x, float y)
    {
        PointAt(x, y);
        Press();
    }

    void ClickScreen(int x, int y)
    {
        PointAtScreen(x, y);
        Press();
    }

    void ChangeTo(const std::string& name)
    {
        MyGame& g = *m_game;
        if (name != "Menu") {
            g.ResetGameState();
            if (name == "level1")
                g.SetSmallBoard();
            else if (name == "level4")
                g.SetLargeBoard();
            else
                g.SetMediumBoard();
        }
        g.GoToLevel(name);
        Frames(2);
        ++levelChanges;
    }

    bool Alive(const std::string& name) { return FindLevelObject<Brightloom::Sprite>(name) != nullptr; }

    // An opponent moved beside ship 1 and struck until it is gone (at most 12 strikes).
    void Defeat(const std::string& opponent)
    {
        MyGame& g = *m_game;
        for (int strike = 0; strike < 12 && !Done(); ++strike) {
            Brightloom::Sprite* target = FindLevelObject<Brightloom::Sprite>(opponent);
            Brightloom::Sprite* ship = FindLevelObject<Brightloom::Sprite>("ship1");
            if (!target || !ship)
                return;
            if (g.selectedShip != 1)
                ClickAt(ship->GetPositionX(), ship->GetPositionY());
            const float c = static_cast<float>(g.cellSize);
            const float top = static_cast<float>(g.boardOriginRow + g.boardRows - 1) * c;
            const float y = ship->GetPositionY() + c <= top ? ship->GetPositionY() + c : ship->GetPositionY() - c;
            target->SetPositionXY(ship->GetPositionX(), y);
            g.movesLeft = 2;
            g.specialPoints = 7;
            g.enemyTurn = false;
            ClickAt(ship->GetPositionX(), y);
            Frames(80);
        }
    }

    void Play(const std::string& level)
    {
        MyGame& g = *m_game;
        ChangeTo(level);
        Frames(170);
        // A move or two and the end of the turn.
        if (Brightloom::Sprite* ship = FindLevelObject<Brightloom::Sprite>("ship1")) {
            const float x = ship->GetPositionX(), y = ship->GetPositionY();
            ClickAt(x, y);
            ClickAt(x, y + 56.0f);
            Frames(60);
        }
        ClickAt(-436.0f, -180.0f);
        Frames(150);

        // Won.
        if (level == "level2") {
            for (const char* ward : {"ward1", "ward2", "ward3"})
                Defeat(ward);
        } else {
            Defeat("enemy1");
        }
        Frames(90);

        // Restarted, then lost: on level 2 by the wards' countdown, elsewhere by the last ship's fall.
        ChangeTo(level);
        Frames(60);
        if (level == "level2") {
            for (int turn = 0; turn < 10 && !Done(); ++turn) {
                ClickAt(-436.0f, -180.0f);
                Frames(25);
            }
        } else {
            g.ship1Hp = g.ship2Hp = g.ship3Hp = 0;
        }
        Frames(90);
    }

    // The menu: options opened, the music toggled twice, back.
    void Menu()
    {
        ChangeTo("Menu");
        Frames(70);
        ClickScreen(442, 390);
        Frames(60);
        ClickScreen(737, 420);
        Frames(10);
        ClickScreen(737, 420);
        Frames(10);
        ClickScreen(494, 627);
        Frames(60);
    }
};

TEST_F(Soak, ScriptedPlayKeepsMemoryLevel)
{
    if (const char* n = std::getenv("VW_SOAK_FRAMES"))
        limit = std::max(1, std::atoi(n));
    Start();
    Frame();
    m_input->Hold({VK_RETURN});
    Frame();
    m_input->ReleaseAll();
    Frames(20);
    ASSERT_EQ(m_game->gameSM->GetCurrent(), 3) << "past the logos";
    Menu();
    const std::size_t first = LiveHeapBytes();
    std::printf("soak: live heap after the first level change: %zu bytes\n", first);
    const char* const levels[] = {"level1", "level2", "level3", "level4"};
    int round = 0;
    std::size_t afterFirstRound = 0;
    while (!Done()) {
        for (const char* level : levels) {
            if (Done())
                break;
            Play(level);
        }
        ++round;
        // Taken where every whole round ends (level 4 just lost), for the record of a long run.
        if (!Done())
            std::printf("soak: live heap at the end of round %d: %zu bytes\n", round, LiveHeapBytes());
        if (round == 1 && !Done()) {
            // Every level has been built once: what the game keeps for the rest of the run is held.
            Menu();
            afterFirstRound = LiveHeapBytes();
            std::printf("soak: live heap back in the menu after the first round: %zu bytes\n", afterFirstRound);
        }
    }
    // The last level change, to the menu as the first.
    limit = frames + 200;
    Menu();
    const std::size_t last = LiveHeapBytes();
    std::printf("soak: %d frames, %d rounds, %d level changes; live heap after the last: %zu bytes (%+.2f%% against "
                "the first)\n",
                frames, round, levelChanges, last, 100.0 * (static_cast<double>(last) - first) / first);
    // Growth is judged from the menu after the first round on, once every level has been built; a
    // run of one round prints its figures only.
    if (afterFirstRound > 0) {
        std::printf("soak: %+.2f%% against the menu after the first round\n",
                    100.0 * (static_cast<double>(last) - afterFirstRound) / afterFirstRound);
        EXPECT_LT(static_cast<double>(last), 1.05 * static_cast<double>(afterFirstRound)) << "live memory grew";
    }
}

} // namespace
