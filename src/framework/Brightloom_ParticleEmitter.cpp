/*
 * Gives each new particle a start position and a direction, either by a random draw over a shape
 * or by a call into a Lua script that the emitter owns. SetScript only stores a file name;
 * RunScript creates the script, sets its globals, loads the chunk and enables it, and from then on
 * the base Emit and Update call into it. The shapes replace Emit with plain geometry but still
 * pass through the base Save, Load and FinishClone, so they carry script state as well. Save and
 * Load have to stay mirror images, base part first, because these methods write no tags or counts
 * between the values.
 */
#include "framework/Brightloom_ParticleEmitter.h"

#include "core/Core_File.h"
#include "core/Core_Path.h"
#include "core/Core_Script.h"
#include "core/Core_ScriptValues.h"
#include "core/Core_String.h"
#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_GameObjectScriptTables.h"
#include "framework/Brightloom_Random.h"
#include "framework/Brightloom_ScriptClones.h"
#include "framework/Lua_ScriptEngine.h"
#include "math/Math_ScriptValues.h"
#include "math/Math_Serialization.h"

#include <lua.hpp>

#include <cmath>
#include <cstdio>

namespace Brightloom {

namespace {

// Each registered name is the same string that the class returns from GetClassName, so the two
// have to change together.
VW_REGISTER_CLASS_NAMED(s_emitterRegistration, &ParticleEmitter::Create, "Brightloom::ParticleEmitter");
VW_REGISTER_CLASS_NAMED(s_pointRegistration, &PointEmitter::Create, "Brightloom::PointEmitter");
VW_REGISTER_CLASS_NAMED(s_lineRegistration, &LineEmitter::Create, "Brightloom::LineEmitter");
VW_REGISTER_CLASS_NAMED(s_circleRegistration, &CircleEmitter::Create, "Brightloom::CircleEmitter");
VW_REGISTER_CLASS_NAMED(s_diskRegistration, &DiskEmitter::Create, "Brightloom::DiskEmitter");
VW_REGISTER_CLASS_NAMED(s_rectangleRegistration, &RectangleEmitter::Create, "Brightloom::RectangleEmitter");
VW_REGISTER_CLASS_NAMED(s_filledRectangleRegistration, &FilledRectangleEmitter::Create,
                        "Brightloom::FilledRectangleEmitter");

// Pi / 180. Only PointEmitter keeps its angles in degrees; the circle and the disk draw radians
// directly from 0 to kTwoPi.
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kTwoPi = 6.2831855f;

// The name is appended as it stands, so "fire.lua" becomes the game directory followed by
// \Resources\Scripts\fire.lua. Load checks a name read from a file before it gets here.
std::string ScriptPath(const std::string& name)
{
    return Game::GetDirectory() + "\\Resources\\Scripts\\" + name;
}

// A script name read from a file may only name a file directly inside the scripts folder.
bool IsPlainExistingScript(const std::string& name)
{
    // The explicit length 3 puts the zero byte into the set of refused characters. Without it the
    // set would end after the slash, and a name with a zero inside would pass here although
    // c_str() users see only the part before it.
    if (name.empty() || name.find_first_of(std::string("\\/\0", 3)) != std::string::npos || name == "." ||
        name == "..")
        return false;
    // Existence is tested by opening the file for reading; the stream is closed at once and the
    // script is loaded later by RunScript.
    std::FILE* stream = Core::OpenSystemFile(ScriptPath(name), "rb");
    if (!stream)
        return false;
    std::fclose(stream);
    return true;
}

// Side k of a rectangle: its start corner index and its direction.
Math::Vector2D SideDirection(int side)
{
    // With a positive width and height each direction points out of the rectangle: side 0 lies at
    // y while the body reaches to y + height, so (0, -1) leads away from it. The default case
    // serves side 3.
    switch (side) {
    case 0:
        return Math::Vector2D(0.0f, -1.0f);
    case 1:
        return Math::Vector2D(1.0f, 0.0f);
    case 2:
        return Math::Vector2D(0.0f, 1.0f);
    default:
        return Math::Vector2D(-1.0f, 0.0f);
    }
}

} // namespace

// These arrays are constant-initialized, so the script class objects below can use them, also as
// parent names, during static initialization.
const char ParticleEmitter::ScriptClassName[] = "ParticleEmitter";
const char PointEmitter::ScriptClassName[] = "PointEmitter";
const char LineEmitter::ScriptClassName[] = "LineEmitter";
const char CircleEmitter::ScriptClassName[] = "CircleEmitter";
const char DiskEmitter::ScriptClassName[] = "DiskEmitter";
const char RectangleEmitter::ScriptClassName[] = "RectangleEmitter";
const char FilledRectangleEmitter::ScriptClassName[] = "FilledRectangleEmitter";

// Every emitter class has the same six records.
#define VW_EMITTER_RECORDS(T)                                                                           \
    const Core::ScriptMethodRecord<T> k##T##ScriptMethods[] = {                                         \
        {"ObjectFunction", &T::ScriptObjectFunction},                                                   \
        {"GetPositionAndDirection", &T::ScriptGetPositionAndDirection},                                 \
        {"Clone", &T::ScriptClone},                                                                     \
        {"SetScript", &T::ScriptSetScript},                                                             \
        {"RunScript", &T::ScriptRunScript},                                                             \
        {"AddManagedObject", &T::ScriptAddManagedObject},                                               \
        {nullptr, nullptr},                                                                             \
    }

// The entries are non-virtual members of the base, so the tables of all the classes point to the
// same functions. What differs per shape is reached through virtual calls, such as Emit from
// ScriptGetPositionAndDirection.
VW_EMITTER_RECORDS(ParticleEmitter);
VW_EMITTER_RECORDS(PointEmitter);
VW_EMITTER_RECORDS(LineEmitter);
VW_EMITTER_RECORDS(CircleEmitter);
VW_EMITTER_RECORDS(DiskEmitter);
VW_EMITTER_RECORDS(RectangleEmitter);
VW_EMITTER_RECORDS(FilledRectangleEmitter);
#undef VW_EMITTER_RECORDS

// Objects in one source file are constructed in the order of their definitions, so each parent
// class here exists before the shapes that name it.
static const Core::ScriptClass<ParticleEmitter> s_emitterScript(ParticleEmitter::ScriptClassName,
                                                                 kParticleEmitterScriptMethods);
// The shapes name the base as parent so that every entry taking an emitter accepts them.
static const Core::ScriptClass<PointEmitter, ParticleEmitter> s_pointScript(PointEmitter::ScriptClassName,
                                                                              kPointEmitterScriptMethods, nullptr,
                                                                              ParticleEmitter::ScriptClassName);
static const Core::ScriptClass<LineEmitter, ParticleEmitter> s_lineScript(LineEmitter::ScriptClassName,
                                                                           kLineEmitterScriptMethods, nullptr,
                                                                           ParticleEmitter::ScriptClassName);
static const Core::ScriptClass<CircleEmitter, ParticleEmitter> s_circleScript(CircleEmitter::ScriptClassName,
                                                                               kCircleEmitterScriptMethods, nullptr,
                                                                               ParticleEmitter::ScriptClassName);
// The parent is the circle and not the base, following the C++ inheritance: disk, circle, emitter.
// The filled rectangle does the same through the rectangle.
static const Core::ScriptClass<DiskEmitter, CircleEmitter> s_diskScript(DiskEmitter::ScriptClassName,
                                                                         kDiskEmitterScriptMethods, nullptr,
                                                                         CircleEmitter::ScriptClassName);
static const Core::ScriptClass<RectangleEmitter, ParticleEmitter> s_rectangleScript(
    RectangleEmitter::ScriptClassName, kRectangleEmitterScriptMethods, nullptr, ParticleEmitter::ScriptClassName);
static const Core::ScriptClass<FilledRectangleEmitter, RectangleEmitter> s_filledRectangleScript(
    FilledRectangleEmitter::ScriptClassName, kFilledRectangleEmitterScriptMethods, nullptr,
    RectangleEmitter::ScriptClassName);

// --- base ---------------------------------------------------------------------------------------

ParticleEmitter::~ParticleEmitter()
{
    // Cleared by hand so that the references go while the script still exists; left to the
    // implicit member destruction, they would go after DestroyScript.
    m_managedObjects.clear();
    m_managedObjectNames.clear();
    if (m_script) {
        // The member is nulled before the script is destroyed, so a call that reaches this emitter
        // during the teardown finds no script.
        LuaScript* script = m_script;
        m_script = nullptr;
        DestroyScript(script);
    }
}

Core::Object* ParticleEmitter::Create()
{
    return VW_NEW(Brightloom_ParticleEmitter) ParticleEmitter();
}

std::size_t ParticleEmitter::GetHeldBytes() const
{
    // GetSize is virtual, so a shape counts its own fields. The name counts with its capacity,
    // which is what it has reserved, not with its length.
    return GetSize() + m_scriptName.capacity() + ManagedListBytes(m_managedObjects, m_managedObjectNames) +
           ScriptHeldBytes(m_script);
}

void* ParticleEmitter::GetScript()
{
    return m_script;
}

void ParticleEmitter::PushToScript(lua_State* state)
{
    Core::PushObjectToScript(state, this);
}

// The shapes repeat this pattern: geometry is copied first, then FinishClone adds the script
// state. A new field in a shape therefore has to be added to its Clone as well as to its Save and
// Load.
Core::Object* ParticleEmitter::Clone()
{
    return CopyUnlessRefused([this] {
        auto* copy = VW_NEW(Brightloom_ParticleEmitter) ParticleEmitter();
        return FinishClone(copy);
    });
}

Core::Object* ParticleEmitter::GetManagedObject(std::size_t index) const
{
    // An index past the end gives null instead of reading outside the vector.
    return index < m_managedObjects.size() ? m_managedObjects[index].Get() : nullptr;
}

void ParticleEmitter::AddManagedObject(Core::Object* object, const std::string& name)
{
    AppendManagedObject(m_managedObjects, m_managedObjectNames, object, name);
}

void ParticleEmitter::Emit(float t, Math::Point2D& position, Math::Vector2D& direction)
{
    if (!m_scriptEnabled || !m_script)
        return;
    lua_State* thread = m_script->GetThread();
    // The height is remembered so that the failing and the normal exit both leave the thread's
    // stack as they found it; otherwise it would grow with every particle.
    const int base = lua_gettop(thread);
    // When Lua cannot grow the stack, the emitter gives up before pushing and the caller's values
    // stay as they were.
    if (!lua_checkstack(thread, 4))
        return;
    lua_pushnumber(thread, t);
    // One argument goes in and two results come out, in the order position, direction; they end up
    // at -2 and -1. After a failure the reset also drops whatever the call left behind.
    if (CallScriptGlobal(thread, "GetPositionAndDirection", 1, 2) != 0) {
        lua_settop(thread, base);
        return;
    }
    // The reads are raw and raise no script error: this runs outside the protected call (and
    // outside any, in the particle system's update), where none of the script's code may run.
    Math::TryReadScriptPoint(thread, -2, position);
    Math::TryReadScriptPoint(thread, -1, direction);
    lua_settop(thread, base);
}

void ParticleEmitter::Update(float dt)
{
    if (!m_scriptEnabled || !m_script)
        return;
    // The argument is pushed on the script's own thread, and the count given to CallFunction has
    // to match the number of values pushed.
    lua_pushnumber(m_script->GetThread(), dt);
    m_script->CallFunction("Update", 1);
}

void ParticleEmitter::RunScript()
{
    // A later run reuses the existing script object, so its pointer stays the same, but the
    // loading and the "Constructor" below happen again.
    if (!m_script)
        m_script = CreateScript();
    const std::string path = ScriptPath(m_scriptName);
    // Looks for a script already loaded from the same path, so that its chunk can be copied
    // instead of reading the file. The pointer is borrowed and must not be destroyed here.
    m_cloneSourceScript = FindScript(path.c_str());
    // A second run finds the emitter's own script; it reads the (cached) file again.
    if (m_cloneSourceScript == m_script)
        m_cloneSourceScript = nullptr;
    lua_State* thread = m_script->GetThread();
    // Set before the chunk is loaded and before "Constructor" is called, so that both can use
    // self.
    SetScriptGlobal(thread, "self", *this);
    if (m_cloneSourceScript)
        m_script->LoadFromScript(m_cloneSourceScript);
    else
        m_script->LoadFile(path.c_str());
    m_script->CallFunction("Constructor", 0);
    // Set after "Constructor" returns: on a first run of a new emitter, Emit and Update do nothing
    // until then. Load differs, as it takes the flag from the file before it calls RunScript.
    m_scriptEnabled = true;
    m_scriptLoaded = true;
}

Core::Object* ParticleEmitter::FinishClone(ParticleEmitter* copy) const
{
    // The script part is passed as a step to FinishCopy and works through a base reference, so the
    // same code serves the copies of all shapes.
    return FinishCopy(copy, [this](ParticleEmitter& made) { CloneScriptInto(*this, made); });
}

void ParticleEmitter::CloneScriptInto(const ParticleEmitter& source, ParticleEmitter& copy)
{
    // The name and the flags are copied even when the source runs no script, so the copy of an
    // emitter that is only set up can still be started with RunScript.
    copy.m_scriptEnabled = source.m_scriptEnabled;
    copy.m_scriptName = source.m_scriptName;
    copy.m_scriptLoaded = source.m_scriptLoaded;
    copy.m_cloneSourceScript = source.m_script;
    copy.m_scriptCloned = false;
    // Done before the early return below, so the copy of an emitter without a running script ends
    // up with no managed objects and no script.
    copy.m_managedObjects.clear();
    copy.m_managedObjectNames.clear();
    if (copy.m_script) {
        DestroyScript(copy.m_script);
        copy.m_script = nullptr;
    }
    if (!source.m_scriptEnabled || !source.m_script)
        return;
    // The copy's part of a whole copy: see Brightloom_ScriptClones.h.
    const CopyScope copying(source);
    copy.m_scriptCloned = true;
    copy.m_script = CreateScript();
    lua_State* thread = copy.m_script->GetThread();
    // self has to name the copy before the chunk is loaded, since the code of the chunk may
    // already use it.
    SetScriptGlobal(thread, "self", copy);
    {
        // The inner block ends this scope as soon as the chunk is loaded; the managed objects are
        // copied outside it, and a new one is opened for "OnClone".
        const ScriptsDuringCopy chunkRuns;
        copy.m_script->LoadFromScript(copy.m_cloneSourceScript);
    }
    // Copied before "OnClone" is called, so the hook finds the copy's own managed objects in
    // place.
    CopyManagedObjects(thread, source.m_managedObjects, source.m_managedObjectNames, copy.m_managedObjects,
                       copy.m_managedObjectNames);
    {
        // The copy's thread is not the one running, and loading its chunk may have filled the
        // state: a refused push would raise with no handler.
        const UnrefusedScriptStep step;
        // Pushes the source emitter as the one argument of "OnClone". The cast is needed because
        // PushToScript is not const, and the block ends the step before the hook runs.
        const_cast<ParticleEmitter&>(source).PushToScript(thread);
    }
    const ScriptsDuringCopy hook;
    // A copy gets "OnClone" with its source, where RunScript would call "Constructor".
    copy.m_script->CallFunction("OnClone", 1);
}

void ParticleEmitter::Save(Core::File& file)
{
    file.WriteBool(m_scriptEnabled);
    Core::WriteString(file, m_scriptName);
    file.WriteBool(m_scriptCloned);
    file.WriteBool(m_scriptLoaded);
    // The objects are written without a count or names. Load depends on the script's "Constructor"
    // adding them again in the same order: if two were saved, two must exist before their data is
    // read, or the later reads are shifted.
    if (m_scriptEnabled && m_script && !m_script->IsNotLoaded()) {
        for (const auto& object : m_managedObjects) {
            if (object)
                object->Save(file);
        }
        m_script->CallFunction("Save", 0);
    }
}

void ParticleEmitter::Load(Core::File& file)
{
    // The four values go to locals first, so a file that ends early leaves the emitter's script
    // state as it was.
    bool enabled = false;
    bool cloned = false;
    bool loaded = false;
    Core::String name;
    file.ReadBool(enabled);
    Core::ReadString(file, name);
    file.ReadBool(cloned);
    file.ReadBool(loaded);
    if (file.HasFailed())
        return;
    m_scriptEnabled = enabled;
    m_scriptName.assign(name.data(), name.size());
    m_scriptCloned = cloned;
    m_scriptLoaded = loaded;
    m_cloneSourceScript = nullptr;
    // For an emitter that was not running a script, the base part of the data ends with these four
    // values.
    if (!m_scriptEnabled || m_scriptName.empty() || !m_scriptLoaded)
        return;
    if (!IsPlainExistingScript(m_scriptName)) {
        // Disabled before the failure is reported, so Emit and Update do not go on with a script
        // from before the load.
        m_scriptEnabled = false;
        file.Fail("emitter script is not a script file of the game: " + m_scriptName);
        return;
    }
    // Has to come before the loop below: "Constructor" is where the script can add the managed
    // objects whose data follows in the file.
    RunScript();
    if (m_script && !m_script->IsNotLoaded()) {
        for (const auto& object : m_managedObjects) {
            if (object)
                object->Load(file);
        }
        m_script->CallFunction("Load", 0);
    }
}

// --- script entries -----------------------------------------------------------------------------

int ParticleEmitter::ScriptObjectFunction(lua_State* state)
{
    return CallObjectFunction(m_script, state);
}

int ParticleEmitter::ScriptGetPositionAndDirection(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    const float t = Core::CheckScriptFloat(state, 1);
    Math::Point2D position;
    Math::Vector2D direction;
    // A virtual call, so the script gets the answer of the actual shape. For a shape it also takes
    // draws from the shared generator, just as an emitted particle does. A base emitter without a
    // running script leaves both values as constructed.
    Emit(t, position, direction);
    Math::PushScriptPoint(state, position);
    Math::PushScriptVector(state, direction);
    return 2;
}

// The copy belongs to the script value, as a game object's copy does; its script was loaded as it
// was made.
int ParticleEmitter::ScriptClone(lua_State* state)
{
    return CloneForScript(state, *this, nullptr);
}

int ParticleEmitter::ScriptSetScript(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    // Only the name changes; a script that is already running goes on until RunScript is called.
    SetScript(Core::CheckScriptString(state, 1));
    return 0;
}

int ParticleEmitter::ScriptRunScript(lua_State* state)
{
    (void)state;
    RunScript();
    return 0;
}

int ParticleEmitter::ScriptAddManagedObject(lua_State* state)
{
    // A first argument that is not userdata is ignored without a script error.
    if (!Core::HasScriptArguments(state, 2) || !lua_isuserdata(state, 1))
        return 0;
    Core::Object* object = CheckManagedObjectArgument(state, 1, *this);
    // lua_tostring gives null for a value that is neither a string nor a number; the object is
    // then added under an empty name.
    const char* name = lua_tostring(state, 2);
    AddManagedObject(object, name ? name : "");
    return 0;
}

// --- point --------------------------------------------------------------------------------------

Core::Object* PointEmitter::Create()
{
    return VW_NEW(Brightloom_ParticleEmitter) PointEmitter();
}

Core::Object* PointEmitter::Clone()
{
    return CopyUnlessRefused([this] {
        // The constructor takes the angles before the position, while Save writes the position
        // first.
        auto* copy = VW_NEW(Brightloom_ParticleEmitter) PointEmitter(m_minAngle, m_maxAngle, m_position);
        return FinishClone(copy);
    });
}

void PointEmitter::Save(Core::File& file)
{
    // The base part, including what the script's "Save" writes, precedes the shape's fields; Load
    // reads in the same order.
    ParticleEmitter::Save(file);
    Math::Write(file, m_position);
    file.WriteFloat(m_minAngle);
    file.WriteFloat(m_maxAngle);
}

void PointEmitter::Load(Core::File& file)
{
    ParticleEmitter::Load(file);
    // Read into locals and stored only when all three reads succeed, so a short file cannot leave
    // a new position with old angles. The base part has already been loaded by then.
    Math::Point2D position = m_position;
    float minAngle = m_minAngle;
    float maxAngle = m_maxAngle;
    if (!Math::Read(file, position) || !file.ReadFloat(minAngle) || !file.ReadFloat(maxAngle))
        return;
    m_position = position;
    m_minAngle = minAngle;
    m_maxAngle = maxAngle;
}

void PointEmitter::Emit(float, Math::Point2D& position, Math::Vector2D& direction)
{
    position = m_position;
    // One draw, in degrees. An angle of 90 becomes about 1.5708 radians and the direction (0, 1);
    // the result has length 1.
    const float a = RandomFloat(m_minAngle, m_maxAngle) * kDegreesToRadians;
    direction = Math::Vector2D(std::cos(a), std::sin(a));
}

// --- line ---------------------------------------------------------------------------------------

Core::Object* LineEmitter::Create()
{
    return VW_NEW(Brightloom_ParticleEmitter) LineEmitter();
}

Core::Object* LineEmitter::Clone()
{
    return CopyUnlessRefused([this] {
        auto* copy = VW_NEW(Brightloom_ParticleEmitter) LineEmitter(m_start, m_end);
        return FinishClone(copy);
    });
}

void LineEmitter::Save(Core::File& file)
{
    ParticleEmitter::Save(file);
    Math::Write(file, m_start);
    Math::Write(file, m_end);
}

void LineEmitter::Load(Core::File& file)
{
    ParticleEmitter::Load(file);
    // Both ends are stored together or not at all, so a failed read never joins a new start to an
    // old end.
    Math::Point2D start = m_start;
    Math::Point2D end = m_end;
    if (!Math::Read(file, start) || !Math::Read(file, end))
        return;
    m_start = start;
    m_end = end;
}

void LineEmitter::Emit(float, Math::Point2D& position, Math::Vector2D& direction)
{
    const float u = RandomFloat(0.0f, 1.0f);
    // u runs along the segment: from (0, 0) to (100, 0), u = 0.25 gives (25, 0).
    position = m_start + (m_end - m_start) * u;
    const Math::Vector2D d = m_end - m_start;
    // The line direction turned by a quarter: d = (100, 0) gives (0, 100), normalized to (0, 1).
    // Particles leave on one side only, and swapping start and end changes the side.
    Math::Vector2D normal(-d.y, d.x);
    normal.Normalize();
    direction = normal;
}

// --- circle and disk ----------------------------------------------------------------------------

Core::Object* CircleEmitter::Create()
{
    return VW_NEW(Brightloom_ParticleEmitter) CircleEmitter();
}

Core::Object* CircleEmitter::Clone()
{
    return CopyUnlessRefused([this] {
        auto* copy = VW_NEW(Brightloom_ParticleEmitter) CircleEmitter(m_center, m_radius);
        return FinishClone(copy);
    });
}

void CircleEmitter::Save(Core::File& file)
{
    ParticleEmitter::Save(file);
    Math::Write(file, m_center);
    file.WriteFloat(m_radius);
}

void CircleEmitter::Load(Core::File& file)
{
    ParticleEmitter::Load(file);
    // The same read-then-store step as in the other shapes. DiskEmitter has no Load of its own, so
    // its data passes through here too.
    Math::Point2D center = m_center;
    float radius = m_radius;
    if (!Math::Read(file, center) || !file.ReadFloat(radius))
        return;
    m_center = center;
    m_radius = radius;
}

void CircleEmitter::Emit(float, Math::Point2D& position, Math::Vector2D& direction)
{
    const float a = RandomFloat(0.0f, kTwoPi);
    // The same unit vector places the particle and gives its direction, so it leaves along the
    // radius. With center (10, 20), radius 100 and a = 0 the position is (110, 20) and the
    // direction (1, 0).
    const Math::Vector2D unit(std::cos(a), std::sin(a));
    position = m_center + unit * m_radius;
    direction = unit;
}

Core::Object* DiskEmitter::Create()
{
    return VW_NEW(Brightloom_ParticleEmitter) DiskEmitter();
}

Core::Object* DiskEmitter::Clone()
{
    return CopyUnlessRefused([this] {
        auto* copy = VW_NEW(Brightloom_ParticleEmitter) DiskEmitter(m_center, m_radius);
        return FinishClone(copy);
    });
}

void DiskEmitter::Emit(float, Math::Point2D& position, Math::Vector2D& direction)
{
    // The radius is drawn before the angle, and swapping the two would change the results for a
    // given generator state. An even draw of r crowds the center: half the particles fall within
    // half the radius, which is a quarter of the area.
    const float r = RandomFloat(0.0f, m_radius);
    const float a = RandomFloat(0.0f, kTwoPi);
    const Math::Vector2D unit(std::cos(a), std::sin(a));
    position = m_center + unit * r;
    direction = unit;
}

// --- rectangles ---------------------------------------------------------------------------------

RectangleEmitter::RectangleEmitter(float x, float y, float width, float height)
{
    // The corners follow the outline, so side k runs from corner k to the next one; Emit relies on
    // this order.
    m_corners[0] = Math::Point2D(x, y);
    m_corners[1] = Math::Point2D(x + width, y);
    m_corners[2] = Math::Point2D(x + width, y + height);
    m_corners[3] = Math::Point2D(x, y + height);
}

Core::Object* RectangleEmitter::Create()
{
    return VW_NEW(Brightloom_ParticleEmitter) RectangleEmitter();
}

Core::Object* RectangleEmitter::Clone()
{
    return CopyUnlessRefused([this] {
        auto* copy = VW_NEW(Brightloom_ParticleEmitter) RectangleEmitter();
        // Copied corner by corner because corners read from a file need not fit the x, y, width,
        // height form of the constructor.
        for (int i = 0; i < 4; ++i)
            copy->m_corners[i] = m_corners[i];
        return FinishClone(copy);
    });
}

void RectangleEmitter::Save(Core::File& file)
{
    ParticleEmitter::Save(file);
    for (const Math::Point2D& corner : m_corners)
        Math::Write(file, corner);
}

void RectangleEmitter::Load(Core::File& file)
{
    ParticleEmitter::Load(file);
    // All four corners are read before one is stored: if the third read fails, the first two are
    // dropped and the old rectangle stays whole.
    Math::Point2D corners[4];
    for (int i = 0; i < 4; ++i) {
        corners[i] = m_corners[i];
        if (!Math::Read(file, corners[i]))
            return;
    }
    for (int i = 0; i < 4; ++i)
        m_corners[i] = corners[i];
}

void RectangleEmitter::Emit(float, Math::Point2D& position, Math::Vector2D& direction)
{
    const int side = RandomInt(3);
    const float u = RandomFloat(0.0f, 1.0f);
    const Math::Point2D& from = m_corners[side];
    // The mask closes the outline: side 3 runs from corner 3 to corner (3 + 1) & 3 = 0.
    const Math::Point2D& to = m_corners[(side + 1) & 3];
    // For the default 100 by 100 rectangle, side 1 and u = 0.5 give the point (100, 50) and the
    // direction (1, 0).
    position = from + (to - from) * u;
    // The direction depends on the side number alone and not on the corners, so it stays
    // axis-aligned whatever corners were loaded.
    direction = SideDirection(side);
}

Core::Object* FilledRectangleEmitter::Create()
{
    return VW_NEW(Brightloom_ParticleEmitter) FilledRectangleEmitter();
}

Core::Object* FilledRectangleEmitter::Clone()
{
    return CopyUnlessRefused([this] {
        auto* copy = VW_NEW(Brightloom_ParticleEmitter) FilledRectangleEmitter();
        for (int i = 0; i < 4; ++i)
            copy->m_corners[i] = m_corners[i];
        return FinishClone(copy);
    });
}

void FilledRectangleEmitter::Emit(float, Math::Point2D& position, Math::Vector2D& direction)
{
    // Drawn first although it is used last; the order side, x, y decides which generator value
    // each one gets.
    const int side = RandomInt(3);
    // x spans corners 0 to 1 and y spans corners 0 to 3, which covers the area only while the
    // corners form an axis-aligned rectangle. Corner 2 is not used.
    const float x = RandomFloat(m_corners[0].x, m_corners[1].x);
    const float y = RandomFloat(m_corners[0].y, m_corners[3].y);
    position = Math::Point2D(x, y);
    direction = SideDirection(side);
}

} // namespace Brightloom
