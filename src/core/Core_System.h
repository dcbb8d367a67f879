// The millisecond clock, the stopwatch and Core start-up / shut-down.
//
// All timing reads Core::GetTime, a monotonic millisecond clock (CLOCK_MONOTONIC). Core::System is
// held by the main function for the whole run: its construction engages the memory lock, its
// destruction disengages it. Start-up and shut-down nest: only the first construction and the last
// destruction do any work.
#pragma once

namespace Core {

// Current milliseconds of the chosen clock source. Works before start-up and after shut-down.
double GetTime();

// Test seam: replaces the clock source (null restores the monotonic clock).
using ClockSource = double (*)();
void SetClockSource(ClockSource source);

// Test seam: loads that fell back to a stand-in (a texture's test pattern, a sound without data, a
// font without metrics) are counted, so tests of whole levels can assert that every resource of
// the level loaded.
void CountFallbackLoad();
int GetFallbackLoadCount();

class Stopwatch {
public:
    Stopwatch() = default;
    void Reset();
    void Start();
    double GetElapsed() const;
    bool IsRunning() const { return m_running; }

private:
    double m_start = 0.0;
    double m_stop = 0.0;
    bool m_running = false;
    bool m_paused = false;
};

class System {
public:
    System();
    ~System();
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    // True when the high-resolution counter was chosen (always, on this platform).
    bool UsesHighResolutionCounter() const { return m_highResolution; }

    static int GetLiveCount();

private:
    bool m_highResolution = true;
};

} // namespace Core
