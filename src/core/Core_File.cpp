/*
 * Turns values, strings of bytes and object graphs into a flat byte stream and back, on top of a
 * virtual Write and Read that the memory and disk streams supply. The stream holds no field tags,
 * so a loader must read in exactly the order the saver wrote. Object references recurse:
 * WriteObject calls the object's Save and ReadObject its Load, which come back here for nested
 * objects, while id tables keep shared and circular references to one body each. Failure is one
 * sticky state that the checks, reads and seeks test before they act.
 */
#include "core/Core_File.h"

#include <algorithm>

#include "core/Core_Bytes.h"
#include "core/Core_Path.h"

#include <cstring>

#include <sys/types.h>

#include "core/Core_String.h"

namespace Core {

namespace {

// Releases an object that nobody holds yet (a freshly created one) through the counted path.
void DiscardObject(Object* object)
{
    // The count goes up first so that the release has a reference to give back and runs the normal
    // end of a counted object.
    object->AddReference();
    ReleaseReference(object);
}

} // namespace

File::File() = default;

File::~File()
{
    for (Object* object : m_createdObjects)
        ReleaseReference(object);
}

void File::Fail(std::string_view reason)
{
    // The flag is kept apart from the text, so even an empty reason fails the file.
    if (!m_failed)
        m_error.assign(reason);
    m_failed = true;
}

void File::WriteInt32(std::int32_t value)
{
    // The conversion keeps the two's complement bits: -2 becomes 0xFFFFFFFE and is stored as FE FF
    // FF FF.
    WriteUInt32(static_cast<std::uint32_t>(value));
}

void File::WriteUInt32(std::uint32_t value)
{
    std::uint8_t bytes[4];
    StoreLittleEndian(value, bytes, 4);
    Write(bytes, 4);
}

void File::WriteFloat(float value)
{
    // The bit pattern is copied, not the value converted, so NaNs and negative zero survive. 1.0f
    // is 0x3F800000 and is stored as 00 00 80 3F.
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    WriteUInt32(bits);
}

void File::WriteDouble(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, 8);
    std::uint8_t bytes[8];
    StoreLittleEndian(bits, bytes, 8);
    Write(bytes, 8);
}

void File::WriteBool(bool value)
{
    WriteByte(value ? 1 : 0);
}

void File::WriteByte(std::uint8_t value)
{
    Write(&value, 1);
}

bool File::ReadInt32(std::int32_t& value)
{
    std::uint32_t bits;
    // Reading into a local first is what leaves the caller's value untouched on failure; the other
    // typed readers do the same.
    if (!ReadUInt32(bits))
        return false;
    value = static_cast<std::int32_t>(bits);
    return true;
}

bool File::ReadUInt32(std::uint32_t& value)
{
    std::uint8_t bytes[4];
    if (!Read(bytes, 4))
        return false;
    value = LoadLittleEndian32(bytes);
    return true;
}

bool File::ReadFloat(float& value)
{
    std::uint32_t bits;
    if (!ReadUInt32(bits))
        return false;
    std::memcpy(&value, &bits, 4);
    return true;
}

bool File::ReadDouble(double& value)
{
    std::uint8_t bytes[8];
    if (!Read(bytes, 8))
        return false;
    const std::uint64_t bits = LoadLittleEndian(bytes, 8);
    std::memcpy(&value, &bits, 8);
    return true;
}

bool File::TakeAllowance(std::int64_t count, std::int64_t elementBytes, const char* what)
{
    if (HasFailed())
        return false;
    // Dividing the allowance instead of multiplying the request keeps huge counts from
    // overflowing. With 100 bytes left and 24-byte elements, 100 / 24 is 4, so 4 elements pass and
    // 5 are refused. An element size of 0 skips the division and costs nothing.
    if (count < 0 || elementBytes < 0 || (elementBytes > 0 && count > m_allowance / elementBytes)) {
        Fail(std::string(what) + " of " + std::to_string(count) +
             " entries would take more memory than one load may ask for");
        return false;
    }
    // The product fits, since the test above bounded it by the allowance, which therefore does not
    // fall below 0.
    m_allowance -= count * elementBytes;
    return true;
}

bool File::ReadUInt16(std::uint16_t& value)
{
    std::uint8_t bytes[2];
    if (!Read(bytes, 2))
        return false;
    value = LoadLittleEndian16(bytes);
    return true;
}

bool File::ReadBool(bool& value)
{
    std::uint8_t byte;
    if (!ReadByte(byte))
        return false;
    value = byte != 0;
    return true;
}

bool File::ReadByte(std::uint8_t& value)
{
    return Read(&value, 1);
}

bool File::ReadCount(std::int32_t& count, std::int64_t minimumElementBytes, std::int32_t cap, const char* what)
{
    std::int32_t value;
    // The count's own 4 bytes are already consumed when CheckCount looks at what is left. With 12
    // bytes before the count, 8 remain for elements, so at 4 bytes each a count of 2 passes and 3
    // fails.
    if (!ReadInt32(value) || !CheckCount(value, minimumElementBytes, cap, what))
        return false;
    count = value;
    return true;
}

bool File::CheckCount(std::int64_t count, std::int64_t minimumElementBytes, std::int64_t cap, const char* what)
{
    if (HasFailed())
        return false;
    // Negative counts must go first: they would pass both comparisons below.
    if (count < 0) {
        Fail(std::string(what) + " " + std::to_string(count) + " is negative");
        return false;
    }
    if (count > cap) {
        Fail(std::string(what) + " " + std::to_string(count) + " exceeds the limit of " + std::to_string(cap));
        return false;
    }
    // Division again avoids overflow and rounds down: 10 bytes left at 4 each allow 2 elements. A
    // minimum of 0 skips this test and leaves the cap as the only upper bound.
    if (minimumElementBytes > 0 && count > GetBytesLeft() / minimumElementBytes) {
        Fail(std::string(what) + " " + std::to_string(count) + " needs " + std::to_string(minimumElementBytes) +
             " bytes each but only " + std::to_string(GetBytesLeft()) + " remain");
        return false;
    }
    return true;
}

void File::WriteObject(Object* object)
{
    if (!object) {
        WriteByte(0);
        return;
    }
    WriteByte(1);
    // The class name precedes the id even for an object already written, so that ReadObject can
    // check it at every reference.
    WriteString(*this, object->GetClassName());
    // Objects are recognised by address, so one must stay alive while the file is being written:
    // another object made at a freed address would be saved as a reference to the old one.
    const auto found = m_writtenIds.find(object);
    if (found != m_writtenIds.end()) {
        WriteInt32(found->second);
        return;
    }
    ++m_nextId;
    // The id is entered before Save runs. An object that leads back to itself is then found above
    // and written as a reference; entered afterwards, a cycle would recurse without end. Ids start
    // at 1.
    m_writtenIds.emplace(object, m_nextId);
    WriteInt32(m_nextId);
    object->Save(*this);
}

Object* File::ReadObject(ObjectCheck expected)
{
    std::uint8_t presence;
    if (!ReadByte(presence))
        return nullptr;
    if (presence == 0)
        return nullptr;
    // Stricter than ReadBool: a byte other than 0 or 1 means the stream is out of step, and going
    // on would take unrelated bytes for a name and an id.
    if (presence != 1) {
        Fail("object reference has presence byte " + std::to_string(presence));
        return nullptr;
    }

    std::int32_t nameLength = 0;
    if (!ReadCount(nameLength, 1, kMaxClassNameLength, "class name length"))
        return nullptr;
    std::string className(static_cast<std::size_t>(nameLength), '\0');
    if (nameLength > 0 && !Read(className.data(), nameLength))
        return nullptr;
    std::int32_t id;
    if (!ReadInt32(id))
        return nullptr;

    // A known id has no body in the stream, so nothing more is read. The object found may still be
    // inside its own Load, with fields not yet set; IsBeingRead tells.
    const auto known = m_readObjects.find(id);
    if (known != m_readObjects.end()) {
        Object* object = known->second;
        if (className != object->GetClassName()) {
            Fail("object id " + std::to_string(id) + " was read as " + object->GetClassName() +
                 " but is now named " + className);
            return nullptr;
        }
        // Tested again for a known object, because this reference may expect another class than
        // the one that first brought the object in.
        if (!expected(object)) {
            Fail("object id " + std::to_string(id) + " of class " + className + " is not of the expected class");
            return nullptr;
        }
        return object;
    }

    const ClassRegistration* registration = ClassRegistry::GetInstance().Find(className.c_str());
    if (!registration) {
        Fail("unknown class name \"" + className + "\"");
        return nullptr;
    }
    // The outermost object sees depth 0, so 256 nested loads may run and the next is refused.
    // Testing before the factory call leaves nothing to discard, and references to known objects
    // returned earlier do not count.
    if (m_depth >= kMaxObjectDepth) {
        Fail("objects nest deeper than " + std::to_string(kMaxObjectDepth));
        return nullptr;
    }
    Object* object = registration->factory();
    if (!object) {
        Fail("class " + className + " made no object");
        return nullptr;
    }
    // The type is checked before the object enters any table, so a refused one can be discarded at
    // once with no pointer to it left behind.
    if (!expected(object)) {
        DiscardObject(object);
        Fail("object of class " + className + " is not of the expected class");
        return nullptr;
    }
    // A reference takes a few bytes of the file, the object it makes its whole size.
    if (!TakeAllowance(1, static_cast<std::int64_t>(object->GetSize()), "objects")) {
        DiscardObject(object);
        return nullptr;
    }

    // The file's reference and the id entry must both exist before Load: a nested reference back
    // to this id then finds this object instead of looking for a second body in the stream.
    object->AddReference();
    m_createdObjects.push_back(object);
    m_readObjects.emplace(id, object);
    ++m_depth;
    m_beingRead.push_back(object);
    object->Load(*this);
    m_beingRead.pop_back();
    --m_depth;
    // Load's outcome is taken from the file's state. After a failure the object stays in the
    // created list, since objects loaded meanwhile may already point to it.
    return HasFailed() ? nullptr : object;
}

bool File::IsBeingRead(const Object* object) const
{
    // A plain search is enough: the list grows and shrinks with the nesting depth, so it holds at
    // most kMaxObjectDepth entries.
    return std::find(m_beingRead.begin(), m_beingRead.end(), object) != m_beingRead.end();
}

MemoryFile::MemoryFile(const void* bytes, int count)
{
    // Null bytes or a count of 0 or less give an empty buffer, not a failed file; it fails when
    // something is read from it.
    if (bytes && count > 0) {
        const auto* first = static_cast<const std::uint8_t*>(bytes);
        m_buffer.m_bytes.assign(first, first + count);
    }
}

void MemoryFile::Write(const void* data, int count)
{
    if (count <= 0)
        return;
    const auto* first = static_cast<const std::uint8_t*>(data);
    // Growing may move the storage, so a pointer taken from the buffer's GetData before a write
    // must be fetched again.
    m_buffer.m_bytes.insert(m_buffer.m_bytes.end(), first, first + count);
}

bool MemoryFile::Read(void* data, int count)
{
    if (HasFailed())
        return false;
    if (count < 0) {
        Fail("negative read of " + std::to_string(count) + " bytes");
        return false;
    }
    // Comparing with the bytes left, rather than adding count to the position, cannot overflow.
    if (count > GetBytesLeft()) {
        Fail("read of " + std::to_string(count) + " bytes past the end of the buffer (" +
             std::to_string(GetBytesLeft()) + " left)");
        return false;
    }
    // A read of 0 bytes succeeds without touching data, which may then be null.
    if (count > 0) {
        std::memcpy(data, m_buffer.m_bytes.data() + m_buffer.m_readPosition, static_cast<std::size_t>(count));
        m_buffer.m_readPosition += count;
    }
    return true;
}

std::int64_t MemoryFile::GetBytesLeft() const
{
    return static_cast<std::int64_t>(m_buffer.m_bytes.size()) - m_buffer.m_readPosition;
}

std::int64_t MemoryFile::GetPosition() const
{
    return m_buffer.m_readPosition;
}

bool MemoryFile::Seek(std::int64_t position)
{
    if (HasFailed())
        return false;
    const auto size = static_cast<std::int64_t>(m_buffer.m_bytes.size());
    if (position < 0 || position > size) {
        Fail("seek to " + std::to_string(position) + " outside the buffer of " + std::to_string(size) + " bytes");
        return false;
    }
    m_buffer.m_readPosition = static_cast<std::int32_t>(position);
    return true;
}

DiskFile::DiskFile(const char* path, int mode)
    : m_mode(mode)
{
    // Each early return from here to the open leaves the stream null, which HasFailed reports as
    // failure.
    if (mode != ModeRead && mode != ModeWrite) {
        Fail("file mode " + std::to_string(mode) + " is neither read nor write");
        return;
    }
    String systemPath;
    if (!path || !ToSystemPath(path, systemPath)) {
        // Named with '/' like every path the log shows, though the system never sees it.
        std::string shown(path ? path : "");
        std::replace(shown.begin(), shown.end(), '\\', '/');
        Fail("path refused: \"" + shown + "\"");
        return;
    }
    // Reasons name the file as the system does.
    const std::string shown(systemPath.data(), systemPath.size());
    std::string reason;
    m_stream = OpenSystemFile(path, mode == ModeRead ? "rb" : "wb", reason);
    if (!m_stream) {
        Fail("cannot open \"" + shown + "\": " + reason);
        return;
    }
    if (mode == ModeRead) {
        // The size is measured once, and later bounds checks rely on it. If the file shrinks
        // afterwards, the short fread in Read catches it. A return from here on leaves the stream
        // open for the destructor to close.
        if (fseeko(m_stream, 0, SEEK_END) != 0) {
            Fail("cannot measure \"" + shown + "\"");
            return;
        }
        const off_t size = ftello(m_stream);
        if (size < 0 || fseeko(m_stream, 0, SEEK_SET) != 0) {
            Fail("cannot measure \"" + shown + "\"");
            return;
        }
        m_size = size;
    }
}

DiskFile::~DiskFile()
{
    // The stream is null when the constructor refused the file, and fclose must not be given null.
    if (m_stream)
        std::fclose(m_stream);
}

bool DiskFile::HasFailed() const
{
    // The null test comes first because ferror needs a stream. Stream errors count even where
    // nothing called Fail.
    return !m_stream || File::HasFailed() || std::ferror(m_stream) != 0;
}

void DiskFile::Write(const void* data, int count)
{
    if (HasFailed() || count <= 0)
        return;
    if (m_mode != ModeWrite) {
        Fail("write to a file opened for reading");
        return;
    }
    if (std::fwrite(data, 1, static_cast<std::size_t>(count), m_stream) != static_cast<std::size_t>(count)) {
        Fail("write failed");
        return;
    }
    m_position += count;
}

bool DiskFile::Read(void* data, int count)
{
    if (HasFailed())
        return false;
    // Tested before the bounds: a file opened for writing has 0 bytes left, so the reason would
    // otherwise speak of the end of the file.
    if (m_mode != ModeRead) {
        Fail("read from a file opened for writing");
        return false;
    }
    if (count < 0) {
        Fail("negative read of " + std::to_string(count) + " bytes");
        return false;
    }
    if (count > GetBytesLeft()) {
        Fail("read of " + std::to_string(count) + " bytes past the end of the file (" +
             std::to_string(GetBytesLeft()) + " left)");
        return false;
    }
    if (count == 0)
        return true;
    // Through a scratch copy, so that a short read leaves the caller's bytes as they were.
    std::uint8_t small[64];
    // Reads of up to 64 bytes, which covers every fixed-width field, stay on the stack. Larger
    // ones allocate, but count is already bounded by the bytes left in the file.
    std::vector<std::uint8_t, PoolStlAllocator<std::uint8_t>> large;
    std::uint8_t* scratch = small;
    if (count > static_cast<int>(sizeof small)) {
        large.resize(static_cast<std::size_t>(count));
        scratch = large.data();
    }
    if (std::fread(scratch, 1, static_cast<std::size_t>(count), m_stream) != static_cast<std::size_t>(count)) {
        Fail("read failed");
        return false;
    }
    std::memcpy(data, scratch, static_cast<std::size_t>(count));
    // Advanced only after a full read, so it matches the stream's own position for as long as the
    // file is good.
    m_position += count;
    return true;
}

std::int64_t DiskFile::GetBytesLeft() const
{
    return m_mode == ModeRead ? m_size - m_position : 0;
}

std::int64_t DiskFile::GetPosition() const
{
    return m_position;
}

bool DiskFile::Seek(std::int64_t position)
{
    if (HasFailed())
        return false;
    if (m_mode != ModeRead) {
        Fail("seek in a file opened for writing");
        return false;
    }
    // Checked here because fseeko itself accepts positions past the end.
    if (position < 0 || position > m_size) {
        Fail("seek to " + std::to_string(position) + " outside the file of " + std::to_string(m_size) + " bytes");
        return false;
    }
    if (fseeko(m_stream, static_cast<off_t>(position), SEEK_SET) != 0) {
        Fail("seek failed");
        return false;
    }
    m_position = position;
    return true;
}

bool WriteOnlyFile::Read(void*, int)
{
    // Failing the file, not just returning false, lets a loader that checks HasFailed once after
    // several fields notice it.
    Fail("read from a file opened for writing");
    return false;
}

bool WriteOnlyFile::Seek(std::int64_t)
{
    Fail("seek in a file opened for writing");
    return false;
}

} // namespace Core
