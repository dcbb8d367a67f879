// Refusing one block of an engine call at a time: a ledger that refuses the k-th block it is asked
// about, put in place of the script call ledger, so that a script's call meets a refusal at each of
// its allocations in turn, as a script that fills the script memory can make it do.
#pragma once

#include "TestRefusingLedger.h"
#include "core/Core_Memory.h"
#include "framework/Lua_ScriptEngine.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace GameTest {

using TestSupport::RefusingLedger;

// The ledger the walks refuse with. It lives for the whole program: a block a faulty call leaves
// charged to it may be freed whenever the engine lets it go.
inline RefusingLedger& TheRefusingLedger()
{
    static auto* ledger = new RefusingLedger();
    return *ledger;
}

// Runs `call` (a script's call, or code that makes some) with the blocks of scripts' method calls
// charged to the refusing ledger, refusing the first of them, then the second, and so on, until a
// run asks for fewer blocks than the one refused. Setting up done in `call` by the engine's own
// code is not charged; what a script's call sets up is. After each run, `check(k, refused)`
// (refused: whether the k-th block was refused); a fatal failure ends the walk. Returns the number
// of runs.
template <typename Call, typename Check>
long WalkRefusedBlocks(Call call, Check check)
{
    RefusingLedger& ledger = TheRefusingLedger();
    // Opening the main state puts the script ledger in place: it is opened first.
    GetMainScriptState();
    long k = 1;
    for (;; ++k) {
        ledger.Arm(static_cast<std::size_t>(k - 1));
        Core::SetScriptCallLedger(&ledger);
        call();
        Core::SetScriptCallLedger(&GetScriptAllocationLedger());
        const bool refused = ledger.HasRefused();
        check(k, refused);
        if (!refused || ::testing::Test::HasFatalFailure())
            return k;
    }
}

// What a run's call said (its error, "" when it ran): nothing, or, when a block was refused, the
// call's "not enough memory" (a call may also get by without the block it was refused).
inline void ExpectRanOrRefused(bool refused, const std::string& error)
{
    if (refused)
        EXPECT_TRUE(error.empty() || error.find("not enough memory") != std::string::npos) << error;
    else
        EXPECT_EQ(error, "");
}

} // namespace GameTest
