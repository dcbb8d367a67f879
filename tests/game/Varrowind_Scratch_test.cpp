/*
 * Takes one game from start-up through a key press to level 1 on the medium board, prints the
 * objects with ids 20 to 30 and everything queued on each layer, then saves three times and loads
 * the first save. It asserts nothing here: the printed lines are its result.
 */
#include "Varrowind_BoardSupport.h"
#include "core/Core_File.h"
#include "platform/PAL_Platform.h"
#include <filesystem>
#include <fstream>
using namespace VarrowindTest;
TEST_F(BoardTest, ScratchMenu)
{
    Varrowind::SetSeedClock(1000);
    Start();
    Pass();
    m_input->Hold({0x0D});
    Pass();
    m_input->ReleaseAll();
    Varrowind::SetFixedFrameTime(1.0 / 60.0);
    m_game->ResetGameState();
    m_game->SetMediumBoard();
    m_game->GoToLevel(1u);
    Pass();
    Brightloom::Level* level = m_game->GetCurrentLevel();
    for (std::size_t l = 0; l < level->GetLayersCount(); ++l) {
        std::vector<Brightloom::GameObject*> objects;
        level->GetLayer(l)->GetGameObjects(objects);
        for (auto* o : objects)
            if (o->GetID() >= 20 && o->GetID() <= 30) std::printf("layer %zu id %u name %s class %s layer %p\n", l, o->GetID(), o->GetName().c_str(), o->GetClassName(), (void*)o->GetLayer());
        std::vector<Brightloom::GameObject*> queued;
        level->GetLayer(l)->GetQueuedGameObjects(queued);
        for (auto* o : queued) std::printf("queued layer %zu id %u name %s\n", l, o->GetID(), o->GetName().c_str());
    }
    std::filesystem::create_directories(std::string(PAL::GetExecutableDirectory()) + "/Saves");
    for (int k = 0; k < 3; ++k) {
        m_game->Save("scratch" + std::to_string(k));
        Pass();
    }
    m_game->Load("scratch0");
    Pass();
    // The level is asked for again, as loading may have replaced the one held in `level`.
    std::printf("load: level %s\n", m_game->GetCurrentLevel()->GetName().c_str());
}
