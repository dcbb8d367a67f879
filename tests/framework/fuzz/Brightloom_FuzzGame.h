// What the fuzz targets that run a whole game share: the game is made once, on SDL's offscreen
// video and OpenAL's null device, with a clock the target moves by hand, and goes at exit.
#pragma once

#include "core/Core_ProcessState.h"
#include "core/Core_System.h"
#include "framework/Brightloom_Game.h"
#include "framework/Lua_ScriptEngine.h"
#include "math/Math_Box.h"

#include <SDL.h>

#include <cstdlib>

namespace FuzzGame {

inline double g_now = 1000.0;

inline double FixedClock()
{
    return g_now;
}

inline void QuietScriptError(const char*, const char*) {}

// What a game needs before it is made. The video subsystem stays up to the end, so the OpenGL
// driver it loads is still there when the exit-time leak scan reads what the driver keeps.
inline void PrepareForGame()
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("ALSOFT_DRIVERS", "null", 0);
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    SDL_GL_LoadLibrary(nullptr);
    SetScriptErrorReporter(&QuietScriptError);
    Core::SetClockSource(&FixedClock);
    Math::CreateBoxMergeBuffer();
}

// One pass of the main loop, 16 ms after the last.
inline void Pass(Brightloom::Game& game)
{
    g_now += 16.0;
    game.Update();
}

// Shuts the game down and lets it go, then what PrepareForGame set up.
inline void EndGame(Brightloom::Game*& game)
{
    game->Shutdown();
    Core::ReleaseReference(game);
    game = nullptr;
    Core::ResetProcessState();
    Core::SetClockSource(nullptr);
    Math::DestroyBoxMergeBuffer();
}

} // namespace FuzzGame
