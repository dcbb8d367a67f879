// The root of the application classes and the main function that drives it.
//
// The process has one application object, made by the game's factory and driven by a fixed loop:
// while the message pump has not seen the quit message, BeginFrame, Update and EndFrame run in that
// order; Shutdown runs once after the loop. Exit posts the quit message, so the pass that calls it
// completes and the loop ends before the next one.
#pragma once

#include "core/Core_Object.h"

namespace Engine {

class Application : public Core::Object {
public:
    Application();

    const char* GetClassName() const override { return "Engine::Application"; }
    std::size_t GetSize() const override { return sizeof(Application); }

    virtual void BeginFrame() {}
    virtual void Update() {}
    virtual void EndFrame() {}
    virtual void Shutdown() {}

    // Posts the quit message; the main loop ends at its next message pump.
    static void Exit();
    static Application* GetInstance();

private:
    static Application* s_instance;
};

// The game's factory: returns the new application, counted, in `application`.
using ApplicationFactory = void (*)(Core::Ptr<Application>& application, const char* commandLine);

// The main function: starts Core, builds the application through the factory, runs the loop,
// shuts the application down and releases it. Returns the process exit status (0).
int MainFunction(ApplicationFactory factory, const char* commandLine);

} // namespace Engine

// Defined by the game.
void CreateApplication(Core::Ptr<Engine::Application>& application, const char* commandLine);
