/*
 * Runs Engine::MainFunction with a fake application that logs each lifecycle call as a string,
 * then compares the whole log with the expected sequence. MakeRecording is the factory passed to
 * MainFunction, and it checks the process state at the moment of creation. The log and the exit
 * countdown are globals, so each test resets both before it starts.
 */
#include "app/Engine_Application.h"

#include "core/Core_Memory.h"
#include "core/Core_ProcessState.h"
#include "platform/PAL_Window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_calls;
int g_exitOnUpdate = -1;

class RecordingApplication : public Engine::Application {
public:
    ~RecordingApplication() override { g_calls.push_back("destroyed"); }
    void BeginFrame() override { g_calls.push_back("begin"); }
    void Update() override
    {
        g_calls.push_back("update");
        // From 2 the count reaches 0 in the second Update, which then asks to exit; from -1 it
        // only moves further from 0.
        if (--g_exitOnUpdate == 0)
            Exit();
    }
    void EndFrame() override { g_calls.push_back("end"); }
    void Shutdown() override { g_calls.push_back("shutdown"); }
};

void MakeRecording(Core::Ptr<Engine::Application>& application, const char*)
{
    application = VW_NEW(Engine_Application_test) RecordingApplication();
    EXPECT_EQ(Engine::Application::GetInstance(), application.Get());
    EXPECT_TRUE(Core::IsMemoryLockEngaged());
}

TEST(MainFunction, ExitDuringUpdateLetsThePassFinishThenShutsDownOnce)
{
    Core::ResetProcessState();
    g_calls.clear();
    g_exitOnUpdate = 2;
    EXPECT_EQ(Engine::MainFunction(&MakeRecording, "ignored"), 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"begin", "update", "end", "begin", "update", "end", "shutdown",
                           "destroyed"}));
    EXPECT_FALSE(Core::IsMemoryLockEngaged());
}

TEST(MainFunction, QuitBeforeTheFirstPassStillShutsDown)
{
    Core::ResetProcessState();
    PAL::PostQuit();
    g_calls.clear();
    g_exitOnUpdate = -1;
    EXPECT_EQ(Engine::MainFunction(&MakeRecording, ""), 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"shutdown", "destroyed"}));
    Core::ResetProcessState();
}

} // namespace
