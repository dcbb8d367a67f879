// What the tests of the running game share beside the harness itself (the window test runs the
// program in a process of its own): finding the game's window with xdotool, and reading the mix
// that OpenAL Soft's wave backend wrote.
#pragma once

#include "TestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/types.h>

namespace VarrowindTest {

inline bool XdotoolAvailable()
{
    return std::system("command -v xdotool > /dev/null 2>&1") == 0;
}

// The window titled exactly "Varrowind" of process `pid`, found the way a script finds it; 0 when
// there is none. Other programs of the test run may show windows of the same title.
inline unsigned long FindGameWindow(pid_t pid)
{
    const std::string found = TestSupport::CaptureCommand("xdotool search --pid " + std::to_string(pid) +
                                                          " --name '^Varrowind$' 2>/dev/null | tail -n 1");
    return found.empty() ? 0 : std::strtoul(found.c_str(), nullptr, 10);
}

// The mix the wave backend wrote: 16-bit samples, the channels averaged.
struct Recording {
    int rate = 0;
    std::vector<double> samples;

    double Seconds() const { return rate > 0 ? static_cast<double>(samples.size()) / rate : 0.0; }
};

inline Recording ReadWave(const std::string& path)
{
    Recording out;
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
    };
    std::size_t at = 12;
    int channels = 0, bits = 0;
    while (at + 8 <= bytes.size()) {
        const std::string id(reinterpret_cast<const char*>(&bytes[at]), 4);
        const std::uint32_t size = u32(at + 4);
        if (id == "fmt ") {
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

// The amplitude of one frequency over the samples [begin, end), by Goertzel; with `hann` the
// samples are weighted by a Hann window first, so that a strong tone a few bins away hardly leaks
// in (the amplitude of a steady tone then reads half as large).
inline double ToneAmplitude(const Recording& r, double frequency, std::size_t begin, std::size_t end,
                            bool hann = false)
{
    end = std::min(end, r.samples.size());
    if (r.rate <= 0 || end <= begin)
        return 0.0;
    const double w = 2.0 * M_PI * frequency / r.rate;
    const double n = static_cast<double>(end - begin);
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = begin; i < end; ++i) {
        const double weight = hann ? 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i - begin) / n) : 1.0;
        const double s0 = weight * r.samples[i] + 2.0 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2;
    return 2.0 * std::sqrt(std::max(0.0, power)) / n;
}

// The same over [from, to) seconds.
inline double ToneAmplitudeBetween(const Recording& r, double from, double to, double frequency)
{
    return ToneAmplitude(r, frequency, static_cast<std::size_t>(std::max(0.0, from) * r.rate),
                         static_cast<std::size_t>(std::max(0.0, to) * r.rate));
}

// The amplitude of one frequency in every window of `window` seconds, windows half overlapping.
inline std::vector<double> ToneEnvelope(const Recording& r, double frequency, double window, bool hann = false)
{
    std::vector<double> out;
    if (r.rate <= 0)
        return out;
    const std::size_t length = static_cast<std::size_t>(window * r.rate);
    for (std::size_t begin = 0; length > 1 && begin + length <= r.samples.size(); begin += length / 2)
        out.push_back(ToneAmplitude(r, frequency, begin, begin + length, hann));
    return out;
}

// The strongest amplitude of one frequency over windows of 0.1 s.
inline double StrongestTone(const Recording& r, double frequency)
{
    const std::vector<double> envelope = ToneEnvelope(r, frequency, 0.1);
    return envelope.empty() ? 0.0 : *std::max_element(envelope.begin(), envelope.end());
}

// How often an envelope rises above `high` after having fallen below `low` (or from the start).
inline int CountRises(const std::vector<double>& envelope, double low, double high)
{
    int rises = 0;
    bool quiet = true;
    for (double a : envelope) {
        if (quiet && a > high) {
            ++rises;
            quiet = false;
        } else if (!quiet && a < low) {
            quiet = true;
        }
    }
    return rises;
}

} // namespace VarrowindTest
