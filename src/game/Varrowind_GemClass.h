// A gem of the board: the five colour templates and their clones.
// Registered under "GemClass" so that saved games and replicated objects re-create it by name; its
// behaviour joins with the rules it belongs to.
#pragma once

#include "framework/Brightloom_Sprite.h"

#include <vector>

class GemClass : public Brightloom::Sprite {
public:
    static const char ClassName[];

    // The registered factory's.
    GemClass();
    // The level builders': the sprite part from the animation list.
    explicit GemClass(const std::vector<Core::Ptr<Brightloom::SpriteAnimation>>& animations);
    GemClass(const GemClass& source);
    ~GemClass() override;

    static Core::Object* Create();

    Core::Object* Clone() override;
    const char* GetClassName() const override { return ClassName; }
    std::size_t GetSize() const override { return sizeof(GemClass); }
};
