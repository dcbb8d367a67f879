// Per-object scripts: loading, the managed objects, and the tagged script values that a script
// appends to its object's network messages.
//
// An object's script is turned on by RunScript (or arrives on from a copy, a save or a peer);
// nothing else in the framework sets it.
#include "core/Core_ScriptValues.h"
#include "framework/Brightloom_GameObject.h"

#include "core/Core_File.h"
#include "core/Core_Path.h"
#include "core/Core_Script.h"
#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_NetworkData.h"
#include "framework/Brightloom_ScriptClones.h"
#include "framework/Lua_ScriptEngine.h"
#include "math/Math_ScriptValues.h"

#include <lua.hpp>

#include <cstdio>
#include <cstring>

namespace Brightloom {

namespace {

constexpr const char* kScriptFolder = "\\Resources\\Scripts\\";
// The longest tag is "string"/"ttable"; anything much longer is not a tag.
constexpr std::int32_t kMaxTagLength = 16;
// The shortest encoded value: a tag length and the three characters of "nil".
constexpr std::int64_t kMinValueBytes = 7;

// Joins the parts without checking the name: "door.lua" gives the game directory followed by
// "\Resources\Scripts\door.lua". For names from outside, LoadOutsideScript tests the name before
// it calls this.
std::string ScriptPath(const std::string& name)
{
    return Game::GetDirectory() + kScriptFolder + name;
}

// A plain file name: no folder separators of either kind, no "..", no zero byte.
bool IsPlainFileName(const std::string& name)
{
    return !name.empty() && name.find_first_of(std::string_view("\\/\0", 3)) == std::string::npos &&
           name.find("..") == std::string::npos;
}

// Why the script file cannot be taken, or null when it can.
const char* CheckScriptFile(const std::string& path)
{
    // A script that is already loaded and has its chunk is accepted without opening the file,
    // since LoadScript will reuse it.
    if (const LuaScript* loaded = FindScript(path.c_str()); loaded && loaded->GetChunk())
        return nullptr;
    std::FILE* file = Core::OpenSystemFile(path, "rb");
    if (!file)
        return "names no script file";
    const int first = std::fgetc(file);
    std::fclose(file);
    // 0x1B is the byte that opens every precompiled Lua chunk. An empty file gives EOF here, which
    // differs from it, and so passes.
    if (first == 0x1B)
        return "is a precompiled chunk";
    return nullptr;
}

// The table's "className" as a string (raw: no metamethod runs), or null.
const char* RawClassName(lua_State* state, int index)
{
    // The index must be counted from the bottom of the stack: after this push, -1 would mean the
    // key and no longer the table.
    lua_pushliteral(state, "className");
    lua_rawget(state, index);
    // The type is compared exactly, because lua_tostring would also accept a number and turn it
    // into a string.
    const char* name = lua_type(state, -1) == LUA_TSTRING ? lua_tostring(state, -1) : nullptr;
    // The returned pointer outlives the pop because the table still holds the string; use it only
    // while the table stays on the stack unchanged.
    lua_pop(state, 1);
    return name;
}

double RawNumber(lua_State* state, int index, const char* key)
{
    lua_pushstring(state, key);
    lua_rawget(state, index);
    // A field that is missing or cannot be read as a number counts as 0, so a table always yields
    // its full set of numbers.
    const double value = lua_tonumber(state, -1);
    lua_pop(state, 1);
    return value;
}

// The order of these names is the order of the numbers in a message, for both writing and reading.
const char* const kPointFields[] = {"X", "Y"};
const char* const kColorFields[] = {"R", "G", "B", "A"};

// The number fields carried for a value table of that class (none for other classes).
int TableFields(const char* className, const char* const** fields)
{
    if (std::strcmp(className, "Point2D") == 0 || std::strcmp(className, "Vector2D") == 0) {
        *fields = kPointFields;
        return 2;
    }
    if (std::strcmp(className, "Color") == 0) {
        *fields = kColorFields;
        return 4;
    }
    *fields = nullptr;
    // Zero fields means that only the class name is sent; LoadNetworkData then returns no value
    // for that table.
    return 0;
}

} // namespace

void GameObject::LoadScript(bool skipConstructor)
{
    if (!m_script)
        m_script = CreateScript();
    const std::string path = ScriptPath(m_scriptName);
    // Finds a script already loaded from the same path. If there is one, the object's script is
    // made from it; if not, the file is read.
    m_cloneSourceScript = FindScript(path.c_str());
    lua_State* thread = m_script->GetThread();
    // Must come before the constructor call below, which can then reach its object through "self".
    SetScriptGlobal(thread, "self", *this);
    if (m_cloneSourceScript)
        m_script->LoadFromScript(m_cloneSourceScript);
    else
        m_script->LoadFile(path.c_str());
    // Set whether or not the load succeeded. Code that needs a usable script must also ask
    // IsNotLoaded, as ScriptRuns does.
    m_scriptLoaded = true;
    if (!skipConstructor)
        m_script->CallFunction("Constructor", 0);
}

bool GameObject::LoadOutsideScript(Core::File& file, bool skipConstructor)
{
    const char* reason = nullptr;
    if (!IsPlainFileName(m_scriptName))
        reason = "is not a plain file name";
    else
        reason = CheckScriptFile(ScriptPath(m_scriptName));
    if (reason) {
        // The callers may just have read this flag as true from the file, so it is taken back when
        // no script was loaded.
        m_scriptLoaded = false;
        // What the script would have read follows in the file, so nothing after it can be trusted.
        std::string printable;
        // Only characters from 0x20 to 0x7E reach the message; a name with a line break between
        // "a" and "b" is shown as "a?b".
        for (char c : m_scriptName)
            printable += (c >= 0x20 && c < 0x7F) ? c : '?';
        file.Fail("script \"" + printable + "\" refused: it " + reason);
        return false;
    }
    LoadScript(skipConstructor);
    return true;
}

void GameObject::RunScript()
{
    // Set before loading, so the object already counts as script-enabled while the constructor
    // runs.
    m_scriptEnabled = true;
    LoadScript(false);
}

void GameObject::AddManagedObject(Core::Object* object, const std::string& name)
{
    AppendManagedObject(m_managedObjects, m_managedObjectNames, object, name);
}

bool GameObject::ScriptRuns() const
{
    return m_scriptEnabled && m_script && m_scriptLoaded && !m_script->IsNotLoaded();
}

void CallOnCloneHook(GameObject& copy, GameObject& source)
{
    LuaScript* script = static_cast<LuaScript*>(copy.GetScript());
    if (!copy.IsScriptEnabled() || !script || script->IsNotLoaded())
        return;
    {
        // The guard covers only the push of the source; the block ends it before the hook is
        // called.
        const UnrefusedScriptStep step;
        source.PushToScript(script->GetThread());
    }
    const ScriptsDuringCopy hook;
    // The one argument is the source pushed above; the copy is the "self" of its own script.
    script->CallFunction("OnClone", 1);
}

// --- script entries ----------------------------------------------------------------------------

int GameObject::ScriptSetScript(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    SetScript(Core::CheckScriptString(state, 1));
    return 0;
}

int GameObject::ScriptRunScript(lua_State* state)
{
    (void)state;
    RunScript();
    return 0;
}

int GameObject::ScriptAddManagedObject(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 2) || !lua_isuserdata(state, 1))
        return 0;
    Core::Object* object = CheckManagedObjectArgument(state, 1, *this);
    // Gives null for a value that is neither a string nor a number; the object is then added under
    // an empty name.
    const char* name = lua_tostring(state, 2);
    AddManagedObject(object, name ? name : "");
    return 0;
}

int GameObject::SaveNetworkData(lua_State* state)
{
    Core::File* file = m_networkDataFile;
    if (!file || !Core::HasScriptArguments(state))
        return 0;
    const int count = lua_gettop(state);
    // Every table is checked before the first byte goes out, so an error leaves no half value.
    for (int index = 1; index <= count; ++index) {
        // luaL_argerror leaves the function by a Lua error, so the writing below can rely on each
        // table having a class name.
        if (lua_type(state, index) == LUA_TTABLE && !RawClassName(state, index))
            return luaL_argerror(state, index, "a table without a \"className\" string");
    }
    // Counts all arguments, including those sent as a bare tag. LoadNetworkData loops by this
    // number, so each argument must write exactly one entry.
    file->WriteInt32(count);
    for (int index = 1; index <= count; ++index) {
        switch (lua_type(state, index)) {
        case LUA_TBOOLEAN:
            WriteNetworkString(*file, "tbool");
            file->WriteByte(lua_toboolean(state, index) ? 1 : 0);
            break;
        case LUA_TLIGHTUSERDATA:
            // Light userdata, functions and full userdata send their tag and no content, as the
            // reader has nothing to rebuild them from.
            WriteNetworkString(*file, "tldata");
            break;
        case LUA_TNUMBER:
            WriteNetworkString(*file, "tnum");
            // A number takes 16 bytes in all: 4 for the tag length, 4 for "tnum" and 8 for the
            // double.
            file->WriteDouble(lua_tonumber(state, index));
            break;
        case LUA_TSTRING: {
            std::size_t size = 0;
            const char* text = lua_tolstring(state, index, &size);
            WriteNetworkString(*file, "string");
            // The length is passed along, so zero bytes inside a Lua string are kept.
            WriteNetworkString(*file, std::string_view(text, size));
            break;
        }
        case LUA_TTABLE: {
            const char* className = RawClassName(state, index);
            WriteNetworkString(*file, "ttable");
            WriteNetworkString(*file, className);
            const char* const* fields = nullptr;
            // A Point2D with X 3 and Y 4 becomes "ttable", "Point2D", 3.0, 4.0. Other fields of
            // the table are not sent.
            const int fieldCount = TableFields(className, &fields);
            for (int i = 0; i < fieldCount; ++i)
                file->WriteDouble(RawNumber(state, index, fields[i]));
            break;
        }
        case LUA_TFUNCTION:
            WriteNetworkString(*file, "tfun");
            break;
        case LUA_TUSERDATA:
            WriteNetworkString(*file, "tuser");
            break;
        default:
            // nil, and threads, which have no tag of their own: the count in front stays true.
            WriteNetworkString(*file, "nil");
            break;
        }
    }
    return 0;
}

int GameObject::LoadNetworkData(lua_State* state)
{
    Core::File* file = m_networkDataFile;
    if (!file)
        return 0;
    std::int32_t count = 0;
    // The minimum size ties the count to the data: ten values need at least 70 bytes. A refused
    // count and a count of zero both return nothing to the script.
    if (!file->ReadCount(count, kMinValueBytes, Core::File::kMaxCount, "script value count") || count == 0)
        return 0;
    // Asks for one slot per value and eight spare ones for the temporary keys and numbers. Without
    // this, a large count could overrun the Lua stack.
    if (!lua_checkstack(state, count + 8)) {
        file->Fail("no stack room for " + std::to_string(count) + " script values");
        return 0;
    }
    // Kept apart from count, because some entries put nothing on the stack.
    int pushed = 0;
    for (std::int32_t i = 0; i < count && !file->HasFailed(); ++i) {
        char tag[kMaxTagLength + 1] = {};
        std::int32_t tagLength = 0;
        if (!file->ReadCount(tagLength, 1, kMaxTagLength, "script value tag length") || !file->Read(tag, tagLength))
            break;
        const std::string_view name(tag, static_cast<std::size_t>(tagLength));
        if (name == "nil") {
            lua_pushnil(state);
        } else if (name == "tbool") {
            std::uint8_t value = 0;
            if (!file->ReadByte(value))
                break;
            lua_pushboolean(state, value != 0);
        } else if (name == "tnum") {
            double value = 0.0;
            if (!file->ReadDouble(value))
                break;
            lua_pushnumber(state, value);
        } else if (name == "string") {
            std::string text;
            if (!ReadNetworkString(*file, text).HasFailed())
                lua_pushlstring(state, text.data(), text.size());
            if (file->HasFailed())
                break;
        } else if (name == "ttable") {
            std::string className;
            if (ReadNetworkString(*file, className, Core::File::kMaxClassNameLength).HasFailed())
                break;
            const char* const* fields = nullptr;
            const int fieldCount = TableFields(className.c_str(), &fields);
            // No numbers follow the name of such a class, so the next entry starts right here. The
            // continue also skips the increment of pushed.
            if (fieldCount == 0)
                continue;
            // Four is the largest number TableFields returns; a class with more fields would need
            // a larger array.
            double values[4] = {0.0, 0.0, 0.0, 0.0};
            for (int f = 0; f < fieldCount; ++f)
                file->ReadDouble(values[f]);
            if (file->HasFailed())
                break;
            // Color is the only class with four fields. A default value of the right class is
            // pushed first, and its fields are then overwritten with the ones received.
            if (fieldCount == 4)
                Math::PushScriptColor(state, Math::Color());
            else if (className == "Point2D")
                Math::PushScriptPoint(state, Math::Point2D());
            else
                Math::PushScriptVector(state, Math::Vector2D());
            const int table = lua_gettop(state);
            for (int f = 0; f < fieldCount; ++f) {
                lua_pushstring(state, fields[f]);
                lua_pushnumber(state, values[f]);
                lua_rawset(state, table);
            }
        } else if (name == "tuser" || name == "tldata" ||
                   name == "tfun") {
            // Nothing is pushed for these, so later values move up: 5, a function and "a" arrive
            // as two results, 5 and "a".
            continue;
        } else {
            file->Fail("unknown script value tag \"" + std::string(name) + "\"");
            break;
        }
        ++pushed;
    }
    // Tells Lua how many of the topmost values are results. After a failure it covers just the
    // values completed before it.
    return pushed;
}

int GameObject::ScriptGetNetworkOwner(lua_State* state)
{
    const auto* identity = dynamic_cast<const NetObjectID*>(GetNetworkIdentity());
    Game* game = Game::GetInstance();
    KelNet* network = game ? game->GetNetworkEngine() : nullptr;
    KelPlayer* owner = identity && network ? network->QueryPlayerByID(identity->GetOwnerPlayerId()) : nullptr;
    // The script gets no result at all, not an error, when the object has no identity, there is no
    // network, or the owner is not in the session.
    if (!owner)
        return 0;
    owner->PushToScript(state);
    return 1;
}

} // namespace Brightloom
