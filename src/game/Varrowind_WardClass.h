// A ward of the ward level: the template "masterWard" and its clones.
// Registered under "WardClass" so that saved games and replicated objects re-create it by name; its
// behaviour joins with the rules it belongs to.
#pragma once

#include "framework/Brightloom_Sprite.h"

#include <vector>

class WardClass : public Brightloom::Sprite {
public:
    static const char ClassName[];

    // The registered factory's.
    WardClass();
    // The level builders': the sprite part from the animation list.
    explicit WardClass(const std::vector<Core::Ptr<Brightloom::SpriteAnimation>>& animations);
    WardClass(const WardClass& source);
    ~WardClass() override;

    static Core::Object* Create();

    Core::Object* Clone() override;
    const char* GetClassName() const override { return ClassName; }
    std::size_t GetSize() const override { return sizeof(WardClass); }
};
