// Result records as script tables. Every push leaves exactly the record's table above the stack it found: the element tables of
// arrays are dropped once the array holds them, so a record with long lists cannot run the
// script stack out.
#include "collision/Collision_ResultTables.h"

#include <lua.hpp>

#include "core/Core_Script.h"
#include "math/Math_ScriptPush.h"
#include "math/Math_ScriptValues.h"

namespace Collision2D {

namespace {

// Calls the script's creator of a record kind and leaves its table on top.
int CreateRecordTable(lua_State* state, const char* creator)
{
    // Raises a script error if the stack cannot grow. The reserve also serves the field values
    // that the setters push above the table later.
    luaL_checkstack(state, 4, "collision record table");
    lua_getglobal(state, creator);
    Core::CallScript(state, 0, 1);
    if (!lua_istable(state, -1))
        luaL_error(state, "%s did not return a table (got %s)", creator, luaL_typename(state, -1));
    // The absolute index stays valid while values are pushed above the table; -1 would shift with
    // each push.
    return lua_gettop(state);
}

// lua_setfield pops the value it stores, so the stack height is unchanged afterwards. The table
// index must be absolute, because -1 would name the value just pushed.
void SetNumber(lua_State* state, int table, const char* name, double value)
{
    lua_pushnumber(state, value);
    lua_setfield(state, table, name);
}

void SetPoint(lua_State* state, int table, const char* name, const Math::Vector2D& point)
{
    Math::PushScriptPoint(state, point);
    lua_setfield(state, table, name);
}

void SetVector(lua_State* state, int table, const char* name, const Math::Vector2D& vector)
{
    Math::PushScriptVector(state, vector);
    lua_setfield(state, table, name);
}

// The elements are the count values above first; they are replaced by the array, which is left
// on top.
void MakeArray(lua_State* state, int first, int count, const char* creator)
{
    // Exactly what is pushed below: the array, the creator function, the array again as an
    // argument, and count copies of the elements.
    luaL_checkstack(state, count + 3, "collision record array");
    lua_newtable(state);
    const int array = lua_gettop(state);
    lua_getglobal(state, creator);
    // The creator receives the array first and then the elements in order, and fills the array in
    // place; no result is asked of it.
    lua_pushvalue(state, array);
    for (int i = 0; i < count; ++i)
        lua_pushvalue(state, first + i);
    if (Core::CallScript(state, count + 1, 0) != 0)
        lua_pop(state, 1);
    // Puts the array back on top, whatever the call left above it.
    lua_settop(state, array);
    // With first 6 and count 4, the elements sit at 6 to 9 and the array at 10. lua_replace moves
    // the array into slot 6 and the second settop drops 7 to 9. With count 0 the array is already
    // at first.
    if (count > 0) {
        lua_replace(state, first);
        lua_settop(state, first);
    }
}

// pushElement must leave exactly one value per call, since MakeArray finds the elements by
// position, counting from first.
template <typename Push>
void SetFixedArray(lua_State* state, int table, const char* name, Push pushElement)
{
    luaL_checkstack(state, kContactPointCount + 4, "collision record array");
    const int first = lua_gettop(state) + 1;
    for (int i = 0; i < kContactPointCount; ++i)
        pushElement(i);
    // The four elements go through "CreateArrayTable", longer lists through "CreateArrayTableVar".
    MakeArray(state, first, kContactPointCount, "CreateArrayTable");
    lua_setfield(state, table, name);
}

// Covers the whole list, including the spare records past the current count, so a script needs the
// count fields to tell which elements are filled.
template <typename List, typename Push>
void SetListArray(lua_State* state, int table, const char* name, const List& list, Push push)
{
    const int first = lua_gettop(state) + 1;
    for (const auto& item : list) {
        // Checked per element because every finished element table stays on the stack until
        // MakeArray collects them all.
        luaL_checkstack(state, 8, "collision record list");
        // The address of a list item is never null, so push cannot take its -1 path, which would
        // leave fewer values than list.size() promises.
        push(state, &item);
    }
    MakeArray(state, first, static_cast<int>(list.size()), "CreateArrayTableVar");
    lua_setfield(state, table, name);
}

void SetCollisionFields(lua_State* state, int table, const COLLISION_C& record)
{
    SetNumber(state, table, "id", record.id);
    SetPoint(state, table, "contactPosition", record.contactPosition);
    SetNumber(state, table, "contactOrientation", record.contactOrientation);
    SetNumber(state, table, "penetrationDistance", record.penetrationDistance);
}

// Circle and line segment contacts share this layout and differ only in the creator that makes
// their table.
int PushShapeContact(lua_State* state, const ShapeContact_C& record, const char* creator)
{
    const int table = CreateRecordTable(state, creator);
    SetCollisionFields(state, table, record);
    SetFixedArray(state, table, "contactPoint", [&](int i) { Math::PushScriptPoint(state, record.contactPoint[i]); });
    SetFixedArray(state, table, "normal", [&](int i) { Math::PushScriptVector(state, record.normal[i]); });
    SetNumber(state, table, "numberOfIntersectedPoints", record.numberOfIntersectedPoints);
    // A double represents every 32-bit unsigned value exactly, so large ids survive the
    // conversion.
    SetNumber(state, table, "userId", static_cast<double>(record.userId));
    SetFixedArray(state, table, "myLineSegmentUserId",
                  [&](int i) { lua_pushnumber(state, record.myLineSegmentUserId[i]); });
    SetFixedArray(state, table, "myCircleUserId", [&](int i) { lua_pushnumber(state, record.myCircleUserId[i]); });
    return table;
}

void SetEntryBaseFields(lua_State* state, int table, const TMAP_DATA_BASE& entry)
{
    SetNumber(state, table, "id", entry.id);
    SetNumber(state, table, "cellX", entry.cellX);
    SetNumber(state, table, "cellY", entry.cellY);
    SetNumber(state, table, "collisionSide", entry.collisionSide);
    SetNumber(state, table, "hotSpotIndex", entry.hotSpotIndex);
}

} // namespace

int PushBRECT_C(lua_State* state, const BRECT_C* record)
{
    if (!record)
        return -1;
    const int table = CreateRecordTable(state, "CreateBRECT_C");
    SetNumber(state, table, "id", record->id);
    // The rectangle is a plain nested table, made without a script creator. It stays above the
    // record's table while its edges are set, and lua_setfield then pops it into the record.
    lua_newtable(state);
    const int rectangle = lua_gettop(state);
    SetNumber(state, rectangle, "top", record->rectangleIntersection.top);
    SetNumber(state, rectangle, "left", record->rectangleIntersection.left);
    SetNumber(state, rectangle, "right", record->rectangleIntersection.right);
    SetNumber(state, rectangle, "bottom", record->rectangleIntersection.bottom);
    lua_setfield(state, table, "rectangleIntersection");
    SetPoint(state, table, "contactPosition", record->contactPosition);
    SetNumber(state, table, "contactOrientation", record->contactOrientation);
    return table;
}

int PushCIR_C(lua_State* state, const CIR_C* record)
{
    return record ? PushShapeContact(state, *record, "CreateCIR_C") : -1;
}

int PushLNS_C(lua_State* state, const LNS_C* record)
{
    return record ? PushShapeContact(state, *record, "CreateLNS_C") : -1;
}

int PushDGEO_C(lua_State* state, const DGEO_C* record)
{
    if (!record)
        return -1;
    const int table = CreateRecordTable(state, "CreateDGEO_C");
    SetCollisionFields(state, table, *record);
    // Each element is pushed by the same function that serves single records, so nested contacts
    // get the same fields as standalone ones.
    SetListArray(state, table, "lineSegments", record->lineSegments, &PushLNS_C);
    SetListArray(state, table, "circles", record->circles, &PushCIR_C);
    SetNumber(state, table, "currentLineSegmentsNumber", record->currentLineSegmentsNumber);
    SetNumber(state, table, "currentCirclesNumber", record->currentCirclesNumber);
    SetNumber(state, table, "deltaBuffer", record->deltaBuffer);
    // The same block sizes that DGEO_C::Save writes ahead of its counts.
    SetNumber(state, table, "buffer_LineSegments", record->GetLineSegmentBlock());
    SetNumber(state, table, "buffer_Circles", record->GetCircleBlock());
    return table;
}

int PushTMAP_C(lua_State* state, const TMAP_C* record)
{
    if (!record)
        return -1;
    const int table = CreateRecordTable(state, "CreateTMAP_C");
    SetCollisionFields(state, table, *record);
    SetNumber(state, table, "deltaBuffer", record->deltaBuffer);
    SetNumber(state, table, "currentNewIdsNumber", record->currentNewIdsNumber);
    SetNumber(state, table, "currentStaticIdsNumber", record->currentStaticIdsNumber);
    SetNumber(state, table, "buffer_NewIds", record->GetNewIdsBlock());
    SetNumber(state, table, "buffer_StaticIds", record->GetStaticIdsBlock());
    // New entries carry a position, a normal and an angle on top of the cell fields; static
    // entries have the cell fields alone. Hence the two different push functions.
    SetListArray(state, table, "newEntries", record->newEntries, &PushTMAP_DATA);
    SetListArray(state, table, "staticEntries", record->staticEntries, &PushTMAP_DATA_BASE);
    return table;
}

int PushTMAP_DATA_BASE(lua_State* state, const TMAP_DATA_BASE* entry)
{
    if (!entry)
        return -1;
    const int table = CreateRecordTable(state, "CreateTMAP_DATA_BASE");
    SetEntryBaseFields(state, table, *entry);
    return table;
}

int PushTMAP_DATA(lua_State* state, const TMAP_DATA* entry)
{
    if (!entry)
        return -1;
    const int table = CreateRecordTable(state, "CreateTMAP_DATA");
    // The shared cell fields go through the same helper as in PushTMAP_DATA_BASE, so the two entry
    // kinds cannot drift apart.
    SetEntryBaseFields(state, table, *entry);
    SetPoint(state, table, "position", entry->position);
    SetVector(state, table, "normal", entry->normal);
    SetNumber(state, table, "zAngle", entry->zAngle);
    return table;
}

} // namespace Collision2D
