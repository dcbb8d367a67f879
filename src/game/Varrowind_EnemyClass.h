// An enemy unit: the template "masterEnemy" and its clones.
// Registered under "EnemyClass" so that saved games and replicated objects re-create it by name; its
// behaviour joins with the rules it belongs to.
#pragma once

#include "framework/Brightloom_Sprite.h"

#include <vector>

class EnemyClass : public Brightloom::Sprite {
public:
    static const char ClassName[];

    // The registered factory's.
    EnemyClass();
    // The level builders': the sprite part from the animation list.
    explicit EnemyClass(const std::vector<Core::Ptr<Brightloom::SpriteAnimation>>& animations);
    EnemyClass(const EnemyClass& source);
    ~EnemyClass() override;

    static Core::Object* Create();

    Core::Object* Clone() override;

    // The explosion at any game object, for dying enemies and ships: a clone of "masterExplode"
    // named "explode" at the object, not recycling its particles, restarted, living 2 s, in the
    // object's layer (when the template exists); then "sDie" plays (when it exists).
    static void Explode(Brightloom::GameObject* object);
    const char* GetClassName() const override { return ClassName; }
    std::size_t GetSize() const override { return sizeof(EnemyClass); }
};
