// Byte streams that objects save themselves to and load themselves from, and the serialized
// encoding every Save and Load uses.
//
// Encoding: every field is written on its own, little-endian and fixed width, never by copying a
// struct: int32/uint32 and floats 4 bytes, doubles 8, booleans and characters 1 (0 or 1); strings
// an int32 length and the bytes; arrays an int32 count and the elements; an object reference a
// presence byte (0: null, nothing follows; 1), the class name as a string, the int32 per-file
// object id, and the first time the object is written to this file its own Save output.
//
// Reading is the boundary where outside bytes (saves, replays, skins, network messages) come in,
// so File is the one bounded reader every loader uses:
// - it knows the bytes left; a length or count that is negative, larger than what remains or
//   larger than a cap is refused before anything is allocated;
// - the first refused read fails the file, with a message saying why (GetError), and every later
//   read fails too; a failed read leaves its target as it was;
// - ReadObject is told what class it expects and refuses any other, refuses class names nobody
//   registered (the registry is not changed), and limits how deeply objects may nest.
// Objects that ReadObject creates are held by the file (one reference each) until the file is
// destroyed, so that a read that fails halfway can never leave an object freed under a pointer in
// the id table; whoever keeps an object takes its own reference before the file goes.
//
// Record loaders (every Load or Read of a stored record) follow one rule, written here once:
// - Read the whole record before changing anything: fields into locals or a fresh object, lists
//   into new containers. Assign to the target only when every field was read and accepted; a
//   refused record leaves its target as it was (or, where a loader says so, fit only to be
//   deleted).
// - Every count or length goes through ReadCount (or CheckCount, for a count read or computed some
//   other way) before anything is sized by it: it must be at most a stated maximum and fit the
//   bytes left at the record's smallest size. Lists then grow as their records are read, never
//   sized up front by the count. Every allocation the bytes do not pay for
//   (capacities, block sizes, default records) through TakeAllowance; every index, id and enum is
//   checked against what it may name. Values the program would crash on are refused, not clamped.
// - A refusal fails the file with a sentence naming the field and why (Fail), and the loader
//   returns false; callers test the result (or HasFailed) and pass the reason up. Nothing a file
//   holds is asserted on.
// - Fixed-width fields may be read one after another with a single check after the last: a
//   failure is sticky (every later read, seek and ReadObject of a failed file fails and changes
//   nothing), so the final HasFailed catches a failure at any field, and no field read after it
//   can have taken bytes that belonged elsewhere. That is why the single-field readers (ReadInt32
//   and the rest, Math::Read) are not [[nodiscard]]. What a later step acts on before that check
//   must be tested at once, and those readers are [[nodiscard]]: ReadCount and TakeAllowance,
//   whose result sizes an allocation or a loop.
// - Math values are stored by Math::Write and read by Math::Read (math/Math_Serialization.h), and
//   raw multi-byte numbers of outside formats are taken apart by core/Core_Bytes.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Core_Memory.h"
#include "core/Core_Object.h"

namespace Core {

// Tells whether an object read from a file is of the class the reader expects.
using ObjectCheck = bool (*)(Object* object);

template <typename T>
bool IsObjectOf(Object* object)
{
    return dynamic_cast<T*>(object) != nullptr;
}

class File {
public:
    // Caps on what outside bytes may ask for, whatever the bytes left.
    static constexpr std::int32_t kMaxStringLength = 16 * 1024 * 1024;
    static constexpr std::int32_t kMaxCount = 16 * 1024 * 1024;
    static constexpr std::int32_t kMaxClassNameLength = 256;
    static constexpr int kMaxObjectDepth = 256;

    File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    // Releases the objects that reading created (see the banner); the objects written are not
    // touched.
    virtual ~File();

    virtual void Write(const void* data, int count) = 0;
    // Copies count bytes into data and returns true, or fails the file and leaves data as it was:
    // a negative count, more than the bytes left, or a file that already failed.
    virtual bool Read(void* data, int count) = 0;
    // Null writes the byte 0. An object already written to this file writes only its reference.
    virtual void WriteObject(Object* object);
    // The object, or null for a null reference or a failure (HasFailed tells them apart).
    // Returned objects are not counted for the caller: take a reference to keep one.
    virtual Object* ReadObject(ObjectCheck expected);

    template <typename T>
    T* ReadObject()
    {
        return static_cast<T*>(ReadObject(&IsObjectOf<T>));
    }

    // True while object's own Load runs. Objects refer to one another, so a loader can meet an
    // object whose fields are not read yet (a game object's reference to its layer brings the whole
    // layer in before the object's own id): it checks such an object's fields once they are read.
    bool IsBeingRead(const Object* object) const;

    virtual bool HasFailed() const { return m_failed; }
    // Why the first failure happened; empty while the file is good.
    const std::string& GetError() const { return m_error; }
    // Fails the file; later reads all fail. The first reason is kept.
    void Fail(std::string_view reason);
    // Bytes that reads may still take.
    virtual std::int64_t GetBytesLeft() const = 0;
    // Where the next read starts, counted in bytes from the first.
    virtual std::int64_t GetPosition() const = 0;
    // Moves the read position and returns true, or fails the file and leaves the position as it
    // was: a position below 0 or past the end, or a file that already failed. The end itself is a
    // position (nothing is left to read there). Loaders that walk a format by offsets, and
    // streams that rewind, seek instead of skipping by reads.
    virtual bool Seek(std::int64_t position) = 0;

    void WriteInt32(std::int32_t value);
    void WriteUInt32(std::uint32_t value);
    void WriteFloat(float value);
    void WriteDouble(double value);
    void WriteBool(bool value);
    void WriteByte(std::uint8_t value);

    // Each returns false and leaves value as it was when the file has failed or fails now.
    bool ReadInt32(std::int32_t& value);
    bool ReadUInt32(std::uint32_t& value);
    // A 2-byte field of an outside format (the files this program writes use 4-byte integers).
    bool ReadUInt16(std::uint16_t& value);
    bool ReadFloat(float& value);
    bool ReadDouble(double& value);
    // Any non-zero byte reads as true.
    bool ReadBool(bool& value);
    bool ReadByte(std::uint8_t& value);

    // Reads the int32 count of an array or the length of a string whose elements take at least
    // minimumElementBytes each in the stream, and refuses it (failing the file, count unchanged)
    // when it is negative, larger than cap, or needs more than the bytes left. what names the
    // field in the error.
    [[nodiscard]] bool ReadCount(std::int32_t& count, std::int64_t minimumElementBytes, std::int32_t cap = kMaxCount,
                                 const char* what = "count");
    // The same checks for a count the loader came by another way (a product of two sizes, or a
    // count whose format gives negative values a meaning of their own): true when the count may
    // size an allocation or a loop, otherwise the file fails (naming what) and false.
    [[nodiscard]] bool CheckCount(std::int64_t count, std::int64_t minimumElementBytes, std::int64_t cap,
                                  const char* what);

    // The load's memory allowance: what one load from this file may allocate beyond what its bytes
    // pay for (list capacities, block sizes, default records, the objects ReadObject makes, records
    // that take far more memory than bytes). A few small numbers could otherwise ask for
    // gigabytes, and records of a few bytes each could fill memory many times the file's size; an
    // honest save stays below kDefaultAllowance (the largest collision grid a save may hold takes
    // about 160 MiB of it). Takes count elements of elementBytes each and returns true, or fails the file
    // (naming what) when that is more than remains or the file has already failed.
    static constexpr std::int64_t kDefaultAllowance = 256ll * 1024 * 1024;
    [[nodiscard]] bool TakeAllowance(std::int64_t count, std::int64_t elementBytes, const char* what);
    std::int64_t GetAllowanceLeft() const { return m_allowance; }

protected:
    // The per-file object ids of objects written or read so far.
    std::unordered_map<const Object*, std::int32_t> m_writtenIds;
    std::unordered_map<std::int32_t, Object*> m_readObjects;
    std::int32_t m_nextId = 0;

private:
    bool m_failed = false;
    std::string m_error;
    std::int64_t m_allowance = kDefaultAllowance;
    int m_depth = 0;
    // The objects whose Load is running, innermost last.
    std::vector<const Object*> m_beingRead;
    // One reference on every object this file created while reading.
    std::vector<Object*> m_createdObjects;
};

// Reads one object reference of class T into a plain pointer, without taking a reference.
// On failure the pointer is left as it was.
template <typename T>
File& ReadObjectPointer(File& file, T*& pointer)
{
    T* object = file.ReadObject<T>();
    if (!file.HasFailed())
        pointer = object;
    return file;
}

// {read position; bytes}.
class ByteBuffer {
public:
    using Bytes = std::vector<std::uint8_t, PoolStlAllocator<std::uint8_t>>;

    int GetSize() const { return static_cast<int>(m_bytes.size()); }
    const std::uint8_t* GetData() const { return m_bytes.data(); }
    std::uint8_t* GetData() { return m_bytes.data(); }
    int GetReadPosition() const { return m_readPosition; }

private:
    friend class MemoryFile;
    std::int32_t m_readPosition = 0;
    Bytes m_bytes;
};

// A file over a byte buffer: writes append, reads take bytes from the read position. Reading past
// the end fails the file.
// A file that is only written (a file the program writes, a hash of what is written): a read or a
// seek fails it, nothing is left to read, and the position is the count of bytes written.
class WriteOnlyFile : public File {
public:
    bool Read(void* data, int count) override;
    std::int64_t GetBytesLeft() const override { return 0; }
    std::int64_t GetPosition() const override { return m_written; }
    bool Seek(std::int64_t position) override;

protected:
    // The writer counts the bytes that went through.
    void CountWritten(int count) { m_written += count; }

private:
    std::int64_t m_written = 0;
};

class MemoryFile : public File {
public:
    MemoryFile() = default;
    // A copy of count bytes; reading starts at the first.
    MemoryFile(const void* bytes, int count);

    void Write(const void* data, int count) override;
    bool Read(void* data, int count) override;
    std::int64_t GetBytesLeft() const override;
    // The read position; writes append and do not move it.
    std::int64_t GetPosition() const override;
    bool Seek(std::int64_t position) override;

    ByteBuffer& GetBuffer() { return m_buffer; }
    const ByteBuffer& GetBuffer() const { return m_buffer; }

private:
    ByteBuffer m_buffer;
};

// A file over a binary file on disk. The Windows-style name is converted by Core::ToSystemPath;
// a name it refuses leaves the file failed. Opened for reading, only a regular file opens
// (Core::OpenRegularFile): anything else fails the file at once, with the reason.
class DiskFile : public File {
public:
    enum Mode { ModeRead = 0, ModeWrite = 1 };

    // Mode 0 opens for reading, mode 1 creates or truncates for writing; any other mode leaves
    // the file closed (and failed).
    DiskFile(const char* path, int mode);
    ~DiskFile() override;

    // True when the file is not open or an operation on it failed. Callers test it right after
    // construction and skip the save or load.
    bool HasFailed() const override;

    void Write(const void* data, int count) override;
    bool Read(void* data, int count) override;
    std::int64_t GetBytesLeft() const override;
    // Opened for reading: the read position. Opened for writing: the bytes written so far (a
    // written file cannot seek; a seek fails it like a read does).
    std::int64_t GetPosition() const override;
    bool Seek(std::int64_t position) override;

private:
    std::FILE* m_stream = nullptr;
    int m_mode = -1;
    std::int64_t m_size = 0;
    std::int64_t m_position = 0;
};

} // namespace Core
