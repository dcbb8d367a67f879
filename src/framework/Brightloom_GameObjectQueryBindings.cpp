// The game object's collision-query records, the "GameObject" table, the records that derived
// tables share with it, and "Clone".
//
// Who owns what "Clone" returns (a game object's, and a particle emitter's through
// PushScriptClone): the script value. The copy is handed to the script with one counted
// reference held by that value; when the collector takes the value, the reference is queued and
// dropped at the next safe point (the next "Clone", a charge to the script ledger that does not
// fit, a layer's update, the closing of the script engine), never from inside the collector while
// script code may still be running on the copy. A copy that was added to a layer meanwhile is held
// by the layer as well and lives on; a copy nobody took is freed.
#include "framework/Brightloom_GameObjectScriptTables.h"

#include "collision/Collision_Utilities.h"
#include "core/Core_Script.h"
#include "core/Core_ScriptValues.h"
#include "framework/Brightloom_ScriptClones.h"
#include "framework/Lua_ScriptEngine.h"

#include <lua.hpp>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace Brightloom {

namespace {

// Copies whose script value has been collected, waiting for the next safe point. Never freed, so
// it is still there whatever the order of static destruction.
// Raw, not Ptr: each entry is the reference a copy's script value took, handed over by Lua's
// collector and dropped by ReleaseDroppedClones.
std::vector<Core::Object*>& DroppedClones()
{
    static auto* list = [] {
        const Core::ChargeAllocations engineOwn(nullptr);
        return new std::vector<Core::Object*>();
    }();
    return *list;
}

// Objects held off ReleaseDroppedClones (HoldOffRelease), once per hold.
std::vector<const Core::Object*>& HeldOffRelease()
{
    static auto* list = [] {
        const Core::ChargeAllocations engineOwn(nullptr);
        return new std::vector<const Core::Object*>();
    }();
    return *list;
}

// What the collector does with the reference of a copy's value it takes: queue it, never release
// it here.
void QueueDroppedClone(void* copy)
{
    const Core::ChargeAllocations engineOwn(nullptr);
    DroppedClones().push_back(static_cast<Core::Object*>(copy));
}

// A user id argument: a number truncated toward zero, kept as the 32 bits the records store.
std::uint32_t UserIdArgument(lua_State* state, int index)
{
    return static_cast<std::uint32_t>(Collision2D::TruncateToInt(Core::CheckScriptNumber(state, index)));
}

std::int32_t IntegerArgument(lua_State* state, int index)
{
    return Collision2D::TruncateToInt(Core::CheckScriptNumber(state, index));
}

// {1 = first, 2 = ...}: a new table of the entry indices.
int PushIndexTable(lua_State* state, const std::vector<std::uint8_t>& list)
{
    lua_createtable(state, static_cast<int>(list.size()), 0);
    for (std::size_t i = 0; i < list.size(); ++i) {
        lua_pushnumber(state, list[i]);
        lua_rawseti(state, -2, static_cast<int>(i + 1));
    }
    return 1;
}

// The record's table, or nil when there is no such record.
int PushContactOrNil(lua_State* state, int pushedIndex)
{
    if (pushedIndex < 0)
        lua_pushnil(state);
    return 1;
}

} // namespace

namespace {

enum class HandedOver { Nothing, Done, PastLimit };

// Makes the copy, readies it and hands it over to a new script value on `state`. Returns before the
// call may fail, so that no frame holding the copy is left by Lua's error.
HandedOver HandOverClone(lua_State* state, Core::Object& source, bool (*ready)(Core::Object& copy))
{
    // What the copy charges, its own block included, is the copy's: the call's self and arguments
    // are not made the scripts' doing by it (Core::LeaveOutOfScriptCalls).
    const std::size_t noted = Core::NoteScriptCallCharges();
    Core::Ptr<Core::Object> copy(CloneCheckedAhead(source));
    if (!copy || (ready && !ready(*copy)))
        return HandedOver::Nothing;
    {
        const UnrefusedScriptStep step;
        copy->PushToScript(state);
        if (!Core::HoldObjectWithScriptValue(state, -1, *copy, &QueueDroppedClone)) {
            // A value that cannot hold it: the copy has no owner, and goes at the next release.
            QueueDroppedClone(copy.Get());
            copy->AddReference();
        }
    }
    Core::LeaveOutOfScriptCalls(noted);
    // Loading the copy's chunk is an engine step the state's limit does not refuse.
    return ChargeScriptEngineMemory(0) ? HandedOver::Done : HandedOver::PastLimit;
}

} // namespace

int CloneForScript(lua_State* state, Core::Object& source, bool (*ready)(Core::Object& copy))
{
    ReleaseDroppedClones();
    CheckScriptCloneRoom(state, source);
    switch (HandOverClone(state, source, ready)) {
    case HandedOver::Nothing:
        return 0;
    case HandedOver::Done:
        return 1;
    case HandedOver::PastLimit:
        break;
    }
    return luaL_error(state, "Clone: not enough memory for the copy and the objects it copies along");
}

namespace {

// Whether code of the object's script is in the engine's call into scripts in progress: a copy
// whose script runs a function that cloned again is not freed under it, but at a later release.
bool ScriptIsInACall(Core::Object& object)
{
    if (!Core::IsScriptCallInProgress())
        return false;
    const auto* script = static_cast<const LuaScript*>(object.GetScript());
    lua_Debug frame;
    return script && script->GetThread() && lua_getstack(script->GetThread(), 0, &frame) != 0;
}

} // namespace

void ReleaseDroppedClones()
{
    // The lists are the engine's own, whoever makes them grow.
    const Core::ChargeAllocations engineOwn(nullptr);
    std::vector<Core::Object*>& list = DroppedClones();
    const std::vector<const Core::Object*>& heldOff = HeldOffRelease();
    std::vector<Core::Object*> kept;
    while (!list.empty()) {
        Core::Object* copy = list.back();
        list.pop_back();
        if (ScriptIsInACall(*copy) || Core::IsInRunningScriptCall(copy->GetScriptLife())
            || std::find(heldOff.begin(), heldOff.end(), copy) != heldOff.end())
            kept.push_back(copy);
        else
            Core::ReleaseReference(copy);
    }
    list.insert(list.end(), kept.begin(), kept.end());
}

void CollectDroppedClones(lua_State* state)
{
    // The collection that takes a copy's value queues the copy.
    lua_gc(state, LUA_GCCOLLECT, 0);
    const std::size_t dropped = DroppedClones().size();
    ReleaseDroppedClones();
    if (DroppedClones().size() != dropped)
        lua_gc(state, LUA_GCCOLLECT, 0);
}

void HoldOffRelease(const Core::Object& object)
{
    const Core::ChargeAllocations engineOwn(nullptr);
    HeldOffRelease().push_back(&object);
}

void EndHoldOffRelease(const Core::Object& object)
{
    std::vector<const Core::Object*>& heldOff = HeldOffRelease();
    const auto found = std::find(heldOff.rbegin(), heldOff.rend(), &object);
    if (found != heldOff.rend())
        heldOff.erase(std::next(found).base());
}

// --- the tables ---------------------------------------------------------------------------------

namespace {

// "IsDestroyed" on a value whose object no longer exists: it was destroyed.
int AnswerDestroyed(lua_State* state)
{
    return Core::PushScriptBoolean(state, true);
}

} // namespace

const char GameObject::ScriptClassName[] = "GameObject";

constinit const Core::ScriptMethodRecord<GameObject> kGameObjectScriptTable[] = {
    {"ObjectFunction", &GameObject::ScriptObjectFunction},
    {"AddManagedObject", &GameObject::ScriptAddManagedObject},
    {"Mount", &GameObject::ScriptMount},
    {"GetMount", &GameObject::ScriptGetMount},
    {"UnMount", &GameObject::ScriptUnMount},
    {"GetMountsCount", &GameObject::ScriptGetMountsCount},
    {"IsMounted", &GameObject::ScriptIsMounted},
    {"GetMountSupport", &GameObject::ScriptGetMountSupport},
    {"GetLayer", &GameObject::ScriptGetLayer},
    {"SetName", &GameObject::ScriptSetName},
    {"GetName", &GameObject::ScriptGetName},
    {"GetID", &GameObject::ScriptGetID},
    {"SetLifeTime", &GameObject::ScriptSetLifeTime},
    {"GetLifeTime", &GameObject::ScriptGetLifeTime},
    {"GetAge", &GameObject::ScriptGetAge},
    {"ResetAge", &GameObject::ScriptResetAge},
    {"SetVisible", &GameObject::ScriptSetVisible},
    {"GetVisible", &GameObject::ScriptGetVisible},
    {"Destroy", &GameObject::ScriptDestroy},
    {"IsDestroyed", &GameObject::ScriptIsDestroyed, &AnswerDestroyed},
    {"SetPosition", &GameObject::ScriptSetPosition},
    {"SetPositionX", &GameObject::ScriptSetPositionX},
    {"SetPositionY", &GameObject::ScriptSetPositionY},
    {"GetPosition", &GameObject::ScriptGetPosition},
    {"GetPositionX", &GameObject::ScriptGetPositionX},
    {"GetPositionY", &GameObject::ScriptGetPositionY},
    {"SetOldPosition", &GameObject::ScriptSetOldPosition},
    {"SetZOrder", &GameObject::ScriptSetZOrder},
    {"GetZOrder", &GameObject::ScriptGetZOrder},
    {"SetRotationAngle", &GameObject::ScriptSetRotationAngle},
    {"SetOldRotationAngle", &GameObject::ScriptSetOldRotationAngle},
    {"GetRotationAngle", &GameObject::ScriptGetRotationAngle},
    {"SetDirection", &GameObject::ScriptSetDirection},
    {"SetDirectionX", &GameObject::ScriptSetDirectionX},
    {"SetDirectionY", &GameObject::ScriptSetDirectionY},
    {"GetDirection", &GameObject::ScriptGetDirection},
    {"GetDirectionX", &GameObject::ScriptGetDirectionX},
    {"GetDirectionY", &GameObject::ScriptGetDirectionY},
    {"SetScale", &GameObject::ScriptSetScale},
    {"SetScaleX", &GameObject::ScriptSetScaleX},
    {"SetScaleY", &GameObject::ScriptSetScaleY},
    {"GetScale", &GameObject::ScriptGetScale},
    {"GetScaleX", &GameObject::ScriptGetScaleX},
    {"GetScaleY", &GameObject::ScriptGetScaleY},
    {"SetCenter", &GameObject::ScriptSetCenter},
    {"SetCenterX", &GameObject::ScriptSetCenterX},
    {"SetCenterY", &GameObject::ScriptSetCenterY},
    {"GetCenter", &GameObject::ScriptGetCenter},
    {"GetCenterX", &GameObject::ScriptGetCenterX},
    {"GetCenterY", &GameObject::ScriptGetCenterY},
    {"SetModulationColor", &GameObject::ScriptSetModulationColor},
    {"SetModulationR", &GameObject::ScriptSetModulationR},
    {"SetModulationG", &GameObject::ScriptSetModulationG},
    {"SetModulationB", &GameObject::ScriptSetModulationB},
    {"GetModulationColor", &GameObject::ScriptGetModulationColor},
    {"GetModulationR", &GameObject::ScriptGetModulationR},
    {"GetModulationG", &GameObject::ScriptGetModulationG},
    {"GetModulationB", &GameObject::ScriptGetModulationB},
    {"SetOpacity", &GameObject::ScriptSetOpacity},
    {"GetOpacity", &GameObject::ScriptGetOpacity},
    {"AddCollision", &GameObject::ScriptAddCollision},
    {"RemoveCollision", &GameObject::ScriptRemoveCollision},
    {"ObjectInCollision", &GameObject::ScriptObjectInCollision},
    {"GetCollisionId", &GameObject::ScriptGetCollisionId},
    {"GetCollisionObject", &GameObject::ScriptGetCollisionObject},
    {"GetTileMapCollisionObject", &GameObject::ScriptGetTileMapCollisionObject},
    {"AddPhysicalProperties", &GameObject::ScriptAddPhysicalProperties},
    {"RemovePhysicalProperties", &GameObject::ScriptRemovePhysicalProperties},
    {"SetMassProperties", &GameObject::ScriptSetMassProperties},
    {"GetMassProperties", &GameObject::ScriptGetMassProperties},
    {"GetCenterOfMass", &GameObject::ScriptGetCenterOfMass},
    {"SetVelocity", &GameObject::ScriptSetVelocity},
    {"GetVelocity", &GameObject::ScriptGetVelocity},
    {"SetAngularVelocity", &GameObject::ScriptSetAngularVelocity},
    {"GetAngularVelocity", &GameObject::ScriptGetAngularVelocity},
    {"SetSpeed", &GameObject::ScriptSetSpeed},
    {"GetSpeed", &GameObject::ScriptGetSpeed},
    {"SetVelocityDirection", &GameObject::ScriptSetVelocityDirection},
    {"GetVelocityDirection", &GameObject::ScriptGetVelocityDirection},
    {"AddForce", &GameObject::ScriptAddForce},
    {"RemoveForce", &GameObject::ScriptRemoveForce},
    {"RemoveAllForces", &GameObject::ScriptRemoveAllForces},
    {"GetPhysicsId", &GameObject::ScriptGetPhysicsId},
    {"GetNetworkKeyboard", &GameObject::ScriptGetNetworkKeyboard},
    {"GetNetworkMouse", &GameObject::ScriptGetNetworkMouse},
    {"GetNetworkOwner", &GameObject::ScriptGetNetworkOwner},
    {"ChangeNetworkOwner", &GameObject::ScriptChangeNetworkOwner},
    {"GetNumberOfCollidedSprites", &GameObject::ScriptGetNumberOfCollidedSprites},
    {"GetNumberOfCollidedCircles", &GameObject::ScriptGetNumberOfCollidedCircles},
    {"GetNumberOfCollidedLineSegments", &GameObject::ScriptGetNumberOfCollidedLineSegments},
    {"GetNumberOfCollidedTileMaps", &GameObject::ScriptGetNumberOfCollidedTileMaps},
    {"GetCollidedSprite", &GameObject::ScriptGetCollidedSprite},
    {"GetCollidedTileMap", &GameObject::ScriptGetCollidedTileMap},
    {"IsCollidedWithSprite", &GameObject::ScriptIsCollidedWithSprite},
    {"IsCollidedWithSpriteLineSegment", &GameObject::ScriptIsCollidedWithSpriteLineSegment},
    {"IsCollidedWithSpriteCircle", &GameObject::ScriptIsCollidedWithSpriteCircle},
    {"IsCollidedWithLineSegment", &GameObject::ScriptIsCollidedWithLineSegment},
    {"IsCollidedWithCircle", &GameObject::ScriptIsCollidedWithCircle},
    {"IsCollidedWithTileMap", &GameObject::ScriptIsCollidedWithTileMap},
    {"IsMyLineSegmentCollided", &GameObject::ScriptIsMyLineSegmentCollided},
    {"IsMyCircleCollided", &GameObject::ScriptIsMyCircleCollided},
    {"GetTileMapNewEntries_UsingBoundingRectangle", &GameObject::ScriptGetTileMapNewEntries_UsingBoundingRectangle},
    {"GetTileMapStaticEntries_UsingBoundingRectangle", &GameObject::ScriptGetTileMapStaticEntries_UsingBoundingRectangle},
    {"GetTileMapNewEntries_UsingHotSpot", &GameObject::ScriptGetTileMapNewEntries_UsingHotSpot},
    {"GetTileMapStaticEntries_UsingHotSpot", &GameObject::ScriptGetTileMapStaticEntries_UsingHotSpot},
    {"GetCollidedCircleData", &GameObject::ScriptGetCollidedCircleData},
    {"GetCollidedLineSegmentData", &GameObject::ScriptGetCollidedLineSegmentData},
    {"GetCollidedTileMapData", &GameObject::ScriptGetCollidedTileMapData},
    {"GetCollidedSpriteData", &GameObject::ScriptGetCollidedSpriteData},
    {"SetScript", &GameObject::ScriptSetScript},
    {"RunScript", &GameObject::ScriptRunScript},
    {nullptr, nullptr},
};

constinit const Core::ScriptMethodRecord<GameObject> kGameObjectSharedExtraRecords[] = {
    {"SaveNetworkData", &GameObject::SaveNetworkData},
    {"LoadNetworkData", &GameObject::LoadNetworkData},
    {"Clone", &GameObject::ScriptClone},
    {nullptr, nullptr},
};

static const Core::ScriptClass<GameObject> s_gameObjectScript(GameObject::ScriptClassName, kGameObjectScriptTable);

const Core::ScriptMethodRecord<GameObject>* FindSharedGameObjectRecord(const char* name)
{
    for (const auto* list : {kGameObjectScriptTable, kGameObjectSharedExtraRecords}) {
        for (const auto* record = list; record->name; ++record) {
            if (std::strcmp(record->name, name) == 0)
                return record;
        }
    }
    return nullptr;
}

// --- Clone --------------------------------------------------------------------------------------

int GameObject::ScriptClone(lua_State* state)
{
    // A game object's copy runs the chunk of its source's script, with itself as "self".
    return CloneForScript(state, *this, [](Core::Object& object) {
        auto* copy = dynamic_cast<GameObject*>(&object);
        if (!copy)
            return false;
        if (copy->m_script) {
            SetScriptGlobal(copy->m_script->GetThread(), "self", *copy);
            copy->m_script->LoadFromScript(copy->m_cloneSourceScript);
        }
        return true;
    });
}

// --- collision queries --------------------------------------------------------------------------

int GameObject::ScriptGetNumberOfCollidedSprites(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 1))
        return 0;
    lua_pushnumber(state, GetCollisionResults().GetNumberOfCollidedSprites(lua_toboolean(state, 1) != 0));
    return 1;
}

int GameObject::ScriptGetNumberOfCollidedCircles(lua_State* state)
{
    lua_pushnumber(state, GetCollisionResults().GetNumberOfCollidedCircles());
    return 1;
}

int GameObject::ScriptGetNumberOfCollidedLineSegments(lua_State* state)
{
    lua_pushnumber(state, GetCollisionResults().GetNumberOfCollidedLineSegments());
    return 1;
}

int GameObject::ScriptGetNumberOfCollidedTileMaps(lua_State* state)
{
    lua_pushnumber(state, GetCollisionResults().GetNumberOfCollidedTileMaps());
    return 1;
}

int GameObject::ScriptGetCollidedSprite(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 2))
        return 0;
    const std::int32_t index = IntegerArgument(state, 1);
    GameObject* met = GetCollisionResults().GetCollidedSprite(index, lua_toboolean(state, 2) != 0);
    if (!met)
        return 0;
    met->PushToScript(state);
    return 1;
}

int GameObject::ScriptGetCollidedTileMap(lua_State*)
{
    return 0;
}

int GameObject::ScriptIsCollidedWithSprite(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 2))
        return 0;
    const char* name = Core::CheckScriptString(state, 1);
    return Core::PushScriptBoolean(state, GetCollisionResults().IsCollidedWithSprite(name, lua_toboolean(state, 2) != 0));
}

int GameObject::ScriptIsCollidedWithSpriteLineSegment(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 1))
        return 0;
    return Core::PushScriptBoolean(state, GetCollisionResults().IsCollidedWithSpriteLineSegment(UserIdArgument(state, 1)));
}

int GameObject::ScriptIsCollidedWithSpriteCircle(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 1))
        return 0;
    return Core::PushScriptBoolean(state, GetCollisionResults().IsCollidedWithSpriteCircle(UserIdArgument(state, 1)));
}

int GameObject::ScriptIsCollidedWithLineSegment(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 1))
        return 0;
    return Core::PushScriptBoolean(state, GetCollisionResults().IsCollidedWithLineSegment(UserIdArgument(state, 1)));
}

int GameObject::ScriptIsCollidedWithCircle(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 1))
        return 0;
    return Core::PushScriptBoolean(state, GetCollisionResults().IsCollidedWithCircle(UserIdArgument(state, 1)));
}

int GameObject::ScriptIsCollidedWithTileMap(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 1))
        return 0;
    return Core::PushScriptBoolean(state, GetCollisionResults().IsCollidedWithTileMap(Core::CheckScriptString(state, 1)));
}

int GameObject::ScriptIsMyLineSegmentCollided(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 1))
        return 0;
    const std::int32_t own = IntegerArgument(state, 1);
    const CollisionResults results = GetCollisionResults();
    if (Core::HasScriptArguments(state, 2))
        return Core::PushScriptBoolean(state, results.IsMyLineSegmentCollided(own, UserIdArgument(state, 2)));
    return Core::PushScriptBoolean(state, results.IsMyLineSegmentCollided(own));
}

int GameObject::ScriptIsMyCircleCollided(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 1))
        return 0;
    const std::int32_t own = IntegerArgument(state, 1);
    const CollisionResults results = GetCollisionResults();
    if (Core::HasScriptArguments(state, 2))
        return Core::PushScriptBoolean(state, results.IsMyCircleCollided(own, UserIdArgument(state, 2)));
    return Core::PushScriptBoolean(state, results.IsMyCircleCollided(own));
}

namespace {

// The id argument: a number truncated to its low 8 bits.
std::uint8_t TileIdArgument(lua_State* state, int index)
{
    return static_cast<std::uint8_t>(Collision2D::TruncateToInt(Core::CheckScriptNumber(state, index)) & 0xFF);
}

} // namespace

int GameObject::ScriptGetTileMapNewEntries_UsingBoundingRectangle(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 6))
        return 0;
    std::vector<std::uint8_t> list;
    GetCollisionResults().GetTileMapNewEntries_UsingBoundingRectangle(
        TileIdArgument(state, 1), IntegerArgument(state, 2), IntegerArgument(state, 3), IntegerArgument(state, 4),
        IntegerArgument(state, 5), IntegerArgument(state, 6), list);
    return PushIndexTable(state, list);
}

int GameObject::ScriptGetTileMapStaticEntries_UsingBoundingRectangle(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 6))
        return 0;
    std::vector<std::uint8_t> list;
    GetCollisionResults().GetTileMapStaticEntries_UsingBoundingRectangle(
        TileIdArgument(state, 1), IntegerArgument(state, 2), IntegerArgument(state, 3), IntegerArgument(state, 4),
        IntegerArgument(state, 5), IntegerArgument(state, 6), list);
    return PushIndexTable(state, list);
}

int GameObject::ScriptGetTileMapNewEntries_UsingHotSpot(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 7))
        return 0;
    std::vector<std::uint8_t> list;
    GetCollisionResults().GetTileMapNewEntries_UsingHotSpot(
        TileIdArgument(state, 1), IntegerArgument(state, 2), IntegerArgument(state, 3), IntegerArgument(state, 4),
        IntegerArgument(state, 5), IntegerArgument(state, 6), IntegerArgument(state, 7), list);
    return PushIndexTable(state, list);
}

int GameObject::ScriptGetTileMapStaticEntries_UsingHotSpot(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 6))
        return 0;
    std::vector<std::uint8_t> list;
    GetCollisionResults().GetTileMapStaticEntries_UsingHotSpot(
        TileIdArgument(state, 1), IntegerArgument(state, 2), IntegerArgument(state, 3), IntegerArgument(state, 4),
        IntegerArgument(state, 5), IntegerArgument(state, 6), list);
    return PushIndexTable(state, list);
}

int GameObject::ScriptGetCollidedCircleData(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 1))
        return 0;
    const std::int32_t index = IntegerArgument(state, 1);
    return PushContactOrNil(state, Collision2D::PushCIR_C(state, GetCollisionResults().GetCircleContact(index)));
}

int GameObject::ScriptGetCollidedLineSegmentData(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 1))
        return 0;
    const std::int32_t index = IntegerArgument(state, 1);
    return PushContactOrNil(state,
                            Collision2D::PushLNS_C(state, GetCollisionResults().GetLineSegmentContact(index)));
}

int GameObject::ScriptGetCollidedTileMapData(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 1))
        return 0;
    const std::int32_t index = IntegerArgument(state, 1);
    return PushContactOrNil(state, Collision2D::PushTMAP_C(state, GetCollisionResults().GetTileMapContact(index)));
}

int GameObject::ScriptGetCollidedSpriteData(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 2))
        return 0;
    const std::int32_t index = IntegerArgument(state, 1);
    const CollisionResults results = GetCollisionResults();
    if (lua_toboolean(state, 2) != 0)
        return PushContactOrNil(state, Collision2D::PushDGEO_C(state, results.GetGeometryContact(index)));
    return PushContactOrNil(state, Collision2D::PushBRECT_C(state, results.GetRectangleContact(index)));
}

} // namespace Brightloom
