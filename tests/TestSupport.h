// Small helpers shared by several test programs.
#pragma once

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>

#include <lua.hpp>
#include <malloc.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of bytes allocated and not yet freed (its header is not installed).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace TestSupport {

// The bytes the process's heap holds: the sanitizer's count, or the C library's, the blocks it
// maps of their own (past the mmap threshold) included.
inline std::size_t LiveHeapBytes()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
#endif
}

// The process's resident bytes now.
inline std::size_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Runs a shell command and returns what it printed on standard output.
inline std::string CaptureCommand(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof(buffer), pipe))
            output += buffer;
        pclose(pipe);
    }
    return output;
}

// Runs a chunk of script text and returns its results joined by commas ("true", "nil", numbers
// and strings as Lua prints them), or "error: " and the message. The stack is left as it was.
inline std::string RunScriptChunk(lua_State* state, const char* code)
{
    const int top = lua_gettop(state);
    if (luaL_dostring(state, code) != 0) {
        std::string message = std::string("error: ") + lua_tostring(state, -1);
        lua_settop(state, top);
        return message;
    }
    std::string results;
    for (int index = top + 1; index <= lua_gettop(state); ++index) {
        if (!results.empty())
            results += ",";
        if (lua_isboolean(state, index))
            results += lua_toboolean(state, index) ? "true" : "false";
        else if (lua_isnil(state, index))
            results += "nil";
        else
            results += lua_tostring(state, index);
    }
    lua_settop(state, top);
    return results;
}

} // namespace TestSupport
