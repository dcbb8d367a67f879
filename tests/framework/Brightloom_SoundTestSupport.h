// The framework's sound objects and jukeboxes on the game's sound engine over an OpenAL Soft
// loopback device: the test renders the mix and runs the streaming passes itself, and the sounds
// it plays are tones it writes beside the test program under "Resources".
#pragma once

#include "audio/Sound_Engine.h"
#include "audio/Sound_TestSounds.h"
#include "core/Core_File.h"
#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_Sound.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace SoundObjectTest {

constexpr std::uint32_t kRate = SoundTest::Loopback::kRate;

class LoopbackFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_loopback.IsOpen());
        ASSERT_TRUE(m_engine.InitializeWithContext(m_loopback.GetDevice(), m_loopback.GetContext(), 30, false));
        m_loopback.Release();
        m_engine.SetDistanceModel(2);
        Brightloom::SetFrameworkSoundEngine(&m_engine);
        // Each test program runs one test at a time, but ctest runs programs side by side: every
        // test writes into a folder of its own process.
        m_tag = "t" + std::to_string(::getpid());
    }

    void TearDown() override
    {
        Brightloom::SetFrameworkSoundEngine(nullptr);
        for (const std::string& path : m_written)
            std::filesystem::remove(path);
    }

    // Writes a mono tone under "<exe dir>/Resources/<folder>/" and returns its Windows-style path.
    std::string WriteTone(const std::string& folder, const std::string& name, double frequency, double seconds,
                          std::uint16_t channels = 1)
    {
        const std::string directory = Brightloom::Game::GetDirectory() + "/Resources/" + folder;
        std::filesystem::create_directories(directory);
        const std::string file = m_tag + name;
        SoundTest::WriteFile(directory + "/" + file,
                             SoundTest::MakeWav(SoundTest::MakeTone(frequency, seconds, kRate, channels), channels,
                                                kRate, 16));
        m_written.push_back(directory + "/" + file);
        return Brightloom::Game::GetDirectory() + "\\Resources\\" + folder + "\\" + file;
    }

    // Renders seconds of output in 10 ms blocks with a streaming pass after every block.
    void Render(double seconds)
    {
        const int blocks = static_cast<int>(seconds * 100.0 + 0.5);
        for (int i = 0; i < blocks; ++i) {
            m_loopback.Render(static_cast<int>(kRate / 100));
            m_engine.RunStreamingPass();
        }
    }

    static ALint SampleOffset(const SoundVoice* voice)
    {
        ALint value = -1;
        alGetSourcei(voice->GetSource(), AL_SAMPLE_OFFSET, &value);
        return value;
    }

    static Math::Vector3D SourcePosition(const SoundVoice* voice)
    {
        float x = 0.0f, y = 0.0f, z = 0.0f;
        alGetSource3f(voice->GetSource(), AL_POSITION, &x, &y, &z);
        return Math::Vector3D(x, y, z);
    }

    SoundTest::Loopback m_loopback;
    SoundEngine m_engine;
    std::string m_tag;
    std::vector<std::string> m_written;
};

// The bytes a memory file holds.
inline std::vector<std::uint8_t> BytesOf(Core::MemoryFile& file)
{
    const Core::ByteBuffer& buffer = file.GetBuffer();
    return std::vector<std::uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

} // namespace SoundObjectTest
