// The cursor and the menu's button machines, in-process: the game as the program makes it on the
// menu level, driven by the test input source with a hand-moved clock, so every rule is checked at
// a known frame.
#include "Varrowind_GameTestSupport.h"

#include "core/Core_File.h"
#include "framework/Brightloom_Jukebox.h"
#include "framework/Brightloom_Sprite.h"
#include "framework/Brightloom_Text.h"
#include "game/Varrowind_CursorClass.h"
#include "game/Varrowind_FindLevelObject.h"
#include "platform/PAL_Window.h"

#include <algorithm>
#include <vector>

using namespace VarrowindTest;

namespace {

constexpr std::int32_t kLogoMachineDone = 3;  // "gameSM" in "Menu"

constexpr int VK_LBUTTON = 0x01, VK_RETURN = 0x0D, VK_ESCAPE = 0x1B, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27,
              VK_DOWN = 0x28, VK_C = 0x43;

// Machine states by name, for the messages and the tables below.
struct Menu {
    enum Start : std::int32_t { sPressed = 0, sIdle = 1, sNothing = 2, sRelease = 3, sUpKey = 4 };
    enum Level : std::int32_t { lRightKey = 0, lNothing = 1, lIdle = 2, lRelease = 3, lPressed = 4 };
    enum Option : std::int32_t { oPressed = 0, oLeftKey = 1, oNothing = 2, oRelease = 3, oIdle = 4 };
    enum Back : std::int32_t { bNothing = 0, bPressed = 1, bRelease = 2, bIdle = 3 };
    enum Select : std::int32_t { vIdle1 = 8, vIdle2 = 10, vIdle3 = 9, vIdle4 = 1, vNothing = 12 };
    enum Toggles : std::int32_t { fRelease = 1, fIdle2 = 3, fRelease2 = 4, fIdle = 5, fNothing = 6 };
};

class CursorTest : public GameFixture {
protected:
    // The menu built and its first frame run; the machines are in their initial states.
    void OpenMenu(double frameTime = 1.0 / 60.0)
    {
        Start();
        // The logos are skipped as a player does, so that the logo machine, which would take a
        // click as a skip, rests in its last state.
        if (m_game->gameSM->GetCurrent() != kLogoMachineDone) {
            Frame();  // its first update only enters its first state
            m_input->Hold({VK_RETURN});
            Frame();
            m_input->ReleaseAll();
        }
        GoTo(1);
        ASSERT_EQ(m_game->gameSM->GetCurrent(), kLogoMachineDone);
        Varrowind::SetFixedFrameTime(frameTime);
        ASSERT_NE(Cursor(), nullptr);
        PointAway();
        Frame();
    }

    CursorClass* Cursor() const { return FindLevelObject<CursorClass>("cursor"); }
    static Brightloom::Sprite* S(const char* name) { return FindLevelObject<Brightloom::Sprite>(name); }

    // The pointer where the cursor's collision box covers level point (x, y).
    void PointAt(float x, float y)
    {
        m_input->MoveCursor(InputTest::g_machine.areaX + static_cast<int>(x) + 647,
                            InputTest::g_machine.areaY + 390 - static_cast<int>(y));
    }
    void PointAtSprite(const char* name)
    {
        Brightloom::Sprite* sprite = S(name);
        ASSERT_NE(sprite, nullptr) << name;
        PointAt(sprite->GetPositionX(), sprite->GetPositionY());
    }
    // The top-left corner of the window: over nothing.
    void PointAway() { m_input->MoveCursor(InputTest::g_machine.areaX + 2, InputTest::g_machine.areaY + 2); }
    // Away from a button of the level-selection page without crossing the others: out to the right
    // first, then up to the corner.
    void Leave()
    {
        m_input->MoveCursor(InputTest::g_machine.areaX + 1275, InputTest::g_machine.cursorY);
        Frame();
        m_input->MoveCursor(InputTest::g_machine.areaX + 1275, InputTest::g_machine.areaY + 2);
        Frame();
    }

    void Frame() { Pass(); }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            Pass();
    }
    // Exactly these virtual keys are down (the mouse buttons count as keys).
    void HoldKeys(const std::vector<int>& keys)
    {
        m_input->ReleaseAll();
        for (int key : keys)
            InputTest::g_machine.keys[key] |= Input::kKeyDownBit;
    }
    // Keys held in this frame only.
    void Tap(const std::vector<int>& keys)
    {
        HoldKeys(keys);
        Frame();
        m_input->ReleaseAll();
    }
    // Moves the pointer there and lets a collision pass see it, then presses and releases there.
    // The pointer comes in from the right edge at the button's height, crossing no other button of
    // its column.
    void ClickSprite(const char* name)
    {
        Brightloom::Sprite* sprite = S(name);
        ASSERT_NE(sprite, nullptr) << name;
        m_input->MoveCursor(InputTest::g_machine.areaX + 1275,
                            InputTest::g_machine.areaY + 390 - static_cast<int>(sprite->GetPositionY()));
        Frame();
        PointAtSprite(name);
        Frames(3);
        m_input->Hold({VK_LBUTTON});
        Frame();
        m_input->ReleaseAll();
        Frame();
    }
    // Waits out a sub-screen's one-second opening so its objects are in place.
    void Settle() { Frames(70); }

    std::int32_t State(const Core::Ptr<CursorClass::Machine>& machine) const { return machine->GetCurrent(); }
    std::string StateName(const Core::Ptr<CursorClass::Machine>& machine) const
    {
        return std::string(machine->GetState(machine->GetCurrent())->GetName().c_str());
    }
};

} // namespace

// --- what the menu level is made of --------------------------------------------------------------

TEST_F(CursorTest, TheMenuIsBuiltAsItsTablesSay)
{
    OpenMenu();
    Brightloom::Level* level = m_game->GetCurrentLevel();
    ASSERT_EQ(level->GetName(), "Menu");
    // Layer 2 holds only the camera.
    EXPECT_EQ(LayerOf(0)->GetGameObjectsCount(), 21u);
    EXPECT_EQ(LayerOf(1)->GetGameObjectsCount(), 5u);
    EXPECT_EQ(LayerOf(2)->GetGameObjectsCount(), 1u);

    const LevelData::LevelSkeleton& menu = LevelData::kLevelSkeletons[1];
    for (const LevelData::Entry& entry : menu.drivers[0].rows) {
        const std::string name(LevelData::NameOf(entry.row));
        SCOPED_TRACE(name);
        Brightloom::GameObject* object = m_factory->GetSlot(1, name);
        ASSERT_NE(object, nullptr);
        if (auto* text = dynamic_cast<Brightloom::Text*>(object)) {
            EXPECT_TRUE(text->IsHUDObject());
            const auto& row = std::get<LevelData::TextRow>(entry.row);
            EXPECT_EQ(text->GetText(), std::string(row.text));
            EXPECT_EQ(row.font, LevelData::kFont0);
            continue;
        }
        auto* sprite = dynamic_cast<Brightloom::Sprite*>(object);
        ASSERT_NE(sprite, nullptr);
        EXPECT_TRUE(sprite->IsHUDObject());
    }
    // Every sprite's animations and frames are those of its collision actor, cut from a picture
    // that loaded (a missing one would give the 256 x 256 test pattern instead).
    for (std::size_t layer = 0; layer < 2; ++layer) {
        for (const LevelData::Entry& entry : menu.drivers[layer].rows) {
            const auto* row = std::get_if<LevelData::SpriteRow>(&entry.row);
            if (!row)
                continue;
            SCOPED_TRACE(std::string(row->name));
            auto* sprite = dynamic_cast<Brightloom::Sprite*>(m_factory->GetSlot(1, row->name));
            ASSERT_NE(sprite, nullptr);
            const LevelData::ActorRow* actor = LevelData::CollisionActor(row->actor);
            ASSERT_NE(actor, nullptr);
            ASSERT_EQ(sprite->GetAnimationsCount(), actor->animations);
            for (int a = 0; a < actor->animations; ++a) {
                EXPECT_EQ(sprite->GetFramesCount(a), actor->frames);
                const LevelData::Animation& animation = row->animations[static_cast<std::size_t>(a)];
                EXPECT_NE(sprite->GetFrameWidth(a) * animation.columns, 256) << "the test pattern";
            }
        }
    }
    // The main menu's cross rides on the halves; the how-to-play page carries its back button.
    Brightloom::Sprite* lframe = S("lframe");
    lframe->SetPositionX(-200.0f);
    EXPECT_FLOAT_EQ(S("optionB")->GetPositionX(), -195.0f);
    EXPECT_FLOAT_EQ(S("howToPlayB")->GetPositionX(), 10.0f);
    S("howToPlay")->SetPositionXY(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(S("mmBackB")->GetPositionX(), -153.0f);
    EXPECT_FLOAT_EQ(S("mmBackB")->GetPositionY(), -237.0f);
}

// --- the cursor itself -----------------------------------------------------------------------------

TEST_F(CursorTest, TheCursorSitsUnderThePointer)
{
    OpenMenu();
    struct Case {
        int x, y;  // window pixels, y down
    };
    for (const Case c : {Case{0, 0}, Case{640, 384}, Case{1279, 767}, Case{100, 700}}) {
        m_input->MoveCursor(InputTest::g_machine.areaX + c.x, InputTest::g_machine.areaY + c.y);
        Frame();
        EXPECT_FLOAT_EQ(Cursor()->GetPositionX(), static_cast<float>(c.x - 640)) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(Cursor()->GetPositionY(), static_cast<float>(383 - c.y)) << c.x << "," << c.y;
    }
    EXPECT_EQ(Cursor()->halfScreenWidth, 640);
    EXPECT_EQ(Cursor()->halfScreenHeight, 384);
}

TEST_F(CursorTest, EveryMenuMachineStartsInItsRestingState)
{
    OpenMenu();
    CursorClass& c = *Cursor();
    EXPECT_TRUE(c.mainMenuOpen);
    EXPECT_FALSE(c.levelSelectOpen);
    EXPECT_EQ(c.selectedLevelButton, -1) << "the main menu chooses no level button";
    EXPECT_EQ(StateName(c.startBSM), "IDLE");
    EXPECT_EQ(StateName(c.levelBSM), "IDLE");
    EXPECT_EQ(StateName(c.optionBSM), "IDLE");
    EXPECT_EQ(StateName(c.howToPlayBSM), "IDLE");
    EXPECT_EQ(StateName(c.creditsBSM), "IDLE");
    EXPECT_EQ(StateName(c.quitBSM), "IDLE");
    EXPECT_EQ(StateName(c.mmBackBSM), "NOTHING");
    EXPECT_EQ(StateName(c.fsaudBSM), "NOTHING");
    EXPECT_EQ(StateName(c.lvSelectSM), "NOTHING");
    // The machines of the playable levels are built here too, and idle: their buttons are absent.
    for (Core::Ptr<CursorClass::Machine>* m : c.Machines()) {
        ASSERT_TRUE(*m);
        EXPECT_EQ((*m)->GetOwner(), &c);
    }
}

TEST_F(CursorTest, TheToggleMachineRunsTwicePerMenuFrame)
{
    OpenMenu();
    CursorClass& c = *Cursor();
    const float before = c.fsaudBSM->GetTimer();
    const float startBefore = c.startBSM->GetTimer();
    Frames(3);
    EXPECT_NEAR(c.fsaudBSM->GetTimer() - before, 6.0f / 60.0f, 1e-5f);
    EXPECT_NEAR(c.startBSM->GetTimer() - startBefore, 3.0f / 60.0f, 1e-5f) << "once per frame";
}

// --- the machine rules ------------------------------------------------------------------------------

TEST_F(CursorTest, AClickIsAPressAndAReleaseBothOverTheButton)
{
    OpenMenu();
    CursorClass& c = *Cursor();
    struct Step {
        const char* what;
        bool overStart;
        bool buttonDown;
        Menu::Start expected;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"press outside, release over",
         {{"press away", false, true, Menu::sIdle},
          {"move over, held", true, true, Menu::sIdle},
          {"release over", true, false, Menu::sIdle}}},
        {"press, off, back on",
         {{"over", true, false, Menu::sIdle},
          {"press over", true, true, Menu::sPressed},
          {"move off, held", false, true, Menu::sIdle},
          {"back on, held", true, true, Menu::sIdle},
          {"release over", true, false, Menu::sIdle}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PointAway();
        m_input->ReleaseAll();
        Frames(3);
        bool wasOver = false;
        for (const Step& s : k.steps) {
            if (s.overStart)
                PointAtSprite("startB");
            else
                PointAway();
            if (s.buttonDown)
                m_input->Hold({VK_LBUTTON});
            else
                m_input->ReleaseAll();
            // A move shows in the collision results of a later frame: three frames are let pass.
            if (s.overStart != wasOver)
                Frames(2);
            wasOver = s.overStart;
            Frame();
            EXPECT_EQ(State(c.startBSM), s.expected) << s.what;
        }
        EXPECT_FALSE(m_game->IsLevelChangePending());
    }
}

TEST_F(CursorTest, StartSlidesTheHalvesUnderTheLoadingPictureAndChangesLevelAfterItsMinimumTime)
{
    OpenMenu();
    CursorClass& c = *Cursor();
    m_game->SetLargeBoard();
    m_game->specialPoints = 5;
    PointAtSprite("startB");
    Frames(2);
    EXPECT_EQ(S("startB")->GetCurrentFrameIndex(), 1) << "the hover look";
    m_input->Hold({VK_LBUTTON});
    Frame();
    EXPECT_EQ(State(c.startBSM), Menu::sPressed);
    EXPECT_EQ(S("startB")->GetCurrentFrameIndex(), 0);
    m_input->ReleaseAll();
    Frame();
    // The state entered in this update has already run its update: the halves moved, the loading
    // picture shows over the opaque fade.
    ASSERT_EQ(State(c.startBSM), Menu::sRelease);
    EXPECT_FLOAT_EQ(S("lframe")->GetPositionX(), -223.0f);
    EXPECT_FLOAT_EQ(S("rframe")->GetPositionX(), 223.0f);
    EXPECT_FLOAT_EQ(S("startB")->GetPositionX(), 13.0f) << "carried on the right half";
    EXPECT_FLOAT_EQ(S("loading")->GetOpacity(), 1.0f);
    EXPECT_EQ(S("loading")->GetCurrentFrameIndex(), 0);
    EXPECT_GE(S("trans")->GetOpacity(), 1.0f);
    EXPECT_EQ(m_game->boardColumns, 7) << "reset and the small board";
    EXPECT_EQ(m_game->specialPoints, 0);

    // RELEASE holds for its 0.3 s although its condition always holds; a second click does nothing.
    int updates = 1;
    while (State(c.startBSM) == Menu::sRelease && updates < 40) {
        m_input->Hold({VK_LBUTTON});
        Frame();
        m_input->ReleaseAll();
        ++updates;
        if (State(c.startBSM) == Menu::sRelease) {
            EXPECT_FLOAT_EQ(S("lframe")->GetPositionX(), -210.0f - 13.0f * static_cast<float>(updates));
        }
    }
    // 0.3 s of 1/60 s updates after the one that entered it; the float sum may need one more.
    EXPECT_NEAR(updates, 19, 1);
    EXPECT_TRUE(m_game->IsLevelChangePending());
    EXPECT_EQ(m_game->GetRequestedLevelIndex(), 2u);
}

TEST_F(CursorTest, KeyStatesChooseWithTheKeyboardAndIgnoreTheMouse)
{
    OpenMenu();
    CursorClass& c = *Cursor();
    // Up chooses "startB"; a click on it is ignored while chosen.
    Tap({VK_UP});
    EXPECT_EQ(State(c.startBSM), Menu::sUpKey);
    EXPECT_EQ(S("startB")->GetCurrentFrameIndex(), 1);
    ClickSprite("startB");
    EXPECT_EQ(State(c.startBSM), Menu::sUpKey) << "the mouse does nothing in a key state";
    EXPECT_FALSE(m_game->IsLevelChangePending());
    PointAway();
    Frames(2);

    // When two conditions hold at once the one listed first wins.
    struct Case {
        const char* name;
        int choose;
        std::vector<int> keys;
        Core::Ptr<CursorClass::Machine> CursorClass::*machine;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"Return before Left in UPKEY", VK_UP, {VK_RETURN, VK_LEFT}, &CursorClass::startBSM, Menu::sRelease},
        {"Down before Return in LEFTKEY", VK_LEFT, {VK_RETURN, VK_DOWN}, &CursorClass::optionBSM, Menu::oIdle},
        {"Left before Return in RIGHTKEY", VK_RIGHT, {VK_RETURN, VK_LEFT}, &CursorClass::levelBSM, Menu::lIdle},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GoTo(1);
        PointAway();
        Frames(2);
        Tap({k.choose});
        Tap(k.keys);
        EXPECT_EQ(State(Cursor()->*k.machine), k.expected);
    }
}

TEST_F(CursorTest, ReturnWithThePointerElsewhereStillStartsOnASmallFreshBoard)
{
    OpenMenu();
    CursorClass& c = *Cursor();
    m_game->SetMediumBoard();
    m_game->movesLeft = 0;
    Tap({VK_UP});
    Tap({VK_RETURN});
    ASSERT_EQ(State(c.startBSM), Menu::sRelease);
    EXPECT_EQ(m_game->boardColumns, 7);
    EXPECT_EQ(m_game->boardRows, 7);
    EXPECT_EQ(m_game->movesLeft, 2);
    Frames(30);
    EXPECT_EQ(m_game->GetCurrentLevel()->GetName(), "level1");
    EXPECT_EQ(m_game->boardColumns, 7);
}

TEST_F(CursorTest, AKeyStateSurvivesASubScreenAndReturnStartsFromThere)
{
    OpenMenu();
    CursorClass& c = *Cursor();
    Tap({VK_UP});
    ClickSprite("optionB");
    Settle();
    EXPECT_FALSE(c.mainMenuOpen);
    EXPECT_EQ(State(c.startBSM), Menu::sUpKey);
    EXPECT_EQ(State(c.levelBSM), Menu::lNothing);
    Tap({VK_RETURN});
    EXPECT_EQ(State(c.startBSM), Menu::sRelease);
}

// --- level selection --------------------------------------------------------------------------------

TEST_F(CursorTest, LevelChoiceByKeysAndHover)
{
    OpenMenu();
    CursorClass& c = *Cursor();
    ClickSprite("levelB");
    Leave();
    Settle();
    ASSERT_TRUE(c.levelSelectOpen);
    EXPECT_EQ(c.selectedLevelButton, -1) << "opening chooses nothing";
    EXPECT_EQ(State(c.lvSelectSM), Menu::vNothing);
    struct Step {
        const char* what;
        std::vector<int> keys;
        const char* hover;  // null: pointer away
        std::int32_t selected;
    };
    const Step steps[] = {
        {"first Up", {VK_UP}, nullptr, 3},
        {"Down wraps", {VK_DOWN}, nullptr, 0},
        {"Up wraps", {VK_UP}, nullptr, 3},
        {"Down", {VK_DOWN}, nullptr, 0},
        {"Down", {VK_DOWN}, nullptr, 1},
        {"nothing", {}, nullptr, 1},
        {"hover lv3btn", {}, "lv3btn", 2},
        {"a key beats the hover", {VK_DOWN}, "lv3btn", 3},
        {"then the hover again", {}, "lv3btn", 2},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // A move shows in the collision results two frames on; a key needs a frame up before it
        // can go down again.
        if (s.hover) {
            PointAtSprite(s.hover);
            Frame();
        }
        Frame();
        Tap(s.keys);
        EXPECT_EQ(c.selectedLevelButton, s.selected);
    }
    // The machine follows the choice one update later, passing through NOTHING.
    Leave();
    Frames(3);
    EXPECT_EQ(State(c.lvSelectSM), Menu::vIdle3);
    EXPECT_EQ(S("lv3btn")->GetCurrentFrameIndex(), 1);
}

TEST_F(CursorTest, EachLevelButtonStartsItsLevelByMouseAndByKeys)
{
    struct Case {
        int n;
        int boardColumns;
    };
    const Case cases[] = {{1, 7}, {2, 9}, {3, 9}, {4, 13}};
    for (bool byKeys : {false, true}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message() << "level " << k.n << (byKeys ? " by keys" : " by mouse"));
            OpenMenu();
            CursorClass& c = *Cursor();
            ClickSprite("levelB");
            Leave();
            Settle();
            const std::string button = "lv" + std::to_string(k.n) + "btn";
            if (byKeys) {
                for (int i = 0; i < k.n; ++i) {
                    Tap({VK_DOWN});
                    Frame();
                }
                Frames(3);
                Tap({VK_RETURN});
            } else {
                ClickSprite(button.c_str());
            }
            EXPECT_EQ(StateName(c.lvSelectSM), "RELEASE" + std::to_string(k.n));
            EXPECT_EQ(S("loading")->GetCurrentFrameIndex(), k.n - 1);
            EXPECT_FLOAT_EQ(S("loading")->GetOpacity(), 1.0f);
            EXPECT_GE(S("trans")->GetOpacity(), 1.0f);
            EXPECT_EQ(m_game->boardColumns, k.boardColumns);
            EXPECT_FALSE(m_game->IsLevelChangePending()) << "asked for in the next update";
            Frame();
            EXPECT_TRUE(m_game->IsLevelChangePending());
            EXPECT_EQ(m_game->GetRequestedLevelIndex(), static_cast<unsigned int>(k.n + 1));
            // Back to the menu instead: building a playable level is slow and proves nothing here.
            m_game->GoToLevel(1u);
        }
    }
}

// --- slides ---------------------------------------------------------------------------------------

namespace {

struct Visit {
    const char* button;
    float left, right;   // where the halves stop
    int background;      // -1: unchanged
    std::vector<std::pair<const char*, std::pair<float, float>>> inView;
};

const Visit kVisits[] = {
    {"levelB", -560.0f, 560.0f, -1,
     {{"lv1btn", {0, 95}}, {"lv2btn", {0, 30}}, {"lv3btn", {0, -35}}, {"lv4btn", {0, -100}}, {"mmBackB", {0, -200}}}},
    {"optionB", -560.0f, 560.0f, 2, {{"fsBtn", {90, 45}}, {"audioBtn", {90, -30}}, {"mmBackB", {0, -200}}}},
    {"howToPlayB", -660.0f, 650.0f, -1, {{"howToPlay", {0, 0}}, {"mmBackB", {-153, -237}}}},
    {"creditsB", -660.0f, 660.0f, 1, {{"mmBackB", {0, -200}}}},
};

const std::pair<const char*, std::pair<float, float>> kMainMenuStarts[] = {
    {"startB", {0, 205}},        {"levelB", {205, 0}},       {"optionB", {-205, 0}},
    {"howToPlayB", {0, -205}},   {"creditsB", {-480, -335}}, {"quitB", {480, -335}},
    {"lframe", {-210, 0}},       {"rframe", {210, 0}},
};

class SlideTest : public CursorTest, public ::testing::WithParamInterface<double> {};

} // namespace

// The same visit of every sub-screen at 60 and at 20 frames a second ends in the same places.
TEST_P(SlideTest, EverySubScreenOpensFullyAndTheBackButtonPutsEverythingBack)
{
    const double frameTime = GetParam();
    OpenMenu(frameTime);
    const int second = static_cast<int>(1.0 / frameTime + 0.5);
    for (const Visit& v : kVisits) {
        SCOPED_TRACE(v.button);
        CursorClass& c = *Cursor();
        ASSERT_TRUE(c.mainMenuOpen);
        ClickSprite(v.button);
        PointAway();
        Frames(second + 5);
        EXPECT_FALSE(c.mainMenuOpen);
        EXPECT_FLOAT_EQ(S("lframe")->GetPositionX(), v.left);
        EXPECT_FLOAT_EQ(S("rframe")->GetPositionX(), v.right);
        if (v.background >= 0) {
            EXPECT_EQ(S("background")->GetCurrentFrameIndex(), v.background);
        }
        for (const auto& [name, at] : v.inView) {
            EXPECT_FLOAT_EQ(S(name)->GetPositionX(), at.first) << name;
            EXPECT_FLOAT_EQ(S(name)->GetPositionY(), at.second) << name;
        }
        ClickSprite("mmBackB");
        PointAway();
        Frames(second + 5);
        EXPECT_TRUE(c.mainMenuOpen);
        EXPECT_FALSE(c.levelSelectOpen);
        EXPECT_EQ(S("background")->GetCurrentFrameIndex(), 0);
        for (const auto& [name, at] : kMainMenuStarts) {
            EXPECT_FLOAT_EQ(S(name)->GetPositionX(), at.first) << name;
            EXPECT_FLOAT_EQ(S(name)->GetPositionY(), at.second) << name;
        }
        EXPECT_FLOAT_EQ(S("mmBackB")->GetPositionX(), 947.0f);
        EXPECT_FLOAT_EQ(S("howToPlay")->GetPositionX(), 1100.0f);
        EXPECT_LT(S("lv1btn")->GetPositionX(), -640.0f);
        EXPECT_LT(S("fsBtn")->GetPositionX(), -640.0f);
        Frames(2);
        EXPECT_EQ(StateName(c.startBSM), "IDLE") << "the main menu works again";
    }
}

INSTANTIATE_TEST_SUITE_P(FrameTimes, SlideTest, ::testing::Values(1.0 / 60.0, 1.0 / 20.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return info.param > 0.03 ? std::string("At20") : std::string("At60");
                         });

TEST_F(CursorTest, AtSixtyFramesASecondTheHalvesStepOncePerUpdate)
{
    OpenMenu();
    ClickSprite("levelB");
    // The click's update made the first step.
    int updates = 1;
    while (S("lframe")->GetPositionX() > -560.0f && updates < 100) {
        const float before = S("rframe")->GetPositionX();
        Frame();
        EXPECT_FLOAT_EQ(S("rframe")->GetPositionX() - before, 10.0f);
        ++updates;
    }
    EXPECT_EQ(updates, 35);
    Frames(10);
    EXPECT_FLOAT_EQ(S("lframe")->GetPositionX(), -560.0f);

    // How to play: the page comes in the 45th update.
    GoTo(1);
    PointAway();
    Frame();
    ClickSprite("howToPlayB");
    int pageAt = 1;
    while (S("howToPlay")->GetPositionX() != 0.0f && pageAt < 100) {
        Frame();
        ++pageAt;
    }
    EXPECT_EQ(pageAt, 45);
}

// --- the toggles and the quit ------------------------------------------------------------------------

TEST_F(CursorTest, TheMusicToggleActsInTheFrameOfThePress)
{
    OpenMenu();
    CursorClass& c = *Cursor();
    ClickSprite("optionB");
    Settle();
    Brightloom::JukeBox* jukeBox = m_game->GetCurrentLevel()->GetJukeBox();
    ASSERT_NE(jukeBox, nullptr);
    const bool playing = jukeBox->IsPlaying();
    if (!playing)
        GTEST_SKIP() << "no sound device: the music never plays";
    PointAtSprite("audioBtn");
    Frames(2);
    EXPECT_EQ(State(c.fsaudBSM), Menu::fIdle2);
    EXPECT_EQ(S("audioBtn")->GetCurrentFrameIndex(), 1);
    m_input->Hold({VK_LBUTTON});
    Frame();
    EXPECT_EQ(State(c.fsaudBSM), Menu::fRelease2) << "pressed and toggled in one frame";
    EXPECT_NE(jukeBox->IsPlaying(), playing);
    Frames(3);
    EXPECT_EQ(State(c.fsaudBSM), Menu::fIdle2) << "held: one toggle per press";
    m_input->ReleaseAll();
    Frame();
    m_input->Hold({VK_LBUTTON});
    Frame();
    m_input->ReleaseAll();
    EXPECT_EQ(jukeBox->IsPlaying(), playing) << "the next press turns it back";
}

TEST_F(CursorTest, TheTogglesAndLevelButtonsAnswerAPressMadeAsThePointerArrives)
{
    // They answer a press only from their hover state, which the machine enters from "NOTHING" in an
    // update of its own; a press that comes with the pointer is judged where it was made, a frame
    // later, and handed on to the hover state in that frame.
    struct Case {
        const char* page;
        const char* button;
        Core::Ptr<CursorClass::Machine> CursorClass::*machine;
        int frames;         // from the press until the machine has taken the click
        const char* state;  // where it is then
    };
    const Case cases[] = {
        // The music toggles on the press: in the frame after it, as the menu runs the toggles twice.
        {"optionB", "audioBtn", &CursorClass::fsaudBSM, 2, "RELEASE2"},
        // A level button acts on the release, seen a frame after the press.
        {"levelB", "lv2btn", &CursorClass::lvSelectSM, 3, "RELEASE2"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.button);
        OpenMenu();
        CursorClass& c = *Cursor();
        ClickSprite(k.page);
        Leave();
        Settle();
        ASSERT_NE(S(k.button), nullptr);
        EXPECT_EQ(StateName(c.*k.machine), "NOTHING");
        // Pointer and press in the same poll; the release in the next.
        PointAtSprite(k.button);
        m_input->Hold({VK_LBUTTON});
        Frame();
        m_input->ReleaseAll();
        Frames(k.frames - 1);
        EXPECT_EQ(StateName(c.*k.machine), k.state);
        m_game->GoToLevel(1u);
    }
}

// The menu's own screen (no page button) and every page it opens; each case is a fresh game, whose
// teardown takes the posted quit back.
class CursorEscapeTest : public CursorTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CursorEscapeTest, EscapeEndsTheProgram)
{
    const char* screen = GetParam();
    OpenMenu();
    if (*screen) {
        ClickSprite(screen);
        Settle();
    }
    EXPECT_TRUE(PAL::PumpMessages());
    Tap({VK_ESCAPE});
    EXPECT_EQ(Cursor()->quitBSM->GetCurrent(), 0) << "RELEASE";
    EXPECT_FALSE(PAL::PumpMessages()) << "quit posted";
}

INSTANTIATE_TEST_SUITE_P(EveryScreen, CursorEscapeTest,
                         ::testing::Values("", "levelB", "optionB", "howToPlayB", "creditsB"));

// --- copies and saved forms -----------------------------------------------------------------------------

TEST_F(CursorTest, ACloneOwnsMachinesInTheSameStates)
{
    OpenMenu();
    CursorClass& c = *Cursor();
    Tap({VK_C});
    ClickSprite("levelB");
    Frames(5);
    Core::Ptr<CursorClass> clone = static_cast<CursorClass*>(c.Clone());
    const auto mine = c.Machines();
    const auto theirs = clone->Machines();
    for (std::size_t i = 0; i < mine.size(); ++i) {
        ASSERT_EQ(static_cast<bool>(*mine[i]), static_cast<bool>(*theirs[i])) << i;
        if (!*mine[i])
            continue;
        EXPECT_NE(mine[i]->Get(), theirs[i]->Get());
        EXPECT_EQ((*theirs[i])->GetOwner(), clone.Get());
        EXPECT_EQ((*theirs[i])->GetCurrent(), (*mine[i])->GetCurrent()) << i;
        EXPECT_FLOAT_EQ((*theirs[i])->GetTimer(), (*mine[i])->GetTimer()) << i;
    }
    EXPECT_EQ(State(clone->creditsBSM), 1) << "CKEY";
    EXPECT_EQ(clone->levelSelectOpen, true);
    EXPECT_EQ(clone->mainMenuOpen, false);
}

namespace {

std::vector<std::uint8_t> Bytes(CursorClass& cursor)
{
    Core::MemoryFile file;
    cursor.Save(file);
    const Core::ByteBuffer& buffer = file.GetBuffer();
    return std::vector<std::uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

} // namespace

// The saved form: the sprite, the machines in field order, then the cursor's own fields, so that
// which screen is open travels with the machines that show it.
TEST_F(CursorTest, TheOwnFieldsAreSavedAfterTheMachines)
{
    OpenMenu();
    CursorClass& c = *Cursor();
    Tap({VK_UP});
    ClickSprite("levelB");
    Frames(7);
    Tap({VK_DOWN});
    ASSERT_EQ(c.selectedLevelButton, 0);
    const std::vector<std::uint8_t> saved = Bytes(c);

    // The machines' part: each machine's own saved form, in field order, just before the own fields.
    std::vector<std::uint8_t> machines;
    for (Core::Ptr<CursorClass::Machine>* m : c.Machines()) {
        if (!*m)
            continue;
        Core::MemoryFile file;
        (*m)->Save(file);
        const Core::ByteBuffer& buffer = file.GetBuffer();
        machines.insert(machines.end(), buffer.GetData(), buffer.GetData() + buffer.GetSize());
    }
    constexpr std::size_t kOwn = 4 * 4 + 2 + 4 + 2 + 6 * 4;
    ASSERT_GT(saved.size(), machines.size() + kOwn);
    const std::size_t ownAt = saved.size() - kOwn;
    EXPECT_TRUE(std::equal(machines.begin(), machines.end(), saved.begin() + static_cast<std::ptrdiff_t>(ownAt - machines.size())));

    Core::MemoryFile own(saved.data() + ownAt, static_cast<int>(kOwn));
    std::int32_t x = 0, y = 0, halfWidth = 0, halfHeight = 0, selected = 0;
    bool menuOpen = true, selectOpen = false, restartOpen = true, menuConfirmOpen = true;
    own.ReadInt32(x);
    own.ReadInt32(y);
    own.ReadInt32(halfWidth);
    own.ReadInt32(halfHeight);
    own.ReadBool(menuOpen);
    own.ReadBool(selectOpen);
    own.ReadInt32(selected);
    own.ReadBool(restartOpen);
    own.ReadBool(menuConfirmOpen);
    ASSERT_FALSE(own.HasFailed());
    EXPECT_EQ(x, c.mouseX);
    EXPECT_EQ(y, c.mouseY);
    EXPECT_EQ(halfWidth, 640);
    EXPECT_EQ(halfHeight, 384);
    EXPECT_FALSE(menuOpen);
    EXPECT_TRUE(selectOpen);
    EXPECT_EQ(selected, 0);
    EXPECT_FALSE(restartOpen);
    EXPECT_FALSE(menuConfirmOpen);
    float slide = -1.0f;
    own.ReadFloat(slide);  // "startBSM"'s clock
    EXPECT_FLOAT_EQ(slide, c.startSlide.pending);
}
