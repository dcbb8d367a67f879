// "nextLevelBSM": the next-level button "nextLevelB" of the victory screen. Its release covers the
// screen with the next level's loading picture; in the next update that level is requested on its
// board preset: level1 and level2 lead on with the medium board, level3 with the large one. The
// victory screen of level4 leaves the button off screen, so there the machine never leaves "IDLE".
#include "game/Varrowind_CursorClass_Overlays.h"
#include "framework/Brightloom_Level.h"
#include "game/Varrowind_MyGame.h"

namespace {

constexpr char kNextLevelB[] = "nextLevelB";

using C = CursorClass;

enum : std::int32_t { kPressed = 0, kRelease = 1, kIdle = 2 };

constexpr CursorStateRow kRows[] = {
    {.name = "PRESSED",
     .enter = &C::ShowFrameZeroWhenOver<kNextLevelB>,
     .transitions = {{{kRelease, &C::IsOverAndLeftReleased<kNextLevelB>}, {kIdle, &C::IsNotOver<kNextLevelB>}}}},
    {.name = "RELEASE",
     .enter = &C::StartNextLevel,
     .update = &C::ShowLoadingForNextLevel,
     .exit = &C::GoToNextLevel,
     .transitions = {{{kIdle, &C::AlwaysTrue}}}},
    {.name = "IDLE",
     .enter = &C::ShowFrame<kNextLevelB, 0>,
     .update = &C::ShowHoverLook<kNextLevelB>,
     .transitions = {{{kPressed, &C::IsOverAndLeftWentDown<kNextLevelB>}}}},
};

Brightloom::Level* CurrentLevel()
{
    Brightloom::Game* game = Brightloom::Game::GetInstance();
    return game ? game->GetCurrentLevel() : nullptr;
}

} // namespace

Core::Ptr<CursorClass::Machine> CursorClass::BuildNextLevelBSM(CursorClass* owner)
{
    return Brightloom::BuildMachine<CursorClass>(owner,
                              {"nextLevelBSM", kIdle, kRows, "Varrowind_CursorClass_nextLevelBSM_StateMachine"});
}

void CursorClass::StartNextLevel(float)
{
    PlaySound("sClick");
}

// The picture of the level that comes: frame n + 1 leaving level n.
void CursorClass::ShowLoadingForNextLevel(float)
{
    if (Brightloom::Sprite* trans = FindLevelObject<Brightloom::Sprite>("trans"))
        trans->SetOpacity(1.2f);
    Brightloom::Level* level = CurrentLevel();
    if (!level || !FindLevelObject<Brightloom::Sprite>("loading"))
        return;
    const std::string& name = level->GetName();
    if (name == "level1")
        ShowLoadingPicture(1);
    else if (name == "level2")
        ShowLoadingPicture(2);
    else if (name == "level3")
        ShowLoadingPicture(3);
}

void CursorClass::GoToNextLevel(float)
{
    MyGame* game = MyGame::GetInstance();
    if (!game)
        return;
    game->ResetGameState();
    game->boardPaused = false;
    Brightloom::Level* level = CurrentLevel();
    if (!level)
        return;
    const std::string name = level->GetName();
    if (name == "level1") {
        game->SetMediumBoard();
        game->GoToLevel(std::string("level2"));
    } else if (name == "level2") {
        game->SetMediumBoard();
        game->GoToLevel(std::string("level3"));
    } else if (name == "level3") {
        game->SetLargeBoard();
        game->GoToLevel(std::string("level4"));
    }
}
