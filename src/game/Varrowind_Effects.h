// The little sprite that flies from a replaced gem to the special-point bar "spbar".
// Registered under "Effects" so that saved games and replicated objects re-create it by name; its
// behaviour joins with the rules it belongs to.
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
};
