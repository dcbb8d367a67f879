// The game object's script records: life, transformation, appearance, physics and network. The
// collision queries, the tables themselves and "Clone" are in Brightloom_GameObjectQueryBindings.cpp.
//
// Conventions: arguments from stack index 1 on (the object itself has been taken off); a record
// called with fewer arguments than it needs does nothing and returns nothing; numbers are checked
// (a script error for anything else); an object argument that is no userdata is ignored, one of a
// wrong class is a script error.
#include "framework/Brightloom_GameObject.h"

#include "collision/Collision_DynamicObject.h"
#include "collision/Collision_TileMap.h"
#include "core/Core_Script.h"
#include "core/Core_ScriptValues.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_Network.h"
#include "framework/Lua_ScriptEngine.h"
#include "input/Input_Keyboard.h"
#include "input/Input_Mouse.h"
#include "math/Math_ScriptValues.h"
#include "physics/Physics_Force.h"
#include "physics/Physics_RigidBody.h"

#include <lua.hpp>

#include <cstring>

namespace Brightloom {

namespace {

// The game object held by the userdata at `index`: null for a value that is not a userdata, a
// script error for a userdata of a class that is no game object.
GameObject* ObjectArgument(lua_State* state, int index)
{
    // The argument count is tested before the type, and only a real userdata reaches the class
    // check below. Mount and UnMount therefore ignore nil, a number or a missing argument, and the
    // script gets no sign of it.
    if (!Core::HasScriptArguments(state, index) || !lua_isuserdata(state, index))
        return nullptr;
    return Core::CheckScriptObject<GameObject>(state, index);
}

} // namespace

// --- scripts and life ---------------------------------------------------------------------------

int GameObject::ScriptObjectFunction(lua_State* state)
{
    // The count of results that CallObjectFunction reports is passed on as this record's own, so a
    // script function's results reach the caller. m_script starts out null and is handed over
    // without a test.
    return CallObjectFunction(m_script, state);
}

// This object is the support and the argument is the rider. Mount's answer is dropped, so a
// refused mount looks like a successful one: with A riding on B, A:Mount(B) would close a cycle
// and is refused, yet the script gets no value either way. A script that needs to know can ask
// GetMountSupport on the rider.
int GameObject::ScriptMount(lua_State* state)
{
    if (GameObject* object = ObjectArgument(state, 1))
        Mount(object);
    return 0;
}

// Indices start at 0, unlike Lua's own tables, so the last valid one is GetMountsCount() - 1. A
// call without an argument returns no value, while an index out of range returns nil.
int GameObject::ScriptGetMount(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 1))
        return 0;
    const double index = Core::CheckScriptNumber(state, 1);
    GameObject* mounted = nullptr;
    // The range is tested on the double, before the cast, because converting a negative, NaN or
    // huge value to std::size_t is undefined. NaN fails both comparisons. With three mounts, 2.7
    // is cut to index 2, while -0.5 and 3 leave the pointer null.
    if (index >= 0.0 && index < static_cast<double>(GetMountsCount()))
        mounted = GetMount(static_cast<std::size_t>(index));
    if (!mounted) {
        lua_pushnil(state);
        return 1;
    }
    // The mounted object is pushed under the base class's script name, whatever its derived class.
    // ScriptGetMountSupport differs here: it goes through the virtual PushToScript.
    return Core::PushScriptObject(state, mounted, ScriptClassName);
}

int GameObject::ScriptUnMount(lua_State* state)
{
    if (GameObject* object = ObjectArgument(state, 1))
        UnMount(object);
    return 0;
}

int GameObject::ScriptGetMountsCount(lua_State* state)
{
    return Core::PushScriptNumber(state, static_cast<double>(GetMountsCount()));
}

int GameObject::ScriptIsMounted(lua_State* state)
{
    return Core::PushScriptBoolean(state, IsMounted());
}

int GameObject::ScriptGetMountSupport(lua_State* state)
{
    // PushToScript is virtual, so a support of a derived class can push itself in its own way. The
    // null test has to come first, since an object that rides on nothing has no support to call.
    if (m_mountSupport)
        m_mountSupport->PushToScript(state);
    else
        lua_pushnil(state);
    return 1;
}

int GameObject::ScriptGetLayer(lua_State* state)
{
    // m_layer is null until a layer sets it, and it goes to the helper as it is, without the nil
    // branch used for mounts.
    return Core::PushScriptObject(state, m_layer, Layer::ScriptClassName);
}

int GameObject::ScriptSetName(lua_State* state)
{
    // The name goes through SetName, not straight into m_name, because the layer's name index has
    // to move with it. A direct write would leave the object listed under its old name.
    if (Core::HasScriptArguments(state, 1))
        SetName(Core::CheckScriptString(state, 1));
    return 0;
}

int GameObject::ScriptGetName(lua_State* state)
{
    // Pushed with its length, so a name with embedded zero bytes reaches the script whole.
    lua_pushlstring(state, m_name.data(), m_name.size());
    return 1;
}

int GameObject::ScriptGetID(lua_State* state)
{
    // A double holds every 32-bit id exactly, so comparing ids in a script is reliable.
    return Core::PushScriptNumber(state, m_id);
}

int GameObject::ScriptSetLifeTime(lua_State* state)
{
    if (Core::HasScriptArguments(state, 1))
        SetLifeTime(Core::CheckScriptFloat(state, 1));
    return 0;
}

int GameObject::ScriptGetLifeTime(lua_State* state)
{
    return Core::PushScriptNumber(state, m_lifeTime);
}

int GameObject::ScriptGetAge(lua_State* state)
{
    return Core::PushScriptNumber(state, m_age);
}

int GameObject::ScriptResetAge(lua_State*)
{
    // Only the age goes back to 0. The life time keeps its value, so the two must be set
    // separately.
    ResetAge();
    return 0;
}

int GameObject::ScriptSetVisible(lua_State* state)
{
    // This follows Lua's truth rules and raises no error for other types: only nil and false hide
    // the object. SetVisible(0) shows it, because 0 counts as true in Lua.
    if (Core::HasScriptArguments(state, 1))
        SetVisible(lua_toboolean(state, 1) != 0);
    return 0;
}

int GameObject::ScriptGetVisible(lua_State* state)
{
    return Core::PushScriptBoolean(state, GetVisible());
}

int GameObject::ScriptDestroy(lua_State*)
{
    // Destroy is virtual, so the override of the object's actual class runs.
    Destroy();
    return 0;
}

int GameObject::ScriptIsDestroyed(lua_State* state)
{
    // Reads m_destroyed alone. The separate m_destroyRequested flag is not reported to scripts by
    // this record.
    return Core::PushScriptBoolean(state, m_destroyed);
}

// --- transformation -----------------------------------------------------------------------------

int GameObject::ScriptSetPosition(lua_State* state)
{
    Math::Point2D position;
    // Both coordinates go through one SetPosition call, so the node, collision object, body and
    // mounts follow a single move. Calling SetPositionX and then SetPositionY makes two moves,
    // with a position in between.
    if (Math::ReadScriptPointOrCoordinates(state, 1, position))
        SetPosition(position);
    return 0;
}

int GameObject::ScriptSetPositionX(lua_State* state)
{
    // The other coordinate is kept: at (10, 20), SetPositionX(5) becomes SetPosition((5, 20)),
    // with everything that a full move carries along.
    if (Core::HasScriptArguments(state, 1))
        SetPositionX(Core::CheckScriptFloat(state, 1));
    return 0;
}

int GameObject::ScriptSetPositionY(lua_State* state)
{
    if (Core::HasScriptArguments(state, 1))
        SetPositionY(Core::CheckScriptFloat(state, 1));
    return 0;
}

int GameObject::ScriptGetPosition(lua_State* state)
{
    return Math::PushScriptPoint(state, m_position);
}

int GameObject::ScriptGetPositionX(lua_State* state)
{
    return Core::PushScriptNumber(state, m_position.x);
}

int GameObject::ScriptGetPositionY(lua_State* state)
{
    return Core::PushScriptNumber(state, m_position.y);
}

int GameObject::ScriptSetOldPosition(lua_State* state)
{
    Math::Point2D position;
    if (Math::ReadScriptPointOrCoordinates(state, 1, position))
        SetOldPosition(position);
    return 0;
}

int GameObject::ScriptSetZOrder(lua_State* state)
{
    if (Core::HasScriptArguments(state, 1))
        SetZOrder(Core::CheckScriptFloat(state, 1));
    return 0;
}

int GameObject::ScriptGetZOrder(lua_State* state)
{
    return Core::PushScriptNumber(state, m_zOrder);
}

int GameObject::ScriptSetRotationAngle(lua_State* state)
{
    if (Core::HasScriptArguments(state, 1))
        SetRotationAngle(Core::CheckScriptFloat(state, 1));
    return 0;
}

int GameObject::ScriptSetOldRotationAngle(lua_State* state)
{
    if (Core::HasScriptArguments(state, 1))
        SetOldRotationAngle(Core::CheckScriptFloat(state, 1));
    return 0;
}

int GameObject::ScriptGetRotationAngle(lua_State* state)
{
    return Core::PushScriptNumber(state, m_rotationAngle);
}

int GameObject::ScriptSetDirection(lua_State* state)
{
    Math::Vector2D direction;
    if (Math::ReadScriptPointArgument(state, 1, direction))
        SetDirection(direction);
    return 0;
}

int GameObject::ScriptSetDirectionX(lua_State* state)
{
    if (Core::HasScriptArguments(state, 1))
        SetDirectionX(Core::CheckScriptFloat(state, 1));
    return 0;
}

int GameObject::ScriptSetDirectionY(lua_State* state)
{
    if (Core::HasScriptArguments(state, 1))
        SetDirectionY(Core::CheckScriptFloat(state, 1));
    return 0;
}

int GameObject::ScriptGetDirection(lua_State* state)
{
    // No field holds the direction, so GetDirection works it out on each call. GetDirectionX and
    // GetDirectionY each repeat that work and keep one component, so a script that needs both does
    // better to call this record once.
    return Math::PushScriptVector(state, GetDirection());
}

int GameObject::ScriptGetDirectionX(lua_State* state)
{
    return Core::PushScriptNumber(state, GetDirectionX());
}

int GameObject::ScriptGetDirectionY(lua_State* state)
{
    return Core::PushScriptNumber(state, GetDirectionY());
}

int GameObject::ScriptSetScale(lua_State* state)
{
    // Both factors are required: a single argument is not taken as a uniform scale but leaves the
    // object unchanged.
    if (!Core::HasScriptArguments(state, 2))
        return 0;
    // Both numbers are checked before SetScale runs, so a bad second argument raises its error
    // while the old scale is still whole.
    const float x = Core::CheckScriptFloat(state, 1);
    const float y = Core::CheckScriptFloat(state, 2);
    SetScale(x, y);
    return 0;
}

int GameObject::ScriptSetScaleX(lua_State* state)
{
    if (Core::HasScriptArguments(state, 1))
        SetScaleX(Core::CheckScriptFloat(state, 1));
    return 0;
}

int GameObject::ScriptSetScaleY(lua_State* state)
{
    if (Core::HasScriptArguments(state, 1))
        SetScaleY(Core::CheckScriptFloat(state, 1));
    return 0;
}

int GameObject::ScriptGetScale(lua_State* state)
{
    return Math::PushScriptVector(state, Math::Vector2D(m_scaleX, m_scaleY));
}

int GameObject::ScriptGetScaleX(lua_State* state)
{
    return Core::PushScriptNumber(state, m_scaleX);
}

int GameObject::ScriptGetScaleY(lua_State* state)
{
    return Core::PushScriptNumber(state, m_scaleY);
}

int GameObject::ScriptSetCenter(lua_State* state)
{
    Math::Point2D center;
    if (Math::ReadScriptPointArgument(state, 1, center))
        SetCenter(center);
    return 0;
}

int GameObject::ScriptSetCenterX(lua_State* state)
{
    // The full point is rebuilt and sent through SetCenter, so whatever depends on the centre is
    // handled in one place. With the centre at (16, 16), SetCenterX(8) sets (8, 16).
    if (Core::HasScriptArguments(state, 1))
        SetCenter(Math::Point2D(Core::CheckScriptFloat(state, 1), m_center.y));
    return 0;
}

int GameObject::ScriptSetCenterY(lua_State* state)
{
    if (Core::HasScriptArguments(state, 1))
        SetCenter(Math::Point2D(m_center.x, Core::CheckScriptFloat(state, 1)));
    return 0;
}

int GameObject::ScriptGetCenter(lua_State* state)
{
    return Math::PushScriptPoint(state, m_center);
}

int GameObject::ScriptGetCenterX(lua_State* state)
{
    return Core::PushScriptNumber(state, m_center.x);
}

int GameObject::ScriptGetCenterY(lua_State* state)
{
    return Core::PushScriptNumber(state, m_center.y);
}

// --- appearance ---------------------------------------------------------------------------------

int GameObject::ScriptSetModulationColor(lua_State* state)
{
    Math::Color color;
    if (Math::ReadScriptColorArgument(state, 1, color))
        SetModulationColor(color);
    return 0;
}

int GameObject::ScriptSetModulationR(lua_State* state)
{
    // Writing the channel directly skips nothing, since SetModulationColor only stores the colour
    // too. The other channels and alpha stay as they were, and the value is not clamped: 2 is
    // stored as 2. If SetModulationColor ever gains a side effect, the three channel records must
    // follow it.
    if (Core::HasScriptArguments(state, 1))
        m_modulationColor.r = Core::CheckScriptFloat(state, 1);
    return 0;
}

int GameObject::ScriptSetModulationG(lua_State* state)
{
    if (Core::HasScriptArguments(state, 1))
        m_modulationColor.g = Core::CheckScriptFloat(state, 1);
    return 0;
}

int GameObject::ScriptSetModulationB(lua_State* state)
{
    if (Core::HasScriptArguments(state, 1))
        m_modulationColor.b = Core::CheckScriptFloat(state, 1);
    return 0;
}

int GameObject::ScriptGetModulationColor(lua_State* state)
{
    return Math::PushScriptColor(state, m_modulationColor);
}

int GameObject::ScriptGetModulationR(lua_State* state)
{
    return Core::PushScriptNumber(state, m_modulationColor.r);
}

int GameObject::ScriptGetModulationG(lua_State* state)
{
    return Core::PushScriptNumber(state, m_modulationColor.g);
}

int GameObject::ScriptGetModulationB(lua_State* state)
{
    return Core::PushScriptNumber(state, m_modulationColor.b);
}

int GameObject::ScriptSetOpacity(lua_State* state)
{
    // The number is stored as given, with no clamping to the range 0 to 1.
    if (Core::HasScriptArguments(state, 1))
        SetOpacity(Core::CheckScriptFloat(state, 1));
    return 0;
}

int GameObject::ScriptGetOpacity(lua_State* state)
{
    return Core::PushScriptNumber(state, m_opacity);
}

// --- collision registration ---------------------------------------------------------------------

int GameObject::ScriptAddCollision(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 2) || !lua_isuserdata(state, 1))
        return 0;
    // Narrower than AddCollision itself, which takes a MainCollisionObject: scripts can register
    // only a DynamicObject here.
    auto* object = Core::CheckScriptObject<Collision2D::DynamicObject>(state, 1);
    // The index is checked before AddCollision, which begins by removing the earlier collision
    // object. An argument error therefore leaves the existing registration in place.
    const std::int32_t layerIndex = Core::CheckScriptInteger(state, 2);
    // The returned id, 0 on failure, is not passed on, so a script has to ask GetCollisionId
    // afterwards.
    AddCollision(object, layerIndex);
    return 0;
}

int GameObject::ScriptRemoveCollision(lua_State*)
{
    RemoveCollision();
    return 0;
}

int GameObject::ScriptObjectInCollision(lua_State* state)
{
    return Core::PushScriptBoolean(state, IsInCollision());
}

int GameObject::ScriptGetCollisionId(lua_State* state)
{
    lua_pushinteger(state, static_cast<lua_Integer>(m_collisionId));
    return 1;
}

int GameObject::ScriptGetCollisionObject(lua_State* state)
{
    return Core::PushScriptObject(state, GetCollisionObject(), "DynamicObject");
}

int GameObject::ScriptGetTileMapCollisionObject(lua_State* state)
{
    Collision2D::TileMap* tileMap = GetTileMapCollisionObject();
    // PushToScript is a member call and needs an object, so an object without a tile map is
    // answered with an explicit nil.
    if (tileMap)
        tileMap->PushToScript(state);
    else
        lua_pushnil(state);
    return 1;
}

// --- physics ------------------------------------------------------------------------------------

int GameObject::ScriptAddPhysicalProperties(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 2) || !lua_isuserdata(state, 1))
        return 0;
    auto* mass = Core::CheckScriptObject<Physics2D::MassProperties>(state, 1);
    // The solver is read before anything changes, so a wrong type raises its error with the body
    // untouched.
    const int solver = Core::CheckScriptInteger(state, 2);
    // A script can tell two failures apart: false means the call was made and refused, while no
    // value means that arguments were missing or the first was no userdata.
    return Core::PushScriptBoolean(state, AddPhysicalProperties(*mass, solver));
}

int GameObject::ScriptRemovePhysicalProperties(lua_State* state)
{
    return Core::PushScriptBoolean(state, RemovePhysicalProperties());
}

int GameObject::ScriptSetMassProperties(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 1) || !lua_isuserdata(state, 1))
        return 0;
    SetMassProperties(*Core::CheckScriptObject<Physics2D::MassProperties>(state, 1));
    return 0;
}

int GameObject::ScriptGetMassProperties(lua_State* state)
{
    // GetMassProperties returns by value, so the script receives a separate copy. Changing it does
    // not affect the body until it is handed back through SetMassProperties.
    return Physics2D::PushMassPropertiesCopy(state, GetMassProperties());
}

int GameObject::ScriptGetCenterOfMass(lua_State* state)
{
    Math::Point2D centre;
    // The success flag is dropped and a point is pushed either way, so the script cannot tell from
    // the result whether the call succeeded. The velocity and velocity direction getters below
    // work the same way.
    GetCenterOfMass(centre);
    return Math::PushScriptPoint(state, centre);
}

int GameObject::ScriptSetVelocity(lua_State* state)
{
    Math::Vector2D velocity;
    if (!Math::ReadScriptPointArgument(state, 1, velocity))
        return 0;
    return Core::PushScriptBoolean(state, SetVelocity(velocity));
}

int GameObject::ScriptGetVelocity(lua_State* state)
{
    Math::Vector2D velocity;
    GetVelocity(velocity);
    return Math::PushScriptVector(state, velocity);
}

int GameObject::ScriptSetAngularVelocity(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 1))
        return 0;
    // The rate is in degrees per second, matching the degrees of SetRotationAngle.
    return Core::PushScriptBoolean(state, SetAngularVelocity(Core::CheckScriptFloat(state, 1)));
}

int GameObject::ScriptGetAngularVelocity(lua_State* state)
{
    return Core::PushScriptNumber(state, GetAngularVelocity());
}

int GameObject::ScriptSetSpeed(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 1))
        return 0;
    return Core::PushScriptBoolean(state, SetSpeed(Core::CheckScriptFloat(state, 1)));
}

int GameObject::ScriptGetSpeed(lua_State* state)
{
    return Core::PushScriptNumber(state, GetSpeed());
}

int GameObject::ScriptSetVelocityDirection(lua_State* state)
{
    Math::Vector2D direction;
    if (!Math::ReadScriptPointArgument(state, 1, direction))
        return 0;
    return Core::PushScriptBoolean(state, SetVelocityDirection(direction));
}

int GameObject::ScriptGetVelocityDirection(lua_State* state)
{
    Math::Vector2D direction;
    GetVelocityDirection(direction);
    return Math::PushScriptVector(state, direction);
}

int GameObject::ScriptAddForce(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 1) || !lua_isuserdata(state, 1))
        return 0;
    // The engine receives the very object behind the script's userdata, not a copy, and takes it
    // over.
    return Core::PushScriptBoolean(state, AddForce(Core::CheckScriptObject<Physics2D::Force>(state, 1)));
}

int GameObject::ScriptRemoveForce(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 1))
        return 0;
    // Forces are removed by number, not by object: passing the force itself is a script error.
    return Core::PushScriptBoolean(state, RemoveForce(Core::CheckScriptInteger(state, 1)));
}

int GameObject::ScriptRemoveAllForces(lua_State* state)
{
    return Core::PushScriptBoolean(state, RemoveAllForces());
}

int GameObject::ScriptGetPhysicsId(lua_State* state)
{
    return Core::PushScriptNumber(state, m_physicsId);
}

// --- network ------------------------------------------------------------------------------------

int GameObject::ScriptGetNetworkKeyboard(lua_State* state)
{
    // The Ptr returned here is a temporary that ends with this statement, so the raw pointer below
    // relies on the owner's reference alone. Without a device the record returns no value, not
    // nil.
    Input::Keyboard* keyboard = GetNetworkKeyboard().Get();
    // Its owner holds it: no reference is held across the push, whose error would skip its release.
    if (!keyboard)
        return 0;
    keyboard->PushToScript(state);
    return 1;
}

int GameObject::ScriptGetNetworkMouse(lua_State* state)
{
    Input::Mouse* mouse = GetNetworkMouse().Get();
    // Its owner holds it: no reference is held across the push, whose error would skip its release.
    if (!mouse)
        return 0;
    mouse->PushToScript(state);
    return 1;
}

int GameObject::ScriptChangeNetworkOwner(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 1) || !lua_isuserdata(state, 1))
        return 0;
    // Players reach scripts only inside a running session, under their own script class.
    const Core::ScriptClassInfo* info = nullptr;
    // This lookup reports the class instead of raising an error, so a userdata of a wrong class is
    // answered with false, unlike in the other records.
    void* address = Core::ToAnyScriptObject(state, 1, &info);
    // The null tests must come before info->name is read. The exact name match is what justifies
    // the cast from void* below, which checks nothing itself, so an object registered under
    // another name is refused even if its class is related.
    if (!address || !info || std::strcmp(info->name, "KelPlayer") != 0)
        return Core::PushScriptBoolean(state, false);
    // The address is not null here, so ChangeNetworkOwner's null form, which means the local
    // player, cannot be reached from scripts: nil already returned above without a value.
    return Core::PushScriptBoolean(state, ChangeNetworkOwner(static_cast<KelPlayer*>(address)));
}

} // namespace Brightloom
