// Fuzz target of scene-graph node trees read from outside bytes: nodes, groups, transformation
// groups, sprites and texts, nested and shared by reference. A tree that loads saves, loads and
// saves again to the same bytes; nothing may crash, loop or leak.
#include "core/Core_File.h"
#include "engine/Engine_Node.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {
std::vector<std::uint8_t> Save(Engine::Node* node)
{
    Core::MemoryFile file;
    file.WriteObject(node);
    const auto& buffer = file.GetBuffer();
    return std::vector<std::uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

// Reads one node tree; null when the bytes are refused.
Core::Ptr<Engine::Node> Load(const std::uint8_t* data, std::size_t size)
{
    Core::MemoryFile file(data, static_cast<int>(size));
    Core::Ptr<Engine::Node> node(file.ReadObject<Engine::Node>());
    if (file.HasFailed())
        return Core::Ptr<Engine::Node>();
    return node;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    Core::Ptr<Engine::Node> node = Load(data, size);
    if (!node)
        return 0;
    const std::vector<std::uint8_t> once = Save(node.Get());
    Core::Ptr<Engine::Node> again = Load(once.data(), once.size());
    if (!again || Save(again.Get()) != once)
        __builtin_trap();
    return 0;
}
