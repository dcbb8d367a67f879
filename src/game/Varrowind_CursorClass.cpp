/*
 * Moves a sprite under the mouse each frame and lets twenty button machines react to what that
 * sprite touches. Update works out the pointer position from the mouse and the screen size, then
 * runs groups of machines picked by the level name and by MyGame's boardPaused. The machines'
 * conditions and actions are built from the small helpers here, which read the last collision
 * results, the left button and the keyboard, and change level objects found by name. Copying,
 * saving, loading and destroying all walk the machines through the list that Machines() returns,
 * so they share one order.
 */
#include "game/Varrowind_CursorClass.h"
#include "game/Varrowind_CursorClass_TurnControls.h"

#include "core/Core_File.h"
#include "framework/Brightloom_CollisionResults.h"
#include "framework/Brightloom_Level.h"
#include "framework/Brightloom_ScriptClones.h"
#include "framework/Brightloom_Sound.h"
#include "game/Varrowind_FindLevelObject.h"
#include "game/Varrowind_MyGame.h"
#include "input/Input_Keyboard.h"
#include "input/Input_Mouse.h"
#include "renderer/Renderer_IRenderer.h"

#include <cmath>
#include <string>
#include <string_view>

// Has to stay equal to the name in Varrowind_ClassRegistrations.cpp: GetClassName returns this
// text, and objects are re-created by the registered one.
const char CursorClass::ClassName[] = "CursorClass";

namespace {

// The machine is used without a null check; this relies on every constructor having filled all the
// fields.
void Run(const Core::Ptr<CursorClass::Machine>& machine, float dt)
{
    machine->Update(dt);
}

// A machine without a current state counts as not resting.
bool IsResting(const CursorClass::Machine& machine)
{
    const auto* state = machine.GetState(machine.GetCurrent());
    return state && std::string_view(state->GetName().c_str()) == "NOTHING";
}

// The toggles and the level buttons answer a press only from the hover state of their button, which
// the machine enters from "NOTHING" in an update of its own. When the pointer comes onto the button
// in the update of the press, the press is handed on at once by a second update in which no time
// passes, rather than lost: a click counts as soon as the pointer is over the button.
void RunHoverButtons(const Core::Ptr<CursorClass::Machine>& machine, float dt)
{
    // Read before the first update, because the second one is due only when that update itself
    // left "NOTHING". A machine that was already on a button gets one update, so a single press is
    // not handed to it twice.
    const bool resting = IsResting(*machine);
    machine->Update(dt);
    if (resting && !IsResting(*machine) && CursorClass::IsLeftButtonTriggered())
        machine->Update(0.0f);
}

// A steady frame rate never needs more; a stalled frame (a debugger, a swap of the display mode)
// does not get to replay seconds of slide in one update.
constexpr int kMaxSlideSteps = 120;

} // namespace

// --- construction -------------------------------------------------------------------------------

CursorClass::CursorClass()
{
    BuildMachines();
}

CursorClass::CursorClass(const std::vector<Core::Ptr<Brightloom::SpriteAnimation>>& animations) : Sprite(animations)
{
    BuildMachines();
}

// BuildMachines is not called here, since the body fills the machine fields with clones.
// m_startWithLoadedFields is not copied and stays false, so the copy's OnStart sets the screen
// fields to the main menu.
CursorClass::CursorClass(const CursorClass& source)
    : Sprite(source),
      mouseX(source.mouseX),
      mouseY(source.mouseY),
      halfScreenWidth(source.halfScreenWidth),
      halfScreenHeight(source.halfScreenHeight),
      mainMenuOpen(source.mainMenuOpen),
      levelSelectOpen(source.levelSelectOpen),
      selectedLevelButton(source.selectedLevelButton),
      restartConfirmOpen(source.restartConfirmOpen),
      mainMenuConfirmOpen(source.mainMenuConfirmOpen),
      startSlide(source.startSlide),
      levelSlide(source.levelSlide),
      optionSlide(source.optionSlide),
      howToPlaySlide(source.howToPlaySlide),
      creditsSlide(source.creditsSlide),
      backSlide(source.backSlide)
{
    const auto mine = Machines();
    // Machines() is not const because it hands out pointers to the fields; the cast is needed to
    // list the source's machines, which are only cloned from here.
    const auto theirs = const_cast<CursorClass&>(source).Machines();
    for (std::size_t i = 0; i < mine.size(); ++i) {
        Core::Ptr<Machine> clone = static_cast<Machine*>((*theirs[i])->CloneState());
        // Callbacks run on the owner, so each clone has to point at this cursor before it is first
        // updated.
        SetMachineOwner(clone.Get(), this);
        *mine[i] = clone;
    }
}

CursorClass::~CursorClass()
{
    // The last field first, as they were made.
    const auto machines = Machines();
    for (auto it = machines.rbegin(); it != machines.rend(); ++it)
        (*it)->Reset();
}

// Each builder gets this cursor as owner. A machine added here also needs a field, an entry in
// Machines() and a higher kMachineCount.
void CursorClass::BuildMachines()
{
    shipSelection = BuildShipSelection(this);
    endTurnBSM = BuildEndTurnBSM(this);
    helpBSM = BuildHelpBSM(this);
    playAgainBSM = BuildPlayAgainBSM(this);
    nextLevelBSM = BuildNextLevelBSM(this);
    mainMenuBSM = BuildMainMenuBSM(this);
    backBSM = BuildBackBSM(this);
    startBSM = BuildStartBSM(this);
    quitBSM = BuildQuitBSM(this);
    creditsBSM = BuildCreditsBSM(this);
    levelBSM = BuildLevelBSM(this);
    optionBSM = BuildOptionBSM(this);
    howToPlayBSM = BuildHowToPlayBSM(this);
    mmBackBSM = BuildMmBackBSM(this);
    fsaudBSM = BuildFsaudBSM(this);
    lvSelectSM = BuildLvSelectSM(this);
    restartBSM = BuildRestartBSM(this);
    menuBSM = BuildMenuBSM(this);
    yesBSM = BuildYesBSM(this);
    noBSM = BuildNoBSM(this);
}

// Returns the addresses of the fields, so callers can replace or reset a machine in place. The
// order is part of the saved form: swapping two entries would make Load read one machine's data
// into another. An entry left out would leave a null pointer at the end of the array, which the
// loops dereference.
std::array<Core::Ptr<CursorClass::Machine>*, CursorClass::kMachineCount> CursorClass::Machines()
{
    return {&shipSelection, &endTurnBSM,   &helpBSM,      &playAgainBSM, &nextLevelBSM, &mainMenuBSM, &backBSM,
            &startBSM,      &quitBSM,      &creditsBSM,   &levelBSM,     &optionBSM,    &howToPlayBSM, &mmBackBSM,
            &fsaudBSM,      &lvSelectSM,   &restartBSM,   &menuBSM,      &yesBSM,       &noBSM};
}

void CursorClass::SetMachineOwner(Machine* machine, CursorClass* owner)
{
    if (machine)
        machine->SetOwner(owner);
}

Core::Object* CursorClass::Create()
{
    return VW_NEW(Varrowind_CursorClass) CursorClass();
}

Core::Object* CursorClass::Clone()
{
    return Brightloom::CopyUnlessRefused([this] { return VW_NEW(Varrowind_CursorClass) CursorClass(*this); });
}

// --- the frame ----------------------------------------------------------------------------------

void CursorClass::OnStart()
{
    Sprite::OnStart();
    // Nothing the mouse did on the screen before this one is seen on this one.
    if (MyGame* game = MyGame::GetInstance())
        game->leftButton.Forget();
    // The loaded screen survives one start only: the flag is cleared here, so a later start opens
    // the main menu again. The button was forgotten above in both cases.
    if (m_startWithLoadedFields) {
        m_startWithLoadedFields = false;
        return;
    }
    mainMenuOpen = true;
    levelSelectOpen = false;
    selectedLevelButton = 0;
    restartConfirmOpen = false;
    mainMenuConfirmOpen = false;
}

void CursorClass::Update(float dt)
{
    Sprite::Update(dt);
    MyGame* game = MyGame::GetInstance();
    if (!game)
        return;

    // This size serves while there is no renderer or it reports a zero or negative size.
    int width = 1280, height = 768;
    if (Core::Ptr<Renderer::IRenderer> renderer = game->GetRenderer()) {
        const Renderer::RenderingParameters parameters = renderer->GetRenderingParameters();
        if (parameters.width > 0 && parameters.height > 0) {
            width = parameters.width;
            height = parameters.height;
        }
    }
    // Sprite positions are measured from the middle of the screen. At 1280 by 768 the halves are
    // 640 and 384, so the mouse at (640, 384) puts the cursor at (0, 0) and the mouse at (0, 0)
    // puts it at (-640, -384). An odd size loses half a pixel to the integer division.
    halfScreenWidth = width / 2;
    halfScreenHeight = height / 2;
    // Without a mouse the last known position is kept and is still placed against the current
    // screen size.
    if (Core::Ptr<Input::Mouse> mouse = game->GetMouse()) {
        int x = 0, y = 0;
        mouse->GetIntegerPosition(x, y);
        mouseX = x;
        mouseY = y;
    }
    // The pointer jumps, it does not travel: the collision pass tests the cursor where the pointer is,
    // not along the way from where it was, so what a click lands on is what lies under the pointer.
    SetPositionXY(static_cast<float>(mouseX - halfScreenWidth), static_cast<float>(mouseY - halfScreenHeight));
    SetOldPosition(GetPosition());

    Brightloom::Level* level = game->GetCurrentLevel();
    if (level && level->GetName() == "Menu") {
        // fsaudBSM runs here and again in the play group below: two updates per menu frame, so its
        // display lockout lasts one second on the menu and the music toggles in the frame of the
        // press. Players know the toggles that way; it is kept.
        Run(startBSM, dt);
        Run(levelBSM, dt);
        Run(howToPlayBSM, dt);
        Run(optionBSM, dt);
        Run(creditsBSM, dt);
        RunHoverButtons(fsaudBSM, dt);
        RunHoverButtons(lvSelectSM, dt);
        Run(mmBackBSM, dt);
        // Comes after lvSelectSM, so that machine has acted on the choice made in the previous
        // frame.
        ChooseLevelButton();
        Run(quitBSM, dt);
    }

    // The early return also leaves clickCount, cursorOverTarget and the enemy's bar as they were
    // until the board runs again.
    if (game->boardPaused) {
        Run(playAgainBSM, dt);
        Run(nextLevelBSM, dt);
        Run(mainMenuBSM, dt);
        Run(backBSM, dt);
        Run(yesBSM, dt);
        Run(noBSM, dt);
        return;
    }

    Run(shipSelection, dt);
    Run(endTurnBSM, dt);
    Run(restartBSM, dt);
    Run(menuBSM, dt);
    Run(helpBSM, dt);
    RunHoverButtons(fsaudBSM, dt);
    // Counts every press while the board is not paused, whatever lies under the cursor.
    if (IsLeftButtonTriggered())
        ++game->clickCount;
    game->cursorOverTarget = IsOverSprite("enemy1") || IsOverSprite("ward1") || IsOverSprite("ward2") ||
                             IsOverSprite("ward3");
    ShowEnemyHpBar(1);
}

void CursorClass::ChooseLevelButton()
{
    // On the bare main menu no level button is chosen, which -1 stands for.
    if (mainMenuOpen && !levelSelectOpen) {
        selectedLevelButton = -1;
        return;
    }
    // What passes is a closed main menu with the level selection open; other combinations keep the
    // present choice.
    if (mainMenuOpen || !levelSelectOpen)
        return;
    if (IsKeyTriggered(kKeyDown)) {
        // Wraps within 0 to 3: from 3 the next is 0, and from -1 (none) it is 0 as well.
        selectedLevelButton = selectedLevelButton + 1 > 3 ? 0 : selectedLevelButton + 1;
    } else if (IsKeyTriggered(kKeyUp)) {
        // From 0 the result would be -1, so it wraps to 3; from -1 it also lands on 3.
        selectedLevelButton = selectedLevelButton - 1 < 0 ? 3 : selectedLevelButton - 1;
    } else {
        static const char* const kButtons[] = {"lv1btn", "lv2btn", "lv3btn", "lv4btn"};
        // Hovering counts only in a frame without an up or down key. The first button touched in
        // list order wins, and touching none keeps the earlier choice, so a choice made by key
        // holds while the pointer is elsewhere.
        for (int i = 0; i < 4; ++i) {
            if (IsOverSprite(kButtons[i])) {
                selectedLevelButton = i;
                break;
            }
        }
    }
}

void CursorClass::ShowEnemyHpBar(int n)
{
    const std::string number = std::to_string(n);
    const std::string enemy = "enemy" + number;
    if (!FindLevelObject<Brightloom::Sprite>(enemy))
        return;
    Brightloom::Sprite* bar = FindLevelObject<Brightloom::Sprite>("EHP" + number);
    if (!bar)
        return;
    if (IsOverSprite(enemy.c_str())) {
        MyGame* game = MyGame::GetInstance();
        if (n == 1 && game) {
            bar->SetVisible(true);
            // The hit points serve directly as the frame number, so the bar's frames have to be
            // ordered from 0 hit points upward.
            bar->SetCurrentFrameIndex(game->enemy1Hp, true);
        }
    } else {
        bar->SetVisible(false);
    }
}

// --- conditions and actions ---------------------------------------------------------------------

bool CursorClass::AlwaysTrue(float)
{
    return true;
}

bool CursorClass::IsReturnTriggered(float)
{
    return IsKeyTriggered(kKeyReturn);
}

bool CursorClass::IsMainMenuOpen(float)
{
    return mainMenuOpen;
}

bool CursorClass::IsMainMenuClosed(float)
{
    return !mainMenuOpen;
}

bool CursorClass::IsOverSprite(const char* name) const
{
    return GetCollisionResults().IsCollidedWithSprite(name, false);
}

bool CursorClass::IsLeftButtonTriggered()
{
    const MyGame* game = MyGame::GetInstance();
    return game && game->leftButton.WentDown();
}

bool CursorClass::IsLeftButtonReleased()
{
    const MyGame* game = MyGame::GetInstance();
    return game && game->leftButton.Released();
}

bool CursorClass::IsKeyTriggered(int key)
{
    Brightloom::Game* game = Brightloom::Game::GetInstance();
    Core::Ptr<Input::Keyboard> keyboard = game ? game->GetKeyboard() : nullptr;
    return keyboard && keyboard->IsTriggered(key);
}

// A missing sprite is passed over silently, as in the other helpers that look an object up by
// name; the same machines can thus run on levels that lack some of the objects.
void CursorClass::SetSpriteFrame(const char* name, int frame, bool force)
{
    if (Brightloom::Sprite* sprite = FindLevelObject<Brightloom::Sprite>(name))
        sprite->SetCurrentFrameIndex(frame, force);
}

void CursorClass::MoveSprite(const char* name, float x, float y)
{
    if (Brightloom::Sprite* sprite = FindLevelObject<Brightloom::Sprite>(name))
        sprite->SetPositionXY(x, y);
}

void CursorClass::PlaySound(const char* name)
{
    if (Brightloom::Sound* sound = FindLevelObject<Brightloom::Sound>(name))
        sound->Play(false);
}

void CursorClass::GoToLevelNamed(const char* name)
{
    if (Brightloom::Game* game = Brightloom::Game::GetInstance())
        game->GoToLevel(std::string(name));
}

void CursorClass::ShowLoadingPicture(int frame)
{
    if (Brightloom::Sprite* trans = FindLevelObject<Brightloom::Sprite>("trans"))
        trans->SetOpacity(1.2f);
    if (Brightloom::Sprite* loading = FindLevelObject<Brightloom::Sprite>("loading")) {
        loading->SetOpacity(1.0f);
        loading->SetCurrentFrameIndex(frame, false);
    }
}

// The limit is tested before each move, which is why a half ends beyond it. With limit 100 and
// "lframe" at 0, ten steps reach -100, which is not below -100, so the eleventh moves it to -110
// and later steps do nothing. Each half is tested by itself, and further calls after the end are
// harmless.
void CursorClass::SlideHalvesApart(int steps, float limit)
{
    Brightloom::Sprite* lframe = FindLevelObject<Brightloom::Sprite>("lframe");
    Brightloom::Sprite* rframe = FindLevelObject<Brightloom::Sprite>("rframe");
    for (int i = 0; i < steps; ++i) {
        if (lframe && !(lframe->GetPositionX() < -limit))
            lframe->SetPositionX(lframe->GetPositionX() - 10.0f);
        if (rframe && !(rframe->GetPositionX() > limit))
            rframe->SetPositionX(rframe->GetPositionX() + 10.0f);
    }
}

int CursorClass::SlideClock::Advance(float dt)
{
    // Written as a negation so that NaN is turned away along with zero and negative times.
    if (!(dt > 0.0f))
        return 0;
    pending += dt;
    int steps = 0;
    // A step is due from 0.0125 s on and costs 0.01667 s, so pending can drop slightly below zero.
    // With updates of 0.02 s, the first three take one step each and leave about 0.0033, 0.0067
    // and 0.01; the fourth reaches 0.03, takes two steps and leaves about -0.0033.
    while (pending >= kStep - kTolerance) {
        pending -= kStep;
        // 120 steps are two seconds of slide. An update of 3 s returns 120 and drops the remaining
        // second, so the next update does not catch up on it.
        if (++steps == kMaxSlideSteps) {
            pending = 0.0f;
            break;
        }
    }
    return steps;
}

// --- saving -------------------------------------------------------------------------------------

void CursorClass::Save(Core::File& file)
{
    // Load reads in this same sequence; a change to either has to be made in both.
    Sprite::Save(file);
    for (Core::Ptr<Machine>* machine : Machines())
        (*machine)->Save(file);
    SaveOwnFields(file);
}

void CursorClass::Load(Core::File& file)
{
    Sprite::Load(file);
    for (Core::Ptr<Machine>* machine : Machines())
        (*machine)->Load(file);
    LoadOwnFields(file);
}

void CursorClass::SaveOwnFields(Core::File& file) const
{
    file.WriteInt32(mouseX);
    file.WriteInt32(mouseY);
    file.WriteInt32(halfScreenWidth);
    file.WriteInt32(halfScreenHeight);
    file.WriteBool(mainMenuOpen);
    file.WriteBool(levelSelectOpen);
    file.WriteInt32(selectedLevelButton);
    file.WriteBool(restartConfirmOpen);
    file.WriteBool(mainMenuConfirmOpen);
    for (const SlideClock* clock : {&startSlide, &levelSlide, &optionSlide, &howToPlaySlide, &creditsSlide, &backSlide})
        file.WriteFloat(clock->pending);
}

void CursorClass::LoadOwnFields(Core::File& file)
{
    // When the sprite or a machine failed to load, the cursor's own fields keep their values.
    if (file.HasFailed())
        return;
    // Everything is read into locals and checked first, so a short or invalid file changes none of
    // the own fields. The sprite and the machines have been loaded by then and are not rolled
    // back.
    std::int32_t x = 0, y = 0, halfWidth = 0, halfHeight = 0, selected = 0;
    bool menuOpen = false, selectOpen = false, restartOpen = false, menuConfirmOpen = false;
    std::array<float, 6> slides{};
    file.ReadInt32(x);
    file.ReadInt32(y);
    file.ReadInt32(halfWidth);
    file.ReadInt32(halfHeight);
    file.ReadBool(menuOpen);
    file.ReadBool(selectOpen);
    file.ReadInt32(selected);
    file.ReadBool(restartOpen);
    file.ReadBool(menuConfirmOpen);
    for (float& slide : slides)
        file.ReadFloat(slide);
    if (file.HasFailed())
        return;
    // -1 means no button; 0 to 3 index the four level buttons.
    if (selected < -1 || selected > 3) {
        file.Fail("cursor: selected level button out of range");
        return;
    }
    for (float slide : slides) {
        // A clock holds less than one step (a little less than none after a step taken early).
        if (!std::isfinite(slide) || std::fabs(slide) > SlideClock::kStep) {
            file.Fail("cursor: slide clock out of range");
            return;
        }
    }
    mouseX = x;
    mouseY = y;
    halfScreenWidth = halfWidth;
    halfScreenHeight = halfHeight;
    mainMenuOpen = menuOpen;
    levelSelectOpen = selectOpen;
    selectedLevelButton = selected;
    restartConfirmOpen = restartOpen;
    mainMenuConfirmOpen = menuConfirmOpen;
    // Has to list the clocks in the order SaveOwnFields writes them, because the file holds bare
    // numbers without names.
    SlideClock* clocks[] = {&startSlide, &levelSlide, &optionSlide, &howToPlaySlide, &creditsSlide, &backSlide};
    for (std::size_t i = 0; i < slides.size(); ++i)
        clocks[i]->pending = slides[i];
    // Set last, so a load that failed leaves the next start as it would have been.
    m_startWithLoadedFields = true;
}
