// The logo sequence "gameSM": the maker's logo fades in and out, then the framework's, then the
// game changes to the menu. Enter, Escape, Space or a left or right click skips to the menu.
//
// Both logos are the two frames of the splash level's sprite "CorvaneLogo". Opacity runs to 1.5
// (drawn as opaque from 1.0 on) so that each logo stands fully visible for half a second.
#include "framework/Brightloom_Sprite.h"
#include "game/Varrowind_FindLevelObject.h"
#include "game/Varrowind_MyGame.h"
#include "input/Input_Keyboard.h"
#include "input/Input_Mouse.h"

namespace {

using GameState = Brightloom::State<MyGame>;
using GameStateBase = Brightloom::StateBase<MyGame>;

enum : std::int32_t { kBFADE = 0, kBLOM = 1, kCFADE = 2, kMenu = 3, kCRVN = 4 };

Brightloom::Sprite* Logo()
{
    return FindLevelObject<Brightloom::Sprite>("CorvaneLogo");
}

} // namespace

Core::Ptr<Brightloom::StateMachine<MyGame>> MyGame::BuildGameSM(MyGame* owner)
{
    std::vector<Core::Ptr<GameState>> states;
    for (int i = 0; i < 5; ++i)
        states.emplace_back(VW_NEW(Varrowind_MyGame_gameSM_StateMachine) GameState(0.0f));

    GameState& bfade = *states[kBFADE];
    bfade.SetName("BFADE");
    bfade.SetUpdateCallback(&MyGame::FadeLogoOut);
    bfade.AddTransition(kMenu, &MyGame::IsSkipRequested, 0.0f);
    bfade.AddTransition(kMenu, &MyGame::IsLogoFadedOut, 0.0f);

    GameState& blom = *states[kBLOM];
    blom.SetName("BLOM");
    blom.SetEnterCallback(&MyGame::ShowFrameworkLogo);
    blom.SetUpdateCallback(&MyGame::FadeLogoIn);
    blom.AddTransition(kBFADE, &MyGame::IsLogoFullyShown, 0.0f);
    blom.AddTransition(kMenu, &MyGame::IsSkipRequested, 0.0f);

    GameState& cfade = *states[kCFADE];
    cfade.SetName("CFADE");
    cfade.SetUpdateCallback(&MyGame::FadeLogoOut);
    cfade.SetExitCallback(&MyGame::HideLogo);
    cfade.AddTransition(kMenu, &MyGame::IsSkipRequested, 0.0f);
    cfade.AddTransition(kBLOM, &MyGame::IsLogoFadedOut, 0.0f);

    GameState& menu = *states[kMenu];
    menu.SetName("Menu");
    menu.SetEnterCallback(&MyGame::EnterMenu);

    GameState& crvn = *states[kCRVN];
    crvn.SetName("CRVN");
    crvn.SetEnterCallback(&MyGame::ShowMakerLogo);
    crvn.SetUpdateCallback(&MyGame::FadeLogoIn);
    crvn.AddTransition(kCFADE, &MyGame::IsLogoFullyShown, 0.0f);
    crvn.AddTransition(kMenu, &MyGame::IsSkipRequested, 0.0f);

    std::vector<GameStateBase*> list;
    for (const Core::Ptr<GameState>& state : states)
        list.push_back(state.Get());
    Core::Ptr<Brightloom::StateMachine<MyGame>> machine =
        VW_NEW(Varrowind_MyGame_gameSM_StateMachine) Brightloom::StateMachine<MyGame>(list, kCRVN, 0.0f, owner);
    machine->SetName("gameSM");
    return machine;
}

bool MyGame::IsSkipRequested(float)
{
    Core::Ptr<Input::Keyboard> keyboard = GetKeyboard();
    if (keyboard && (keyboard->IsTriggered(Input::KEY_ENTER) || keyboard->IsTriggered(Input::KEY_ESCAPE) ||
                     keyboard->IsTriggered(Input::KEY_SPACE)))
        return true;
    Core::Ptr<Input::Mouse> mouse = GetMouse();
    return mouse && (mouse->IsTriggered(0) || mouse->IsTriggered(2));
}

bool MyGame::IsLogoFullyShown(float)
{
    Brightloom::Sprite* logo = Logo();
    return logo && logo->GetOpacity() >= 1.5f;
}

bool MyGame::IsLogoFadedOut(float)
{
    Brightloom::Sprite* logo = Logo();
    return logo && logo->GetOpacity() <= 0.1f;
}

void MyGame::ShowMakerLogo(float)
{
    if (Brightloom::Sprite* logo = Logo())
        logo->SetCurrentFrameIndex(0, false);
}

void MyGame::ShowFrameworkLogo(float)
{
    if (Brightloom::Sprite* logo = Logo())
        logo->SetCurrentFrameIndex(1, false);
}

void MyGame::FadeLogoIn(float dt)
{
    if (Brightloom::Sprite* logo = Logo())
        logo->SetOpacity(logo->GetOpacity() + dt);
}

void MyGame::FadeLogoOut(float dt)
{
    if (Brightloom::Sprite* logo = Logo())
        logo->SetOpacity(logo->GetOpacity() - dt);
}

void MyGame::HideLogo(float)
{
    if (Brightloom::Sprite* logo = Logo())
        logo->SetOpacity(0.0f);
}

void MyGame::EnterMenu(float)
{
    if (Brightloom::Sprite* logo = Logo()) {
        logo->SetCurrentFrameIndex(0, false);
        logo->SetOpacity(0.0f);
    }
    if (Brightloom::Sprite* trans = FindLevelObject<Brightloom::Sprite>("trans"))
        trans->SetOpacity(1.2f);
    if (Brightloom::Sprite* loading = FindLevelObject<Brightloom::Sprite>("loading"))
        loading->SetOpacity(1.0f);
    GoToLevel(std::string("Menu"));
}
