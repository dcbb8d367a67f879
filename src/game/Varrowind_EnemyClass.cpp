#include "game/Varrowind_EnemyClass.h"

const char EnemyClass::ClassName[] = "EnemyClass";

EnemyClass::EnemyClass() = default;

EnemyClass::EnemyClass(const std::vector<Core::Ptr<Brightloom::SpriteAnimation>>& animations) : Sprite(animations) {}

EnemyClass::EnemyClass(const EnemyClass& source) : Sprite(source) {}

EnemyClass::~EnemyClass() = default;

Core::Object* EnemyClass::Create()
{
    return VW_NEW(Varrowind_EnemyClass) EnemyClass();
}

Core::Object* EnemyClass::Clone()
{
    return VW_NEW(Varrowind_EnemyClass) EnemyClass(*this);
}
