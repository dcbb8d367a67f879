#include "app/Engine_Application.h"

#include "core/Core_Memory.h"
#include "core/Core_System.h"
#include "math/Math_Box.h"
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
    // The scratch pair of boxes that bounding-volume merges use; freed on every way out, also when
    // an exception propagates.
    struct BoxMergeBuffer {
        BoxMergeBuffer() { Math::CreateBoxMergeBuffer(); }
        ~BoxMergeBuffer() { Math::DestroyBoxMergeBuffer(); }
    } boxMergeBuffer;

    Core::Ptr<Application> application;
    factory(application, commandLine);
    if (!application)
        return 0;
    while (PAL::PumpMessages()) {
        application->BeginFrame();
        application->Update();
        application->EndFrame();
        Core::TrimChargedMemory();
    }
    application->Shutdown();
    application.Reset();
    return 0;
}

} // namespace Engine
