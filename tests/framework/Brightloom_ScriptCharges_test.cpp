// What the engine charges to the scripts for the objects scripts reach: a read leaves an object the
// engine's own, the engine's copies of what scripts made stay within twice the limit, what the
// engine builds for itself during a call is never the scripts', and a value whose object is gone
// is never handed on as if it held one.
#include "Brightloom_ScriptTableTest.h"
#include "TestLogLines.h"
#include "TestSupport.h"

#include "core/Core_Error.h"
#include "core/Core_Memory.h"

#include <lua.hpp>

#include <new>
#include <string>
#include <vector>

using namespace GameTest;

namespace {

constexpr std::size_t kChargesLimit = 8u << 20;

using TestSupport::LogLines;

class ScriptChargesTest : public ScriptFileTest {
protected:
    // A layer and the charges' limit, then a script's copy of a sprite (the global "source"), named
    // by the script with `nameLength` bytes: the global "made", an object the script made.
    void StartWithANamedCopy(int nameLength, Brightloom::GameObject*& made)
    {
        StartWithLayer();
        SetScriptMemoryLimit(kChargesLimit);
        m_source = VW_NEW(Test) Brightloom::Sprite();
        SetGlobal("source", m_source.Get());
        ASSERT_EQ(ErrorOf("made = source:Clone() made:SetName(string.rep('n', " + std::to_string(nameLength) + "))"), "");
        lua_getglobal(m_state, "made");
        made = Core::CheckScriptObject<Brightloom::GameObject>(m_state, -1);
        lua_pop(m_state, 1);
        ASSERT_NE(made, nullptr);
    }

    // The sprite goes before the game does.
    void TearDown() override
    {
        m_source.Reset();
        ScriptFileTest::TearDown();
    }

    Core::Ptr<Brightloom::Sprite> m_source;
};

// A template a script only read (one GetPositionX) stays the engine's own: 10,000 copies the engine
// keeps of it outside any call leave the scripts' ledger where it was, and another script's call
// still runs. (Before, each copy was charged about 1.2 KB, so 10,000 of them passed the 8 MiB
// limit and every call after them ended "not enough memory"; at the default 64 MiB the same
// happened after 60,000.)
TEST_F(ScriptChargesTest, CopiesOfATemplateAScriptOnlyReadAreTheEngines)
{
    StartWithLayer();
    SetScriptMemoryLimit(kChargesLimit);
    Core::Ptr<Brightloom::Sprite> tmpl(VW_NEW(Test) Brightloom::Sprite());
    Core::Ptr<Brightloom::Sprite> other(VW_NEW(Test) Brightloom::Sprite());
    SetGlobal("tmpl", tmpl.Get());
    SetGlobal("other", other.Get());
    ASSERT_EQ(ErrorOf("local x = tmpl:GetPositionX()"), "");
    EXPECT_FALSE(tmpl->IsScriptsDoing());
    const std::size_t heldBefore = GetScriptEngineMemoryHeld();
    std::vector<Core::Ptr<Core::Object>> copies;
    for (int copy = 0; copy < 10000; ++copy)
        copies.emplace_back(tmpl->Clone());
    EXPECT_EQ(GetScriptEngineMemoryHeld(), heldBefore);
    EXPECT_FALSE(copies.back()->IsMadeByScript());
    EXPECT_EQ(ErrorOf("other:SetPositionX(1) local x = other:GetPositionX()"), "");
    copies.clear();
    Run("tmpl = nil other = nil collectgarbage() collectgarbage()");
}

// Outside any call, the engine's copies of an object a script made (with a long name its call set)
// are charged to the scripts until what they hold would pass twice the limit: then a copy is
// refused (Clone gives none), with one line on the log, and the rest of the program goes on.
TEST_F(ScriptChargesTest, EngineCopiesOfWhatAScriptMadeStopWithinTwiceTheLimit)
{
    Brightloom::GameObject* made = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartWithANamedCopy(100000, made));
    std::vector<Core::Ptr<Core::Object>> copies;
    int refused = 0;
    {
        const LogLines log;
        // 400 copies of 100 KB each would hold about 40 MB: the first 160 or so fill twice the limit.
        for (int copy = 0; copy < 400; ++copy) {
            // A refused copy is none, as every caller of Clone takes it.
            if (Core::Object* copied = made->Clone())
                copies.emplace_back(copied);
            else
                ++refused;
            ASSERT_LE(GetScriptEngineMemoryHeld() + GetScriptMemoryInUse(), 2 * kChargesLimit) << "copy " << copy;
        }
        EXPECT_EQ(log.Count("the script memory has no room for it"), static_cast<std::size_t>(refused));
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(copies.size(), 0u);
    // What the copies held is given back when they go, and scripts' calls run again.
    copies.clear();
    EXPECT_EQ(ErrorOf("made = nil source = nil collectgarbage() collectgarbage()"), "");
    Pass();
    EXPECT_EQ(GetScriptEngineMemoryHeld(), 0u);
}

// A refused copy's line names what a script made: outside any call, 120,000 refused copies of an
// object a script made and named (1,200 bytes) write at most 1 MiB of lines naming it, the share of
// the lines about objects scripts made that run no script, and one line says the rest are dropped.
// (Before, each wrote its line whatever scripts had written: about 130 MB.)
TEST_F(ScriptChargesTest, RefusedCopiesOfWhatAScriptMadeWriteWithinALogShare)
{
    Brightloom::GameObject* made = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartWithANamedCopy(1200, made));
    // Copies the engine keeps until the script memory has no room for one more.
    std::vector<Core::Ptr<Core::Object>> copies;
    while (Core::Object* copied = made->Clone())
        copies.emplace_back(copied);
    const std::string name(1200, 'n');
    {
        const LogLines log;
        constexpr int kRefusedCopies = 120000;
        int refused = 0;
        for (int copy = 0; copy < kRefusedCopies; ++copy)
            refused += made->Clone() == nullptr ? 1 : 0;
        EXPECT_EQ(refused, kRefusedCopies);
        std::size_t naming = 0;
        for (const std::string& line : log.lines)
            naming += line.find(name.substr(0, 1000)) != std::string::npos ? line.size() : 0;
        EXPECT_GT(naming, 0u);
        EXPECT_LE(naming, kScriptLogShare);
        EXPECT_EQ(log.Count("wrote more than 1048576 bytes to the log"), 1u);
    }
    copies.clear();
    EXPECT_EQ(ErrorOf("made = nil source = nil collectgarbage() collectgarbage()"), "");
    Pass();
}

// What the engine builds once for itself while a script's call first asks for it (the tables and
// functions behind a point handed back, the mass record's class) is never charged to the scripts:
// once the values the calls made are gone, nothing stays charged. (Before, the first
// GetMassProperties():GetCenterOfMass() of the process left 2 blocks, 152 bytes, charged for good.)
TEST_F(ScriptChargesTest, WhatTheEngineBuildsForItselfDuringACallIsNeverCharged)
{
    StartWithLayer();
    Core::Ptr<Brightloom::Sprite> sprite(VW_NEW(Test) Brightloom::Sprite());
    SetGlobal("sprite", sprite.Get());
    ASSERT_EQ(GetScriptEngineMemoryHeld(), 0u);
    const std::size_t blocksBefore = Core::GetChargedBlockCount();
    EXPECT_EQ(ErrorOf("local p = sprite:GetMassProperties():GetCenterOfMass() "
                      "local q = sprite:GetCenterOfMass() local v = sprite:GetVelocity()"),
              "");
    EXPECT_EQ(ErrorOf("sprite = nil collectgarbage() collectgarbage()"), "");
    EXPECT_EQ(GetScriptEngineMemoryHeld(), 0u);
    EXPECT_EQ(Core::GetChargedBlockCount(), blocksBefore);
}

// A value whose object is gone, handed through ObjectFunction to another object's script, is left
// out there like every value that holds no object, and the values after it go on in their order.
// (Before, the other script was handed a userdata as if it still held the object.)
TEST_F(ScriptChargesTest, AGoneValueHandedToAnotherObjectsScriptIsLeftOut)
{
    StartWithLayer();
    const std::string script = WriteScript("vw_charges_receiver",
                                           "function Count(...) return select('#', ...), type((...)) end\n");
    Core::Ptr<Brightloom::Sprite> receiver(VW_NEW(Test) Brightloom::Sprite());
    receiver->SetScript(script);
    receiver->RunScript();
    Core::Ptr<Brightloom::Sprite> alive(VW_NEW(Test) Brightloom::Sprite());
    Core::Ptr<Brightloom::Sprite> doomed(VW_NEW(Test) Brightloom::Sprite());
    SetGlobal("receiver", receiver.Get());
    SetGlobal("alive", alive.Get());
    SetGlobal("gone", doomed.Get());
    ASSERT_EQ(Run("result = table.concat({receiver:ObjectFunction('Count', 2, gone, 5)}, ',')"), "2,userdata");
    doomed.Reset();
    ASSERT_EQ(Run("result = tostring(gone:IsDestroyed())"), "true");
    EXPECT_EQ(Run("result = table.concat({receiver:ObjectFunction('Count', 2, gone, 5)}, ',')"), "1,number");
    EXPECT_EQ(Run("result = table.concat({receiver:ObjectFunction('Count', 2, 'a', gone, alive)}, ',')"), "2,string");
    Run("gone = nil alive = nil receiver = nil collectgarbage()");
}

} // namespace

// A text a script hands to the network engine with an argument of the wrong kind after it is an
// error that leaves nothing charged: the checks come before the text is copied. (The error left the
// entry's frame without freeing its copy of the text, charged to the scripts for good.)
TEST_F(ScriptChargesTest, ATextSentWithAWrongArgumentLeavesNothingCharged)
{
    StartWithLayer();
    m_game->GetNetworkEngine()->PushToScript(m_state);
    lua_setglobal(m_state, "net");
    const std::size_t heldBefore = GetScriptEngineMemoryHeld();
    const char* const calls[] = {
        "net:SendTextMessage(true, string.rep('t', 5000), 5, true)",
        "net:SendTextMessageToPlayer(true, string.rep('t', 5000), 5)",
    };
    for (const char* call : calls) {
        EXPECT_NE(ErrorOf(call).find("bad argument #3"), std::string::npos) << call;
        EXPECT_EQ(GetScriptEngineMemoryHeld(), heldBefore) << call;
    }
    Run("net = nil collectgarbage()");
}
