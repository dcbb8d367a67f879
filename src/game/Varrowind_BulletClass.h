// An enemy's projectile: the template "masterProjectile" and its clones "projectile".
// Registered under "BulletClass" so that saved games and replicated objects re-create it by name.
//
// A live projectile flies along the axis that "enemy1" faces, at 30 units of the physics engine
// (450 pixels a second at its scale of 15), and damages every ship it touches. It is destroyed on
// a hit, or by the enemy's update once it is outside the board. The direction is read from
// "enemy1" every frame, comparing its angle exactly; after the enemy's death the last velocity
// stays. The template keeps its place and never damages anything.
#pragma once

#include "framework/Brightloom_Sprite.h"

#include <vector>

class BulletClass : public Brightloom::Sprite {
public:
    static const char ClassName[];

    // The registered factory's.
    BulletClass();
    // The level builders': the sprite part from the animation list.
    explicit BulletClass(const std::vector<Core::Ptr<Brightloom::SpriteAnimation>>& animations);
    // The sprite part only: the velocity is set when the copy starts.
    BulletClass(const BulletClass& source);
    ~BulletClass() override;

    static Core::Object* Create();

    Core::Object* Clone() override;
    // The sprite's saved form, then the velocity: a projectile loaded after "enemy1" died keeps
    // flying instead of hanging in the air with the turn held back.
    void Save(Core::File& file) override;
    void Load(Core::File& file) override;
    const char* GetClassName() const override { return ClassName; }
    std::size_t GetSize() const override { return sizeof(BulletClass); }
    void OnStart() override;
    void OnEnd() override {}
    void Update(float dt) override;

    // One hit on ship n (1 to 3): "sDmg", a hit point off, the bar and the ship's hit animation.
    static void DamageShip(int n);

    float velocityX = 0.0f;
    float velocityY = 0.0f;
};
