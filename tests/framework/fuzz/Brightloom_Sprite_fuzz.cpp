// Fuzz target of the framework's drawn objects: the first byte picks what the rest is read as.
// 0 to 3: a saved sprite, text, circle or line (read by class name, as a saved game reads it);
// 4: a sprite's network update; 5: a text's full network state followed by its update; 6: any
// saved game object by its class name. Whatever the bytes, a read fails cleanly or yields an
// object that saves, loads and saves again to the same bytes, and runs a frame.
#include "Brightloom_FuzzRoundTrip.h"
#include "core/Core_File.h"
#include "framework/Brightloom_Circle.h"
#include "framework/Brightloom_Line.h"
#include "framework/Brightloom_Sprite.h"
#include "framework/Brightloom_Text.h"
#include "framework/Lua_ScriptEngine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void QuietScriptError(const char*, const char*) {}

template <typename T>
void RoundTrip(const std::uint8_t* data, std::size_t size)
{
    FuzzTest::RoundTrip<T>(data, size, [](T& object, T& copy) {
        copy.FrameUpdate(0.01f);
        copy.ApplyColor(0.01f);
        copy.Cleanup();
        object.Cleanup();
    });
}

template <typename T>
void NetworkRead(T& object, Core::MemoryFile& input, bool full)
{
    object.SetNetworkDataFile(&input);
    if (full)
        object.NetworkLoad(input);
    object.NetworkSyncReceive(input);
    object.SetNetworkDataFile(nullptr);
    if (!input.HasFailed()) {
        Core::MemoryFile again;
        object.NetworkSyncSend(again);
    }
    object.FrameUpdate(0.01f);
    object.Cleanup();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > (1 << 20))
        return 0;
    SetScriptErrorReporter(&QuietScriptError);
    const std::uint8_t* rest = data + 1;
    const std::size_t restSize = size - 1;
    switch (data[0] % 7) {
    case 0:
        RoundTrip<Brightloom::Sprite>(rest, restSize);
        break;
    case 1:
        RoundTrip<Brightloom::Text>(rest, restSize);
        break;
    case 2:
        RoundTrip<Brightloom::Circle>(rest, restSize);
        break;
    case 3:
        RoundTrip<Brightloom::Line>(rest, restSize);
        break;
    case 4: {
        Core::MemoryFile input(rest, static_cast<int>(restSize));
        Core::Ptr<Brightloom::Sprite> sprite(VW_NEW(fuzz) Brightloom::Sprite());
        NetworkRead(*sprite, input, false);
        break;
    }
    case 5: {
        Core::MemoryFile input(rest, static_cast<int>(restSize));
        Core::Ptr<Brightloom::Text> text(VW_NEW(fuzz) Brightloom::Text("", ""));
        NetworkRead(*text, input, true);
        break;
    }
    default:
        RoundTrip<Brightloom::GameObject>(rest, restSize);
        break;
    }
    return 0;
}
