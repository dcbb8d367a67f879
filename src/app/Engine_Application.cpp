#include "app/Engine_Application.h"

#include "core/Core_System.h"
#include "platform/PAL_Window.h"

namespace Engine {

Application* Application::s_instance = nullptr;

Application::Application()
{
    s_instance = this;
}

void Application::Exit()
{
    PAL::PostQuit();
}

Application* Application::GetInstance()
{
    return s_instance;
}

int MainFunction(ApplicationFactory factory, const char* commandLine)
{
    Core::System core;

    Core::Ptr<Application> application;
    factory(application, commandLine);
    if (!application)
        return 0;
    while (PAL::PumpMessages()) {
        application->BeginFrame();
        application->Update();
        application->EndFrame();
    }
    application->Shutdown();
    application.Reset();
    return 0;
}

} // namespace Engine
