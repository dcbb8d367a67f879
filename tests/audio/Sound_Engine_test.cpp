// The sound engine end to end: OpenAL Soft's loopback device renders what the voices play, one
// streaming pass at a time; the null backend runs the real streaming thread.
#include "audio/Sound_Engine.h"
#include "audio/Sound_TestSounds.h"
#include "core/Core_Error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace SoundTest;

namespace {

constexpr std::uint32_t kRate = Loopback::kRate;

ALint SourceInt(const SoundVoice* voice, ALenum parameter)
{
    ALint value = -1;
    alGetSourcei(voice->GetSource(), parameter, &value);
    return value;
}

ALint BufferSize(std::uint32_t name)
{
    ALint size = -1;
    alGetBufferi(name, AL_SIZE, &size);
    return size;
}

// An engine on a loopback device without the streaming thread: the test renders and runs the
// passes itself, so what is heard depends only on the sound and the pass schedule.
class LoopbackEngine : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_loopback.IsOpen());
        ASSERT_TRUE(m_engine.InitializeWithContext(m_loopback.GetDevice(), m_loopback.GetContext(), 30, false));
        m_loopback.Release();
        m_dir = MakeTempDirectory();
    }

    std::string WriteWav(const char* name, const Bytes& pcm, std::uint16_t channels, std::uint16_t bits = 16)
    {
        const std::string path = m_dir + "/" + name;
        WriteFile(path, MakeWav(pcm, channels, kRate, bits));
        return path;
    }

    // Renders seconds of output in 10 ms blocks, with a streaming pass every passEvery seconds
    // (none when passEvery is 0).
    void Run(double seconds, double passEvery = 0.03)
    {
        const int block = static_cast<int>(kRate / 100);
        const int blocks = static_cast<int>(seconds * 100.0 + 0.5);
        const int blocksPerPass = passEvery > 0.0 ? std::max(1, static_cast<int>(passEvery * 100.0 + 0.5)) : 0;
        for (int i = 1; i <= blocks; ++i) {
            m_loopback.Render(block);
            if (blocksPerPass > 0 && i % blocksPerPass == 0)
                m_engine.RunStreamingPass();
        }
    }

    // Starts the clock of the windows below.
    void Mark() { m_mark = m_loopback.GetRecordedFrames(); }
    std::size_t At(double seconds) const { return m_mark + static_cast<std::size_t>(seconds * kRate); }
    double Frequency(double from, double to) const
    {
        return MeasureFrequency(m_loopback.GetRecording(), At(from), At(to), kRate);
    }
    double Level(double from, double to) const { return MeasureLevel(m_loopback.GetRecording(), At(from), At(to)); }
    // The quietest 20 ms window between from and to: a gap shows as silence.
    double QuietestWindow(double from, double to) const
    {
        double quietest = 1e9;
        for (double t = from; t + 0.02 <= to + 1e-9; t += 0.01)
            quietest = std::min(quietest, Level(t, t + 0.02));
        return quietest;
    }

    Loopback m_loopback;
    SoundEngine m_engine;
    std::string m_dir;
    std::size_t m_mark = 0;
};

constexpr double kAudible = 1000.0;
constexpr double kSilent = 50.0;

TEST_F(LoopbackEngine, StartsWithOneIdleVoiceAndItsSettings)
{
    EXPECT_TRUE(m_engine.IsInitialized());
    EXPECT_FALSE(m_engine.IsStreamThreadRunning());
    ASSERT_EQ(m_engine.GetVoices().size(), 1u);
    EXPECT_EQ(m_engine.GetVoices().front()->GetKind(), SoundVoice::KindNone);
    EXPECT_TRUE(m_engine.GetVoices().front()->IsRelative());
    EXPECT_FLOAT_EQ(m_engine.GetSpeedOfSound(), 343.3f);
    EXPECT_FALSE(m_engine.GetVendor().empty());
    EXPECT_EQ(m_engine.GetDistanceModel(), 2);
    ALint model = 0;
    model = alGetInteger(AL_DISTANCE_MODEL);
    EXPECT_EQ(model, AL_INVERSE_DISTANCE_CLAMPED);

    EXPECT_TRUE(m_engine.SetDistanceModel(9));
    EXPECT_EQ(m_engine.GetDistanceModel(), 9);
    EXPECT_EQ(alGetInteger(AL_DISTANCE_MODEL), AL_INVERSE_DISTANCE_CLAMPED);
    EXPECT_TRUE(m_engine.SetDistanceModel(4));
    EXPECT_EQ(alGetInteger(AL_DISTANCE_MODEL), AL_LINEAR_DISTANCE_CLAMPED);

    EXPECT_TRUE(m_engine.SetMasterVolume(0.5f));
    EXPECT_FLOAT_EQ(m_engine.GetMasterVolume(), 0.5f);
    EXPECT_FALSE(m_engine.SetMasterVolume(-1.0f));
    EXPECT_FLOAT_EQ(m_engine.GetMasterVolume(), 0.5f);
    EXPECT_TRUE(m_engine.SetListenerPosition({1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(m_engine.GetListenerPosition(), Math::Vector3D(1.0f, 2.0f, 3.0f));

    // A second start changes nothing.
    EXPECT_FALSE(m_engine.Initialize(-1, 30));
    EXPECT_EQ(m_engine.GetVoices().size(), 1u);

    m_engine.UnloadAll();
    EXPECT_TRUE(m_engine.GetVoices().empty());
    EXPECT_TRUE(m_engine.GetBuffers().empty());
}

TEST_F(LoopbackEngine, ToneIsHeardAtItsFrequencyAndItsEndIsNoticed)
{
    const std::string path = WriteWav("tone.wav", MakeTone(440.0, 0.5, kRate, 1), 1);
    SoundBuffer* buffer = m_engine.LoadBuffer(path.c_str(), SoundEngine::kStaticLimit);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetNameCount(), 1u);
    SoundVoice* voice = m_engine.CreateVoice(buffer, true, false);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->GetKind(), SoundVoice::KindStatic);
    EXPECT_FALSE(m_engine.IsVoiceActive(voice));

    Mark();
    ASSERT_TRUE(m_engine.PlayVoice(voice));
    EXPECT_TRUE(m_engine.IsVoiceActive(voice));
    EXPECT_FALSE(m_engine.PlayVoice(voice)); // already playing
    Run(0.3);
    EXPECT_NEAR(Frequency(0.02, 0.28), 440.0, 2.0);
    EXPECT_GT(QuietestWindow(0.0, 0.28), kAudible);
    EXPECT_TRUE(m_engine.IsVoiceActive(voice));

    Run(0.3);
    EXPECT_LT(Level(0.52, 0.6), kSilent);
    EXPECT_FALSE(m_engine.IsVoiceActive(voice));
    EXPECT_FALSE(m_engine.IsVoicePlaying(voice));

    // A stopped static voice replays from its beginning.
    Mark();
    ASSERT_TRUE(m_engine.PlayVoice(voice));
    Run(0.2);
    EXPECT_NEAR(Frequency(0.02, 0.18), 440.0, 2.0);
}

TEST_F(LoopbackEngine, PauseKeepsTheVoiceActiveAndPlayResumes)
{
    const std::string path = WriteWav("tone.wav", MakeTone(440.0, 0.5, kRate, 1), 1);
    SoundVoice* voice = m_engine.CreateVoice(m_engine.LoadBuffer(path.c_str(), SoundEngine::kStaticLimit), true, false);
    ASSERT_NE(voice, nullptr);
    ASSERT_TRUE(m_engine.PlayVoice(voice));
    Run(0.1);
    ASSERT_TRUE(m_engine.PauseVoice(voice));
    Mark();
    Run(0.3);
    // (OpenAL fades a paused source out over a few milliseconds.)
    EXPECT_LT(Level(0.02, 0.3), kSilent);
    EXPECT_TRUE(m_engine.IsVoiceActive(voice)); // the passes neither stopped nor restarted it
    EXPECT_FALSE(m_engine.IsVoicePlaying(voice));
    EXPECT_TRUE(m_engine.PlayVoice(voice));
    Mark();
    Run(0.5);
    // The remaining 0.4 s play, then the end is noticed.
    EXPECT_GT(QuietestWindow(0.0, 0.38), kAudible);
    EXPECT_LT(Level(0.42, 0.5), kSilent);
    EXPECT_FALSE(m_engine.IsVoiceActive(voice));
}

TEST_F(LoopbackEngine, EveryVoiceIsServicedInOnePass)
{
    const std::string path = WriteWav("blip.wav", MakeTone(440.0, 0.05, kRate, 1), 1);
    SoundBuffer* buffer = m_engine.LoadBuffer(path.c_str(), SoundEngine::kStaticLimit);
    std::vector<SoundVoice*> voices;
    for (int i = 0; i < 5; ++i) {
        voices.push_back(m_engine.CreateVoice(buffer, true, false));
        ASSERT_NE(voices.back(), nullptr);
    }
    // A paused voice in the middle of the list must not end the pass.
    for (SoundVoice* voice : voices)
        ASSERT_TRUE(m_engine.PlayVoice(voice));
    ASSERT_TRUE(m_engine.PauseVoice(voices[2]));
    Run(0.1, 0.0);
    for (SoundVoice* voice : voices)
        EXPECT_TRUE(m_engine.IsVoiceActive(voice));
    ASSERT_TRUE(m_engine.RunStreamingPass());
    for (std::size_t i = 0; i < voices.size(); ++i)
        EXPECT_EQ(m_engine.IsVoiceActive(voices[i]), i == 2) << i;
}

TEST_F(LoopbackEngine, SplitLoopPlaysTheIntroOnceThenRepeatsTheTail)
{
    // Intro: 0.25 s at 300 Hz; tail: 0.25 s at 1200 Hz; split at the half.
    const std::string path = WriteWav("split.wav", MakeTones({{300.0, 0.25}, {1200.0, 0.25}}, kRate, 1), 1);
    SoundBuffer* buffer = m_engine.LoadStaticBuffer(path.c_str(), 0.5f);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->GetNameCount(), 2u);
    EXPECT_EQ(BufferSize(buffer->GetName(0)), static_cast<ALint>(kRate / 4 * 2));
    EXPECT_EQ(BufferSize(buffer->GetName(1)), static_cast<ALint>(kRate / 4 * 2));
    SoundVoice* voice = m_engine.CreateVoice(buffer, true, true);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->GetKind(), SoundVoice::KindSplitLoop);
    EXPECT_EQ(SourceInt(voice, AL_LOOPING), AL_FALSE);

    Mark();
    ASSERT_TRUE(m_engine.PlayVoice(voice));
    Run(1.6);
    EXPECT_NEAR(Frequency(0.02, 0.23), 300.0, 2.0);
    for (double t = 0.27; t + 0.2 <= 1.6; t += 0.2)
        EXPECT_NEAR(Frequency(t, t + 0.2), 1200.0, 4.0) << "at " << t;
    EXPECT_GT(QuietestWindow(0.0, 1.58), kAudible);
    EXPECT_TRUE(m_engine.IsVoiceActive(voice));
    EXPECT_EQ(SourceInt(voice, AL_BUFFERS_QUEUED), 1);
    EXPECT_EQ(SourceInt(voice, AL_LOOPING), AL_TRUE);

    // Stopped and started again, the voice plays only its looping tail.
    ASSERT_TRUE(m_engine.StopVoice(voice));
    EXPECT_FALSE(m_engine.IsVoiceActive(voice));
    Mark();
    ASSERT_TRUE(m_engine.PlayVoice(voice));
    Run(0.2);
    EXPECT_NEAR(Frequency(0.02, 0.18), 1200.0, 4.0);
    ASSERT_TRUE(m_engine.StopVoice(voice));

    // A new voice on the same buffer plays the intro again.
    SoundVoice* fresh = m_engine.CreateVoice(buffer, true, true);
    ASSERT_NE(fresh, nullptr);
    Mark();
    ASSERT_TRUE(m_engine.PlayVoice(fresh));
    Run(0.2);
    EXPECT_NEAR(Frequency(0.02, 0.18), 300.0, 2.0);
}

TEST_F(LoopbackEngine, SplitWithoutLoopPlaysOnceAndIsLeftAlone)
{
    const std::string path = WriteWav("split.wav", MakeTones({{300.0, 0.2}, {1200.0, 0.2}}, kRate, 1), 1);
    SoundVoice* voice = m_engine.CreateVoice(m_engine.LoadStaticBuffer(path.c_str(), 0.5f), true, false);
    ASSERT_NE(voice, nullptr);
    Mark();
    ASSERT_TRUE(m_engine.PlayVoice(voice));
    Run(0.6);
    EXPECT_NEAR(Frequency(0.22, 0.38), 1200.0, 4.0);
    EXPECT_LT(Level(0.42, 0.6), kSilent);
    EXPECT_EQ(SourceInt(voice, AL_BUFFERS_QUEUED), 2);
}

TEST_F(LoopbackEngine, SplitOfAnOddSizedSoundUploadsWholeFrames)
{
    // 1,000,003 bytes of 16-bit stereo: the split at 0.5 falls at 500,000; the tail's stray three
    // bytes are no whole frame, which OpenAL would refuse with the rest of the sound.
    const std::string path = m_dir + "/odd.wav";
    WriteFile(path, BuildWav({{"fmt ", PcmFormatBody(2, kRate, 16)}, {"data", Bytes(1000003, 0)}}));
    SoundBuffer* split = m_engine.LoadStaticBuffer(path.c_str(), 0.5f);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->GetFormat().dataSize, 1000003u);
    EXPECT_EQ(BufferSize(split->GetName(0)), 500000);
    EXPECT_EQ(BufferSize(split->GetName(1)), 500000);
    SoundBuffer* whole = m_engine.LoadStaticBuffer(path.c_str(), 0.0f);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(BufferSize(whole->GetName(0)), 1000000);
    SoundBuffer* streamed = m_engine.LoadStreamedBuffer(path.c_str(), 0.5f, 2);
    ASSERT_NE(streamed, nullptr);
    EXPECT_EQ(BufferSize(streamed->GetName(0)), 88200);
}

TEST_F(LoopbackEngine, StreamedFileEndingInAShortChunkPlaysToItsEndAndLoops)
{
    // 0.3 s streamed in 0.25 s chunks: the chunk that meets the end of the data is short, not
    // lost, and the loop goes on from the first PCM byte.
    const Bytes tone = MakeTone(500.0, 0.3, kRate, 1);
    const std::string path = m_dir + "/short_end.wav";
    WriteFile(path, BuildWav({{"fmt ", PcmFormatBody(1, kRate, 16)}, {"data", tone}}));
    SoundBuffer* buffer = m_engine.LoadStreamedBuffer(path.c_str(), 0.25f, 2);
    ASSERT_NE(buffer, nullptr);
    const ALint chunk = static_cast<ALint>(buffer->GetChunkSize());
    EXPECT_EQ(BufferSize(buffer->GetName(0)), chunk);
    EXPECT_EQ(BufferSize(buffer->GetName(1)), static_cast<ALint>(tone.size()) - chunk);

    SoundVoice* voice = m_engine.CreateVoice(buffer, true, true);
    ASSERT_NE(voice, nullptr);
    Mark();
    ASSERT_TRUE(m_engine.PlayVoice(voice));
    Run(1.0);
    EXPECT_GT(QuietestWindow(0.0, 0.98), kAudible);
    EXPECT_TRUE(m_engine.IsVoiceActive(voice));
}

// A WAV the reader refuses gets no buffer, whatever is wrong with it, and is named on the log once,
// for the same reason: a file whose chunks claim more bytes than it holds is no exception.
TEST_F(LoopbackEngine, CorruptWavsAreRefusedAndNamedAlike)
{
    std::vector<std::string> lines;
    Core::SetErrorReporter([&lines](std::string_view line) { lines.emplace_back(line); });
    const Bytes tone = MakeTone(500.0, 0.3, kRate, 1);
    const Bytes format = PcmFormatBody(1, kRate, 16);
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"zero_block_align.wav", BuildWav({{"fmt ", PcmFormatBody(1, 1, kRate, kRate * 2, 0, 16)}, {"data", tone}})},
        {"not_riff.wav", BuildWav({{"fmt ", format}, {"data", tone}}, "RIFX")},
        {"data_past_the_end.wav", BuildWav({{"fmt ", format}, {"data", tone, kRate * 2 * 10}})},
        {"chunk_past_the_end.wav", BuildWav({{"fmt ", format}, {"LIST", Bytes(4, 0), 1000000}, {"data", tone}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir + "/" + c.name;
        WriteFile(path, c.file);
        lines.clear();
        EXPECT_EQ(m_engine.LoadBuffer(path.c_str(), SoundEngine::kStaticLimit), nullptr);
        EXPECT_EQ(m_engine.LoadStreamedBuffer(path.c_str(), 0.25f, 2), nullptr);
        EXPECT_EQ(m_engine.LoadStaticBuffer(path.c_str(), 0.0f), nullptr);
        const std::vector<std::string> expected{
            "refused " + path + ": not a WAV or Ogg Vorbis sound this program plays; the sound stays silent"};
        EXPECT_EQ(lines, expected);
    }
    Core::SetErrorReporter(nullptr);
    EXPECT_TRUE(m_engine.GetBuffers().empty());
}

TEST_F(LoopbackEngine, LoopPointsOutsideTheSoundAreClamped)
{
    const std::string path = WriteWav("short.wav", MakeTone(440.0, 0.1, kRate, 1), 1);
    const ALint whole = static_cast<ALint>(kRate / 10 * 2);

    SoundBuffer* late = m_engine.LoadStaticBuffer(path.c_str(), 1.5f);
    ASSERT_NE(late, nullptr);
    EXPECT_FLOAT_EQ(late->GetLoopPoint(), 1.0f);
    EXPECT_EQ(BufferSize(late->GetName(0)), whole);
    EXPECT_EQ(BufferSize(late->GetName(1)), 0);

    SoundBuffer* early = m_engine.LoadStaticBuffer(path.c_str(), -0.2f);
    ASSERT_NE(early, nullptr);
    EXPECT_FLOAT_EQ(early->GetLoopPoint(), 0.0f);
    ASSERT_EQ(early->GetNameCount(), 2u);
    EXPECT_EQ(BufferSize(early->GetName(0)), 0);
    EXPECT_EQ(BufferSize(early->GetName(1)), whole);
    SoundVoice* voice = m_engine.CreateVoice(early, true, false);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->GetKind(), SoundVoice::KindStreamed);

    // Every load adds a cache entry under the loop point it stored.
    EXPECT_EQ(m_engine.FindCachedBuffer(path.c_str(), 1.0f), late);
    EXPECT_EQ(m_engine.FindCachedBuffer(path.c_str(), 0.0f), early);
    EXPECT_EQ(m_engine.FindCachedBuffer(path.c_str(), 1.5f), nullptr);
}

TEST_F(LoopbackEngine, StaticOrStreamedByTheDecodedSize)
{
    // 8-bit mono: one byte per frame, so any size is whole frames.
    const std::string below = WriteWav("below.wav", Bytes(SoundEngine::kStaticLimit - 1, 128), 1, 8);
    const std::string at = WriteWav("at.wav", Bytes(SoundEngine::kStaticLimit, 128), 1, 8);

    SoundBuffer* small = m_engine.LoadBuffer(below.c_str(), SoundEngine::kStaticLimit);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->GetNameCount(), 1u);
    EXPECT_EQ(small->GetChunkSize(), 0u);
    EXPECT_FALSE(small->IsFileOpen());
    EXPECT_EQ(m_engine.FindCachedBuffer(below.c_str(), 0.0f), small);
    EXPECT_EQ(m_engine.FindCachedBuffer(below.c_str(), 0.25f), nullptr);

    SoundBuffer* large = m_engine.LoadBuffer(at.c_str(), SoundEngine::kStaticLimit);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(large->GetNameCount(), 2u);
    EXPECT_EQ(large->GetChunkSize(), kRate / 2);
    EXPECT_TRUE(large->IsFileOpen());
    EXPECT_EQ(m_engine.FindCachedBuffer(at.c_str(), 0.0f), nullptr);
    EXPECT_EQ(m_engine.GetBuffers().size(), 2u);
    EXPECT_EQ(m_engine.GetBufferCache().size(), 1u);

    // Ogg files are judged by their decoded size too.
    const std::string oggPath = m_dir + "/stereo.ogg";
    ASSERT_TRUE(EncodeOgg(oggPath, MakeTone(440.0, 1.6, kRate, 2), 2, kRate)); // 282,240 bytes of PCM
    SoundBuffer* ogg = m_engine.LoadBuffer(oggPath.c_str(), SoundEngine::kStaticLimit);
    ASSERT_NE(ogg, nullptr);
    EXPECT_EQ(ogg->GetNameCount(), 2u);
    EXPECT_EQ(ogg->GetChunkSize(), 88200u);

    EXPECT_EQ(m_engine.LoadBuffer((m_dir + "/missing.wav").c_str(), SoundEngine::kStaticLimit), nullptr);
    EXPECT_EQ(m_engine.LoadStaticBuffer((m_dir + "/missing.ogg").c_str(), 0.0f), nullptr);
    EXPECT_EQ(m_engine.LoadStreamedBuffer((m_dir + "/missing.wav").c_str(), 0.5f, 2), nullptr);
    EXPECT_EQ(m_engine.GetBuffers().size(), 3u);
}

TEST_F(LoopbackEngine, WideAndFloatSamplesPlayAsWritten)
{
    // The same 440 Hz tone in every width: 24-bit and 32-bit integers carry the 16-bit sample in
    // their top bytes (the bytes below it are noise that must not be heard), floats its value.
    const Bytes tone = MakeTone(440.0, 0.5, kRate, 1);
    Bytes pcm24, pcm32, pcmFloat;
    for (std::size_t i = 0; i + 1 < tone.size(); i += 2) {
        pcm24.insert(pcm24.end(), {0x5A, tone[i], tone[i + 1]});
        pcm32.insert(pcm32.end(), {0xA5, 0x5A, tone[i], tone[i + 1]});
        const auto sample = static_cast<std::int16_t>(tone[i] | (tone[i + 1] << 8));
        const float value = static_cast<float>(sample) / 32767.0f;
        std::uint8_t bytes[4];
        std::memcpy(bytes, &value, 4);
        pcmFloat.insert(pcmFloat.end(), bytes, bytes + 4);
    }
    Bytes floatFormat = ExtensibleFormatBody(1, kRate, 32, 0x4);
    floatFormat[24] = 3; // KSDATAFORMAT_SUBTYPE_IEEE_FLOAT
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"24-bit", BuildWav({{"fmt ", PcmFormatBody(1, kRate, 24)}, {"data", pcm24}})},
        {"32-bit", BuildWav({{"fmt ", PcmFormatBody(1, kRate, 32)}, {"data", pcm32}})},
        {"24-bit extensible", BuildWav({{"fmt ", ExtensibleFormatBody(1, kRate, 24, 0x4)}, {"data", pcm24}})},
        {"float extensible", BuildWav({{"fmt ", floatFormat}, {"data", pcmFloat}})},
    };
    for (const Case& c : cases) {
        for (const bool streamed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (streamed ? " streamed" : " static"));
            const std::string path = m_dir + "/" + c.name + (streamed ? "s" : "") + ".wav";
            WriteFile(path, c.file);
            SoundBuffer* buffer = streamed ? m_engine.LoadStreamedBuffer(path.c_str(), 0.1f, 4)
                                           : m_engine.LoadStaticBuffer(path.c_str(), 0.0f);
            ASSERT_NE(buffer, nullptr);
            SoundVoice* voice = m_engine.CreateVoice(buffer, true, false);
            ASSERT_NE(voice, nullptr);
            Mark();
            ASSERT_TRUE(m_engine.PlayVoice(voice));
            Run(0.3);
            EXPECT_NEAR(Frequency(0.02, 0.28), 440.0, 2.0);
            EXPECT_GT(QuietestWindow(0.0, 0.28), kAudible);
            m_engine.StopVoice(voice);
        }
    }
}

TEST_F(LoopbackEngine, StaticDecodesAreBoundedAndTooLargeSoundsStream)
{
    const std::string path = m_dir + "/long.ogg";
    ASSERT_TRUE(EncodeOgg(path, MakeTone(440.0, 1.6, kRate, 2), 2, kRate)); // 282,240 bytes of PCM
    SetSoundStaticByteLimit(100000);
    EXPECT_EQ(m_engine.LoadStaticBuffer(path.c_str(), 0.0f), nullptr);
    SoundBuffer* buffer = m_engine.LoadBuffer(path.c_str(), 1u << 20);
    SetSoundStaticByteLimit(kSoundMaxStaticBytes);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetNameCount(), 2u);
    EXPECT_TRUE(buffer->IsFileOpen());
    EXPECT_EQ(m_engine.FindCachedBuffer(path.c_str(), 0.0f), nullptr);
    // Below the bound the same file loads whole.
    SoundBuffer* whole = m_engine.LoadBuffer(path.c_str(), 1u << 20);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->GetNameCount(), 1u);
}

TEST_F(LoopbackEngine, StreamedRingHasAtLeastTwoNames)
{
    const std::string path = WriteWav("stereo.wav", MakeTone(440.0, 2.0, kRate, 2), 2);
    for (std::uint32_t asked : {0u, 1u, 2u, 3u}) {
        SoundBuffer* buffer = m_engine.LoadStreamedBuffer(path.c_str(), 0.5f, asked);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->GetNameCount(), std::max(asked, 2u));
        EXPECT_EQ(buffer->GetChunkSize(), 88200u);
        for (std::uint32_t i = 0; i < buffer->GetNameCount(); ++i)
            EXPECT_EQ(BufferSize(buffer->GetName(i)), 88200);
    }
}

// A streamed WAV whose halves differ: 0.5 s at 500 Hz, then 0.5 s at 1500 Hz, in 0.25 s chunks.
class StreamedVoice : public LoopbackEngine {
protected:
    void SetUp() override
    {
        LoopbackEngine::SetUp();
        const std::string path = WriteWav("halves.wav", MakeTones({{500.0, 0.5}, {1500.0, 0.5}}, kRate, 1), 1);
        m_buffer = m_engine.LoadStreamedBuffer(path.c_str(), 0.25f, 2);
        ASSERT_NE(m_buffer, nullptr);
        ASSERT_EQ(m_buffer->GetChunkSize(), kRate / 4 * 2);
    }

    SoundVoice* MakeVoice(bool loop)
    {
        SoundVoice* voice = m_engine.CreateVoice(m_buffer, true, loop);
        EXPECT_NE(voice, nullptr);
        if (voice) {
            EXPECT_EQ(voice->GetKind(), SoundVoice::KindStreamed);
        }
        return voice;
    }

    SoundBuffer* m_buffer = nullptr;
};

TEST_F(StreamedVoice, RefillsAsItPlaysThenEndsReprimed)
{
    SoundVoice* voice = MakeVoice(false);
    ASSERT_NE(voice, nullptr);
    Mark();
    ASSERT_TRUE(m_engine.PlayVoice(voice));
    Run(1.3);
    EXPECT_NEAR(Frequency(0.02, 0.48), 500.0, 2.0);
    EXPECT_NEAR(Frequency(0.52, 0.98), 1500.0, 4.0);
    EXPECT_GT(QuietestWindow(0.0, 0.98), kAudible);
    EXPECT_LT(Level(1.02, 1.3), kSilent);

    // Ended: inactive, not playing, its names queued again with the first chunks.
    EXPECT_FALSE(m_engine.IsVoiceActive(voice));
    EXPECT_FALSE(m_engine.IsVoicePlaying(voice));
    EXPECT_EQ(SourceInt(voice, AL_BUFFERS_QUEUED), 2);
    EXPECT_EQ(SourceInt(voice, AL_SOURCE_STATE), AL_INITIAL);

    Mark();
    ASSERT_TRUE(m_engine.PlayVoice(voice));
    Run(0.6);
    EXPECT_NEAR(Frequency(0.02, 0.48), 500.0, 2.0);
    EXPECT_NEAR(Frequency(0.51, 0.6), 1500.0, 10.0);
}

TEST_F(StreamedVoice, StarvedSourceIsRestartedWhereTheFileStands)
{
    SoundVoice* voice = MakeVoice(false);
    ASSERT_NE(voice, nullptr);
    ASSERT_TRUE(m_engine.PlayVoice(voice));
    // Both chunks play out with no pass: the source stops.
    Run(0.6, 0.0);
    EXPECT_EQ(SourceInt(voice, AL_SOURCE_STATE), AL_STOPPED);
    EXPECT_TRUE(m_engine.IsVoiceActive(voice));
    ASSERT_TRUE(m_engine.RunStreamingPass());
    EXPECT_EQ(SourceInt(voice, AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_EQ(SourceInt(voice, AL_BUFFERS_QUEUED), 2);
    Mark();
    Run(0.4);
    // The second half of the file follows, not its start.
    EXPECT_NEAR(Frequency(0.02, 0.4), 1500.0, 4.0);
}

TEST_F(StreamedVoice, LoopStartsAgainAtTheFirstByteWithoutAGap)
{
    SoundVoice* voice = MakeVoice(true);
    ASSERT_NE(voice, nullptr);
    Mark();
    ASSERT_TRUE(m_engine.PlayVoice(voice));
    Run(2.3);
    EXPECT_GT(QuietestWindow(0.0, 2.28), kAudible);
    EXPECT_NEAR(Frequency(1.02, 1.48), 500.0, 2.0);
    EXPECT_NEAR(Frequency(1.52, 1.98), 1500.0, 4.0);
    EXPECT_NEAR(Frequency(2.02, 2.28), 500.0, 2.0);
    EXPECT_TRUE(m_engine.IsVoiceActive(voice));

    // Stopped, the voice stands re-primed at the start.
    ASSERT_TRUE(m_engine.StopVoice(voice));
    EXPECT_FALSE(m_engine.IsVoiceActive(voice));
    Mark();
    ASSERT_TRUE(m_engine.PlayVoice(voice));
    Run(0.3);
    EXPECT_NEAR(Frequency(0.02, 0.28), 500.0, 2.0);
}

TEST_F(StreamedVoice, LoopSurvivesAReadErrorByOpeningTheFileAgain)
{
    // The file is cut to 0.3 s under the open stream: the next read fails the file, and the
    // rewind that follows opens it again instead of leaving the loop silent for good.
    const std::uintmax_t cut = m_buffer->GetFormat().dataOffset + kRate * 3 / 10 * 2;
    std::filesystem::resize_file(m_buffer->GetFileName(), cut);
    SoundVoice* voice = MakeVoice(true);
    ASSERT_NE(voice, nullptr);
    Mark();
    ASSERT_TRUE(m_engine.PlayVoice(voice));
    Run(1.5);
    EXPECT_GT(QuietestWindow(0.0, 1.48), kAudible);
    // Past the chunks uploaded before the cut, only the file's first (500 Hz) part is left.
    EXPECT_NEAR(Frequency(0.52, 1.48), 500.0, 2.0);
    EXPECT_TRUE(m_engine.IsVoiceActive(voice));
}

TEST_F(StreamedVoice, ReleaseAndUnloadAll)
{
    SoundVoice* voice = MakeVoice(false);
    ASSERT_NE(voice, nullptr);
    ASSERT_TRUE(m_engine.PlayVoice(voice));
    Run(0.1);
    int stranger = 0;
    EXPECT_FALSE(m_engine.ReleaseVoice(reinterpret_cast<SoundVoice*>(&stranger)));
    EXPECT_FALSE(m_engine.ReleaseVoice(nullptr));
    EXPECT_EQ(m_engine.GetVoices().size(), 2u);
    EXPECT_TRUE(m_engine.ReleaseVoice(voice));
    EXPECT_EQ(m_engine.GetVoices().size(), 1u);

    // The buffer, re-primed by the release, feeds a new voice from its start.
    SoundVoice* again = MakeVoice(false);
    Mark();
    ASSERT_TRUE(m_engine.PlayVoice(again));
    Run(0.3);
    EXPECT_NEAR(Frequency(0.02, 0.28), 500.0, 2.0);

    m_engine.UnloadAll();
    EXPECT_TRUE(m_engine.GetVoices().empty());
    EXPECT_TRUE(m_engine.GetBuffers().empty());
    EXPECT_TRUE(m_engine.GetBufferCache().empty());
    EXPECT_EQ(m_engine.CreateVoice(nullptr, true, false), nullptr);
    EXPECT_FALSE(m_engine.PlayVoice(nullptr));
    EXPECT_FALSE(m_engine.StopVoice(nullptr));
    EXPECT_FALSE(m_engine.PauseVoice(nullptr));
    EXPECT_FALSE(m_engine.RewindVoice(nullptr));
    EXPECT_FALSE(m_engine.IsVoicePlaying(nullptr));
    EXPECT_FALSE(m_engine.IsVoiceActive(nullptr));
}

TEST_F(LoopbackEngine, StreamedOggPlaysThroughWithoutGaps)
{
    const std::string path = m_dir + "/music.ogg";
    ASSERT_TRUE(EncodeOgg(path, MakeTone(440.0, 3.0, kRate, 2), 2, kRate));
    SoundBuffer* buffer = m_engine.LoadBuffer(path.c_str(), SoundEngine::kStaticLimit);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->GetNameCount(), 2u);
    SoundVoice* voice = m_engine.CreateVoice(buffer, true, false);
    ASSERT_NE(voice, nullptr);
    Mark();
    ASSERT_TRUE(m_engine.PlayVoice(voice));
    Run(3.3);
    EXPECT_GT(QuietestWindow(0.01, 2.97), kAudible);
    for (double t = 0.05; t + 0.4 <= 2.95; t += 0.4)
        EXPECT_NEAR(Frequency(t, t + 0.4), 440.0, 2.0) << "at " << t;
    EXPECT_LT(Level(3.05, 3.3), kSilent);
    EXPECT_FALSE(m_engine.IsVoiceActive(voice));
    EXPECT_FALSE(m_engine.IsVoicePlaying(voice));
}

TEST_F(LoopbackEngine, EachThreadSeesOnlyItsOwnOpenALErrors)
{
    const std::string path = WriteWav("tone.wav", MakeTone(440.0, 0.1, kRate, 1), 1);
    SoundBuffer* buffer = m_engine.LoadBuffer(path.c_str(), SoundEngine::kStaticLimit);
    SoundVoice* failing = m_engine.CreateVoice(buffer, true, false);
    SoundVoice* working = m_engine.CreateVoice(buffer, true, false);
    ASSERT_NE(failing, nullptr);
    ASSERT_NE(working, nullptr);

    // One thread keeps making calls OpenAL refuses, the other calls it accepts: neither may see
    // or clear the other's error.
    constexpr int kCalls = 20000;
    std::atomic<int> wrongFailures{0};
    std::atomic<int> wrongSuccesses{0};
    std::thread refused([&] {
        for (int i = 0; i < kCalls; ++i) {
            if (failing->SetGain(-1.0f))
                ++wrongSuccesses;
        }
    });
    for (int i = 0; i < kCalls; ++i) {
        if (!working->SetPitch(1.0f + (i % 2) * 0.5f))
            ++wrongFailures;
    }
    refused.join();
    EXPECT_EQ(wrongFailures.load(), 0);
    EXPECT_EQ(wrongSuccesses.load(), 0);
    EXPECT_FLOAT_EQ(failing->GetGain(), 1.0f);
}

TEST(SoundEngineDevice, OpensTheDefaultDeviceAndRunsTheStreamingThread)
{
    for (int deviceIndex : {-1, 5}) {
        SoundEngine engine;
        ASSERT_FALSE(engine.GetDeviceNames().empty());
        ASSERT_TRUE(engine.Initialize(deviceIndex, 30)) << deviceIndex;
        EXPECT_TRUE(engine.IsStreamThreadRunning());
        EXPECT_EQ(engine.GetPeriod(), 30);
        EXPECT_FALSE(engine.Initialize(-1, 30));

        const std::string dir = MakeTempDirectory();
        WriteFile(dir + "/blip.wav", MakeWav(MakeTone(440.0, 0.05, 44100, 1), 1, 44100, 16));
        SoundVoice* voice = engine.CreateVoice(engine.LoadBuffer((dir + "/blip.wav").c_str(), SoundEngine::kStaticLimit),
            true, false);
        ASSERT_NE(voice, nullptr);
        ASSERT_TRUE(engine.PlayVoice(voice));
        // The thread notices the end of the one-shot sound (generous bound: the null backend
        // plays in real time on a loaded machine).
        for (int wait = 0; wait < 500 && engine.IsVoiceActive(voice); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(engine.IsVoiceActive(voice));

        engine.Shutdown();
        EXPECT_FALSE(engine.IsInitialized());
        EXPECT_FALSE(engine.IsStreamThreadRunning());
        EXPECT_FLOAT_EQ(engine.GetSpeedOfSound(), 0.0f);
        EXPECT_TRUE(engine.GetVendor().empty());
        // Voices and buffers stay for the destructor; locked operations now fail quietly.
        EXPECT_EQ(engine.GetVoices().size(), 2u);
        EXPECT_FALSE(engine.PlayVoice(voice));
    }
}

TEST(SoundEngineDevice, StartsAndStopsAgainAndAgain)
{
    SoundEngine engine;
    for (int round = 0; round < 6; ++round) {
        ASSERT_TRUE(engine.Initialize(-1, round % 3));
        engine.Shutdown();
        EXPECT_FALSE(engine.IsStreamThreadRunning());
    }
    // The destructor stops a running thread too.
    ASSERT_TRUE(engine.Initialize(-1, 30));
}

TEST(SoundEngineDevice, WithoutADeviceTheProgramGoesOnSilently)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In a fresh process, so that OpenAL starts without any usable backend.
    EXPECT_EXIT(
        {
            setenv("ALSOFT_DRIVERS", "no-such-backend", 1);
            const std::string dir = MakeTempDirectory();
            WriteFile(dir + "/tone.wav", MakeWav(MakeTone(440.0, 0.1, 44100, 1), 1, 44100, 16));
            SoundEngine engine;
            const bool started = engine.Initialize(-1, 30);
            SoundBuffer* buffer = engine.LoadBuffer((dir + "/tone.wav").c_str(), SoundEngine::kStaticLimit);
            SoundVoice* voice = engine.CreateVoice(buffer, true, false);
            const bool played = engine.PlayVoice(voice);
            engine.SetMasterVolume(1.0f);
            engine.UnloadAll();
            engine.Shutdown();
            const bool silent = !started && !engine.IsInitialized() && !engine.IsStreamThreadRunning() && !buffer
                && !voice && !played;
            std::exit(silent ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
