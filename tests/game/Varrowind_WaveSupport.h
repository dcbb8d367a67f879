// The mix that OpenAL Soft's wave backend wrote, read back for the tests that listen to the game:
// 16-bit samples, the channels averaged, and the strength of one tone over a stretch of it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace VarrowindTest {

struct Recording {
    int rate = 0;
    std::vector<double> samples;

    double Seconds() const { return rate > 0 ? static_cast<double>(samples.size()) / rate : 0.0; }
};

// An empty recording (rate 0) when the file is missing or not 16-bit PCM.
inline Recording ReadWave(const std::string& path)
{
    Recording out;
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
    };
    std::size_t at = 12;
    int channels = 0, bits = 0, rate = 0;
    while (at + 8 <= bytes.size()) {
        const std::string id(reinterpret_cast<const char*>(&bytes[at]), 4);
        const std::uint32_t size = u32(at + 4);
        if (id == "fmt " && at + 24 <= bytes.size()) {
            channels = bytes[at + 10] | bytes[at + 11] << 8;
            rate = static_cast<int>(u32(at + 12));
            bits = bytes[at + 22] | bytes[at + 23] << 8;
        } else if (id == "data") {
            if (channels < 1 || bits != 16 || rate <= 0)
                return out;
            out.rate = rate;
            // The backend writes the data size only when it closes; until then it runs to the end.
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

// The amplitude of `frequency` over [from, to) seconds of the recording, by Goertzel (0 when the
// stretch lies outside it).
inline double Amplitude(const Recording& r, double from, double to, double frequency)
{
    if (r.rate <= 0)
        return 0.0;
    const std::size_t begin = static_cast<std::size_t>(std::max(0.0, from) * r.rate);
    const std::size_t end = std::min(r.samples.size(), static_cast<std::size_t>(std::max(0.0, to) * r.rate));
    if (end <= begin)
        return 0.0;
    const double w = 2.0 * M_PI * frequency / r.rate;
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = begin; i < end; ++i) {
        const double s0 = r.samples[i] + 2.0 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2;
    return 2.0 * std::sqrt(std::max(0.0, power)) / static_cast<double>(end - begin);
}

// The strongest amplitude of `frequency` over windows of `window` seconds (half overlapping)
// within [from, to).
inline double Strongest(const Recording& r, double frequency, double window, double from = 0.0, double to = 1e9)
{
    double best = 0.0;
    to = std::min(to, r.Seconds());
    for (double at = std::max(0.0, from); at + window <= to; at += window / 2)
        best = std::max(best, Amplitude(r, at, at + window, frequency));
    return best;
}

// The start of the first window of `window` seconds from `from` on in which `frequency` reaches
// `threshold`; -1 when none does.
inline double Onset(const Recording& r, double frequency, double threshold, double window = 0.02, double from = 0.0)
{
    for (double at = std::max(0.0, from); at + window <= r.Seconds(); at += window / 2) {
        if (Amplitude(r, at, at + window, frequency) >= threshold)
            return at;
    }
    return -1.0;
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
