// Seekable, bounded byte sources that the WAV reader walks.
//
// A WAV file is walked chunk by chunk with forward skips, then read from its data offset again on
// every rewind of a streamed sound, so the reader needs a position it can set. A source knows its
// size: reads never go past the end and a skip past the end is refused, so a header that claims
// more bytes than the file holds is caught before anything is allocated for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

class SoundByteSource {
public:
    virtual ~SoundByteSource() = default;

    // Copies up to count bytes from the position and moves past them; fewer only at the end.
    virtual std::size_t Read(void* data, std::size_t count) = 0;
    // Moves to an absolute position; a position past the end is refused and leaves the position
    // unchanged.
    virtual bool Seek(std::uint64_t position) = 0;
    virtual std::uint64_t GetPosition() const = 0;
    virtual std::uint64_t GetSize() const = 0;

    std::uint64_t GetBytesLeft() const
    {
        const std::uint64_t position = GetPosition();
        const std::uint64_t size = GetSize();
        return position < size ? size - position : 0;
    }
};

// A binary file on disk, opened for reading. The size is taken once at opening.
class SoundFileSource : public SoundByteSource {
public:
    // Null when the file cannot be opened for reading.
    static std::unique_ptr<SoundFileSource> Open(const char* path);
    ~SoundFileSource() override;

    std::size_t Read(void* data, std::size_t count) override;
    bool Seek(std::uint64_t position) override;
    std::uint64_t GetPosition() const override { return m_position; }
    std::uint64_t GetSize() const override { return m_size; }

private:
    explicit SoundFileSource(std::FILE* stream, std::uint64_t size);

    std::FILE* m_stream = nullptr;
    std::uint64_t m_size = 0;
    std::uint64_t m_position = 0;
};

// A copy of bytes held in memory (tests, fuzzing, sounds made at run time).
class SoundMemorySource : public SoundByteSource {
public:
    SoundMemorySource(const void* bytes, std::size_t count);

    std::size_t Read(void* data, std::size_t count) override;
    bool Seek(std::uint64_t position) override;
    std::uint64_t GetPosition() const override { return m_position; }
    std::uint64_t GetSize() const override { return m_bytes.size(); }

private:
    std::vector<std::uint8_t> m_bytes;
    std::uint64_t m_position = 0;
};
