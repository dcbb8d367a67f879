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

enum : std::int32_t { kBFADE = 0, kBLOM = 1, kCFADE = 2, kMenu = 3, kCRVN = 4 };

using G = MyGame;

constexpr Brightloom::StateRow<MyGame> kRows[] = {
    {.name = "BFADE",
     .update = &G::FadeLogoOut,
     .transitions = {{{kMenu, &G::IsSkipRequested}, {kMenu, &G::IsLogoFadedOut}}}},
    {.name = "BLOM",
     .enter = &G::ShowFrameworkLogo,
     .update = &G::FadeLogoIn,
     .transitions = {{{kBFADE, &G::IsLogoFullyShown}, {kMenu, &G::IsSkipRequested}}}},
    {.name = "CFADE",
     .update = &G::FadeLogoOut,
     .exit = &G::HideLogo,
     .transitions = {{{kMenu, &G::IsSkipRequested}, {kBLOM, &G::IsLogoFadedOut}}}},
    {.name = "Menu", .enter = &G::EnterMenu},
    {.name = "CRVN",
     .enter = &G::ShowMakerLogo,
     .update = &G::FadeLogoIn,
     .transitions = {{{kCFADE, &G::IsLogoFullyShown}, {kMenu, &G::IsSkipRequested}}}},
};

Brightloom::Sprite* Logo()
{
    return FindLevelObject<Brightloom::Sprite>("CorvaneLogo");
}

} // namespace

Core::Ptr<Brightloom::StateMachine<MyGame>> MyGame::BuildGameSM(MyGame* owner)
{
    return Brightloom::BuildMachine<MyGame>(owner, {"gameSM", kCRVN, kRows, "Varrowind_MyGame_gameSM_StateMachine"});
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
