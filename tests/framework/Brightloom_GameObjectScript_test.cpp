// Per-object scripts, the tagged script values of network messages, and game objects saved,
// loaded and replicated through memory files, hostile bytes included.
#include "core/Core_Error.h"
#include "core/Core_File.h"
#include "core/Core_ProcessState.h"
#include "core/Core_Script.h"
#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_GameObject.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_NetworkData.h"
#include "framework/Lua_ScriptEngine.h"
#include "platform/PAL_Window.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Notes written by the scripts through self:Note, in call order, as "<object name>:<text>". They
// show which hooks ran, for which object and how often. Being a global, the list outlives a test,
// so SetUp empties it, and tests clear it again just before the step they want to look at.
std::vector<std::string> g_notes;
std::vector<std::string> g_scriptErrors;

// SetUp installs this as the script error reporter. Caption and text go into one string joined by
// ": ", so a test can count the reports or search either part.
void RecordScriptError(const char* caption, const char* text)
{
    g_scriptErrors.push_back(std::string(caption) + ": " + text);
}

// Stand-in for the framework's "GameObject" table: the script entries under test, plus a note
// book and a helper factory for the scripts.
class ScriptedObject : public Brightloom::GameObject {
public:
    // One string serves as GetScriptClassName, as the name PushToScript passes and as the name
    // s_scriptedClass registers. The three have to agree for a pushed object to find its script
    // methods.
    static const char ScriptName[];

    const char* GetClassName() const override { return "Test::ScriptedObject"; }
    std::size_t GetSize() const override { return sizeof(ScriptedObject); }
    const char* GetScriptClassName() const override { return ScriptName; }
    void PushToScript(lua_State* state) override { Core::PushScriptObject(state, this, ScriptName); }
    Core::Object* Clone() override { return VW_NEW(Test) ScriptedObject(*this); }
    static Core::Object* Create() { return VW_NEW(Test) ScriptedObject(); }

    // Scripts call this as self:Note(text), yet the text is read at index 1: self does not count
    // among the arguments here. The name is read at the time of the call, so a replica renamed by
    // a message notes under its new name. Returning 0 means no Lua results.
    int ScriptNote(lua_State* state)
    {
        g_notes.push_back(GetName() + ":" + Core::CheckScriptString(state, 1));
        return 0;
    }
    // A managed plain game object named after the argument.
    int ScriptMakeHelper(lua_State* state)
    {
        // The local Ptr holds the helper while it is named, placed and handed over. When it goes
        // out of scope, the managed list is what keeps the helper alive. The position differs from
        // zero so that the save test can tell a restored helper from a fresh one.
        Core::Ptr<Brightloom::GameObject> helper(VW_NEW(Test) Brightloom::GameObject());
        helper->SetName(Core::CheckScriptString(state, 1));
        helper->SetPositionXY(1.5f, -2.0f);
        AddManagedObject(helper.Get(), helper->GetName());
        return 0;
    }
};

const char ScriptedObject::ScriptName[] = "TestScriptedObject";

// The string has to equal GetClassName(): it is stored in front of the object's data in a save,
// and reading the object back starts from that name.
VW_REGISTER_CLASS_NAMED(s_scriptedRegistration, &ScriptedObject::Create, "Test::ScriptedObject");

// The scripts in this test can call just the entries listed here. Most of them are members of the
// base class; a pointer to a base member converts to a pointer to a ScriptedObject member, so both
// kinds fit in one table.
const Core::ScriptMethodRecord<ScriptedObject> kScriptedMethods[] = {
    {"SetScript", &ScriptedObject::ScriptSetScript},
    {"RunScript", &ScriptedObject::ScriptRunScript},
    {"AddManagedObject", &ScriptedObject::ScriptAddManagedObject},
    {"SaveNetworkData", &ScriptedObject::SaveNetworkData},
    {"LoadNetworkData", &ScriptedObject::LoadNetworkData},
    {"GetNetworkOwner", &ScriptedObject::ScriptGetNetworkOwner},
    {"Note", &ScriptedObject::ScriptNote},
    {"MakeHelper", &ScriptedObject::ScriptMakeHelper},
    {nullptr, nullptr},
};

const Core::ScriptClass<ScriptedObject, Brightloom::GameObject> s_scriptedClass(ScriptedObject::ScriptName,
                                                                                 kScriptedMethods, nullptr,
                                                                                 "GameObject");

// Each hook leaves a note or moves network data. "constructed" is a global of the script's own
// environment: the first run of the chunk gives (nil or 0) + 1 = 1 and a second run in the same
// script gives 2, while another object starts at 1 again. NetworkLoad takes its values through
// locals, so a message cut short yields "nil nil"; tostring on an empty result list, as in
// NetworkSyncReceive, would raise an error.
const char* const kObjectScript = R"(
constructed = (constructed or 0) + 1
function Constructor() self:Note("Constructor " .. constructed) end
function OnStart() self:Note("OnStart") end
function Update(dt) self:Note("Update " .. dt) end
function OnEnd() self:Note("OnEnd") end
function Destroy() self:Note("Destroy") end
function Save() self:Note("Save") end
function Load() self:Note("Load") end
function NetworkSave() self:SaveNetworkData(true, 3) end
function NetworkLoad()
    local a, b = self:LoadNetworkData()
    self:Note("NetworkLoad " .. tostring(a) .. " " .. tostring(b))
end
function NetworkSyncSend() self:SaveNetworkData("tick") end
function NetworkSyncReceive() self:Note("NetworkSyncReceive " .. tostring(self:LoadNetworkData())) end
)";

// Constructor gives the object a managed helper as soon as RunScript runs. There is no Save hook
// and Constructor leaves no note, so in the save test "Load" is the one note this script can add.
const char* const kHelperScript = R"(
function Constructor() self:MakeHelper("helper") end
function Load() self:Note("Load") end
)";

// Copies the whole buffer, wherever the file's read position stands. The result is independent of
// the file, so tests can patch or cut it after the file is gone.
std::vector<std::uint8_t> Bytes(const Core::MemoryFile& file)
{
    const Core::ByteBuffer& buffer = file.GetBuffer();
    return std::vector<std::uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

// Builds a string in its stored form: a four-byte length, low byte first, then the characters
// without a terminator. Tag("nil") is 3, 0, 0, 0, 'n', 'i', 'l'. Only the lowest length byte is
// filled in, so the text must be shorter than 256 characters. String values and class names use
// the same form as tags.
std::vector<std::uint8_t> Tag(const std::string& text)
{
    std::vector<std::uint8_t> bytes(4 + text.size());
    bytes[0] = static_cast<std::uint8_t>(text.size());
    std::copy(text.begin(), text.end(), bytes.begin() + 4);
    return bytes;
}

// The eight bytes of the number as they lie in memory. On a little-endian machine 3.0 gives 0, 0,
// 0, 0, 0, 0, 8, 0x40, the bytes spelled out in the first case of the save test.
std::vector<std::uint8_t> Double(double value)
{
    std::vector<std::uint8_t> bytes(8);
    std::memcpy(bytes.data(), &value, 8);
    return bytes;
}

std::vector<std::uint8_t> Join(std::initializer_list<std::vector<std::uint8_t>> parts)
{
    std::vector<std::uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Gives each test its own script files and reset process state, and owns the objects made through
// MakeObject and MakeScripted. A test names a script without the prefix; WriteScript and
// ScriptName add it.
class GameObjectScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_notes.clear();
        g_scriptErrors.clear();
        SetScriptErrorReporter(&RecordScriptError);
        Core::ResetProcessState();
        // SetScript takes a bare file name, so the test scripts have to lie in the game's own
        // script folder.
        m_folder = std::filesystem::path(Brightloom::Game::GetDirectory()) / "Resources" / "Scripts";
        std::filesystem::create_directories(m_folder);
        // The process id keeps test programs running at the same time from overwriting or deleting
        // each other's scripts.
        m_prefix = "vw_object_test_" + std::to_string(::getpid()) + "_";
        WriteScript("object.lua", kObjectScript);
        WriteScript("helper.lua", kHelperScript);
    }

    void TearDown() override
    {
        // The objects go first, while the error reporter and the process state they were made
        // under are still in place. Whatever their release sets off can still use both.
        m_objects.clear();
        SetScriptErrorReporter(nullptr);
        Core::ResetProcessState();
        for (const std::string& name : m_written) {
            // With an error_code, remove does not throw. A file written twice is listed twice in
            // m_written, so its second removal finds nothing, which is no failure.
            std::error_code error;
            std::filesystem::remove(m_folder / name, error);
        }
    }

    // Writes or replaces a script and returns its prefixed name, the one SetScript needs. Binary
    // mode keeps each byte as given, which the precompiled case relies on. The stream is a
    // temporary, so the file is closed and complete before the next statement.
    std::string WriteScript(const std::string& name, const std::string& text)
    {
        const std::string full = m_prefix + name;
        std::ofstream(m_folder / full, std::ios::binary) << text;
        m_written.push_back(full);
        return full;
    }

    std::string ScriptName(const std::string& name) const { return m_prefix + name; }

    // The returned pointer is borrowed: m_objects holds the reference until TearDown. It stays
    // valid when the vector grows, since only the Ptr elements move and not the objects.
    ScriptedObject* MakeObject(const std::string& name)
    {
        m_objects.emplace_back(VW_NEW(Test) ScriptedObject());
        m_objects.back()->SetName(name);
        return m_objects.back().Get();
    }

    // SetScript only stores the name. RunScript does the work: it compiles the file or takes the
    // chunk already compiled, runs it and then calls "Constructor". A test that wants later hooks
    // alone therefore clears g_notes after this call.
    ScriptedObject* MakeScripted(const std::string& name, const std::string& script = "object.lua")
    {
        ScriptedObject* object = MakeObject(name);
        object->SetScript(ScriptName(script));
        object->RunScript();
        return object;
    }

    // Runs a chunk on the main state with the object as the global "obj".
    std::string Run(Brightloom::GameObject* object, const char* code)
    {
        // Returns the chunk's results as text joined by commas, or the error message if it failed.
        // An empty string therefore means that it ran without error and returned nothing.
        // lua_setglobal takes the pushed object off the stack again, and each call replaces the
        // previous "obj".
        lua_State* state = GetMainScriptState();
        object->PushToScript(state);
        lua_setglobal(state, "obj");
        return TestSupport::RunScriptChunk(state, code);
    }

    std::filesystem::path m_folder;
    std::string m_prefix;
    std::vector<std::string> m_written;
    std::vector<Core::Ptr<ScriptedObject>> m_objects;
};

// --- loading and hooks ----------------------------------------------------------------------------

TEST_F(GameObjectScriptTest, OneScriptFileServesManyObjectsEachWithItsOwnSelf)
{
    ScriptedObject* a = MakeScripted("a");
    // Whatever the file says now, the second object runs the chunk compiled from the first read.
    WriteScript("object.lua", "this is not Lua");
    // Had the rewritten file been read, its text would not compile and an error would be recorded.
    // b still gets a script of its own, only made from a's, so its note says "Constructor 1" and
    // not 2.
    ScriptedObject* b = MakeScripted("b");
    EXPECT_TRUE(g_scriptErrors.empty());
    EXPECT_TRUE(a->IsScriptEnabled());
    EXPECT_TRUE(b->IsScriptLoaded());
    EXPECT_NE(a->GetScript(), b->GetScript());
    EXPECT_EQ(b->GetCloneSourceScript(), a->GetScript());

    // RunScript again re-runs the chunk and "Constructor" in the same script.
    LuaScript* first = static_cast<LuaScript*>(a->GetScript());
    a->RunScript();
    EXPECT_EQ(a->GetScript(), first);
    // The second "a" note counts to 2 because RunScript ran the chunk again in the same
    // environment, where "constructed" was already 1.
    EXPECT_EQ(g_notes, (std::vector<std::string>{"a:Constructor 1", "b:Constructor 1", "a:Constructor 2"}));

    // The same through the script entries.
    ScriptedObject* c = MakeObject("c");
    EXPECT_EQ(Run(c, ("obj:SetScript('" + ScriptName("object.lua") + "') obj:RunScript()").c_str()), "");
    EXPECT_EQ(c->GetScriptName(), ScriptName("object.lua"));
    EXPECT_EQ(g_notes.back(), "c:Constructor 1");
}

TEST_F(GameObjectScriptTest, HooksRunOnlyUnderTheirConditions)
{
    const std::string broken = WriteScript("broken.lua", "function (");
    // One row per combination of script and enabled flag. A row with neither runScript nor
    // brokenScript set calls neither SetScript nor RunScript.
    struct Case {
        const char* what;
        bool runScript;     // RunScript with the object script
        bool brokenScript;  // RunScript with a script that does not compile
        bool enabled;       // script enabled afterwards
        std::vector<std::string> expected;
    };
    // OnStart, Update and OnEnd need a script that is both loaded and enabled. Destroy needs only
    // a loaded one, so the disabled row still expects that single note.
    const Case cases[] = {
        {"enabled and loaded", true, false, true, {"x:OnStart", "x:Update 0.5", "x:OnEnd", "x:Destroy"}},
        {"loaded but disabled", true, false, false, {"x:Destroy"}},
        {"enabled without script", false, false, true, {}},
        {"enabled, file did not compile", false, true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedObject* object = MakeObject("x");
        if (c.runScript)
            object->SetScript(ScriptName("object.lua"));
        if (c.brokenScript)
            object->SetScript(broken);
        if (c.runScript || c.brokenScript)
            object->RunScript();
        // Has to come after RunScript, which leaves the script enabled, as the first test checks
        // for a. Set any earlier, the flag of the disabled row would not last.
        object->SetScriptEnabled(c.enabled);
        // Drops the "Constructor" note of RunScript, so that the expected lists hold only the
        // hooks called below.
        g_notes.clear();
        object->OnStart();
        object->Update(0.5f);
        object->OnEnd();
        object->Destroy();
        // The second call must add no note: the "Destroy" hook runs at most once for an object.
        object->Destroy();
        EXPECT_EQ(g_notes, c.expected);
    }
    // Only the broken file was reported.
    ASSERT_EQ(g_scriptErrors.size(), 1u);
    EXPECT_NE(g_scriptErrors[0].find("Script Error"), std::string::npos);
}

// An "Update" that fails at every frame, for 10 s of frames: its error is reported once, then
// counted, and the count is reported when the object's script goes. One that fails with a new
// message at every frame is reported for its first few messages only.
TEST_F(GameObjectScriptTest, AHookFailingEveryFrameIsReportedOnceThenCounted)
{
    std::vector<std::string> log;
    // The lambda writes to the local log by reference, which is why the reporter is taken off
    // again at the end of the test.
    Core::SetErrorReporter([&log](std::string_view line) { log.emplace_back(line); });
    WriteScript("same.lua", "function Update(dt) error('no such ship') end");
    // The chunk sets frame to 0 once, when RunScript runs it. Each Update then raises a message
    // not seen before, from "frame 1" to "frame 600", so counting repeats of one message would not
    // be enough to keep the log short.
    WriteScript("changing.lua", "frame = 0 function Update(dt) frame = frame + 1 error('frame ' .. frame) end");
    constexpr int kFrames = 600;
    struct Case {
        const char* script;
        std::size_t reported;
        const char* firstEnd;
    };
    for (const Case& c : {Case{"same.lua", 1, ": no such ship"}, Case{"changing.lua", kMaxReportedErrorKinds, ": frame 1"}}) {
        SCOPED_TRACE(c.script);
        log.clear();
        ScriptedObject* object = MakeScripted("failing", c.script);
        object->SetScriptEnabled(true);
        for (int frame = 0; frame < kFrames; ++frame)
            object->Update(1.0f / 60.0f);
        ASSERT_EQ(log.size(), c.reported);
        // Lua puts the chunk name and line in front of the message, so only the end of the log
        // line is compared. For a line of 30 characters, the 14 of ": no such ship" must be found
        // at position 16.
        EXPECT_EQ(log[0].rfind(c.firstEnd), log[0].size() - std::strlen(c.firstEnd)) << log[0];
        const auto* script = static_cast<LuaScript*>(object->GetScript());
        // Each failure is either reported or counted. For same.lua that is 1 reported and 600 - 1
        // = 599 counted.
        EXPECT_EQ(script->GetUnreportedErrorCount(), static_cast<long>(kFrames - c.reported));
        // Cleanup lets go of the script, and that is when the count comes out as one further line,
        // "599 more errors not shown" for same.lua.
        object->Cleanup();
        ASSERT_EQ(log.size(), c.reported + 1);
        EXPECT_TRUE(log.back().find(std::to_string(kFrames - c.reported) + " more errors not shown") !=
                    std::string::npos)
            << log.back();
    }
    Core::SetErrorReporter(nullptr);
}

TEST_F(GameObjectScriptTest, ACopyTakesClonesOfTheManagedObjectsAsGlobalsOfItsNewScript)
{
    ScriptedObject* source = MakeScripted("source", "helper.lua");
    // One more handed over from a script.
    Core::Ptr<Brightloom::GameObject> adopted(VW_NEW(Test) Brightloom::GameObject());
    adopted->SetName("adopted");
    lua_State* main = GetMainScriptState();
    adopted->PushToScript(main);
    lua_setglobal(main, "adopted");
    // The second call passes no name and an object that is already managed. It must add nothing,
    // so the list stays at two: the helper made by "Constructor" and this one under the name
    // "second".
    EXPECT_EQ(Run(source, "obj:AddManagedObject(adopted, 'second') obj:AddManagedObject(adopted)"), "");
    ASSERT_EQ(source->GetManagedObjects().size(), 2u);
    EXPECT_EQ(source->GetManagedObjectNames(), (std::vector<std::string>{"helper", "second"}));

    Core::Ptr<ScriptedObject> copy(static_cast<ScriptedObject*>(source->Clone()));
    EXPECT_TRUE(copy->IsScriptCloned());
    EXPECT_EQ(copy->GetCloneSourceScript(), source->GetScript());
    ASSERT_EQ(copy->GetManagedObjects().size(), 2u);
    // The globals are looked up through the copy's own script thread, not the main state, because
    // each script has its own set of globals.
    lua_State* thread = static_cast<LuaScript*>(copy->GetScript())->GetThread();
    const char* const names[] = {"helper", "second"};
    for (std::size_t i = 0; i < 2; ++i) {
        lua_getglobal(thread, names[i]);
        auto* global = Core::ToScriptObject<Brightloom::GameObject>(thread, -1);
        lua_pop(thread, 1);
        // The global must be the copy's own clone at the same index. If it were the source's
        // object, the copy's script would move the source's helper.
        EXPECT_EQ(global, copy->GetManagedObjects()[i].Get()) << names[i];
        EXPECT_NE(global, source->GetManagedObjects()[i].Get()) << names[i];
    }
    // The managed objects live as long as their holders do.
    copy->Cleanup();
    // The two references are the local Ptr and the source's managed list. The copy held a clone,
    // so its cleanup changes nothing here, and the script global "adopted" holds no reference
    // either. After the source's cleanup only the local Ptr is left.
    EXPECT_EQ(adopted->GetReferenceCount(), 2);
    source->Cleanup();
    EXPECT_EQ(adopted->GetReferenceCount(), 1);
}

// --- tagged script values -------------------------------------------------------------------------

TEST_F(GameObjectScriptTest, SaveNetworkDataWritesTheTaggedValues)
{
    // A message starts with the number of values as four bytes, low byte first.
    const std::vector<std::uint8_t> count1 = {1, 0, 0, 0}, count2 = {2, 0, 0, 0}, count3 = {3, 0, 0, 0};
    struct Case {
        const char* arguments;
        std::vector<std::uint8_t> bytes;
    };
    // Each value is its type tag followed by its data. "true, 3" takes 4 bytes of count, 9 of tag
    // and 1 of data for the boolean, then 8 of tag and 8 of data for the number: 30 bytes. A
    // 'Size' table sends its class name but no fields, and functions and objects send the tag
    // alone. With no arguments not even a count is written.
    const Case cases[] = {
        {"true, 3", Join({count2, Tag("tbool"), {1}, Tag("tnum"), {0, 0, 0, 0, 0, 0, 8, 0x40}})},
        {"nil, 'ab', 2.5", Join({count3, Tag("nil"), Tag("string"), Tag("ab"), Tag("tnum"), Double(2.5)})},
        {"{className = 'Color', R = 1, G = 0.5, B = 0, A = 1}",
         Join({count1, Tag("ttable"), Tag("Color"), Double(1), Double(0.5), Double(0), Double(1)})},
        {"{className = 'Point2D', X = -1, Y = 2}", Join({count1, Tag("ttable"), Tag("Point2D"), Double(-1), Double(2)})},
        {"{className = 'Size', Width = 4, Height = 2}", Join({count1, Tag("ttable"), Tag("Size")})},
        {"", {}},
        // A thread has no tag: it goes as nil so that the count stays true.
        {"coroutine.create(function() end), false", Join({count2, Tag("nil"), Tag("tbool"), {0}})},
        {"print, obj", Join({count2, Tag("tfun"), Tag("tuser")})},
    };
    ScriptedObject* object = MakeObject("net");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        Core::MemoryFile file;
        // The object is given the address of a local file and does not own it, so the pointer is
        // cleared again before the file goes out of scope.
        object->SetNetworkDataFile(&file);
        EXPECT_EQ(Run(object, (std::string("obj:SaveNetworkData(") + c.arguments + ")").c_str()), "");
        object->SetNetworkDataFile(nullptr);
        EXPECT_EQ(Bytes(file), c.bytes);
    }
    // Without a file, and for a table that is no value table, nothing is written.
    EXPECT_EQ(Run(object, "obj:SaveNetworkData(1, 2)"), "");
    Core::MemoryFile file;
    object->SetNetworkDataFile(&file);
    // The 1 in front is a valid value, yet the file stays empty: a bad argument anywhere stops the
    // whole call before a byte goes out. The reader never meets a count with fewer values behind
    // it.
    EXPECT_NE(Run(object, "obj:SaveNetworkData(1, {})").find("className"), std::string::npos);
    EXPECT_EQ(file.GetBuffer().GetSize(), 0);
    object->SetNetworkDataFile(nullptr);
}

TEST_F(GameObjectScriptTest, LoadNetworkDataGivesBackEveryTag)
{
    ScriptedObject* object = MakeObject("net");
    Core::MemoryFile file;
    object->SetNetworkDataFile(&file);
    // Thirteen values go in and ten come back. The 'Size' table, the function and the object are
    // read over without giving a value, and the coroutine was sent as nil. So the ninth result is
    // nil and the tenth is the final 7. The string holds a zero byte and must keep its length of
    // 3.
    ASSERT_EQ(Run(object, "obj:SaveNetworkData(nil, true, false, 2.5, 'a\\0b', {className = 'Point2D', X = 1, Y = 2},"
                          " {className = 'Vector2D', X = 3, Y = 4}, {className = 'Color', R = 1, G = 0.5, B = 0.25, A = 1},"
                          " {className = 'Size'}, print, obj, coroutine.create(function() end), 7)"),
              "");
    // select('#', ...) counts nils as well. The length of the packed table would not be reliable
    // here, as the first and ninth values are nil.
    EXPECT_EQ(Run(object, R"(
        local function pack(...) return select('#', ...), {...} end
        local n, v = pack(obj:LoadNetworkData())
        return n, tostring(v[1]), tostring(v[2]), tostring(v[3]), v[4], #v[5], v[6].className, v[6].X, v[6].Y,
               v[7].className, v[7].Y, v[8].className, v[8].R, v[8].G, v[8].B, v[8].A, tostring(v[9]), tostring(v[10])
    )"),
              "10,nil,true,false,2.5,3,Point2D,1,2,Vector2D,4,Color,1,0.5,0.25,1,nil,7");
    EXPECT_FALSE(file.HasFailed());
    // Nothing is left over, so the three values that gave no result were still consumed in full.
    // Otherwise the 7 behind them would have been misread.
    EXPECT_EQ(file.GetBytesLeft(), 0);
    // Nothing more to read: the count cannot be read.
    EXPECT_EQ(Run(object, "return select('#', obj:LoadNetworkData())"), "0");
    object->SetNetworkDataFile(nullptr);
    EXPECT_EQ(Run(object, "return select('#', obj:LoadNetworkData())"), "0");
}

TEST_F(GameObjectScriptTest, LoadNetworkDataStopsOnBadBytes)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* pushed;
        const char* error;
    };
    // Values read before the fault are still given back, hence "1" for the unknown tag. The huge
    // count, 0x7FFFFFFF, is refused before any value is read, although a complete nil follows it.
    // The long tag has all its 200 bytes present, so it is the length itself that is refused and
    // not a lack of data.
    const Case cases[] = {
        {"unknown tag", Join({{2, 0, 0, 0}, Tag("tnum"), Double(1), Tag("bogus")}), "1", "unknown script value tag"},
        {"short number", Join({{1, 0, 0, 0}, Tag("tnum"), {0, 0, 0}}), "0", "past the end"},
        {"huge count", {0xFF, 0xFF, 0xFF, 0x7F, 3, 0, 0, 0, 'n', 'i', 'l'}, "0", "script value count"},
        {"huge string", Join({{1, 0, 0, 0}, Tag("string"), {0xFF, 0xFF, 0xFF, 0x7F}}), "0", "network string length"},
        {"long tag", Join({{1, 0, 0, 0}, {200, 0, 0, 0}, std::vector<std::uint8_t>(200, 'x')}), "0", "tag length"},
    };
    ScriptedObject* object = MakeObject("net");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Core::MemoryFile file(c.bytes.data(), static_cast<int>(c.bytes.size()));
        object->SetNetworkDataFile(&file);
        // The call returns normally instead of raising a Lua error. The failure is recorded in the
        // file, where the caller of the hook can find it.
        EXPECT_EQ(Run(object, "return select('#', obj:LoadNetworkData())"), c.pushed);
        object->SetNetworkDataFile(nullptr);
        EXPECT_TRUE(file.HasFailed());
        EXPECT_NE(file.GetError().find(c.error), std::string::npos) << file.GetError();
    }
}

// --- saved games ------------------------------------------------------------------------------------

std::vector<std::uint8_t> SaveObject(Core::Object* object)
{
    Core::MemoryFile file;
    file.WriteObject(object);
    return Bytes(file);
}

TEST_F(GameObjectScriptTest, SaveLoadAndSaveAgainGiveTheSameBytes)
{
    ScriptedObject* root = MakeScripted("root", "helper.lua");
    // The values set here are distinct and unusual, so that a field left out or swapped on the way
    // shows up in the comparison of bytes or in the checks below.
    root->SetPositionXY(3.0f, 4.0f);
    root->SetCenter(Math::Point2D(0.5f, 0.25f));
    root->SetRotationAngle(30.0f);
    root->SetScale(2.0f, 3.0f);
    root->SetOpacity(0.5f);
    root->SetModulationColor(Math::Color(0.1f, 0.2f, 0.3f, 0.4f));
    root->SetLifeTime(9.0f);
    root->SetZOrder(-1.0f);
    root->SetVisible(false);
    ScriptedObject* rider = MakeObject("rider");
    ScriptedObject* pillion = MakeObject("pillion");
    ScriptedObject* second = MakeObject("second");
    ASSERT_TRUE(root->Mount(rider));
    ASSERT_TRUE(root->Mount(second));
    ASSERT_TRUE(rider->Mount(pillion));

    const std::vector<std::uint8_t> first = SaveObject(root);
    // Clears what came before, so that the list checked at the end holds only what loading does.
    g_notes.clear();
    Core::MemoryFile input(first.data(), static_cast<int>(first.size()));
    auto* loaded = input.ReadObject<ScriptedObject>();
    ASSERT_FALSE(input.HasFailed()) << input.GetError();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(input.GetBytesLeft(), 0);
    // Saving the loaded object covers each stored field at once, the id included: the loaded
    // object carries the same id as root although both are alive.
    EXPECT_EQ(SaveObject(loaded), first);

    EXPECT_EQ(loaded->GetName(), "root");
    EXPECT_EQ(loaded->GetID(), root->GetID());
    EXPECT_FALSE(loaded->GetVisible());
    EXPECT_TRUE(loaded->IsScriptLoaded());
    EXPECT_EQ(loaded->GetCloneSourceScript(), root->GetScript());
    ASSERT_EQ(loaded->GetMountsCount(), 2u);
    EXPECT_EQ(loaded->GetMount(0)->GetName(), "rider");
    // The link from a mounted object back to its carrier must be restored as well, not just the
    // carrier's list.
    EXPECT_EQ(loaded->GetMount(0)->GetMountSupport(), loaded);
    EXPECT_EQ(loaded->GetMount(0)->GetMount(0)->GetName(), "pillion");
    ASSERT_EQ(loaded->GetManagedObjects().size(), 1u);
    auto* helper = static_cast<Brightloom::GameObject*>(loaded->GetManagedObjects()[0].Get());
    EXPECT_EQ(helper->GetPositionX(), 1.5f);
    EXPECT_EQ(g_notes, (std::vector<std::string>{"root:Load"}));
}

TEST_F(GameObjectScriptTest, AnEnabledScriptWithoutANameRunsNothingWhenLoaded)
{
    ScriptedObject* object = MakeObject("quiet");
    object->SetScriptEnabled(true);
    std::vector<std::uint8_t> bytes = SaveObject(object);
    // The saved form ends with: enabled, name (empty), cloned, loaded.
    bytes.back() = 1;
    Core::MemoryFile input(bytes.data(), static_cast<int>(bytes.size()));
    auto* loaded = input.ReadObject<ScriptedObject>();
    ASSERT_NE(loaded, nullptr) << input.GetError();
    EXPECT_TRUE(loaded->IsScriptEnabled());
    EXPECT_TRUE(loaded->IsScriptLoaded());
    EXPECT_EQ(loaded->GetScript(), nullptr);
    EXPECT_TRUE(g_scriptErrors.empty());
}

// Saved bytes of an object whose script is enabled, flagged loaded and named `name`.
std::vector<std::uint8_t> SavedWithScriptName(const std::string& name)
{
    // SetScript stores the name without opening the file and RunScript is not called, so names the
    // loader must refuse can be put into a save. The final byte, the "loaded" flag, is then set by
    // hand to make the loader act on the name. This relies on that flag staying the last field of
    // the save.
    Core::Ptr<ScriptedObject> object(VW_NEW(Test) ScriptedObject());
    object->SetScriptEnabled(true);
    object->SetScript(name);
    std::vector<std::uint8_t> bytes = SaveObject(object.Get());
    bytes.back() = 1;
    return bytes;
}

TEST_F(GameObjectScriptTest, HostileSavesAreRefusedWithAMessage)
{
    // The bytes 0x1B 'L' 'u' 'a' are the mark at the start of precompiled Lua chunks. The hex
    // escape ends at 'L', which is no hex digit. The zeros behind it are only filler.
    const std::string binary = WriteScript("binary.lua", std::string("\x1BLua") + std::string(20, '\0'));
    std::vector<std::uint8_t> hugeCount = SaveObject(MakeObject("big"));
    // After the presence byte, the class name, the id, position, centre and angle.
    const std::size_t countAt = 1 + 4 + std::strlen("Test::ScriptedObject") + 4 + 8 + 8 + 4;
    // The count is stored low byte first, so 0x7F goes into its fourth byte and 0xFF into the
    // other three. That gives 2147483647, the largest positive 32-bit count.
    hugeCount[countAt + 3] = 0x7F;
    hugeCount[countAt] = hugeCount[countAt + 1] = hugeCount[countAt + 2] = 0xFF;
    Core::MemoryFile layerFile;
    Core::Ptr<Brightloom::Layer> layer(VW_NEW(Test) Brightloom::Layer(0.0f));
    layerFile.WriteObject(layer.Get());

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* error;
    };
    // The first save is valid but holds a Layer where a GameObject is asked for. Both kinds of
    // slash are refused as folder separators. The last two names pass the name check and fail
    // later, at finding the file and at its content.
    const Case cases[] = {
        {"wrong class", Bytes(layerFile), "not of the expected class"},
        {"huge count", hugeCount, "object count"},
        {"parent folder", SavedWithScriptName("..\\x.lua"), "not a plain file name"},
        {"folder", SavedWithScriptName("sub/x.lua"), "not a plain file name"},
        {"missing script", SavedWithScriptName("vw_no_such_script.lua"), "names no script file"},
        {"precompiled script", SavedWithScriptName(binary), "precompiled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Core::MemoryFile input(c.bytes.data(), static_cast<int>(c.bytes.size()));
        EXPECT_EQ(input.ReadObject<Brightloom::GameObject>(), nullptr);
        EXPECT_TRUE(input.HasFailed());
        EXPECT_NE(input.GetError().find(c.error), std::string::npos) << input.GetError();
    }

    // Network strings keep every byte: a zero byte in a received name is refused too.
    for (const std::string& name : {std::string("x\0.lua", 6), std::string("..\\x.lua")}) {
        Core::Ptr<ScriptedObject> sender(VW_NEW(Test) ScriptedObject());
        sender->SetScriptEnabled(true);
        sender->SetScript(name);
        Core::MemoryFile message;
        sender->NetworkSave(message);
        std::vector<std::uint8_t> bytes = Bytes(message);
        bytes.back() = 1; // script loaded
        Core::MemoryFile input(bytes.data(), static_cast<int>(bytes.size()));
        Core::Ptr<ScriptedObject> replica(VW_NEW(Test) ScriptedObject());
        replica->NetworkLoad(input);
        EXPECT_NE(input.GetError().find("not a plain file name"), std::string::npos) << input.GetError();
        EXPECT_FALSE(replica->IsScriptLoaded());
        EXPECT_EQ(replica->GetScript(), nullptr);
    }
    // A refused save or message is reported through its file alone: the script error reporter
    // hears nothing, and no hook has run.
    EXPECT_TRUE(g_scriptErrors.empty());
    EXPECT_TRUE(g_notes.empty());
}

TEST_F(GameObjectScriptTest, ASavedScriptThatDoesNotCompileFailsTheLoad)
{
    // The game's own file is at fault: the usual report, and the save cannot be read further.
    const std::string broken = WriteScript("broken.lua", "function (");
    const std::vector<std::uint8_t> bytes = SavedWithScriptName(broken);
    Core::MemoryFile input(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(input.ReadObject<Brightloom::GameObject>(), nullptr);
    EXPECT_NE(input.GetError().find("did not load"), std::string::npos) << input.GetError();
    // Unlike the refusals of the test above, this name is valid and the file exists, so the
    // compile error reaches the script error reporter and the input fails too.
    EXPECT_EQ(g_scriptErrors.size(), 1u);
}

TEST_F(GameObjectScriptTest, MountsFromAFileObeyTheMountRules)
{
    // a carries b, b carries a: the second link would close a cycle.
    ScriptedObject* a = MakeObject("a");
    ScriptedObject* b = MakeObject("b");
    ASSERT_TRUE(a->Mount(b));
    std::vector<std::uint8_t> bytes = SaveObject(a);
    // b's own mount list sits right after b's angle: presence, name, id, 20 bytes of a, a's count
    // (1), then b's reference header and 20 bytes of b.
    const std::size_t nameBytes = 4 + std::strlen("Test::ScriptedObject");
    // With 20 characters in the class name, nameBytes is 24 and a header takes 1 + 24 + 4 = 29
    // bytes. The position is 29 + 20 + 4 + 29 + 20 = 102. The assertion below stops the test if
    // the layout has moved.
    const std::size_t bCountAt = (1 + nameBytes + 4) + 20 + 4 + (1 + nameBytes + 4) + 20;
    ASSERT_EQ(bytes[bCountAt], 0);
    // Insert one reference to a (id 1) into b's list.
    std::vector<std::uint8_t> reference = {1};
    // The class name, with its length in front, is copied from a's own header. With the presence
    // byte and the id, the inserted reference is 29 bytes and carries no object data.
    reference.insert(reference.end(), bytes.begin() + 1, bytes.begin() + 1 + nameBytes);
    reference.insert(reference.end(), {1, 0, 0, 0});
    bytes[bCountAt] = 1;
    // The reference goes in behind the four bytes of b's count, where the first entry of the list
    // is expected.
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(bCountAt + 4), reference.begin(), reference.end());
    Core::MemoryFile input(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(input.ReadObject<Brightloom::GameObject>(), nullptr);
    EXPECT_NE(input.GetError().find("mount rules refuse"), std::string::npos) << input.GetError();
}

TEST_F(GameObjectScriptTest, EveryCutOfASaveOrMessageFailsCleanly)
{
    ScriptedObject* root = MakeScripted("root", "helper.lua");
    root->Mount(MakeObject("rider"));
    const std::vector<std::uint8_t> saved = SaveObject(root);
    // Tries each length from 0 up to one byte short of the whole. The return value does not matter
    // here: what counts is that the file has failed and says why.
    for (std::size_t length = 0; length < saved.size(); ++length) {
        Core::MemoryFile input(saved.data(), static_cast<int>(length));
        input.ReadObject<Brightloom::GameObject>();
        ASSERT_TRUE(input.HasFailed()) << length;
        ASSERT_FALSE(input.GetError().empty()) << length;
    }

    ScriptedObject* sender = MakeScripted("sender");
    sender->SetNetworkIdentity(VW_NEW(Test) Brightloom::NetObjectID(2, 5));
    Core::MemoryFile full, update;
    // The script hooks write to the file set here, while the object's own fields go to the file
    // passed as argument. Both must be the same file for the script values to end up in the
    // message.
    sender->SetNetworkDataFile(&full);
    sender->NetworkSave(full);
    sender->SetNetworkDataFile(&update);
    sender->NetworkSyncSend(update);
    sender->SetNetworkDataFile(nullptr);
    for (const Core::MemoryFile* message : {&full, &update}) {
        const std::vector<std::uint8_t> bytes = Bytes(*message);
        for (std::size_t length = 0; length < bytes.size(); ++length) {
            // A new replica for each cut, so that nothing taken from an earlier, longer or shorter
            // message can influence the result.
            Core::Ptr<ScriptedObject> replica(VW_NEW(Test) ScriptedObject());
            Core::MemoryFile input(bytes.data(), static_cast<int>(length));
            replica->SetNetworkDataFile(&input);
            if (message == &full)
                replica->NetworkLoad(input);
            else
                replica->NetworkSyncReceive(input);
            replica->SetNetworkDataFile(nullptr);
            ASSERT_TRUE(input.HasFailed()) << length;
        }
    }
    EXPECT_TRUE(g_scriptErrors.empty());
}

// --- network forms ----------------------------------------------------------------------------------

TEST_F(GameObjectScriptTest, AReplicaJumpsToItsFirstPoseAndThenOnlyTakesTargets)
{
    ScriptedObject* sender = MakeScripted("sender");
    sender->SetNetworkIdentity(VW_NEW(Test) Brightloom::NetObjectID(3, 7));
    sender->SetPositionXY(1.0f, 2.0f);
    sender->SetRotationAngle(45.0f);
    sender->SetOpacity(0.25f);
    sender->SetModulationColor(Math::Color(1.0f, 0.0f, 0.5f, 1.0f));

    // Runs one of the sender's network operations into a new file. The file is set as the script's
    // data file for just that call, so the values of the script hook land in the same message as
    // the object's fields.
    auto send = [&](void (Brightloom::GameObject::*operation)(Core::File&)) {
        auto file = std::make_unique<Core::MemoryFile>();
        sender->SetNetworkDataFile(file.get());
        (sender->*operation)(*file);
        sender->SetNetworkDataFile(nullptr);
        return file;
    };
    ScriptedObject* replica = MakeObject("");
    // The counterpart of send. It also checks that the message is used up to the last byte, so
    // that sender and receiver agree on the layout, script values included.
    auto receive = [&](Core::MemoryFile& file, void (Brightloom::GameObject::*operation)(Core::File&)) {
        replica->SetNetworkDataFile(&file);
        (replica->*operation)(file);
        replica->SetNetworkDataFile(nullptr);
        EXPECT_FALSE(file.HasFailed()) << file.GetError();
        EXPECT_EQ(file.GetBytesLeft(), 0);
    };

    g_notes.clear();
    auto full = send(&Brightloom::GameObject::NetworkSave);
    receive(*full, &Brightloom::GameObject::NetworkLoad);
    EXPECT_EQ(replica->GetName(), "sender");
    // Opacity is not part of the message: the sender has 0.25 and the replica keeps 1. The
    // modulation colour is sent.
    EXPECT_EQ(replica->GetOpacity(), 1.0f);
    EXPECT_EQ(replica->GetModulationColor().b, 0.5f);
    auto* identity = dynamic_cast<Brightloom::NetObjectID*>(replica->GetNetworkIdentity());
    ASSERT_NE(identity, nullptr);
    EXPECT_EQ(identity->GetOwnerPlayerId(), 3);
    EXPECT_EQ(identity->GetObjectNumber(), 7);
    EXPECT_TRUE(replica->IsScriptLoaded());
    // The replica's "self" is its own name, which is "sender" now.
    EXPECT_EQ(g_notes, (std::vector<std::string>{"sender:Constructor 1", "sender:NetworkLoad true 3"}));

    sender->SetPositionXY(10.0f, 0.0f);
    sender->SetRotationAngle(90.0f);
    auto update = send(&Brightloom::GameObject::NetworkSyncSend);
    receive(*update, &Brightloom::GameObject::NetworkSyncReceive);
    // This is the first update the replica receives, so it takes the pose at once instead of
    // moving towards it.
    EXPECT_EQ(replica->GetPositionX(), 10.0f);
    EXPECT_EQ(replica->GetRotationAngle(), 90.0f);

    sender->SetPositionXY(20.0f, 0.0f);
    update = send(&Brightloom::GameObject::NetworkSyncSend);
    receive(*update, &Brightloom::GameObject::NetworkSyncReceive);
    // From the second update on, the position sent is only a target: 20 has arrived, but the
    // replica still stands at 10 because nothing has moved it since.
    EXPECT_EQ(replica->GetPositionX(), 10.0f);
    EXPECT_EQ(g_notes.back(), "sender:NetworkSyncReceive tick");
    EXPECT_EQ(replica->GetOpacity(), 1.0f);

    // A sender without identity leaves the receiver's as it was.
    Core::Ptr<ScriptedObject> plain(VW_NEW(Test) ScriptedObject());
    Core::MemoryFile file;
    plain->NetworkSave(file);
    replica->NetworkLoad(file);
    // Compares the pointer, so the replica must keep the very same identity object and not an
    // equal new one.
    EXPECT_EQ(replica->GetNetworkIdentity(), identity);
}

TEST_F(GameObjectScriptTest, AnUpdateWithoutScriptIsExactlyNineFields)
{
    ScriptedObject* object = MakeObject("ab");
    object->SetScriptEnabled(true); // enabled but never loaded: no name follows
    Core::MemoryFile file;
    object->NetworkSyncSend(file);
    // name (4 + 2), position 8, centre 8, angle 4, scale 8, visible 1, colour 16, two script bytes.
    EXPECT_EQ(file.GetBuffer().GetSize(), 6 + 8 + 8 + 4 + 8 + 1 + 16 + 2);
    const std::vector<std::uint8_t> bytes = Bytes(file);
    // The last two bytes are the script flags: enabled is 1 and loaded is 0.
    EXPECT_EQ(bytes[bytes.size() - 2], 1);
    EXPECT_EQ(bytes.back(), 0);
}

TEST_F(GameObjectScriptTest, WithoutASessionObjectsAnswerForThisMachine)
{
    ScriptedObject* object = MakeObject("o");
    EXPECT_FALSE(object->IsNetworkObject());
    EXPECT_FALSE(object->ChangeNetworkOwner(nullptr));
    object->SetNetworkIdentity(VW_NEW(Test) Brightloom::NetObjectID(1, 4));
    EXPECT_TRUE(object->IsNetworkObject());
    // Having an identity is enough to be a network object. With no session, the object also counts
    // as replicated on this machine.
    EXPECT_TRUE(object->IsReplicatedOnClient());
    // No player and no local player: nothing to give the object to.
    Core::Object* identity = object->GetNetworkIdentity();
    EXPECT_FALSE(object->ChangeNetworkOwner(nullptr));
    // A refused change of owner must leave the identity as it was, down to the same object.
    EXPECT_EQ(object->GetNetworkIdentity(), identity);
    // The script entry returns no value at all, not a nil, when there is no owner to give:
    // select('#') would count a nil as 1.
    EXPECT_EQ(Run(object, "return select('#', obj:GetNetworkOwner())"), "0");
    // No application: no devices either.
    EXPECT_EQ(object->GetNetworkKeyboard().Get(), nullptr);
    EXPECT_EQ(object->GetNetworkMouse().Get(), nullptr);
}

} // namespace
