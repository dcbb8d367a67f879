// Fuzz target of game-object reads. The first byte picks the reader, the rest is its input:
// 0 a saved object (read by reference, as a saved game reads it), 1 a full network state,
// 2 a network update (after a full state of a plain object), 3 tagged script values.
// Whatever the bytes, the read ends with the file good or failed and the objects consistent: an
// accepted object saves again, and every object is released cleanly.
#include "core/Core_File.h"
#include "framework/Brightloom_GameObject.h"
#include "framework/Lua_ScriptEngine.h"

#include <lua.hpp>

#include <cstddef>
#include <cstdint>

namespace {

void QuietScriptError(const char*, const char*) {}

struct LoadJob {
    Brightloom::GameObject* object;
    int pushed;
};

int RunLoadNetworkData(lua_State* state)
{
    auto* job = static_cast<LoadJob*>(lua_touserdata(state, 1));
    lua_settop(state, 0);
    job->pushed = job->object->LoadNetworkData(state);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > (1 << 20))
        return 0;
    SetScriptErrorReporter(&QuietScriptError);
    const int mode = data[0] % 4;
    Core::MemoryFile input(data + 1, static_cast<int>(size - 1));
    if (mode == 0) {
        if (Brightloom::GameObject* object = input.ReadObject<Brightloom::GameObject>()) {
            Core::MemoryFile again;
            again.WriteObject(object);
        }
    } else {
        Core::Ptr<Brightloom::GameObject> object(VW_NEW(fuzz) Brightloom::GameObject());
        object->SetNetworkDataFile(&input);
        if (mode == 1) {
            object->NetworkLoad(input);
        } else if (mode == 2) {
            Core::MemoryFile full;
            object->NetworkSave(full);
            object->NetworkLoad(full);
            object->NetworkSyncReceive(input);
        } else {
            LoadJob job{object.Get(), 0};
            lua_State* state = GetMainScriptState();
            lua_cpcall(state, &RunLoadNetworkData, &job);
            lua_settop(state, 0);
        }
        object->SetNetworkDataFile(nullptr);
        if (!input.HasFailed()) {
            Core::MemoryFile again;
            object->NetworkSave(again);
            object->NetworkSyncSend(again);
        }
        object->Cleanup();
    }
    return 0;
}
