#include "game/Varrowind_Levels.h"

const char Level1::ClassName[] = "Level1";

Core::Object* Level1::Create()
{
    return VW_NEW(Varrowind_Level1) Level1();
}

const char Level2::ClassName[] = "Level2";

Core::Object* Level2::Create()
{
    return VW_NEW(Varrowind_Level2) Level2();
}

const char Level3::ClassName[] = "Level3";

Core::Object* Level3::Create()
{
    return VW_NEW(Varrowind_Level3) Level3();
}

const char Level4::ClassName[] = "Level4";

Core::Object* Level4::Create()
{
    return VW_NEW(Varrowind_Level4) Level4();
}
