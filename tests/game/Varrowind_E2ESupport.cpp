#include "Varrowind_E2ESupport.h"

#include "platform/PAL_Platform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

namespace VarrowindTest {

void Park(Harness& h, int frames)
{
    h.MoveTo(1270, 10);
    for (int i = 0; i < frames; ++i)
        h.Step();
}

void PastLogos(Harness& h)
{
    h.MoveTo(5, 5);
    h.Step();
    h.Step();
    h.KeyDown("Return");
    h.Step();
    h.KeyUp("Return");
    h.Step();
}

void EnterLevel(Harness& h, const std::string& name)
{
    PastLogos(h);
    MyGame& game = h.Game();
    game.ResetGameState();
    if (name == "level1")
        game.SetSmallBoard();
    else if (name == "level4")
        game.SetLargeBoard();
    else
        game.SetMediumBoard();
    game.GoToLevel(name);
    h.Step();
    h.StepTo(h.Frame() + 170);
}

void Shot(Harness& h, const std::string& name)
{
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

Recording ReadWave(const std::string& path)
{
    Recording out;
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
    };
    std::size_t at = 12;
    int channels = 0, bits = 0;
    while (at + 8 <= bytes.size()) {
        const std::string id(reinterpret_cast<const char*>(&bytes[at]), 4);
        const std::uint32_t size = u32(at + 4);
        if (id == "fmt " && at + 24 <= bytes.size()) {
            channels = bytes[at + 10] | bytes[at + 11] << 8;
            out.rate = static_cast<int>(u32(at + 12));
            bits = bytes[at + 22] | bytes[at + 23] << 8;
        } else if (id == "data") {
            if (channels < 1 || bits != 16)
                return out;
            const std::size_t frame = static_cast<std::size_t>(channels) * 2;
            for (std::size_t p = at + 8; p + frame <= bytes.size(); p += frame) {
                double sum = 0.0;
                for (int c = 0; c < channels; ++c)
                    sum += static_cast<std::int16_t>(bytes[p + 2 * c] | bytes[p + 2 * c + 1] << 8);
                out.samples.push_back(sum / channels);
            }
            return out;
        }
        at += 8 + size + (size & 1);
    }
    return out;
}

double Strongest(const Recording& r, double frequency)
{
    if (r.rate <= 0)
        return 0.0;
    const std::size_t window = static_cast<std::size_t>(r.rate / 10);
    const double w = 2.0 * M_PI * frequency / r.rate;
    double best = 0.0;
    for (std::size_t begin = 0; begin + window <= r.samples.size(); begin += window / 2) {
        double s1 = 0.0, s2 = 0.0;
        for (std::size_t i = begin; i < begin + window; ++i) {
            const double s0 = r.samples[i] + 2.0 * std::cos(w) * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2;
        best = std::max(best, 2.0 * std::sqrt(std::max(0.0, power)) / static_cast<double>(window));
    }
    return best;
}

int RunSecondProcess(const std::string& test)
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const int status = std::system(("VW_E2E_CHILD=1 '" + self + "' --gtest_filter=VarrowindE2E." + test).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool IsSecondProcess()
{
    const char* child = std::getenv("VW_E2E_CHILD");
    return child && std::string(child) == "1";
}

} // namespace VarrowindTest
