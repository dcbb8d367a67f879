// A ledger for the refusal walks: put in place of what a call's blocks are charged to, it refuses the
// k-th block it is asked about (counted from 0) and admits every other, so that a walk can make memory
// run out at each step of a call in turn.
#pragma once

#include "core/Core_Memory.h"

#include <cstddef>
#include <limits>

namespace TestSupport {

class RefusingLedger final : public Core::AllocationLedger {
public:
    static constexpr std::size_t kNothingRefused = std::numeric_limits<std::size_t>::max();

    bool Admits(std::size_t) const override { return m_asked++ != m_refused; }
    // From now on, refuses the k-th block asked about (kNothingRefused: none).
    void Arm(std::size_t refused)
    {
        m_asked = 0;
        m_refused = refused;
    }
    // The blocks asked about since Arm.
    std::size_t GetAsked() const { return m_asked; }
    // Whether the armed block was asked about, and so refused.
    bool HasRefused() const { return m_refused != kNothingRefused && m_asked > m_refused; }

private:
    mutable std::size_t m_asked = 0;
    std::size_t m_refused = kNothingRefused;
};

} // namespace TestSupport
