// Result records as script tables.
#pragma once

#include "collision/Collision_Results.h"

struct lua_State;

namespace Collision2D {

// Result records as script tables. Each builds the record's table through the script's global
// creator of its kind ("CreateBRECT_C" ... "CreateTMAP_DATA"), sets the fields into it (points and
// vectors through "CreatePoint" / "CreateVector", arrays through "CreateArrayTable" and
// "CreateArrayTableVar") and leaves it on top of the stack, returning its index; a null record
// pushes nothing and gives -1. A creator that does not return a table is a script error.
int PushBRECT_C(lua_State* state, const BRECT_C* record);
int PushCIR_C(lua_State* state, const CIR_C* record);
int PushLNS_C(lua_State* state, const LNS_C* record);
int PushDGEO_C(lua_State* state, const DGEO_C* record);
int PushTMAP_C(lua_State* state, const TMAP_C* record);
int PushTMAP_DATA_BASE(lua_State* state, const TMAP_DATA_BASE* entry);
int PushTMAP_DATA(lua_State* state, const TMAP_DATA* entry);

} // namespace Collision2D
