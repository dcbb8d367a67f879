// Texts a script fills, on a running game: the bound on a text's bytes, the scripts' ledger for
// what showing a script's texts takes, and saved texts past the bound.
#include "Brightloom_GameTestSupport.h"

#include "core/Core_Error.h"
#include "core/Core_File.h"
#include "engine/Engine_Mesh.h"
#include "engine/Engine_Text.h"
#include "framework/Brightloom_Camera.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_Level.h"
#include "framework/Brightloom_Text.h"
#include "framework/Brightloom_Viewport.h"
#include "framework/Lua_ScriptEngine.h"

#include <lua.hpp>

#include <cmath>
#include <string>
#include <vector>

using namespace GameTest;

namespace {

const float kTextCameraDistance = 768.0f / (2.0f * std::tan(22.5f * 0.017453292f));

// What the engine holds for a text now: its bytes and the lists of its glyph mesh.
std::size_t HeldForShowing(const Brightloom::Text& text)
{
    const Engine::Text& engine = *text.GetEngineText();
    const Engine::Mesh& mesh = *engine.GetGlyphMesh();
    return engine.GetText().size() + mesh.GetPositions().capacity() * sizeof(Math::Vector3D) +
           mesh.GetTexCoords().capacity() * sizeof(Engine::TexCoord);
}

class ScriptedTextTest : public GameFixture {
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        if (IsSkipped())
            return;
        Core::SetErrorReporter([this](std::string_view line) { errors.emplace_back(line); });
    }

    void TearDown() override
    {
        texts.clear();
        GameFixture::TearDown();
        Core::SetErrorReporter(nullptr);
    }

    // One layer and one full-window viewport through a camera that shows one world unit as one
    // pixel, the world origin at the window's centre.
    void StartLevel()
    {
        MakeGame(1);
        m_factory->build = [this](Brightloom::Level& level) {
            layer = VW_NEW(Test) Brightloom::Layer(0.0f);
            level.AddLayer(layer.Get());
            Core::Ptr<Brightloom::Camera> camera(VW_NEW(Test) Brightloom::Camera(45.0f));
            camera->SetZOrder(kTextCameraDistance);
            layer->AddGameObject(camera.Get());
            Core::Ptr<Brightloom::Viewport> viewport(VW_NEW(Test) Brightloom::Viewport(0, 0, 1280, 768));
            viewport->SetCamera(camera.Get());
            level.AddViewport(viewport.Get());
        };
        Start();
        Pass();
    }

    // `count` texts holding "keep", in view, in rows from the window's top left quarter.
    void AddTexts(int count)
    {
        for (int i = 0; i < count; ++i) {
            Core::Ptr<Brightloom::Text> text(VW_NEW(Test) Brightloom::Text("keep", VW_TEST_DEFAULT_FONT));
            text->SetPosition(Math::Point2D(-600.0f + static_cast<float>(i % 40) * 30.0f,
                                            300.0f - static_cast<float>(i / 40) * 12.0f));
            layer->AddGameObject(text.Get());
            texts.push_back(text);
        }
    }

    // A script of `code`, given every text through its function "Add".
    LuaScript* ScriptWithTexts(const std::string& code)
    {
        LuaScript* script = CreateScript();
        std::string error;
        const std::string whole = "texts = {}\nfunction Add(t) texts[#texts + 1] = t end\n" + code;
        EXPECT_TRUE(script->LoadText(whole.data(), whole.size(), "texts", error)) << error;
        for (const Core::Ptr<Brightloom::Text>& text : texts) {
            text->PushToScript(script->GetThread());
            EXPECT_TRUE(script->CallFunction("Add", 1));
        }
        return script;
    }

    std::size_t HeldForShowingAll() const
    {
        std::size_t held = 0;
        for (const Core::Ptr<Brightloom::Text>& text : texts)
            held += HeldForShowing(*text);
        return held;
    }

    Core::Ptr<Brightloom::Layer> layer;
    std::vector<Core::Ptr<Brightloom::Text>> texts;
    std::vector<std::string> errors;
};

// A string past the bound is a script error, reported by the call that ran it, and the text keeps
// what it had: the bound itself is taken, one byte more is not, and neither is one 16 MB string
// given to three texts, which leaves the ledger and the texts' meshes as they were.
TEST_F(ScriptedTextTest, AStringPastTheBoundIsAScriptErrorAndTheTextKept)
{
    StartLevel();
    AddTexts(3);
    Pass();
    const std::size_t heldBefore = GetScriptEngineMemoryHeld();
    LuaScript* script = ScriptWithTexts(R"(
        function Give(bytes) local s = string.rep("x", bytes) for _, t in ipairs(texts) do t:SetText(s) end end
        function GiveEach(bytes) local s = string.rep("y", bytes) for _, t in ipairs(texts) do pcall(t.SetText, t, s) end end
    )");

    struct Case {
        const char* name;
        double bytes;
        bool taken;
    };
    const Case cases[] = {
        {"one byte past the bound", static_cast<double>(Engine::kMaxTextBytes + 1), false},
        {"16 MB", 16.0 * 1024 * 1024, false},
        {"the bound", static_cast<double>(Engine::kMaxTextBytes), true},
    };
    for (const Case& c : cases) {
        errors.clear();
        lua_pushnumber(script->GetThread(), c.bytes);
        EXPECT_EQ(script->CallFunction("Give", 1), c.taken) << c.name;
        const std::string expected = c.taken ? std::string(Engine::kMaxTextBytes, 'x') : "keep";
        EXPECT_EQ(texts[0]->GetText(), expected) << c.name;
        if (c.taken) {
            EXPECT_TRUE(errors.empty()) << c.name;
            continue;
        }
        const std::string message = "SetText: a text of " + std::to_string(static_cast<long>(c.bytes)) +
                                    " bytes is past the " + std::to_string(Engine::kMaxTextBytes) + " a text may hold";
        ASSERT_EQ(errors.size(), 1u) << c.name;
        EXPECT_EQ(errors[0].rfind("script error in texts: ", 0), 0u) << errors[0];
        EXPECT_NE(errors[0].find(message), std::string::npos) << c.name << ": " << errors[0];

        // Every text refuses it, the script's own protected calls seeing the error too.
        lua_pushnumber(script->GetThread(), c.bytes);
        EXPECT_TRUE(script->CallFunction("GiveEach", 1)) << c.name;
        for (const Core::Ptr<Brightloom::Text>& text : texts)
            EXPECT_EQ(text->GetText(), "keep") << c.name;
        Pass();
        Pass();
        EXPECT_EQ(GetScriptEngineMemoryHeld(), heldBefore) << c.name;
        for (const Core::Ptr<Brightloom::Text>& text : texts)
            EXPECT_EQ(HeldForShowing(*text), Engine::TextHeldBytes(4)) << c.name << ": the text as it was, laid out";
    }
    EXPECT_EQ(GetScriptEngineMemoryHeld() - heldBefore, 3 * Engine::TextChargedBytes(Engine::kMaxTextBytes));
    EXPECT_LE(GetScriptEngineMemoryHeld() + GetScriptMemoryInUse(), GetScriptMemoryLimit());
}

// 2,000 texts in view, each given 4 KiB by a script: the ledger takes them until the script's limit
// is reached, and the next one is a script error that leaves the rest as they were. What the
// engine holds to show them, drawn, stays within what the ledger counts, and every byte of it comes
// back when the script empties them or they are destroyed.
TEST_F(ScriptedTextTest, TwoThousandFilledTextsStopAtTheScriptsLimit)
{
    StartLevel();
    constexpr int kTexts = 2000;
    AddTexts(kTexts);
    Pass();
    const std::size_t heldBefore = GetScriptEngineMemoryHeld();
    LuaScript* script = ScriptWithTexts(R"(
        local page = string.rep(string.rep("w", 63) .. "\n", 64)
        function Fill() for _, t in ipairs(texts) do t:SetText(page) end end
        function Empty() for _, t in ipairs(texts) do t:SetText("") end end
    )");
    EXPECT_FALSE(script->CallFunction("Fill"));
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("SetText: not enough memory to show a text of 4096 bytes"), std::string::npos)
        << errors.back();

    int filled = 0;
    while (filled < kTexts && texts[static_cast<std::size_t>(filled)]->GetText().size() == Engine::kMaxTextBytes)
        ++filled;
    EXPECT_GT(filled, 0);
    EXPECT_LT(filled, kTexts);
    for (int i = filled; i < kTexts; ++i)
        ASSERT_EQ(texts[static_cast<std::size_t>(i)]->GetText(), "keep") << i;
    const std::size_t charged = GetScriptEngineMemoryHeld() - heldBefore;
    EXPECT_EQ(charged, static_cast<std::size_t>(filled) * Engine::TextChargedBytes(Engine::kMaxTextBytes));
    EXPECT_LE(GetScriptEngineMemoryHeld(), GetScriptMemoryLimit());

    Pass();
    Pass();
    EXPECT_EQ(texts[0]->GetEngineText()->GetGlyphMesh()->GetPositions().size(), 6 * Engine::kMaxTextBytes)
        << "a filled text in view is drawn";
    const std::size_t unfilledShown = static_cast<std::size_t>(kTexts - filled) * Engine::TextHeldBytes(4);
    EXPECT_LE(HeldForShowingAll(), charged + unfilledShown);

    // Emptied by the script, they give back what they were charged and what showing them took,
    // drawn again or not.
    EXPECT_TRUE(script->CallFunction("Empty"));
    EXPECT_EQ(GetScriptEngineMemoryHeld(), heldBefore);
    EXPECT_EQ(HeldForShowingAll(), 0u);

    EXPECT_FALSE(script->CallFunction("Fill"));
    EXPECT_EQ(texts[0]->GetText().size(), Engine::kMaxTextBytes) << "emptied texts fit again";
    EXPECT_GT(GetScriptEngineMemoryHeld(), heldBefore);
    for (const Core::Ptr<Brightloom::Text>& text : texts)
        layer->RemoveGameObject(text.Get());
    texts.clear();
    DestroyScript(script);
    Pass();
    Pass();
    EXPECT_EQ(GetScriptEngineMemoryHeld(), heldBefore) << "destroyed texts give their charges back";
}

// A copy of a text a script filled is charged as much again, or starts empty when the ledger has
// no room for it, and says so on the log; the engine's own setter and destruction give charges
// back. (Before, the empty copy was made with no word on the log.)
TEST_F(ScriptedTextTest, CopiesOfAFilledTextAreChargedAndChargesGivenBack)
{
    StartLevel();
    AddTexts(1);
    const std::size_t heldBefore = GetScriptEngineMemoryHeld();
    LuaScript* script = ScriptWithTexts(R"(
        function Fill(bytes) texts[1]:SetText(string.rep("z", bytes)) end
    )");
    lua_pushnumber(script->GetThread(), static_cast<double>(Engine::kMaxTextBytes));
    ASSERT_TRUE(script->CallFunction("Fill", 1));
    const std::size_t one = Engine::TextChargedBytes(Engine::kMaxTextBytes);
    EXPECT_EQ(GetScriptEngineMemoryHeld(), heldBefore + one);
    lua_pushnumber(script->GetThread(), 10.0);
    ASSERT_TRUE(script->CallFunction("Fill", 1));
    EXPECT_EQ(GetScriptEngineMemoryHeld(), heldBefore + Engine::TextChargedBytes(10)) << "a shorter string gives back";
    lua_pushnumber(script->GetThread(), static_cast<double>(Engine::kMaxTextBytes));
    ASSERT_TRUE(script->CallFunction("Fill", 1));

    // A copy of what a script's call ran on is the scripts' doing: the copy's own blocks (the object,
    // its node, its name) are charged besides its text, and given back with it.
    constexpr std::size_t kCopysOwnBlocks = 16 * 1024;
    Core::Ptr<Brightloom::Text> copy(static_cast<Brightloom::Text*>(texts[0]->Clone()));
    EXPECT_EQ(copy->GetText().size(), Engine::kMaxTextBytes);
    EXPECT_GE(GetScriptEngineMemoryHeld(), heldBefore + 2 * one);
    EXPECT_LE(GetScriptEngineMemoryHeld(), heldBefore + 2 * one + kCopysOwnBlocks);
    copy.Reset();
    EXPECT_EQ(GetScriptEngineMemoryHeld(), heldBefore + one);

    // Room for less than one more: the copy has no string and nothing is charged for it.
    lua_gc(GetMainScriptState(), LUA_GCCOLLECT, 0);
    SetScriptMemoryLimit(GetScriptMemoryInUse() + GetScriptEngineMemoryHeld() + one / 2);
    errors.clear();
    texts[0]->SetName("label\nsecond line");
    Core::Ptr<Brightloom::Text> refused(static_cast<Brightloom::Text*>(texts[0]->Clone()));
    EXPECT_EQ(refused->GetText(), "");
    EXPECT_EQ(HeldForShowing(*refused), 0u);
    EXPECT_GE(GetScriptEngineMemoryHeld(), heldBefore + one);
    EXPECT_LE(GetScriptEngineMemoryHeld(), heldBefore + one + kCopysOwnBlocks);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "refused the text of a copy of \"label\\nsecond line\": the script memory has no room for a "
                         "text of 4096 bytes; the copy starts empty");
    refused.Reset();
    EXPECT_EQ(GetScriptEngineMemoryHeld(), heldBefore + one);
    SetScriptMemoryLimit(kDefaultScriptMemoryLimit);

    texts[0]->SetText("the game's own");
    EXPECT_EQ(GetScriptEngineMemoryHeld(), heldBefore) << "the engine's setter takes the text off the ledger";
}

// Copies of a text that a script makes and drops one at a time, 60 rounds in one call, under a
// ledger that holds 30 filled texts at most: garbage never refuses, so every round fits whatever
// the rounds before left, both a copy of a filled text (charged as much again) and a 4 KiB
// "SetText" on a fresh copy of an empty one. (Before, a dropped copy gave its charge back only
// after two collections and the next "Clone": 2 to 4 copies of 60 started empty with no error, and
// 3 to 4 of 60 "SetText"s were refused.)
struct DroppedCopiesCase {
    const char* name;
    bool filledSource;
    const char* round;
};

const DroppedCopiesCase kDroppedCopiesCases[] = {
    {"CopiesOfAFilledText", true, "local copy = texts[1]:Clone() if copy:GetText() ~= page then failed = failed + 1 end"},
    {"SetTextOnFreshCopies", false,
     "local copy = texts[1]:Clone() if not pcall(copy.SetText, copy, page) then failed = failed + 1 end"},
};

class DroppedCopiesTest : public ScriptedTextTest, public ::testing::WithParamInterface<DroppedCopiesCase> {};

TEST_P(DroppedCopiesTest, EveryRoundFitsWhatTheRoundsBeforeDropped)
{
    const DroppedCopiesCase& item = GetParam();
    StartLevel();
    AddTexts(1);
    LuaScript* script = ScriptWithTexts(std::string("page = string.rep(string.rep('w', 63) .. '\\n', 64)\n"
                                                    "function Fill() texts[1]:SetText(page) end\n"
                                                    "function Rounds() failed = 0 for i = 1, 60 do ") +
                                        item.round + " end end");
    if (item.filledSource) {
        ASSERT_TRUE(script->CallFunction("Fill"));
    }
    lua_gc(GetMainScriptState(), LUA_GCCOLLECT, 0);
    const std::size_t one = Engine::TextChargedBytes(Engine::kMaxTextBytes);
    SetScriptMemoryLimit(GetScriptMemoryInUse() + GetScriptEngineMemoryHeld() + 30 * one);
    errors.clear();
    ASSERT_TRUE(script->CallFunction("Rounds"));
    lua_getglobal(script->GetThread(), "failed");
    EXPECT_EQ(lua_tonumber(script->GetThread(), -1), 0.0);
    lua_pop(script->GetThread(), 1);
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_LE(GetScriptEngineMemoryHeld() + GetScriptMemoryInUse(), GetScriptMemoryLimit());
    SetScriptMemoryLimit(kDefaultScriptMemoryLimit);
    DestroyScript(script);
}

INSTANTIATE_TEST_SUITE_P(Rounds, DroppedCopiesTest, ::testing::ValuesIn(kDroppedCopiesCases),
                         [](const ::testing::TestParamInfo<DroppedCopiesCase>& info) { return info.param.name; });

// A saved text holds no more than the bound: a save past it is refused with the reason, and the
// text loaded into keeps what it had.
TEST_F(ScriptedTextTest, ASavedTextPastTheBoundIsRefused)
{
    StartLevel();
    for (const std::size_t bytes : {Engine::kMaxTextBytes, Engine::kMaxTextBytes + 1}) {
        Core::Ptr<Brightloom::Text> saved(VW_NEW(Test) Brightloom::Text(std::string(bytes, 's'), VW_TEST_DEFAULT_FONT));
        Core::MemoryFile file;
        file.WriteObject(saved.Get());
        Core::MemoryFile reader(file.GetBuffer().GetData(), file.GetBuffer().GetSize());
        Core::Ptr<Brightloom::Text> loaded(reader.ReadObject<Brightloom::Text>());
        if (bytes <= Engine::kMaxTextBytes) {
            EXPECT_FALSE(reader.HasFailed()) << reader.GetError();
            ASSERT_NE(loaded, nullptr);
            EXPECT_EQ(loaded->GetText().size(), bytes);
            continue;
        }
        EXPECT_TRUE(reader.HasFailed());
        EXPECT_EQ(loaded, nullptr);
        EXPECT_EQ(reader.GetError(), "text length " + std::to_string(bytes) + " exceeds the limit of " +
                                         std::to_string(Engine::kMaxTextBytes));

        Core::MemoryFile fields;
        saved->SaveTextFields(fields);
        Core::MemoryFile fieldReader(fields.GetBuffer().GetData(), fields.GetBuffer().GetSize());
        Core::Ptr<Brightloom::Text> target(VW_NEW(Test) Brightloom::Text("kept", VW_TEST_DEFAULT_FONT));
        target->LoadTextFields(fieldReader);
        EXPECT_TRUE(fieldReader.HasFailed());
        EXPECT_EQ(target->GetText(), "kept");
    }
}

} // namespace
