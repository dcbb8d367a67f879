#include "game/Varrowind_EnemyClass.h"

#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_ParticleSystem.h"
#include "framework/Brightloom_Sound.h"
#include "game/Varrowind_FindLevelObject.h"

const char EnemyClass::ClassName[] = "EnemyClass";

EnemyClass::EnemyClass() = default;

EnemyClass::EnemyClass(const std::vector<Core::Ptr<Brightloom::SpriteAnimation>>& animations) : Sprite(animations) {}

EnemyClass::EnemyClass(const EnemyClass& source) : Sprite(source) {}

EnemyClass::~EnemyClass() = default;

Core::Object* EnemyClass::Create()
{
    return VW_NEW(Varrowind_EnemyClass) EnemyClass();
}

Core::Object* EnemyClass::Clone()
{
    return VW_NEW(Varrowind_EnemyClass) EnemyClass(*this);
}

void EnemyClass::Explode(Brightloom::GameObject* object)
{
    if (!object)
        return;
    Brightloom::ParticleSystem* source = FindLevelObject<Brightloom::ParticleSystem>("masterExplode");
    Brightloom::Layer* layer = object->GetLayer();
    if (source && layer) {
        if (auto* explosion = dynamic_cast<Brightloom::ParticleSystem*>(source->Clone())) {
            Core::Ptr<Brightloom::ParticleSystem> keep(explosion);
            explosion->SetRecycleParticles(false);
            explosion->SetPosition(object->GetPosition());
            explosion->SetName("explode");
            explosion->Reset();
            explosion->SetLifeTime(2.0f);
            layer->AddGameObject(explosion);
        }
    }
    if (Brightloom::Sound* die = FindLevelObject<Brightloom::Sound>("sDie"))
        die->Play(false);
}
