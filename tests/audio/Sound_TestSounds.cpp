/*
 * Makes audio test input and measures what comes back out. Little-endian byte writers feed the
 * format bodies, which feed BuildWav, while the tone generator yields interleaved 16-bit PCM that
 * goes into a WAV or through EncodeOgg to disk. The loopback device renders mixed frames on
 * demand, and its recorded left channel suits MeasureFrequency and MeasureLevel. Two
 * namespace-scope objects act outside main: one picks the OpenAL backend at start-up, the other
 * deletes temporary directories at exit.
 */
#include "audio/Sound_TestSounds.h"

#include <AL/alext.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace SoundTest {

namespace {

// The casts keep the low eight bits, so 0x1234 goes out as 0x34, 0x12 whatever the host's byte
// order.
void PutLE16(Bytes& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutLE32(Bytes& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutId(Bytes& out, const std::string& id)
{
    // Exactly four bytes come out: a longer id is cut and a shorter one is padded with spaces, so
    // "fmt" becomes "fmt ".
    for (std::size_t i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(i < id.size() ? id[i] : ' '));
}

} // namespace

void UseNullBackendByDefault()
{
    // The final 0 means do not overwrite, so a driver chosen in the shell wins.
    setenv("ALSOFT_DRIVERS", "null", 0);
}

// Before main, hence before the first OpenAL call of any test program that links these helpers.
const bool g_nullBackendChosen = (UseNullBackendByDefault(), true);

// Values are written as given with no cross-check, so a test can state a block align or byte rate
// that contradicts the other fields.
Bytes PcmFormatBody(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint32_t bytesPerSecond,
    std::uint16_t blockAlign, std::uint16_t bits)
{
    Bytes body;
    PutLE16(body, tag);
    PutLE16(body, channels);
    PutLE32(body, rate);
    PutLE32(body, bytesPerSecond);
    PutLE16(body, blockAlign);
    PutLE16(body, bits);
    return body;
}

Bytes PcmFormatBody(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits)
{
    // Bits round up to whole bytes: 12 bits take 2 bytes, so a stereo frame takes 4.
    const std::uint16_t blockAlign = static_cast<std::uint16_t>(channels * ((bits + 7) / 8));
    return PcmFormatBody(1, channels, rate, rate * blockAlign, blockAlign, bits);
}

Bytes ExtensibleFormatBody(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::uint32_t mask)
{
    const std::uint16_t blockAlign = static_cast<std::uint16_t>(channels * ((bits + 7) / 8));
    Bytes body = PcmFormatBody(0xFFFE, channels, rate, rate * blockAlign, blockAlign, bits);
    // Counts the bytes that follow this field: 2 for valid bits, 4 for the mask and 16 for the
    // GUID. With the 16 before it and its own 2, the body comes to 40.
    PutLE16(body, 22);
    PutLE16(body, bits);
    PutLE32(body, mask);
    // KSDATAFORMAT_SUBTYPE_PCM
    const std::uint8_t guid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    body.insert(body.end(), guid, guid + 16);
    return body;
}

Bytes BuildWav(const std::vector<WavChunk>& chunks, const char* riff, const char* wave)
{
    // Built before the file header, because the RIFF size must count the form id, chunk headers
    // and padding.
    Bytes body;
    PutId(body, wave);
    for (const WavChunk& chunk : chunks) {
        PutId(body, chunk.id);
        // A claimed size changes only this field. The body bytes, the padding and the RIFF size
        // still follow the real data, which lets a header lie about its chunk.
        PutLE32(body, chunk.claimedSize >= 0 ? static_cast<std::uint32_t>(chunk.claimedSize)
                                             : static_cast<std::uint32_t>(chunk.body.size()));
        body.insert(body.end(), chunk.body.begin(), chunk.body.end());
        // The pad byte counts in the RIFF size but not in the chunk's own: a 3-byte body records 3
        // and takes up 4.
        if (chunk.body.size() % 2 == 1)
            body.push_back(0);
    }
    Bytes file;
    PutId(file, riff);
    PutLE32(file, static_cast<std::uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

Bytes MakeWav(const Bytes& pcm, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits)
{
    return BuildWav({{"fmt ", PcmFormatBody(channels, rate, bits)}, {"data", pcm}});
}

Bytes MakeTone(double frequency, double seconds, std::uint32_t rate, std::uint16_t channels, double amplitude)
{
    return MakeTones({{frequency, seconds}}, rate, channels, amplitude);
}

Bytes MakeTones(const std::vector<std::pair<double, double>>& parts, std::uint32_t rate, std::uint16_t channels,
    double amplitude)
{
    Bytes pcm;
    for (const auto& [frequency, seconds] : parts) {
        const long frames = std::lround(seconds * rate);
        // The index restarts with each part, so every tone begins at phase zero and the wave may
        // jump where two parts meet.
        for (long i = 0; i < frames; ++i) {
            const double value = amplitude * std::sin(2.0 * M_PI * frequency * static_cast<double>(i) / rate);
            // Amplitude has to stay within 1 for the result to fit 16 bits; 0.5 peaks at about
            // 16384.
            const auto sample = static_cast<std::int16_t>(std::lround(value * 32767.0));
            for (std::uint16_t c = 0; c < channels; ++c)
                PutLE16(pcm, static_cast<std::uint16_t>(sample));
        }
    }
    return pcm;
}

// Runs the libvorbisenc pipeline: PCM goes in as blocks, comes out as packets, and the packets are
// gathered into Ogg pages. An unopened file, settings the encoder rejects and a failing close all
// give false.
bool EncodeOgg(const std::string& path, const Bytes& pcm, int channels, long rate)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, 0.5f) != 0) {
        vorbis_info_clear(&info);
        std::fclose(out);
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 12345);
    ogg_packet header, commentHeader, codeHeader;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codeHeader);
    ogg_page page;
    // Flushing, unlike pageout, forces a page out before it is full, so audio data starts on a
    // fresh page as Vorbis in Ogg requires.
    while (ogg_stream_flush(&stream, &page) != 0) {
        std::fwrite(page.header, 1, page.header_len, out);
        std::fwrite(page.body, 1, page.body_len, out);
    }

    const std::size_t frames = pcm.size() / (2 * channels);
    std::size_t done = 0;
    bool ended = false;
    while (!ended) {
        // 4410 frames go in as 4096, then 314, then a last round of 0.
        const std::size_t count = std::min<std::size_t>(4096, frames - done);
        if (count == 0) {
            // Zero frames tell the encoder that the input is over, which lets it mark the last
            // packet as end of stream.
            vorbis_analysis_wrote(&dsp, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
            for (std::size_t i = 0; i < count; ++i) {
                for (int c = 0; c < channels; ++c) {
                    const std::size_t at = ((done + i) * channels + c) * 2;
                    // Joining the bytes gives 0 to 65535 and the cast restores the sign: 0xFF,
                    // 0xFF becomes -1.
                    const auto sample = static_cast<std::int16_t>(pcm[at] | (pcm[at + 1] << 8));
                    buffer[c][i] = sample / 32768.0f;
                }
            }
            vorbis_analysis_wrote(&dsp, static_cast<int>(count));
            done += count;
        }
        // The encoder buffers input, so one round may yield no block or several.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    std::fwrite(page.header, 1, page.header_len, out);
                    std::fwrite(page.body, 1, page.body_len, out);
                    if (ogg_page_eos(&page))
                        ended = true;
                }
            }
        }
        // Ends the loop even if no end-of-stream page came out; count would stay 0 from here on.
        if (count == 0)
            ended = true;
    }
    while (ogg_stream_flush(&stream, &page) != 0) {
        std::fwrite(page.header, 1, page.header_len, out);
        std::fwrite(page.body, 1, page.body_len, out);
    }
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return std::fclose(out) == 0;
}

void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

namespace {

// Every directory made for a test goes when the program ends.
struct TempDirectories {
    std::vector<std::string> paths;
    ~TempDirectories()
    {
        for (const std::string& path : paths) {
            // Failures land in this code instead of being thrown from a destructor, and the
            // remaining paths still get their turn.
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
};

TempDirectories g_tempDirectories;

} // namespace

std::string MakeTempDirectory()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vw_audio_XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const char* made = mkdtemp(name.data());
    // The shared fallback is not recorded for deletion at exit.
    if (!made)
        return std::string("/tmp");
    g_tempDirectories.paths.emplace_back(made);
    return g_tempDirectories.paths.back();
}

// Crossings lie half a period apart: 441 Hz at 44100 crosses every 50 samples, so 5 crossings span
// 200 samples and give 4 / 2 / (200 / 44100) = 441. Fewer than two crossings give 0.
double MeasureFrequency(const std::vector<std::int16_t>& samples, std::size_t begin, std::size_t end, double rate)
{
    end = std::min(end, samples.size());
    if (end <= begin + 1)
        return 0.0;
    int crossings = 0;
    std::size_t first = 0;
    std::size_t last = 0;
    for (std::size_t i = begin + 1; i < end; ++i) {
        // Zero counts as positive, so 5, 0, -3 holds one crossing.
        if ((samples[i - 1] < 0) != (samples[i] < 0)) {
            if (crossings == 0)
                first = i;
            last = i;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    // Half a period between neighbouring crossings.
    return (crossings - 1) / 2.0 / (static_cast<double>(last - first) / rate);
}

// The result is in sample units: a full-period sine peaking at 16384 measures about 11585.
double MeasureLevel(const std::vector<std::int16_t>& samples, std::size_t begin, std::size_t end)
{
    end = std::min(end, samples.size());
    if (end <= begin)
        return 0.0;
    double sum = 0.0;
    for (std::size_t i = begin; i < end; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(end - begin));
}

// Any failure leaves both handles null, so IsOpen tells whether construction worked. The context
// is not made current here.
Loopback::Loopback()
{
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    if (!open)
        return;
    m_device = open(nullptr);
    if (!m_device)
        return;
    // Render relies on this format: two 16-bit samples per frame.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
        ALC_FREQUENCY, kRate, 0};
    m_context = alcCreateContext(m_device, attributes);
    if (!m_context) {
        alcCloseDevice(m_device);
        m_device = nullptr;
    }
}

Loopback::~Loopback()
{
    if (!m_owned)
        return;
    if (m_context) {
        // A context must not be current when it is destroyed, and it has to go before its device.
        if (alcGetCurrentContext() == m_context)
            alcMakeContextCurrent(nullptr);
        alcDestroyContext(m_context);
    }
    if (m_device)
        alcCloseDevice(m_device);
}

// Call only while IsOpen holds. Successive calls extend the same recording.
void Loopback::Render(int frames)
{
    auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(m_device, "alcRenderSamplesSOFT"));
    m_scratch.assign(static_cast<std::size_t>(frames) * 2, 0);
    render(m_device, m_scratch.data(), frames);
    for (int i = 0; i < frames; ++i)
        m_recording.push_back(m_scratch[static_cast<std::size_t>(i) * 2]);
}

} // namespace SoundTest
