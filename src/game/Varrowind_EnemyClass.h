// An enemy unit: the template "masterEnemy" and its clones.
// Registered under "EnemyClass" so that saved games and replicated objects re-create it by name.
//
// Only the enemy named "enemy1" acts: in the enemies' turn it moves one cell (a random walk on
// "level1", a chase of the first living ship elsewhere), fires at the ships in line in front of it
// and hands the turn back with two fresh moves. While the board is idle every enemy object runs
// the three ships' attack checks on itself; a hit costs a hit point, and on "level4" every third hit
// on any enemy releases the boss's area attack.
//
// Design notes:
// - Every enemy object, the template included, runs the whole update. Rules that must not apply to
//   the template compare the name with "enemy1" to "enemy3". The area attack is one of the steps
//   that do not: the template, updated before its clone, is the one that carries it out and plays
//   frame 5; that is how the boss has always looked.
// - Facing angles stay exactly as given (0, 90, 180, 270): the fire and the projectiles compare
//   them exactly, so a normalised angle would leave a projectile standing still forever.
// - The saved form is the opponent's (Varrowind_OpponentSprite.h). The class-wide counter goes
//   with the match (MyGame's saved form).
#pragma once

#include "game/Varrowind_OpponentSprite.h"

#include <cstdint>
#include <vector>

class EnemyClass : public OpponentSprite {
public:
    static const char ClassName[];

    // Hits left until the boss's area attack; shared by every enemy object. Every enemy's start
    // sets it to 3.
    static std::int32_t hitsUntilAreaAttack;

    // The registered factory's.
    EnemyClass();
    // The level builders': the sprite part from the animation list.
    explicit EnemyClass(const std::vector<Core::Ptr<Brightloom::SpriteAnimation>>& animations);
    // The machine is deep-copied and owned by the copy; the other fields start cleared.
    EnemyClass(const EnemyClass& source);
    ~EnemyClass() override;

    static Core::Object* Create();

    Core::Object* Clone() override;
    const char* GetClassName() const override { return ClassName; }
    std::size_t GetSize() const override { return sizeof(EnemyClass); }
    void OnStart() override;
    void OnEnd() override {}
    void Update(float dt) override;

    // The explosion at any game object, for dying enemies and ships: a clone of "masterExplode"
    // named "explode" at the object, not recycling its particles, restarted, living 2 s, in the
    // object's layer (when the template exists); then "sDie" plays (when it exists).
    static void Explode(Brightloom::GameObject* object);

    // One move of the enemies' turn (Varrowind_EnemyClass_Move.cpp).
    void Move();
    // FireAt on "ship1", "ship2" and "ship3", in this order.
    void FireAtShips();
    // One projectile at `ship` when it stands in line in front of this enemy within 132 pixels
    // and this enemy has not acted in this turn.
    void FireAt(Brightloom::Sprite* ship);

    // A ship's hit on this enemy (live enemies only): a hit point off, the counter down, the hit
    // animation from its start.
    void TakeHit() override;
    // "enemy1" without hit points explodes and stays as the wreck "dead" at opacity 0.2.
    void CheckDeath() override;
    // The boss's area attack, once the counter has run out: every ship loses a hit point.
    void AreaAttack();

    // "NoTechSM" (Varrowind_EnemyClass_NoTechSM_StateMachine.cpp).
    // Its callbacks are the opponent's.
    static Core::Ptr<Brightloom::StateMachine<EnemyClass>> BuildNoTechSM(EnemyClass* owner);

    Core::Ptr<Brightloom::StateMachine<EnemyClass>> noTechSM;

protected:
    Core::Object* NoTechMachine() override { return noTechSM.Get(); }

private:
    void RandomWalk();
    void Chase();
    // One step of `step` pixels along an axis, facing `angle`.
    void StepTo(float x, float y, float angle);
};
