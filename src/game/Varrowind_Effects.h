// The little sprite that flies from a replaced gem to the special-point bar "spbar": the template
// "masterEffects" and its clones named "effect".
//
// Every Effects object steers the first "effect" of the level, not itself: with several in flight
// only the first heads for the bar, the others keep their random drift until it is gone or their
// lifetime ends. Steering is through the object's rigid body (direction and speed), so the effect
// moves diagonally and zig-zags once level with the bar.
#pragma once

#include "framework/Brightloom_Sprite.h"

#include <vector>

class Effects : public Brightloom::Sprite {
public:
    static const char ClassName[];

    // The registered factory's.
    Effects();
    // The level builders': the sprite part from the animation list.
    explicit Effects(const std::vector<Core::Ptr<Brightloom::SpriteAnimation>>& animations);
    Effects(const Effects& source);
    ~Effects() override;

    static Core::Object* Create();

    Core::Object* Clone() override;
    const char* GetClassName() const override { return ClassName; }
    std::size_t GetSize() const override { return sizeof(Effects); }
    void Update(float dt) override;
};
