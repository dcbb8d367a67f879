// Every class of the game registers its factory under its plain class name before main runs, so
// that saved games and replicated objects can be re-created by name. One file keeps the order of
// the registrations fixed (alphabetical, as the names are listed).
#include "core/Core_Object.h"
#include "game/Varrowind_BulletClass.h"
#include "game/Varrowind_CursorClass.h"
#include "game/Varrowind_Effects.h"
#include "game/Varrowind_EnemyClass.h"
#include "game/Varrowind_GemClass.h"
#include "game/Varrowind_Instructions.h"
#include "game/Varrowind_Levels.h"
#include "game/Varrowind_ShipSprite.h"
#include "game/Varrowind_WardClass.h"

namespace {

VW_REGISTER_CLASS_NAMED(g_bulletClassRegistration, &BulletClass::Create, "BulletClass");
VW_REGISTER_CLASS_NAMED(g_cursorClassRegistration, &CursorClass::Create, "CursorClass");
VW_REGISTER_CLASS_NAMED(g_effectsRegistration, &Effects::Create, "Effects");
VW_REGISTER_CLASS_NAMED(g_enemyClassRegistration, &EnemyClass::Create, "EnemyClass");
VW_REGISTER_CLASS_NAMED(g_gemClassRegistration, &GemClass::Create, "GemClass");
VW_REGISTER_CLASS_NAMED(g_instructionsRegistration, &Instructions::Create, "Instructions");
VW_REGISTER_CLASS_NAMED(g_level1Registration, &Level1::Create, "Level1");
VW_REGISTER_CLASS_NAMED(g_level2Registration, &Level2::Create, "Level2");
VW_REGISTER_CLASS_NAMED(g_level3Registration, &Level3::Create, "Level3");
VW_REGISTER_CLASS_NAMED(g_level4Registration, &Level4::Create, "Level4");
VW_REGISTER_CLASS_NAMED(g_shipSpriteRegistration, &ShipSprite::Create, "ShipSprite");
VW_REGISTER_CLASS_NAMED(g_wardClassRegistration, &WardClass::Create, "WardClass");

} // namespace
