// The overlay pictures "objective" and "insObjective" of a playable level.
// Registered under "Instructions" so that saved games and replicated objects re-create it by name; its
// behaviour joins with the rules it belongs to.
#pragma once

#include "framework/Brightloom_Sprite.h"

#include <vector>

class Instructions : public Brightloom::Sprite {
public:
    static const char ClassName[];

    // The registered factory's.
    Instructions();
    // The level builders': the sprite part from the animation list.
    explicit Instructions(const std::vector<Core::Ptr<Brightloom::SpriteAnimation>>& animations);
    Instructions(const Instructions& source);
    ~Instructions() override;

    static Core::Object* Create();

    Core::Object* Clone() override;
    const char* GetClassName() const override { return ClassName; }
    std::size_t GetSize() const override { return sizeof(Instructions); }
};
