// The cursor: the sprite that stands for the mouse pointer and drives every button of the game.
//
// Every frame it moves itself under the mouse and updates the button machines of the screen that
// shows: the menu group on the level "Menu", then the paused group while the board is paused
// (help, end screens, confirmations), else the play group. A button reacts to what the cursor's
// collision results of the last pass say it touches, so a button is out of reach simply by lying
// off screen. Registered under "CursorClass" for saved games and replicated objects.
//
// Design notes:
// - The 20 machine fields are in their fixed order and every constructor fills them all, so the
//   dispatch, the copy and the saved form take every field as it is.
// - Save writes the sprite, the machines in field order, then the cursor's own fields. The own
//   fields come last so that a loaded cursor continues the screen it was saved on (which page is
//   open, which level button is chosen, how far a slide has gone).
// - Slides move so many pixels per step and take one step per 1/60 s of machine time: at 60 frames
//   a second that is one step per update, and slower frames take several, so the halves always end
//   where the screens expect them.
// - The machines' tables and their own callbacks live in one file per machine
//   (Varrowind_CursorClass_<machine>_StateMachine.cpp); Varrowind_CursorClass_StateTable.h says
//   how one is written.
#pragma once

#include "framework/Brightloom_Sprite.h"
#include "framework/Brightloom_StateMachine.h"

#include <array>
#include <cstdint>
#include <vector>

class CursorClass : public Brightloom::Sprite {
public:
    using Machine = Brightloom::StateMachine<CursorClass>;

    static const char ClassName[];
    static constexpr int kMachineCount = 20;

    // Framework key codes the buttons use.
    static constexpr int kKeyReturn = 9;
    static constexpr int kKeyEscape = 22;
    static constexpr int kKeyLeft = 32;
    static constexpr int kKeyUp = 33;
    static constexpr int kKeyRight = 34;
    static constexpr int kKeyDown = 35;
    static constexpr int kKeyC = 55;

    // The registered factory's.
    CursorClass();
    // The level builders': the sprite part from the animation list.
    explicit CursorClass(const std::vector<Core::Ptr<Brightloom::SpriteAnimation>>& animations);
    // The machines are cloned and made this cursor's; the own fields are copied.
    CursorClass(const CursorClass& source);
    ~CursorClass() override;

    static Core::Object* Create();

    Core::Object* Clone() override;
    void Save(Core::File& file) override;
    void Load(Core::File& file) override;
    const char* GetClassName() const override { return ClassName; }
    std::size_t GetSize() const override { return sizeof(CursorClass); }
    void OnStart() override;
    void Update(float dt) override;

    // The hit-point bar "EHP<n>" shows while the cursor touches "enemy<n>" (only n = 1 has one).
    void ShowEnemyHpBar(int n);
    // Makes `owner` the owner of `machine` and of every machine nested among its states.
    static void SetMachineOwner(Machine* machine, CursorClass* owner);

    // The machine fields in their order.
    std::array<Core::Ptr<Machine>*, kMachineCount> Machines();

    // --- shared conditions ---
    bool AlwaysTrue(float dt);
    bool IsReturnTriggered(float dt);
    bool IsMainMenuOpen(float dt);
    bool IsMainMenuClosed(float dt);

    // --- standard conditions and actions on the button X (Varrowind_CursorClass_StateTable.h) ---
    template <const char* X>
    bool IsOver(float dt);
    template <const char* X>
    bool IsNotOver(float dt);
    template <const char* X>
    bool IsOverAndLeftWentDown(float dt);
    template <const char* X>
    bool IsOverAndLeftReleased(float dt);
    template <int... Keys>
    bool IsAnyKeyTriggered(float dt);
    template <const char* X, int Frame>
    void ShowFrame(float dt);
    template <const char* X>
    void ShowFrameZeroWhenOver(float dt);
    // The "IDLE" update: frame 1 while over X, else frame 0.
    template <const char* X>
    void ShowHoverLook(float dt);

    // --- what the conditions and actions are made of ---
    // The collision results of the last pass report a contact with a sprite of that name.
    bool IsOverSprite(const char* name) const;
    static bool IsLeftButtonTriggered();
    static bool IsLeftButtonReleased();
    static bool IsKeyTriggered(int key);
    // `SetCurrentFrameIndex(frame, force)` on the sprite of that name, when there is one.
    static void SetSpriteFrame(const char* name, int frame, bool force);
    static void MoveSprite(const char* name, float x, float y);
    static void PlaySound(const char* name);
    static void GoToLevelNamed(const char* name);
    // "trans" at opacity 1.2 and "loading" at opacity 1 on frame `frame`: what covers a level change.
    static void ShowLoadingPicture(int frame);
    // `steps` times: "lframe" 10 to the left unless below -limit, "rframe" 10 to the right unless
    // above limit; from the main menu the halves stop 10 past the limit.
    static void SlideHalvesApart(int steps, float limit);

    // Steps of one slide: one per 1/60 s of machine time. The tolerance lets a step come a quarter
    // step early, so an update of exactly 1/60 s (or a whole multiple) takes exactly its steps
    // despite float rounding, and frames that jitter about 1/60 s take one step each; the early
    // part is owed back from the next update, so the count never drifts.
    struct SlideClock {
        static constexpr float kStep = 1.0f / 60.0f;
        static constexpr float kTolerance = kStep / 4.0f;
        float pending = 0.0f;
        void Restart() { pending = 0.0f; }
        int Advance(float dt);
    };

    // --- builders, one file each ---
    static Core::Ptr<Machine> BuildStartBSM(CursorClass* owner);
    static Core::Ptr<Machine> BuildQuitBSM(CursorClass* owner);
    static Core::Ptr<Machine> BuildCreditsBSM(CursorClass* owner);
    static Core::Ptr<Machine> BuildLevelBSM(CursorClass* owner);
    static Core::Ptr<Machine> BuildOptionBSM(CursorClass* owner);
    static Core::Ptr<Machine> BuildHowToPlayBSM(CursorClass* owner);
    static Core::Ptr<Machine> BuildMmBackBSM(CursorClass* owner);
    static Core::Ptr<Machine> BuildFsaudBSM(CursorClass* owner);
    static Core::Ptr<Machine> BuildLvSelectSM(CursorClass* owner);

    // --- "startBSM" ---
    void StartFirstLevel(float dt);
    void OpenForStart(float dt);
    void GoToFirstLevel(float dt);
    // --- "levelBSM" and "optionBSM" ---
    void OpenLevelSelection(float dt);
    void SlideOutForLevels(float dt);
    void OpenOptions(float dt);
    void SlideOutForOptions(float dt);
    void ShowOptions(float dt);
    // --- "howToPlayBSM" ---
    void StartHowToPlay(float dt);
    void SlideOutAndShowPage(float dt);
    // --- "creditsBSM" ---
    void ShowCredits(float dt);
    void SlideOutForCredits(float dt);
    // --- "quitBSM" ---
    void QuitGame(float dt);
    // --- "mmBackBSM" ---
    void StartGoingBack(float dt);
    void PutBack(float dt);
    void ReturnToMainMenu(float dt);
    // --- "fsaudBSM" ---
    void ShowNoToggle(float dt);
    void ToggleDisplay(float dt);
    void ToggleMusic(float dt);
    // --- "lvSelectSM" (n: 1 to 4) ---
    template <int N>
    bool IsLevelButtonLeft(float dt);  // not over button n and it is not the keyboard's choice
    template <int N>
    bool IsLevelButtonChosen(float dt);  // over button n or chosen by key, on a sub-screen
    void ShowNoLevelButton(float dt);
    void StartSmallLevel(float dt);
    void StartMediumLevel(float dt);
    void StartLargeLevel(float dt);
    template <int N>
    void ShowLevelLoading(float dt);
    template <int N>
    void GoToPlayableLevel(float dt);
    // --- overlay screens: help, in-game menu with its confirmations, end-of-level screens ---
    static Core::Ptr<Machine> BuildHelpBSM(CursorClass* owner);
    static Core::Ptr<Machine> BuildBackBSM(CursorClass* owner);
    static Core::Ptr<Machine> BuildMenuBSM(CursorClass* owner);
    static Core::Ptr<Machine> BuildRestartBSM(CursorClass* owner);
    static Core::Ptr<Machine> BuildYesBSM(CursorClass* owner);
    static Core::Ptr<Machine> BuildNoBSM(CursorClass* owner);
    static Core::Ptr<Machine> BuildPlayAgainBSM(CursorClass* owner);
    static Core::Ptr<Machine> BuildNextLevelBSM(CursorClass* owner);
    static Core::Ptr<Machine> BuildMainMenuBSM(CursorClass* owner);
    // Puts the sprite back where the current level built it, out of view: a screen that closes
    // takes its buttons with it, since a hidden button still answers where it stands.
    static void PutBackWhereBuilt(const char* name);
    // The answer buttons: frame 0, shown only while the cursor is over them.
    template <const char* X>
    void HideAnswer(float dt);
    template <const char* X>
    void ShowAnswerWhileOver(float dt);
    template <const char* X>
    void ShowPressedAnswer(float dt);
    template <const char* X>
    void ShowPressedAnswerWhenOver(float dt);
    void OpenHelp(float dt);
    void CloseHelp(float dt);
    void AskToReturnToMenu(float dt);
    void AskToRestart(float dt);
    void ShowLoadingForYes(float dt);
    void CarryOutYes(float dt);
    void AnswerNo(float dt);
    void StartPlayAgain(float dt);
    void ShowLoadingForPlayAgain(float dt);
    void PlayAgain(float dt);
    void StartNextLevel(float dt);
    void ShowLoadingForNextLevel(float dt);
    void GoToNextLevel(float dt);
    void StartMainMenu(float dt);
    void ShowLoadingForMainMenu(float dt);
    void GoToMainMenu(float dt);

    // --- the cursor's own fields ---
    std::int32_t mouseX = 0;
    std::int32_t mouseY = 0;
    std::int32_t halfScreenWidth = 0;
    std::int32_t halfScreenHeight = 0;
    bool mainMenuOpen = true;
    bool levelSelectOpen = false;
    std::int32_t selectedLevelButton = 0;
    bool restartConfirmOpen = false;
    bool mainMenuConfirmOpen = false;

    // --- the 20 machines, in this order ---
    Core::Ptr<Machine> shipSelection;
    Core::Ptr<Machine> endTurnBSM;
    Core::Ptr<Machine> helpBSM;
    Core::Ptr<Machine> playAgainBSM;
    Core::Ptr<Machine> nextLevelBSM;
    Core::Ptr<Machine> mainMenuBSM;
    Core::Ptr<Machine> backBSM;
    Core::Ptr<Machine> startBSM;
    Core::Ptr<Machine> quitBSM;
    Core::Ptr<Machine> creditsBSM;
    Core::Ptr<Machine> levelBSM;
    Core::Ptr<Machine> optionBSM;
    Core::Ptr<Machine> howToPlayBSM;
    Core::Ptr<Machine> mmBackBSM;
    Core::Ptr<Machine> fsaudBSM;
    Core::Ptr<Machine> lvSelectSM;
    Core::Ptr<Machine> restartBSM;
    Core::Ptr<Machine> menuBSM;
    Core::Ptr<Machine> yesBSM;
    Core::Ptr<Machine> noBSM;

    // One clock per sliding machine: the back slide may run while an opening one still does.
    SlideClock startSlide;
    SlideClock levelSlide;
    SlideClock optionSlide;
    SlideClock howToPlaySlide;
    SlideClock creditsSlide;
    SlideClock backSlide;

private:
    // Every machine this program has, each by its builder, in field order.
    void BuildMachines();
    // The menu's choice of level button for the next frame (keys first, then hovering).
    void ChooseLevelButton();
    void SaveOwnFields(Core::File& file) const;
    void LoadOwnFields(Core::File& file);

    // Set by a load: the layer starts a loaded cursor like a new one, and the start must not turn
    // the loaded screen back into the main menu.
    bool m_startWithLoadedFields = false;
};
