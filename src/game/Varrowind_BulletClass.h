// An enemy's projectile: the template "masterProjectile" and its clones "projectile".
// Registered under "BulletClass" so that saved games and replicated objects re-create it by name; its
// behaviour joins with the rules it belongs to.
#pragma once

#include "framework/Brightloom_Sprite.h"

#include <vector>

class BulletClass : public Brightloom::Sprite {
public:
    static const char ClassName[];

    // The registered factory's.
    BulletClass();
    // The level builders': the sprite part from the animation list.
    explicit BulletClass(const std::vector<Core::Ptr<Brightloom::SpriteAnimation>>& animations);
    BulletClass(const BulletClass& source);
    ~BulletClass() override;

    static Core::Object* Create();

    Core::Object* Clone() override;
    const char* GetClassName() const override { return ClassName; }
    std::size_t GetSize() const override { return sizeof(BulletClass); }
};
