#include "app/App_StarterApplication.h"

#include <cstdio>

namespace Engine {

void StarterApplication::Update()
{
    ++m_framesRun;
    if (--m_framesLeft <= 0) {
        std::printf("Varrowind: %d frames run\n", m_framesRun);
        Exit();
    }
}

} // namespace Engine

void CreateApplication(Core::Ptr<Engine::Application>& application, const char*)
{
    application = VW_NEW(App_StarterApplication) Engine::StarterApplication(3);
}
