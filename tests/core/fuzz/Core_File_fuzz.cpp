// Reads an object graph from arbitrary bytes: every input must fail cleanly or read a graph,
// never crash, leak or read out of bounds.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "core/Core_File.h"
#include "core/Core_FileTestObjects.h"
#include "core/Core_String.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const int count = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
    {
        Core::MemoryFile file(data, count);
        Core::Ptr<FileTest::Node> root(file.ReadObject<FileTest::Node>());
        // Whatever follows the graph: a second reference and a string.
        Core::Ptr<Core::Object> next(file.ReadObject<Core::Object>());
        Core::String text;
        Core::ReadString(file, text);
        FileTest::Node::BreakAllLinks();
    }
    return 0;
}
