#include "core/Core_System.h"

#include "core/Core_Memory.h"
#include "core/Core_ProcessState.h"

#include <atomic>
#include <ctime>

namespace Core {

namespace {

double MonotonicMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1000000.0;
}

std::atomic<ClockSource> g_clockSource{&MonotonicMilliseconds};
int g_liveSystems = 0;

} // namespace

double GetTime()
{
    return g_clockSource.load(std::memory_order_acquire)();
}

void SetClockSource(ClockSource source)
{
    g_clockSource.store(source ? source : &MonotonicMilliseconds, std::memory_order_release);
}

namespace {
std::atomic<int> g_fallbackLoads{0};
} // namespace

void CountFallbackLoad()
{
    g_fallbackLoads.fetch_add(1, std::memory_order_relaxed);
}

int GetFallbackLoadCount()
{
    return g_fallbackLoads.load(std::memory_order_relaxed);
}

namespace {
// Back to no fallback loads, as a new process starts.
[[maybe_unused]] const bool g_fallbackLoadsReset =
    RegisterStateReset([] { g_fallbackLoads.store(0, std::memory_order_relaxed); });
} // namespace

void Stopwatch::Reset()
{
    *this = Stopwatch();
}

void Stopwatch::Start()
{
    if (m_running)
        return;
    m_running = true;
    if (m_paused)
        m_paused = false;
    else
        m_start = GetTime();
}

double Stopwatch::GetElapsed() const
{
    return m_running ? GetTime() - m_start : m_stop - m_start;
}

System::System()
{
    if (g_liveSystems++ > 0)
        return;
    // The monotonic clock always works here, so the counter source is always chosen and the 1 ms
    // timer period of the fallback source never has to be requested.
    m_highResolution = true;
    EngageMemoryLock();
}

System::~System()
{
    if (--g_liveSystems > 0)
        return;
    DisengageMemoryLock();
}

int System::GetLiveCount()
{
    return g_liveSystems;
}

} // namespace Core
