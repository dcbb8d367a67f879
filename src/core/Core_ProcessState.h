// Process-wide state: every mutable value that lives for the process rather than in an object, with
// the code that owns it, how long it lives and how it is put back. The one list; a new process-wide
// value is added here, and if tests must put it back, its owner registers a reset (below).
//
// Kinds, and how each is put back:
// - Values the program accumulates (flags, latches, counters, class-wide settings). Their owner
//   registers a reset with RegisterStateReset; ResetProcessState runs them all. Tests call
//   ResetProcessState, never the single resets, where they need a fresh process.
// - Test seams (clock, input source, reporters, converters, decoders, host lookup). A test that
//   installs one restores it by scope (install with a value, null restores the default); they are
//   not reset by ResetProcessState, so a fixture may install a seam and then reset the values.
// - "Current" pointers that an object sets for its lifetime (renderer, scene graph, render queue,
//   application). The object clears them when it goes; there is nothing to reset.
// - Registries filled once before main (classes, script classes, resets) and caches built once
//   (executable path, priority levels, GL entry points, scancode table): never reset.
//
// owner (file)                       value                                  lifetime; reset
// core/Core_Memory.cpp               memory lock, engaged flag, live        process; engaged by Core::System,
//                                    managed threads, pool allocator        counts by the thread manager
//                                    allocation observer                    seam: SetAllocationObserver(nullptr)
// core/Core_System.cpp               clock source                           seam: SetClockSource(nullptr)
//                                    live Core::System count                Core::System lifetime
//                                    fallback load count                    process; reset: 0
// core/Core_Random.cpp               generator state (starts at 1)          process; reset: seed 1
// core/Core_Error.cpp                resource files already reported        process; reset: forgotten
//                                    error reporter                         seam: SetErrorReporter(nullptr)
// core/Core_Object.cpp               class registry                         filled before main; never
// core/Core_Script.cpp               script class list, ScriptClassOf info  filled before main; never
//                                    script call depth, innermost script    per engine call; 0 between calls
//                                    thread
//                                    the run (steps spent, time, looks at   per outermost engine call; kept
//                                    the clock, ran-out flag and kind)      until the next one begins
//                                    safe point                             installed by the script engine
//                                    run budget and time limit              process; reset: kScriptRunBudget,
//                                                                           kScriptTimeLimit
// core/Core_ProcessState.cpp         the registered resets                  filled before main; never
// core/Core_AtomicFile.cpp           SIGXFSZ ignored                        set before main; never
// math/Math_Box.cpp                  box merge buffer                       Create/DestroyBoxMergeBuffer
// math/Math_ScriptPush.cpp           shape script pusher                    installed before main; never
// platform/PAL_Platform.cpp          executable name and directory          cached on first use; never
//                                    last checked system call record        overwritten by every call
// platform/PAL_Window.cpp            quit posted flag, quit event type      process; reset: ResetQuit
//                                    event observer                         seam: SetEventObserver(nullptr)
// platform/PAL_ThreadManager.cpp     Core and fallback managers, owner      process (never destroyed)
//                                    lock, destroyed-lock graveyards,
//                                    priority levels
// input/Internal_InputSource.cpp     input source                           seam: SetInputSource(nullptr)
//                                    press counters, counting flag,         process (the message pump
//                                    pointer X display, scancode table      counts from first use); never
// input/Internal_Keyboard.cpp        current keyboard, network key state    keyboard lifetime; scratch
// input/Internal_Mouse.cpp           current mouse                          mouse lifetime
//                                    start latch (still frame)              process; reset: ResetMouseStillFrame
// renderer/Renderer_AdapterInformation.cpp  adapter and its holder count    while held
// renderer/Renderer_Measures.cpp     frame savings switch, magnified-draws  process; reset: savings on, the
//                                    hint, fill meter, stamping flag,       rest off, no stamps (the meter's
//                                    frame-drawing flag, current and last   query names stay with the
//                                    frame stamps                           context, which deletes them)
// renderer/Internal_OGLRenderer.cpp  current renderer                       renderer lifetime
// renderer/Internal_TextureOGL.cpp   texture registry                       renderer lifetime
// renderer/Internal_GLExtensions.cpp GL entry points                        loaded with the first context
// engine/Engine_SceneGraph.cpp       current scene graph                    scene graph lifetime
// engine/Internal_RenderQueue.cpp    current render queue                   queue lifetime
// engine/Engine_Sprite.cpp           resource path prefix                   process; SetResourcePathPrefix
// app/Engine_Application.cpp         the application                        application lifetime
// app/Engine_RenderingApplication.cpp  rendering application                application lifetime
//                                    font cache (holds a reference each;    application lifetime; emptied by
//                                    Engine_BitmapFont.cpp fills it)        BitmapFont::ClearFontCache, which
//                                                                           must run before the renderer goes
// physics/Physics_Engine.cpp         class values, published engines        process; reset: ResetClassValues
// physics/Physics_RigidBody.cpp      angular speed limit                    process; reset: ResetClassValues
// physics/Physics_ConstraintSolver.cpp  post-collision pass flag, scratch   process; reset: ResetClassValues
// gui/Gui_HUD.cpp                    current HUD                            HUD lifetime
//                                    form depth counter                     process; reset: 0
// gui/Gui_Graphics.cpp               current GUI graphics                   graphics lifetime
// gui/Gui_Cursor.cpp                 current cursor manager                 manager lifetime
// gui/Gui_Control.cpp                innermost control load record          while a load runs (a scope)
// framework/Lua_ScriptEngine.cpp     main Lua state, its generation, call   process; reset: CloseScriptEngine
//                                    depth, helper reference, script list,
//                                    retired threads, dump buffer, memory
//                                    in use, budget reported flag
//                                    memory limit, unbounded engine steps   process; reset: default limit;
//                                                                           steps are scopes
//                                    error reporter, path converter         seams: Set...(nullptr)
// framework/Brightloom_Game.cpp      current game                           game lifetime
//                                    one-way collision, game object ids     process; reset: false, 0
// framework/Brightloom_Camera.cpp    active listener                        until the camera goes or
//                                                                           ClearActiveListener
//                                    free-flight pose                       process; reset: ResetFreeFlight
// framework/Brightloom_Sound.cpp     sound engine override                  seam: SetFrameworkSoundEngine(nullptr)
// framework/Brightloom_Network.cpp   current network                        network lifetime
//                                    player ids, object numbers             process; reset: 0
// framework/Brightloom_NetworkPlayers.cpp  group ids                        process; reset: 0
// framework/Brightloom_GameObjectQueryBindings.cpp  dropped script copies   released by CloseScriptEngine
// framework/Brightloom_Viewport.cpp  live viewports                         each viewport's lifetime
// collision/Collision_Layer.cpp      layer counter                          process; loads set it; reset: 0
// collision/Collision_TileMap.cpp    tile-map counter                       process; loads set it; reset: 1
// collision/Collision_GeometricCollision.cpp  static circle and segment ids process; loads set them; reset: 1
// collision/Collision_DynamicObject.cpp  maximum interpolation value        process; loads set it; reset: 20
// audio/Sound_Buffer.cpp             Ogg decoder table                      seam: null restores libvorbisfile
//                                    static byte limit                      process; reset: kSoundMaxStaticBytes
// audio/Sound_Engine.cpp             OpenAL error lock                      process; never
//                                    last voice and buffer generation       process; never (only grows)
// network/Network_Frame.cpp          stream table and its lock              process; streams remove themselves
// network/Network_Session.cpp        host lookup                            seam: null restores the default
#pragma once

namespace Core {

using StateReset = void (*)();

// Registers a reset of one owner's process-wide values. Called while static objects are made (a
// namespace-scope `const bool` of the owner's file); returns true. Up to 32 resets.
bool RegisterStateReset(StateReset reset);

// Puts every registered process-wide value back to its start-of-process state, in the reverse order
// of registration. For tests: the program itself never calls it. Seams are left as they are.
void ResetProcessState();

} // namespace Core
