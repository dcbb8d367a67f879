// The overlay pictures of a playable level: "objective", shown once when the level starts and
// faded out after its animation, and "insObjective", the instructions page of the help screen.
//
// Both objects run the same update on "objective", so while both exist it fades at twice the frame
// time (about half a second from opaque).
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
    void OnStart() override;
    void Update(float dt) override;
};
