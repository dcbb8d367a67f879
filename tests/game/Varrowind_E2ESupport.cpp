/*
 * Steps the end-to-end scenarios are built from. Input and waiting go through the Harness passed
 * in, and game frames advance only when it steps. Files are read and written whole as raw bytes,
 * which lets a test and the child process it starts compare results through disk. The sound and
 * sprite helpers look objects up by name at each call, so they act on whatever level is current.
 */
#include "Varrowind_E2ESupport.h"

#include "framework/Brightloom_Sound.h"
#include "framework/Brightloom_Sprite.h"
#include "game/Varrowind_FindLevelObject.h"
#include "platform/PAL_Platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

namespace VarrowindTest {

namespace {

// The top-right corner of the window, where nothing reacts to the pointer.
constexpr int kParkX = 1270, kParkY = 10;
// A turn of level 2: the wards' countdown after "endTurn", and a pause before the next one.
constexpr int kWardTurnFrames = 24;

} // namespace

void Park(Harness& h, int frames)
{
    h.MoveTo(kParkX, kParkY);
    for (int i = 0; i < frames; ++i)
        h.Step();
}

void ParkUntilSettled(Harness& h)
{
    h.MoveTo(kParkX, kParkY);
    WaitForTheScreenToSettle(h);
}

void ParkThroughTheObjective(Harness& h)
{
    h.MoveTo(kParkX, kParkY);
    WaitOutTheObjective(h);
}

void Shot(Harness& h, const std::string& name)
{
    // Both requests come before the step because they apply to the frame that step produces.
    h.CaptureNext();
    h.Keep(name);
    h.Step();
}

std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The stream closes on return, so the text is on file before a child process is started to
    // read it.
    out << text;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string SavePath(const std::string& name)
{
    const std::filesystem::path saves = std::filesystem::path(PAL::GetExecutableDirectory()) / "Saves";
    std::filesystem::create_directories(saves);
    return (saves / name).string();
}

int RunSecondProcess(const std::string& test)
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The variable is set for the child alone, and the call blocks until it exits, so its output
    // files can be read straight afterwards.
    const int status = std::system(("VW_E2E_CHILD=1 '" + self + "' --gtest_filter=VarrowindE2E." + test).c_str());
    // A child ended by a signal has no exit code; -1 keeps it from passing as success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool IsSecondProcess()
{
    const char* child = std::getenv("VW_E2E_CHILD");
    return child && std::string(child) == "1";
}

const char* WaveOut()
{
    const char* path = std::getenv("VW_WAVE_OUT");
    if (path)
        std::remove(path);
    return path;
}

int Loudest(const char* path)
{
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    int loudest = 0;
    // Samples are 16-bit, low byte first, from byte 44 on. Bytes 00 80 give -32768, widened to int
    // so that its absolute value, 32768, fits. A missing or shorter file leaves 0.
    for (std::size_t at = 44; at + 1 < bytes.size(); at += 2)
        loudest = std::max(loudest, std::abs(static_cast<int>(static_cast<std::int16_t>(bytes[at] | bytes[at + 1] << 8))));
    return loudest;
}

namespace {

constexpr const char* kButtonSounds[] = {"sClick", "sBack"};

} // namespace

// Call it again after each level change, since the pitch is set on the current level's objects.
void SlowSounds()
{
    for (const char* name : kButtonSounds) {
        if (Brightloom::Sound* s = FindLevelObject<Brightloom::Sound>(name))
            s->SetPitch(0.1f);
    }
}

void StopSounds()
{
    for (const char* name : kButtonSounds) {
        if (Brightloom::Sound* s = FindLevelObject<Brightloom::Sound>(name))
            s->Stop();
    }
}

bool Playing(const char* name)
{
    Brightloom::Sound* s = FindLevelObject<Brightloom::Sound>(name);
    return s && s->IsPlaying();
}

void ExpectLeaving(Harness& h, int loadingFrame, const std::string& next)
{
    Brightloom::Sprite* loading = FindLevelObject<Brightloom::Sprite>("loading");
    ASSERT_NE(loading, nullptr);
    EXPECT_FLOAT_EQ(loading->GetOpacity(), 1.0f);
    EXPECT_EQ(loading->GetCurrentFrameIndex(), loadingFrame);
    EXPECT_GT(FindLevelObject<Brightloom::Sprite>("trans")->GetOpacity(), 1.0f);
    h.Step();
    h.Step();
    EXPECT_EQ(LevelName(h), next);
}

void LoseLevelTwo(Harness& h)
{
    // Stops at the first paused board, so at most ten turns, or 240 frames of waiting, are spent.
    for (int turn = 1; turn <= 10 && !h.Game().boardPaused; ++turn) {
        ClickAt(h, -436.0f, -180.0f);  // "endTurn"
        h.StepTo(h.Frame() + kWardTurnFrames);
    }
    // A failure here returns from this helper only; the calling test carries on.
    ASSERT_TRUE(h.Game().boardPaused);
    // A second into the game over screen.
    h.StepTo(h.Frame() + kFramesPerSecond);
}

} // namespace VarrowindTest
