// End to end through the game's frame with OpenAL Soft's wave backend, which writes the mix to a
// WAV file in real time: the level's jukebox plays two tones of different pitch with a
// cross-fade, then a positional sound object is heard from the listener camera. Run by its own
// ctest entry, which names the backend's configuration in ALSOFT_CONF and the file in VW_WAVE_OUT.
#include "Brightloom_GameTestSupport.h"
#include "Brightloom_SoundTestSupport.h"

#include "framework/Brightloom_Camera.h"
#include "framework/Brightloom_Jukebox.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_Level.h"

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

using namespace GameTest;

namespace {

constexpr double kTrackA = 300.0;
constexpr double kTrackB = 660.0;
constexpr double kEffect = 1000.0;

struct Recording {
    int rate = 0;
    std::vector<double> left;
    std::vector<double> right;
};

// The 16-bit stereo WAV the backend wrote; the data chunk's size may be left unfinished, so the
// data runs to the end of the file.
Recording ReadWave(const std::string& path)
{
    Recording out;
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
    };
    std::size_t at = 12;
    int channels = 0;
    int bits = 0;
    while (at + 8 <= bytes.size()) {
        const std::string id(reinterpret_cast<const char*>(&bytes[at]), 4);
        const std::uint32_t size = u32(at + 4);
        if (id == "fmt ") {
            channels = bytes[at + 10] | bytes[at + 11] << 8;
            out.rate = static_cast<int>(u32(at + 12));
            bits = bytes[at + 22] | bytes[at + 23] << 8;
        } else if (id == "data") {
            if (channels != 2 || bits != 16)
                return out;
            for (std::size_t p = at + 8; p + 4 <= bytes.size(); p += 4) {
                out.left.push_back(static_cast<std::int16_t>(bytes[p] | bytes[p + 1] << 8));
                out.right.push_back(static_cast<std::int16_t>(bytes[p + 2] | bytes[p + 3] << 8));
            }
            return out;
        }
        at += 8 + size + (size & 1);
    }
    return out;
}

// The amplitude of one frequency in a stretch of both channels (Goertzel on their mean).
double Amplitude(const Recording& r, double from, double to, double frequency)
{
    const std::size_t begin = static_cast<std::size_t>(std::max(0.0, from) * r.rate);
    const std::size_t end = std::min(r.left.size(), static_cast<std::size_t>(to * r.rate));
    if (end <= begin)
        return 0.0;
    const double w = 2.0 * M_PI * frequency / r.rate;
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = begin; i < end; ++i) {
        const double s = 0.5 * (r.left[i] + r.right[i]) + 2.0 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2;
    return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(end - begin);
}

double Rms(const std::vector<double>& channel, int rate, double from, double to)
{
    const std::size_t begin = static_cast<std::size_t>(std::max(0.0, from) * rate);
    const std::size_t end = std::min(channel.size(), static_cast<std::size_t>(to * rate));
    double sum = 0.0;
    for (std::size_t i = begin; i < end; ++i)
        sum += channel[i] * channel[i];
    return end > begin ? std::sqrt(sum / static_cast<double>(end - begin)) : 0.0;
}

class SoundWave : public GameFixture {
protected:
    // Frames in real time, with the game's clock following the wall clock, until `until` seconds
    // after the level was built.
    void RunUntil(double until)
    {
        while (Seconds() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            g_now = m_clockAtStart + Seconds() * 1000.0;
            m_game->Update();
        }
    }
    double Seconds() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    }

    std::chrono::steady_clock::time_point m_start;
    double m_clockAtStart = 0.0;
};

// Writes the tones beside the program (the fixture of the loopback tests is not used here).
std::string WriteTone(const std::string& name, double frequency, double seconds)
{
    const std::string directory = Brightloom::Game::GetDirectory() + "/Resources/Sounds";
    std::filesystem::create_directories(directory);
    SoundTest::WriteFile(directory + "/" + name,
                         SoundTest::MakeWav(SoundTest::MakeTone(frequency, seconds, 44100, 1), 1, 44100, 16));
    return Brightloom::Game::GetDirectory() + "\\Resources\\Sounds\\" + name;
}

TEST_F(SoundWave, MusicFadesAndSoundsArePlacedInTheRecording)
{
    const char* waveOut = std::getenv("VW_WAVE_OUT");
    if (!waveOut)
        GTEST_SKIP() << "run by the wave-backend entry";
    const std::string trackA = WriteTone("wave_a.wav", kTrackA, 1.0);
    const std::string trackB = WriteTone("wave_b.wav", kTrackB, 1.0);
    const std::string effect = WriteTone("wave_effect.wav", kEffect, 1.0);

    MakeGame(1);
    ASSERT_TRUE(m_game->GetSoundEngine()->IsInitialized());
    Brightloom::Layer* layer = nullptr;
    Brightloom::JukeBox* jukeBox = nullptr;
    m_factory->build = [&](Brightloom::Level& level) {
        layer = VW_NEW(Test) Brightloom::Layer(0.0f);
        level.AddLayer(layer);
        Brightloom::Camera* camera = VW_NEW(Test) Brightloom::Camera(45.0f);
        layer->AddGameObject(camera);
        camera->MakeActiveListener();
        jukeBox = VW_NEW(Test) Brightloom::JukeBox({trackA, trackB});
        level.CreateJukeBox(jukeBox);
        jukeBox->SetFadeTime(0.2f);
        jukeBox->SetShuffle(false);
        jukeBox->SetRepeat(false);
        jukeBox->PlayMusic(-1);
        jukeBox->SetMusicVolume(0.5f, 0.0f);
        m_start = std::chrono::steady_clock::now();
        m_clockAtStart = g_now;
    };
    Start();
    RunUntil(2.8);

    // The positional phases, half a second each.
    Core::Ptr<Brightloom::Sound> positioned(VW_NEW(Test) Brightloom::Sound(effect, 1, 10.0f, true, 0.0f, false));
    Core::Ptr<Brightloom::Sound> centred(VW_NEW(Test) Brightloom::Sound(effect, 0, 10.0f, true, 0.0f, false));
    positioned->SetPositionXY(5.0f, 0.0f);
    centred->SetPositionXY(5.0f, 0.0f);
    layer->AddGameObject(positioned.Get());
    layer->AddGameObject(centred.Get());
    RunUntil(2.85);
    const double phases[] = {2.9, 3.4, 3.9, 4.4, 4.9};
    positioned->Play(true); // right of the listener
    RunUntil(phases[1]);
    positioned->SetPositionXY(-5.0f, 0.0f); // left of it
    RunUntil(phases[2]);
    positioned->Stop();
    centred->Play(true); // mode 0: at the listener wherever the object stands
    RunUntil(phases[3]);
    centred->Stop();
    positioned->SetPositionXY(5.0f, 0.0f); // distance 5
    positioned->Play(true);
    RunUntil(phases[4]);
    positioned->SetPositionXY(20.0f, 0.0f); // distance 20
    RunUntil(5.4);
    positioned->Stop();
    RunUntil(5.5);
    m_game->Shutdown();
    m_game.Reset();

    const Recording r = ReadWave(waveOut);
    ASSERT_GT(r.rate, 0);
    // The first track's onset: the first 20 ms window with sound in it.
    double onset = -1.0;
    for (double t = 0.0; t + 0.02 < static_cast<double>(r.left.size()) / r.rate; t += 0.005) {
        if (Amplitude(r, t, t + 0.02, kTrackA) > 300.0) {
            onset = t;
            break;
        }
    }
    ASSERT_GE(onset, 0.0) << "no music in the recording";
    auto A = [&](double from, double frequency) { return Amplitude(r, onset + from, onset + from + 0.02, frequency); };

    // The reference: the mode 0 effect at volume 1, at the listener like the music.
    const double reference = Amplitude(r, onset + phases[2] + 0.2, onset + phases[2] + 0.4, kEffect);
    ASSERT_GT(reference, 1000.0);
    const double first = Amplitude(r, onset + 0.3, onset + 0.6, kTrackA);
    EXPECT_NEAR(first / reference, 0.5, 0.08) << "the first track at the music volume";
    EXPECT_LT(A(0.4, kTrackB), 0.05 * first) << "tracks in playlist order";

    // The cross-fade over the last 0.2 s of the first track: falling and rising linearly.
    const double fadeStart = [&] {
        for (double t = 0.6; t < 1.0; t += 0.005) {
            if (A(t, kTrackB) > 0.05 * first)
                return t;
        }
        return -1.0;
    }();
    ASSERT_GT(fadeStart, 0.7);
    EXPECT_LT(fadeStart, 0.9);
    const double quarter = A(fadeStart + 0.04, kTrackA);
    const double half = A(fadeStart + 0.09, kTrackA);
    const double late = A(fadeStart + 0.14, kTrackA);
    EXPECT_GT(quarter, half);
    EXPECT_GT(half, late);
    EXPECT_NEAR(half / first, 0.5, 0.2) << "falling linearly";
    EXPECT_LT(A(fadeStart + 0.04, kTrackB), A(fadeStart + 0.14, kTrackB)) << "the next track rising";
    EXPECT_NEAR(A(fadeStart + 0.09, kTrackB) / first, 0.5, 0.2);
    EXPECT_NEAR(Amplitude(r, onset + 1.3, onset + 1.6, kTrackB) / first, 1.0, 0.15);
    EXPECT_LT(A(1.4, kTrackA), 0.05 * first);
    // Silence after the last track: no repeat.
    EXPECT_LT(Rms(r.left, r.rate, onset + 2.2, onset + 2.8), 30.0);

    auto Side = [&](double phase, const std::vector<double>& channel) {
        return Rms(channel, r.rate, onset + phase + 0.2, onset + phase + 0.4);
    };
    EXPECT_GT(Side(phases[0], r.right), 1.5 * Side(phases[0], r.left)) << "right of the listener";
    EXPECT_GT(Side(phases[1], r.left), 1.5 * Side(phases[1], r.right)) << "left after it moved";
    EXPECT_NEAR(Side(phases[2], r.left) / Side(phases[2], r.right), 1.0, 0.1) << "mode 0 centred";
    const double near5 = Side(phases[3], r.left) + Side(phases[3], r.right);
    const double far20 = Side(phases[4], r.left) + Side(phases[4], r.right);
    EXPECT_NEAR(far20 / near5, 0.5, 0.1) << "distance 20 against 5 with intensity 10";
}

} // namespace
