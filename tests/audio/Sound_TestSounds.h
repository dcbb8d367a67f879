// Sounds made at test time: WAV files built chunk by chunk, PCM tones, Ogg Vorbis files encoded
// with libvorbisenc, and an OpenAL Soft loopback device that renders on demand.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>

#include <cstdint>
#include <string>
#include <vector>

namespace SoundTest {

using Bytes = std::vector<std::uint8_t>;

// Chooses OpenAL Soft's null backend unless the environment already chose one; must run before
// the first OpenAL call of the process.
void UseNullBackendByDefault();

struct WavChunk {
    std::string id; // four characters
    Bytes body;
    // Written as the chunk's size instead of the body's length when set.
    std::int64_t claimedSize = -1;
};

// The 16 bytes of a PCM "fmt " chunk.
Bytes PcmFormatBody(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint32_t bytesPerSecond,
    std::uint16_t blockAlign, std::uint16_t bits);
// A plain PCM format with consistent rates.
Bytes PcmFormatBody(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits);
// The 40 bytes of a WAVE_FORMAT_EXTENSIBLE "fmt " chunk.
Bytes ExtensibleFormatBody(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::uint32_t mask);

// "RIFF", size, "WAVE" (ids as given), then the chunks, each padded to an even length.
Bytes BuildWav(const std::vector<WavChunk>& chunks, const char* riff = "RIFF", const char* wave = "WAVE");
// A plain PCM WAV around pcm.
Bytes MakeWav(const Bytes& pcm, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits);

// 16-bit signed little-endian sine, the same on every channel.
Bytes MakeTone(double frequency, double seconds, std::uint32_t rate, std::uint16_t channels, double amplitude = 0.5);
// Tones one after another, each (frequency, seconds).
Bytes MakeTones(const std::vector<std::pair<double, double>>& parts, std::uint32_t rate, std::uint16_t channels,
    double amplitude = 0.5);

// Encodes interleaved 16-bit PCM to Ogg Vorbis; false on failure.
bool EncodeOgg(const std::string& path, const Bytes& pcm, int channels, long rate);

void WriteFile(const std::string& path, const Bytes& bytes);
// A fresh directory for one test's files.
std::string MakeTempDirectory();

// Frequency of a stretch of mono 16-bit samples by its zero crossings.
double MeasureFrequency(const std::vector<std::int16_t>& samples, std::size_t begin, std::size_t end, double rate);
// Root mean square of a stretch.
double MeasureLevel(const std::vector<std::int16_t>& samples, std::size_t begin, std::size_t end);

// An OpenAL Soft loopback device with a stereo 16-bit context; renders frames on demand.
class Loopback {
public:
    static constexpr int kRate = 44100;
    Loopback();
    ~Loopback();
    bool IsOpen() const { return m_device && m_context; }
    ALCdevice* GetDevice() const { return m_device; }
    ALCcontext* GetContext() const { return m_context; }
    // Hands the device and context over (the engine closes them); rendering still works while the
    // engine keeps them open.
    void Release() { m_owned = false; }
    // Renders frames and appends the left channel to the recording.
    void Render(int frames);
    const std::vector<std::int16_t>& GetRecording() const { return m_recording; }
    std::size_t GetRecordedFrames() const { return m_recording.size(); }

private:
    ALCdevice* m_device = nullptr;
    ALCcontext* m_context = nullptr;
    bool m_owned = true;
    std::vector<std::int16_t> m_recording;
    std::vector<std::int16_t> m_scratch;
};

} // namespace SoundTest
