// A ward of the ward level "level2": the template "masterWard" and its clones "ward1" to "ward3".
// Registered under "WardClass" so that saved games and replicated objects re-create it by name.
//
// Wards neither move nor fire: each enemies' turn lowers a countdown shared by all wards, shown in
// the texts "ward1CD" to "ward3CD"; when it reaches 0 every ship's hit points are gone. The ships
// attack wards as they attack the enemy, and a ward dies at its first hit.
//
// Design notes:
// - The class shares the enemy's field list and uses part of it. Its "NoTechSM" is built, saved
//   and loaded but never updated: a ward draws its warning inline, with no minimum showing times,
//   at (-200, 300).
// - Every ward object, the template included, runs the whole update, so the first one updated in
//   the frame of an enemies' turn carries the turn out. Hits and deaths compare the name with
//   "ward1" to "ward3", so the template never takes either.
// - The saved form is the opponent's (Varrowind_OpponentSprite.h). The countdown goes with the
//   match (MyGame's saved form).
#pragma once

#include "game/Varrowind_OpponentSprite.h"

#include <cstdint>
#include <vector>

class WardClass : public OpponentSprite {
public:
    static const char ClassName[];

    // Enemies' turns left before the ships are lost; shared by every ward. Every ward's start sets
    // it to 10.
    static std::int32_t wardCountdown;

    // The registered factory's.
    WardClass();
    // The level builders': the sprite part from the animation list.
    explicit WardClass(const std::vector<Core::Ptr<Brightloom::SpriteAnimation>>& animations);
    // The machine is deep-copied and owned by the copy; the other fields start cleared.
    WardClass(const WardClass& source);
    ~WardClass() override;

    static Core::Object* Create();

    Core::Object* Clone() override;
    const char* GetClassName() const override { return ClassName; }
    std::size_t GetSize() const override { return sizeof(WardClass); }
    void OnStart() override;
    void OnEnd() override {}
    void Update(float dt) override;

    // A ward's hit point is its own entry of the enemies' hit points; no animation, no area-attack
    // counter.
    void TakeHit() override;
    // A ward without hit points explodes and is removed with its countdown text and its bar.
    void CheckDeath() override;
    // The explosion at the ward, without a sound.
    void Explode();

    // "NoTechSM" (Varrowind_WardClass_NoTechSM_StateMachine.cpp).
    // Its callbacks are the opponent's.
    static Core::Ptr<Brightloom::StateMachine<WardClass>> BuildNoTechSM(WardClass* owner);

    Core::Ptr<Brightloom::StateMachine<WardClass>> noTechSM;

protected:
    Core::Object* NoTechMachine() override { return noTechSM.Get(); }

private:
    void ShowCountdown();
};
