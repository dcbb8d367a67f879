// The cursor sprite that follows the mouse and runs every button's state machine.
// Registered under "CursorClass" so that saved games and replicated objects re-create it by name; its
// behaviour joins with the rules it belongs to.
#pragma once

#include "framework/Brightloom_Sprite.h"

#include <vector>

class CursorClass : public Brightloom::Sprite {
public:
    static const char ClassName[];

    // The registered factory's.
    CursorClass();
    // The level builders': the sprite part from the animation list.
    explicit CursorClass(const std::vector<Core::Ptr<Brightloom::SpriteAnimation>>& animations);
    CursorClass(const CursorClass& source);
    ~CursorClass() override;

    static Core::Object* Create();

    Core::Object* Clone() override;
    const char* GetClassName() const override { return ClassName; }
    std::size_t GetSize() const override { return sizeof(CursorClass); }
};
