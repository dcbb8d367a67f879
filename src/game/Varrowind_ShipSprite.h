// A player's ship: the templates "masterShip1" to "masterShip3" and the live ships "ship1" to
// "ship3" cloned from them. The match state (hit points, moves, points, selection) lives in MyGame;
// a ship only drives its own frames, ship 2's heal, the shot-in-flight flag, the start of the
// enemies' turn and its own death.
//
// Design notes:
// - Every ship object runs the whole update, templates included: the flag and turn steps do not
//   depend on which ship runs them, and the heal and the death compare the object's name with the
//   live names, which templates never bear.
// - A "clonedBeam" without a lifetime (a looping ring or teleport) is destroyed here when its
//   animation wraps; until then the shot is in flight and the enemies wait.
// - Saved form: the sprite's, then healSM, then the ship's own fields.
#pragma once

#include "framework/Brightloom_Sprite.h"
#include "framework/Brightloom_StateMachine.h"

#include <cstdint>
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
    void Save(Core::File& file) override;
    void Load(Core::File& file) override;
    const char* GetClassName() const override { return ClassName; }
    std::size_t GetSize() const override { return sizeof(ShipSprite); }
    void OnStart() override;
    // No script hook runs when a ship leaves its layer.
    void OnEnd() override {}
    void Update(float dt) override;

    // Ship n (1 to 3) gains a hit point, its bar "hpBarn" shows the new value and "sHeal" plays.
    // The caller checks that the ship may be healed.
    static void HealShip(int n);
    // One special point spent, "spbar" showing the new value. The caller checks there is one.
    static void SpendSpecialPoint();

    // Ship 2's heal on a left click on a ship in line with it; nothing on the other ships.
    void TryHeal();
    // A dying ship leaves a gem of a random colour in its cell.
    void DropGem();

    // The machine (Varrowind_ShipSprite_healSM_StateMachine.cpp).
    static Core::Ptr<Brightloom::StateMachine<ShipSprite>> BuildHealSM(ShipSprite* owner);
    void SetMachineOwner();
    void EnterNotHeal(float dt);
    void EnterHeal(float dt);
    bool CanStartHeal(float dt);
    bool IsHealOver(float dt);

    std::int32_t cellSize = 0;
    std::int32_t dropColumn = 0;
    std::int32_t dropRow = 0;
    std::int32_t dropX = 0;
    std::int32_t dropY = 0;
    std::int32_t dropColour = 0;
    bool healActive = false;
    bool healed = false;
    std::int32_t lastSelectedShip = 0;
    Core::Ptr<Brightloom::StateMachine<ShipSprite>> healSM;
};
