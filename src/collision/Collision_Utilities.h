// The small pieces the collision engine is built from, one header each: collision ids,
// rectangles, the field forms of stored values and the load allowance, the uniform cell grid of a
// layer, collision actors with their animations and frames, the result records that a collision
// pass leaves for the game, and those records as script tables. Code that needs only one piece
// includes that piece's header.
#pragma once

#include "collision/Collision_Actor.h"
#include "collision/Collision_Grid.h"
#include "collision/Collision_Id.h"
#include "collision/Collision_RecordIO.h"
#include "collision/Collision_Rectangle.h"
#include "collision/Collision_ResultTables.h"
#include "collision/Collision_Results.h"
