/*
 * Gives bounded, seekable reading over a disk stream and over a copied block of memory. Both
 * variants hold their own 64-bit position, cut a read down to the bytes left before a size fixed
 * at construction, and refuse a seek beyond that size. The disk variant moves its position by what
 * fread returned or after a successful fseeko, so the two positions stay in step.
 */
#include "audio/Sound_ByteSource.h"

#include "core/Core_Path.h"

#include <algorithm>
#include <cstring>

std::unique_ptr<SoundFileSource> SoundFileSource::Open(const char* path)
{
    if (!path)
        return nullptr;
    std::FILE* stream = Core::OpenSystemFile(path, "rb");
    if (!stream)
        return nullptr;
    // The size comes from seeking to the end, and the stream must be back at 0 because m_position
    // starts there. Until the object exists nothing owns the stream, so these failure paths close
    // it.
    if (fseeko(stream, 0, SEEK_END) != 0) {
        std::fclose(stream);
        return nullptr;
    }
    const off_t size = ftello(stream);
    if (size < 0 || fseeko(stream, 0, SEEK_SET) != 0) {
        std::fclose(stream);
        return nullptr;
    }
    return std::unique_ptr<SoundFileSource>(new SoundFileSource(stream, static_cast<std::uint64_t>(size)));
}

SoundFileSource::SoundFileSource(std::FILE* stream, std::uint64_t size)
    : m_stream(stream)
    , m_size(size)
{
}

SoundFileSource::~SoundFileSource()
{
    if (m_stream)
        std::fclose(m_stream);
}

std::size_t SoundFileSource::Read(void* data, std::size_t count)
{
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, GetBytesLeft()));
    if (wanted == 0)
        return 0;
    // A read that hit an error earlier must not keep failing for the rest of the stream's life.
    std::clearerr(m_stream);
    const std::size_t got = std::fread(data, 1, wanted, m_stream);
    m_position += got;
    return got;
}

bool SoundFileSource::Seek(std::uint64_t position)
{
    // A position equal to the size is accepted; the next read then returns 0.
    if (position > m_size)
        return false;
    std::clearerr(m_stream);
    if (fseeko(m_stream, static_cast<off_t>(position), SEEK_SET) != 0)
        return false;
    m_position = position;
    return true;
}

// A null pointer gives an empty source whatever count says.
SoundMemorySource::SoundMemorySource(const void* bytes, std::size_t count)
    : m_bytes(static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + (bytes ? count : 0))
{
}

std::size_t SoundMemorySource::Read(void* data, std::size_t count)
{
    const std::size_t got = static_cast<std::size_t>(std::min<std::uint64_t>(count, GetBytesLeft()));
    if (got > 0)
        std::memcpy(data, m_bytes.data() + m_position, got);
    m_position += got;
    return got;
}

bool SoundMemorySource::Seek(std::uint64_t position)
{
    if (position > m_bytes.size())
        return false;
    m_position = position;
    return true;
}
