// The memory file that network messages are built on and read from. Its object operations use
// the objects' network save and load instead of Save and Load, and keep no id table.
//
// ReadObject is told the class it expects and creates nothing else: the class named in the bytes
// must be the class of one of the registered network prototypes (a peer cannot make this machine
// build an arbitrary registered class) and must be of the expected class; anything else fails the
// file. Objects it creates are held by the file until it goes, like Core::File's.
#pragma once

#include "core/Core_File.h"

#include <vector>

namespace Brightloom {

class NetworkFile : public Core::MemoryFile {
public:
    NetworkFile() = default;
    NetworkFile(const void* bytes, int count) : Core::MemoryFile(bytes, count) {}
    ~NetworkFile() override;

    // Null writes the byte 0; otherwise 1, the class name as a network string and the object's
    // network save (game objects).
    void WriteObject(Core::Object* object) override;
    Core::Object* ReadObject(Core::ObjectCheck expected) override;

    template <typename T>
    T* ReadObject()
    {
        return static_cast<T*>(ReadObject(&Core::IsObjectOf<T>));
    }

    const std::uint8_t* GetData() const { return GetBuffer().GetData(); }
    int GetDataSize() const { return GetBuffer().GetSize(); }

private:
    std::vector<Core::Ptr<Core::Object>> m_created;
};

} // namespace Brightloom
