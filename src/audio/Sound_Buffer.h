// Sound buffers: one WAV or Ogg Vorbis file turned into PCM and uploaded into OpenAL buffer names.
//
// A buffer takes one of three shapes: static (the whole sound in one name), static split at a loop
// point (an intro name and a looping tail name), or streamed (the file stays open and a ring of
// names is refilled chunk by chunk by the sound engine's streaming thread). The sound engine builds
// buffers (SoundEngine::LoadStaticBuffer and friends), owns them and deletes them.
//
// WAV files are read by our own chunk walker over a Core::File, the bounded reader (a DiskFile
// for a sound on disk, a MemoryFile for sounds made in memory); Ogg Vorbis files are
// decoded by libvorbisfile through the process-wide OggDecoderTable. Every operation reports an
// int code (SoundResult); nothing is shown to the user, and a sound that fails stays silent.
#pragma once

#include "core/Core_File.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct OggVorbis_File;
struct vorbis_info;
class SoundEngine;
class SoundVoice;

// Result codes of the buffer operations.
enum SoundResult : std::int32_t {
    SoundOk = 0,
    // The name has fewer than three characters, or the file cannot be opened for reading.
    SoundCannotOpen = -1,
    // Not WAV or Ogg by name, not a readable WAV or Ogg Vorbis file, a short read, or a format
    // that OpenAL cannot play.
    SoundBadFile = -2,
    // Neither a WAV file nor an Ogg stream is open.
    SoundNotOpen = -13,
    // The Ogg decoder table is not filled.
    SoundNoDecoder = -16,
};

enum SoundKind : std::int32_t { SoundKindWav = 0, SoundKindOgg = 1 };

// The format record of a buffer: everything learned from the file's header.
struct SoundFormat {
    std::uint32_t formatType = 1; // 1 plain PCM (every Ogg file too), 2 WAVE_FORMAT_EXTENSIBLE
    std::uint16_t formatTag = 0; // 1 PCM or 0xFFFE extensible
    std::uint16_t channels = 0;
    std::int32_t sampleRate = 0;
    std::int32_t bytesPerSecond = 0;
    std::uint16_t blockAlign = 0; // bytes per sample frame, all channels
    std::int16_t bitsPerSample = 0;
    std::int16_t extraSize = 0;
    std::int16_t validBits = 0;
    std::uint32_t channelMask = 0;
    std::uint8_t subFormat[16] = {};
    std::uint32_t dataSize = 0; // bytes of PCM
    double duration = 0.0; // seconds
    std::uint32_t dataOffset = 0; // file position of the first PCM byte of a WAV file
};

// Largest average byte rate a WAV header may state: 768 kHz, 8 channels, 32-bit samples. A rate
// beyond it would make the streaming staging area absurdly large.
constexpr std::int32_t kSoundMaxBytesPerSecond = 768000 * 8 * 4;
// Largest PCM a static Ogg load will decode: a few minutes of CD-quality stereo. A few megabytes of
// Ogg can decode to gigabytes; past the bound a sound is streamed (SoundEngine::LoadBuffer) or
// refused.
constexpr std::uint64_t kSoundMaxStaticBytes = 64u * 1024 * 1024;
// The bound in force; tests lower it so that a small file shows what a huge one does.
std::uint64_t GetSoundStaticByteLimit();
void SetSoundStaticByteLimit(std::uint64_t bytes);

// WAV samples of 24 and 32 bits (integer, or float in an extensible file) are turned into 16-bit
// samples as they are read, so that they play as written on OpenAL's 16-bit formats.
bool ConvertsToSixteenBits(const SoundFormat& format);
// Converts the whole frames of length bytes in place; returns the bytes of 16-bit PCM.
std::uint32_t ConvertToSixteenBits(const SoundFormat& format, std::uint8_t* data, std::uint32_t length);

// The kind a file name says: its last three characters, any letter case, "WAV" or "OGG".
// SoundOk and the kind, SoundCannotOpen for fewer than three characters, SoundBadFile otherwise.
SoundResult GetSoundKindFromName(const char* fileName, std::int32_t& kind);

// The OpenAL format name of the format table for a kind and format, or null when no row matches.
const char* GetSoundFormatName(std::int32_t kind, const SoundFormat& format);

// Walks a WAV file's chunks into format (reset first). On SoundOk the file stands at the first
// PCM byte and has not failed (the walk never reads or seeks past the end), and the file holds the
// whole "data" chunk; otherwise SoundBadFile, as for a "data" chunk, or any chunk before both the
// format and the data were found, that claims more bytes than the file holds. Such a chunk after
// both ends the walk. SelectFormat is not run.
SoundResult ReadWavFormat(Core::File& file, SoundFormat& format);

// The split of a buffer uploaded in two names: loopPoint (already clamped to [0, 1]) of the data,
// truncated toward zero, lowered to a whole number of frames.
std::uint32_t ComputeLoopSplit(float loopPoint, std::uint32_t dataSize, std::uint16_t blockAlign);

// The process-wide table of libvorbisfile's entries (OggDecoderTable, kept private). Filled by the
// sound engine's constructor and cleared by its destructor; an Ogg file opened while it is not
// filled fails with SoundNoDecoder.
void LoadOggDecoderTable();
void ClearOggDecoderTable();
bool IsOggDecoderTableFilled();

// Decodes up to length bytes of 16-bit little-endian signed PCM into destination; returns the bytes
// decoded (fewer only at the end of the stream or on a decoding error). Six-channel frames are put
// into OpenAL's 5.1 order.
std::size_t DecodeOggChunk(OggVorbis_File* decoder, std::uint8_t* destination, std::size_t length, int channels);

class SoundBuffer {
public:
    SoundBuffer();
    ~SoundBuffer();
    SoundBuffer(const SoundBuffer&) = delete;
    SoundBuffer& operator=(const SoundBuffer&) = delete;

    // Opens the file and reads its format; on success a WAV file stands at its first PCM byte and
    // an Ogg stream at its start. A file that cannot be opened (SoundCannotOpen) puts the reason in
    // error ("cannot open "<file>": not a regular file (a named pipe)", the file named with '/');
    // the form without it drops the reason. error is not touched otherwise.
    SoundResult Open(const char* fileName, std::string& error);
    SoundResult Open(const char* fileName);
    // Open over an already opened file, as a WAV file named fileName (sounds made in memory); a
    // file that is null or has failed gives SoundCannotOpen.
    SoundResult OpenWav(std::unique_ptr<Core::File> file, const char* fileName);
    // Open, then read all PCM into the data and close the file.
    SoundResult LoadWhole(const char* fileName, std::string& error);
    SoundResult LoadWhole(const char* fileName);
    // The second half of LoadWhole, on a buffer already opened.
    SoundResult ReadWhole();
    // Reads the next chunk of at most the chunk size into the data; length 0 means the end.
    SoundResult ReadChunk(std::uint32_t& length);
    // Back to the first PCM byte. A WAV file on disk that failed (a read error) is opened again
    // by its name first, so that one fault does not silence a looping stream for good.
    SoundResult Rewind();
    // Closes a WAV file and an Ogg stream; keeps the format record.
    void CloseFile();
    SoundResult SelectFormat();
    SoundResult SetKindFromExtension(const char* fileName);
    // Frees the data, closes a WAV file and resets the format record.
    void ResetFormat();

    const std::string& GetFileName() const { return m_fileName; }
    double GetDuration() const { return m_format.duration; }
    std::int32_t GetKind() const { return m_kind; }
    const SoundFormat& GetFormat() const { return m_format; }
    std::int32_t GetOpenALFormat() const { return m_openALFormat; }
    const std::uint8_t* GetData() const { return m_data.get(); }
    std::uint32_t GetNameCount() const { return static_cast<std::uint32_t>(m_names.size()); }
    std::uint32_t GetName(std::uint32_t index) const { return index < m_names.size() ? m_names[index] : 0; }
    std::uint32_t GetChunkSize() const { return m_chunkSize; }
    float GetLoopPoint() const { return m_loopPoint; }
    bool IsFileOpen() const { return m_file || m_streamInfo; }

    // Bytes of one sample frame in the chosen OpenAL format. OpenAL refuses uploads that are not
    // whole frames, so a trailing partial frame of a file is never uploaded.
    std::uint32_t GetOpenALFrameSize() const;
    // Chunk size for a streamed buffer of this format: seconds of audio, whole frames.
    std::uint32_t ComputeChunkSize(float seconds) const;

private:
    friend class SoundEngine;
    friend class SoundVoice;

    void CloseOggStream();
    // Deletes the OpenAL names (when a context can still take them) and forgets them.
    void DeleteNames(bool contextAlive);
    SoundResult OpenOgg(const char* fileName, std::string& error);
    SoundResult ReadWholeOgg();

    std::int32_t m_kind = SoundKindWav;
    SoundFormat m_format;
    std::unique_ptr<std::uint8_t[]> m_data;
    std::unique_ptr<Core::File> m_file; // an open WAV file
    std::unique_ptr<OggVorbis_File> m_decoder;
    vorbis_info* m_streamInfo = nullptr; // non-null exactly while an Ogg stream is open
    std::string m_fileName;
    std::int32_t m_openALFormat = 0;
    std::vector<std::uint32_t> m_names;
    std::uint32_t m_chunkSize = 0;
    float m_loopPoint = 0.0f;
};
