#include "audio/Sound_Buffer.h"

#include "core/Core_Bytes.h"
#include "core/Core_Path.h"
#include "core/Core_ProcessState.h"

#include "audio/Sound_OpenAL.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

struct OggDecoderTable {
    bool filled = false;
    int (*clear)(OggVorbis_File*) = nullptr;
    long (*read)(OggVorbis_File*, char*, int, int, int, int, int*) = nullptr;
    int (*rawSeek)(OggVorbis_File*, ogg_int64_t) = nullptr;
    ogg_int64_t (*pcmTotal)(OggVorbis_File*, int) = nullptr;
    double (*timeTotal)(OggVorbis_File*, int) = nullptr;
    vorbis_info* (*info)(OggVorbis_File*, int) = nullptr;
    vorbis_comment* (*comment)(OggVorbis_File*, int) = nullptr; // kept, never called
    int (*openCallbacks)(void*, OggVorbis_File*, const char*, long, ov_callbacks) = nullptr;
    size_t (*readCallback)(void*, size_t, size_t, void*) = nullptr;
    int (*seekCallback)(void*, ogg_int64_t, int) = nullptr;
    int (*closeCallback)(void*) = nullptr;
    long (*tellCallback)(void*) = nullptr;
};

OggDecoderTable g_oggDecoder;
std::uint64_t g_staticByteLimit = kSoundMaxStaticBytes;
[[maybe_unused]] const bool g_staticByteLimitReset =
    Core::RegisterStateReset([] { g_staticByteLimit = kSoundMaxStaticBytes; });

// The sub-format GUID of IEEE float samples begins 03 00 00 00.
bool HasFloatSamples(const SoundFormat& format)
{
    return format.formatType == 2 && format.subFormat[0] == 3 && format.subFormat[1] == 0 && format.subFormat[2] == 0 &&
        format.subFormat[3] == 0;
}

std::uint32_t SampleBytes(const SoundFormat& format)
{
    if (format.channels == 0 || format.blockAlign % format.channels != 0)
        return 0;
    return format.blockAlign / format.channels;
}

std::int16_t FloatToSixteenBits(const std::uint8_t* bytes)
{
    float value = 0.0f;
    std::memcpy(&value, bytes, sizeof value);
    if (!(value > -1.0f))
        value = value < 0.0f ? -1.0f : 0.0f; // -1 and below, and NaN
    else if (value > 1.0f)
        value = 1.0f;
    return static_cast<std::int16_t>(std::lrint(value * 32767.0f));
}

size_t OggReadCallback(void* destination, size_t size, size_t count, void* stream)
{
    return std::fread(destination, size, count, static_cast<std::FILE*>(stream));
}

int OggSeekCallback(void* stream, ogg_int64_t offset, int origin)
{
    return fseeko(static_cast<std::FILE*>(stream), static_cast<off_t>(offset), origin);
}

int OggCloseCallback(void* stream)
{
    return std::fclose(static_cast<std::FILE*>(stream));
}

long OggTellCallback(void* stream)
{
    return static_cast<long>(ftello(static_cast<std::FILE*>(stream)));
}

bool IdEquals(const std::uint8_t* bytes, const char* id)
{
    for (int i = 0; i < 4; ++i) {
        if (std::toupper(bytes[i]) != std::toupper(static_cast<unsigned char>(id[i])))
            return false;
    }
    return true;
}

// The 40-byte format record image of a "fmt " chunk, fields the chunk does not reach being 0.
void TakeFormatChunk(const std::uint8_t* image, SoundFormat& format)
{
    const std::uint16_t tag = Core::LoadLittleEndian16(image);
    if (tag != 1 && tag != 0xFFFE)
        return;
    format.formatType = tag == 1 ? 1 : 2;
    format.formatTag = tag;
    format.channels = Core::LoadLittleEndian16(image + 2);
    format.sampleRate = static_cast<std::int32_t>(Core::LoadLittleEndian32(image + 4));
    format.bytesPerSecond = static_cast<std::int32_t>(Core::LoadLittleEndian32(image + 8));
    format.blockAlign = Core::LoadLittleEndian16(image + 12);
    format.bitsPerSample = static_cast<std::int16_t>(Core::LoadLittleEndian16(image + 14));
    format.extraSize = static_cast<std::int16_t>(Core::LoadLittleEndian16(image + 16));
    if (tag == 0xFFFE) {
        format.validBits = static_cast<std::int16_t>(Core::LoadLittleEndian16(image + 18));
        format.channelMask = Core::LoadLittleEndian32(image + 20);
        std::memcpy(format.subFormat, image + 24, sizeof format.subFormat);
    }
}

} // namespace

void LoadOggDecoderTable()
{
    OggDecoderTable& table = g_oggDecoder;
    if (table.filled)
        return;
    table.clear = &ov_clear;
    table.read = &ov_read;
    table.rawSeek = &ov_raw_seek;
    table.pcmTotal = &ov_pcm_total;
    table.timeTotal = &ov_time_total;
    table.info = &ov_info;
    table.comment = &ov_comment;
    table.openCallbacks = &ov_open_callbacks;
    table.readCallback = &OggReadCallback;
    table.seekCallback = &OggSeekCallback;
    table.closeCallback = &OggCloseCallback;
    table.tellCallback = &OggTellCallback;
    table.filled = table.clear && table.read && table.rawSeek && table.pcmTotal && table.info && table.comment
        && table.openCallbacks;
}

void ClearOggDecoderTable()
{
    g_oggDecoder = OggDecoderTable{};
}

bool IsOggDecoderTableFilled()
{
    return g_oggDecoder.filled;
}

SoundResult GetSoundKindFromName(const char* fileName, std::int32_t& kind)
{
    const std::size_t length = fileName ? std::strlen(fileName) : 0;
    if (length < 3)
        return SoundCannotOpen;
    std::string ending(fileName + length - 3);
    for (char& c : ending)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (ending == "WAV") {
        kind = SoundKindWav;
        return SoundOk;
    }
    if (ending == "OGG") {
        kind = SoundKindOgg;
        return SoundOk;
    }
    return SoundBadFile;
}

std::uint64_t GetSoundStaticByteLimit()
{
    return g_staticByteLimit;
}

void SetSoundStaticByteLimit(std::uint64_t bytes)
{
    g_staticByteLimit = bytes;
}

bool ConvertsToSixteenBits(const SoundFormat& format)
{
    if (format.bitsPerSample == 8)
        return false;
    const std::uint32_t sampleBytes = SampleBytes(format);
    if (HasFloatSamples(format))
        return sampleBytes == 4 && format.bitsPerSample == 32;
    return sampleBytes == 3 || sampleBytes == 4;
}

std::uint32_t ConvertToSixteenBits(const SoundFormat& format, std::uint8_t* data, std::uint32_t length)
{
    if (!ConvertsToSixteenBits(format) || !data)
        return length;
    const std::uint32_t sampleBytes = SampleBytes(format);
    const std::uint32_t samples = length / format.blockAlign * format.channels;
    const bool floats = HasFloatSamples(format);
    // Each 16-bit sample is written no later than its source is read.
    for (std::uint32_t i = 0; i < samples; ++i) {
        const std::uint8_t* source = data + std::size_t(i) * sampleBytes;
        // The two most significant bytes of a little-endian signed sample.
        const std::uint16_t value = floats ? static_cast<std::uint16_t>(FloatToSixteenBits(source))
                                           : Core::LoadLittleEndian16(source + sampleBytes - 2);
        Core::StoreLittleEndian(value, data + std::size_t(i) * 2, 2);
    }
    return samples * 2;
}

const char* GetSoundFormatName(std::int32_t kind, const SoundFormat& format)
{
    const unsigned channels = format.channels;
    const bool eightBits = format.bitsPerSample == 8;
    const bool sixteenBits = format.bitsPerSample == 16 || ConvertsToSixteenBits(format);
    if (kind == SoundKindOgg) {
        switch (channels) {
        case 1: return "AL_FORMAT_MONO16";
        case 2: return "AL_FORMAT_STEREO16";
        case 4: return "AL_FORMAT_QUAD16";
        case 6: return "AL_FORMAT_51CHN16";
        default: return nullptr;
        }
    }
    if (kind != SoundKindWav)
        return nullptr;
    if (format.formatType == 1) {
        if (channels == 1)
            return eightBits ? "AL_FORMAT_MONO8" : "AL_FORMAT_MONO16";
        if (channels == 2)
            return eightBits ? "AL_FORMAT_STEREO8" : "AL_FORMAT_STEREO16";
        if (channels == 4 && sixteenBits)
            return "AL_FORMAT_QUAD16";
        return nullptr;
    }
    if (format.formatType == 2) {
        const std::uint32_t mask = format.channelMask;
        if (channels == 1 && mask == 0x4)
            return eightBits ? "AL_FORMAT_MONO8" : "AL_FORMAT_MONO16";
        if (channels == 2 && mask == 0x3)
            return eightBits ? "AL_FORMAT_STEREO8" : "AL_FORMAT_STEREO16";
        if (!sixteenBits)
            return nullptr;
        if (channels == 2 && mask == 0x30)
            return "AL_FORMAT_REAR16";
        if (channels == 4 && mask == 0x33)
            return "AL_FORMAT_QUAD16";
        if (channels == 6 && mask == 0x3F)
            return "AL_FORMAT_51CHN16";
        if (channels == 7 && mask == 0x13F)
            return "AL_FORMAT_61CHN16";
        if (channels == 8 && mask == 0x63F)
            return "AL_FORMAT_71CHN16";
    }
    return nullptr;
}

SoundResult ReadWavFormat(Core::File& file, SoundFormat& format)
{
    format = SoundFormat{};
    std::uint8_t header[12];
    if (!file.Read(header, sizeof header) || !IdEquals(header, "RIFF") || !IdEquals(header + 8, "WAVE"))
        return SoundBadFile;

    // The walk stops short of the end instead of reading or seeking past it: either would fail
    // the file, and a streamed file has to stay good for the PCM reads after the walk.
    const std::int64_t end = file.GetPosition() + file.GetBytesLeft();
    bool formatFound = false;
    bool dataFound = false;
    for (;;) {
        std::uint8_t chunk[8];
        if (file.GetBytesLeft() < static_cast<std::int64_t>(sizeof chunk) || !file.Read(chunk, sizeof chunk))
            break;
        const std::uint32_t size = Core::LoadLittleEndian32(chunk + 4);
        const std::int64_t body = file.GetPosition();
        // A chunk that claims more bytes than the file holds belongs to a file cut short or
        // damaged. PCM would be played from bytes that are not there, and a chunk before the data
        // would be skipped over it: a data chunk, or any chunk before the format and the data are
        // both known, is refused. A trailing chunk cut short (a tag list, say) after both ends the
        // walk, as the end of the file does. Only the pad byte of the last chunk may be missing.
        if (body + size > end) {
            if (formatFound && dataFound && !IdEquals(chunk, "data"))
                break;
            format = SoundFormat{};
            return SoundBadFile;
        }
        // Odd-sized chunks are followed by one pad byte.
        const std::int64_t next = body + size + (size & 1u);
        if (IdEquals(chunk, "fmt ")) {
            // A larger format chunk is not one we know: skipped, and it does not count.
            if (size <= 44) {
                std::uint8_t image[44] = {};
                if (!file.Read(image, static_cast<int>(size))) {
                    format = SoundFormat{};
                    return SoundBadFile;
                }
                TakeFormatChunk(image, format);
                formatFound = true;
            }
        } else if (IdEquals(chunk, "data")) {
            if (body > UINT32_MAX) {
                format = SoundFormat{};
                return SoundBadFile;
            }
            format.dataSize = size;
            format.dataOffset = static_cast<std::uint32_t>(body);
            dataFound = true;
        }
        // The last chunk, without its pad byte, ends the walk.
        if (next > end || !file.Seek(next))
            break;
    }

    // The header's rates and frame size are divided by and allocated from, and only make sense
    // when positive: a file that says otherwise is refused rather than trusted.
    const bool sane = format.channels > 0 && format.blockAlign > 0 && format.sampleRate > 0
        && format.bytesPerSecond > 0 && format.bytesPerSecond <= kSoundMaxBytesPerSecond;
    if (!formatFound || !dataFound || !sane) {
        format = SoundFormat{};
        return SoundBadFile;
    }
    // Computed after the walk, so a "data" chunk ahead of "fmt " gets its true duration.
    format.duration = static_cast<double>(format.dataSize) / static_cast<double>(format.bytesPerSecond);
    if (!file.Seek(format.dataOffset)) {
        format = SoundFormat{};
        return SoundBadFile;
    }
    return SoundOk;
}

std::uint32_t ComputeLoopSplit(float loopPoint, std::uint32_t dataSize, std::uint16_t blockAlign)
{
    // In double: a float product could round above the data size.
    double product = static_cast<double>(loopPoint) * static_cast<double>(dataSize);
    if (!(product > 0.0))
        return 0;
    std::uint32_t split = product >= static_cast<double>(dataSize) ? dataSize : static_cast<std::uint32_t>(product);
    if (blockAlign > 0)
        split -= split % blockAlign;
    return split;
}

std::size_t DecodeOggChunk(OggVorbis_File* decoder, std::uint8_t* destination, std::size_t length, int channels)
{
    const OggDecoderTable& table = g_oggDecoder;
    if (!table.filled || !decoder || !destination)
        return 0;
    std::size_t total = 0;
    int bitstream = 0;
    while (total < length) {
        const int ask = static_cast<int>(std::min<std::size_t>(length - total, INT_MAX));
        const long got = table.read(decoder, reinterpret_cast<char*>(destination + total), ask, 0, 2, 1, &bitstream);
        if (got <= 0)
            break;
        total += static_cast<std::size_t>(got);
    }
    if (channels == 6) {
        // Vorbis orders 5.1 as FL, C, FR, RL, RR, LFE; OpenAL as FL, FR, C, LFE, RL, RR.
        constexpr std::size_t kFrameBytes = 12;
        for (std::size_t frame = 0; frame + kFrameBytes <= total; frame += kFrameBytes) {
            std::int16_t old[6];
            std::memcpy(old, destination + frame, sizeof old);
            const std::int16_t reordered[6] = {old[0], old[2], old[1], old[5], old[3], old[4]};
            std::memcpy(destination + frame, reordered, sizeof reordered);
        }
    }
    return total;
}

SoundBuffer::SoundBuffer() = default;

SoundBuffer::~SoundBuffer()
{
    DeleteNames(true);
    m_fileName.clear();
    CloseOggStream();
    ResetFormat();
}

void SoundBuffer::DeleteNames(bool contextAlive)
{
    if (contextAlive && !m_names.empty()) {
        const ALsizei count = static_cast<ALsizei>(m_names.size());
        SoundAL::Checked([&] { alDeleteBuffers(count, m_names.data()); });
    }
    m_names.clear();
}

void SoundBuffer::CloseOggStream()
{
    if (m_decoder) {
        if (m_streamInfo)
            ov_clear(m_decoder.get());
        m_decoder.reset();
    }
    m_streamInfo = nullptr;
}

void SoundBuffer::ResetFormat()
{
    m_data.reset();
    m_file.reset();
    m_format = SoundFormat{};
}

void SoundBuffer::CloseFile()
{
    m_file.reset();
    CloseOggStream();
}

SoundResult SoundBuffer::SetKindFromExtension(const char* fileName)
{
    std::int32_t kind = m_kind;
    const SoundResult result = GetSoundKindFromName(fileName, kind);
    if (result == SoundOk)
        m_kind = kind;
    return result;
}

SoundResult SoundBuffer::SelectFormat()
{
    if (!IsFileOpen())
        return SoundNotOpen;
    const char* name = GetSoundFormatName(m_kind, m_format);
    if (!name)
        return SoundBadFile;
    const ALenum value = alGetEnumValue(name);
    if (value == 0 || value == -1)
        return SoundBadFile;
    m_openALFormat = value;
    return SoundOk;
}

SoundResult SoundBuffer::Open(const char* fileName)
{
    std::string ignored;
    return Open(fileName, ignored);
}

SoundResult SoundBuffer::Open(const char* fileName, std::string& error)
{
    CloseOggStream();
    ResetFormat();
    m_fileName.clear();
    m_openALFormat = 0;
    const SoundResult kindResult = SetKindFromExtension(fileName);
    if (kindResult == SoundCannotOpen)
        error = "the name has fewer than three characters";
    if (kindResult != SoundOk)
        return kindResult;
    if (m_kind == SoundKindOgg)
        return OpenOgg(fileName, error);
    auto file = std::make_unique<Core::DiskFile>(fileName, Core::DiskFile::ModeRead);
    if (file->HasFailed()) {
        error = file->GetError();
        return SoundCannotOpen;
    }
    return OpenWav(std::move(file), fileName);
}

SoundResult SoundBuffer::OpenWav(std::unique_ptr<Core::File> file, const char* fileName)
{
    CloseOggStream();
    ResetFormat();
    m_fileName.clear();
    m_openALFormat = 0;
    m_kind = SoundKindWav;
    if (!file || file->HasFailed())
        return SoundCannotOpen;
    m_file = std::move(file);
    SoundResult result = ReadWavFormat(*m_file, m_format);
    if (result == SoundOk)
        result = SelectFormat();
    if (result != SoundOk) {
        ResetFormat();
        return result;
    }
    m_fileName = fileName ? fileName : "";
    return SoundOk;
}

SoundResult SoundBuffer::OpenOgg(const char* fileName, std::string& error)
{
    const OggDecoderTable& table = g_oggDecoder;
    if (!table.filled)
        return SoundNoDecoder;
    std::string reason;
    std::FILE* file = Core::OpenSystemFile(fileName, "rb", reason);
    if (!file) {
        // Named as the system names it, as a WAV file's reason does (Core::DiskFile).
        std::string shown(fileName);
        std::replace(shown.begin(), shown.end(), '\\', '/');
        error = "cannot open \"" + shown + "\": " + reason;
        return SoundCannotOpen;
    }
    m_decoder = std::make_unique<OggVorbis_File>();
    const ov_callbacks callbacks{table.readCallback, table.seekCallback, table.closeCallback, table.tellCallback};
    if (table.openCallbacks(file, m_decoder.get(), nullptr, 0, callbacks) != 0) {
        // On failure the decoder leaves the file to us.
        std::fclose(file);
        m_decoder.reset();
        return SoundBadFile;
    }
    vorbis_info* info = table.info(m_decoder.get(), -1);
    if (!info) {
        table.clear(m_decoder.get());
        m_decoder.reset();
        return SoundBadFile;
    }
    m_streamInfo = info;

    const std::int64_t bytesPerSecond = static_cast<std::int64_t>(info->channels) * 2 * info->rate;
    if (info->channels <= 0 || info->channels > 255 || info->rate <= 0 || bytesPerSecond > kSoundMaxBytesPerSecond) {
        CloseOggStream();
        ResetFormat();
        return SoundBadFile;
    }
    m_format.formatType = 1;
    m_format.channels = static_cast<std::uint16_t>(info->channels);
    m_format.sampleRate = static_cast<std::int32_t>(info->rate);
    m_format.bitsPerSample = 16;
    m_format.blockAlign = static_cast<std::uint16_t>(info->channels * 2);
    m_format.bytesPerSecond = static_cast<std::int32_t>(bytesPerSecond);
    m_format.duration = table.timeTotal(m_decoder.get(), -1);
    const ogg_int64_t frames = table.pcmTotal(m_decoder.get(), -1);
    m_format.dataSize = static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::max<ogg_int64_t>(frames, 0)) * m_format.blockAlign);
    m_format.dataOffset = 0;
    table.rawSeek(m_decoder.get(), 0);

    const SoundResult result = SelectFormat();
    if (result != SoundOk) {
        CloseOggStream();
        ResetFormat();
        return result;
    }
    m_fileName = fileName;
    return SoundOk;
}

SoundResult SoundBuffer::LoadWhole(const char* fileName)
{
    std::string ignored;
    return LoadWhole(fileName, ignored);
}

SoundResult SoundBuffer::LoadWhole(const char* fileName, std::string& error)
{
    const SoundResult result = Open(fileName, error);
    if (result != SoundOk)
        return result;
    return ReadWhole();
}

SoundResult SoundBuffer::ReadWhole()
{
    if (m_streamInfo)
        return ReadWholeOgg();
    if (!m_file)
        return SoundNotOpen;
    const std::uint32_t size = m_format.dataSize;
    // The header's size is outside input: never allocate for bytes the file does not hold.
    if (size > m_file->GetBytesLeft()) {
        ResetFormat();
        return SoundBadFile;
    }
    m_data.reset(new std::uint8_t[std::max<std::uint32_t>(size, 1)]);
    // In pieces: a file read takes an int count, and a disk read stages its bytes in a copy.
    constexpr std::uint32_t kPieceSize = 1u << 20;
    for (std::uint32_t done = 0; done < size;) {
        const std::uint32_t piece = std::min(size - done, kPieceSize);
        if (!m_file->Read(m_data.get() + done, static_cast<int>(piece))) {
            ResetFormat();
            return SoundBadFile;
        }
        done += piece;
    }
    if (ConvertsToSixteenBits(m_format)) {
        // The record now describes the PCM held: 16-bit frames.
        m_format.dataSize = ConvertToSixteenBits(m_format, m_data.get(), size);
        m_format.blockAlign = static_cast<std::uint16_t>(m_format.channels * 2);
        m_format.bitsPerSample = 16;
        m_format.validBits = 0;
        std::memset(m_format.subFormat, 0, sizeof m_format.subFormat);
    }
    CloseFile();
    return SoundOk;
}

SoundResult SoundBuffer::ReadWholeOgg()
{
    const std::size_t pieceSize = static_cast<std::size_t>(m_format.bytesPerSecond);
    std::vector<std::unique_ptr<std::uint8_t[]>> pieces;
    std::vector<std::size_t> lengths;
    std::uint64_t total = 0;
    for (;;) {
        std::unique_ptr<std::uint8_t[]> piece(new std::uint8_t[pieceSize]);
        const std::size_t got = DecodeOggChunk(m_decoder.get(), piece.get(), pieceSize, m_format.channels);
        total += got;
        if (total > g_staticByteLimit) {
            CloseFile();
            ResetFormat();
            return SoundBadFile;
        }
        pieces.push_back(std::move(piece));
        lengths.push_back(got);
        if (got < pieceSize)
            break;
    }
    m_data.reset(new std::uint8_t[std::max<std::uint64_t>(total, 1)]);
    std::size_t offset = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        std::memcpy(m_data.get() + offset, pieces[i].get(), lengths[i]);
        offset += lengths[i];
    }
    m_format.dataSize = static_cast<std::uint32_t>(total);
    CloseFile();
    return SoundOk;
}

SoundResult SoundBuffer::ReadChunk(std::uint32_t& length)
{
    length = 0;
    if (m_file) {
        const std::int64_t end = static_cast<std::int64_t>(m_format.dataOffset) + m_format.dataSize;
        const std::int64_t position = m_file->GetPosition();
        // A file cut short under the open stream (its header was checked when it opened) ends
        // where the file now does; a file that failed (a read error) reads nothing more until
        // Rewind.
        const std::int64_t remaining = std::min(position < end ? end - position : 0, m_file->GetBytesLeft());
        const std::int64_t wanted = std::min<std::int64_t>({m_chunkSize, remaining, INT_MAX});
        if (m_data && wanted > 0 && m_file->Read(m_data.get(), static_cast<int>(wanted)))
            length = ConvertToSixteenBits(m_format, m_data.get(), static_cast<std::uint32_t>(wanted));
        return SoundOk;
    }
    if (m_streamInfo) {
        if (m_data && m_chunkSize > 0)
            length = static_cast<std::uint32_t>(DecodeOggChunk(m_decoder.get(), m_data.get(), m_chunkSize, m_format.channels));
        return SoundOk;
    }
    return SoundNotOpen;
}

SoundResult SoundBuffer::Rewind()
{
    if (m_file) {
        // A failed file stays failed, so a file on disk is opened again; one made in memory cannot
        // fail from outside and has nowhere to be opened from.
        if (m_file->HasFailed() && dynamic_cast<Core::DiskFile*>(m_file.get()))
            m_file = std::make_unique<Core::DiskFile>(m_fileName.c_str(), Core::DiskFile::ModeRead);
        m_file->Seek(m_format.dataOffset);
        return SoundOk;
    }
    if (m_streamInfo) {
        if (!g_oggDecoder.filled)
            return SoundNoDecoder;
        g_oggDecoder.rawSeek(m_decoder.get(), 0);
        return SoundOk;
    }
    return SoundNotOpen;
}

std::uint32_t SoundBuffer::GetOpenALFrameSize() const
{
    // Only 8-bit sounds get the 8-bit formats; every other width is uploaded as 16-bit.
    const std::uint32_t bytesPerSample = m_format.bitsPerSample == 8 ? 1 : 2;
    return std::max<std::uint32_t>(1, m_format.channels * bytesPerSample);
}

std::uint32_t SoundBuffer::ComputeChunkSize(float seconds) const
{
    const double bytes = static_cast<double>(m_format.bytesPerSecond) * static_cast<double>(seconds);
    if (!(bytes > 0.0))
        return 0;
    // A few seconds of the fastest rate we accept is as large as a staging area may grow.
    constexpr double kLargest = 4.0 * kSoundMaxBytesPerSecond;
    std::uint32_t chunk = static_cast<std::uint32_t>(std::min(bytes, kLargest));
    if (m_format.blockAlign > 0)
        chunk -= chunk % m_format.blockAlign;
    return chunk;
}
