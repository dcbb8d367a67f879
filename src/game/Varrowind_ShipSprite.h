// A player's ship: the templates "masterShip1" to "masterShip3" and their clones.
// Registered under "ShipSprite" so that saved games and replicated objects re-create it by name; its
// behaviour joins with the rules it belongs to.
#pragma once

#include "framework/Brightloom_Sprite.h"

#include <vector>

class ShipSprite : public Brightloom::Sprite {
public:
    static const char ClassName[];

    // The registered factory's.
    ShipSprite();
    // The level builders': the sprite part from the animation list.
    explicit ShipSprite(const std::vector<Core::Ptr<Brightloom::SpriteAnimation>>& animations);
    ShipSprite(const ShipSprite& source);
    ~ShipSprite() override;

    static Core::Object* Create();

    Core::Object* Clone() override;
    const char* GetClassName() const override { return ClassName; }
    std::size_t GetSize() const override { return sizeof(ShipSprite); }

    // Ship n (1 to 3) gains a hit point, its bar "hpBarn" shows the new value and "sHeal" plays.
    // The caller checks that the ship may be healed.
    static void HealShip(int n);
    // One special point spent, "spbar" showing the new value. The caller checks there is one.
    static void SpendSpecialPoint();
};
