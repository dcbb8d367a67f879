#include "game/Varrowind_ShipSprite.h"

#include "framework/Brightloom_Sound.h"
#include "game/Varrowind_FindLevelObject.h"
#include "game/Varrowind_MyGame.h"

#include <string>

const char ShipSprite::ClassName[] = "ShipSprite";

ShipSprite::ShipSprite() = default;

ShipSprite::ShipSprite(const std::vector<Core::Ptr<Brightloom::SpriteAnimation>>& animations) : Sprite(animations) {}

ShipSprite::ShipSprite(const ShipSprite& source) : Sprite(source) {}

ShipSprite::~ShipSprite() = default;

Core::Object* ShipSprite::Create()
{
    return VW_NEW(Varrowind_ShipSprite) ShipSprite();
}

Core::Object* ShipSprite::Clone()
{
    return VW_NEW(Varrowind_ShipSprite) ShipSprite(*this);
}

void ShipSprite::HealShip(int n)
{
    if (Brightloom::Sound* heal = FindLevelObject<Brightloom::Sound>("sHeal"))
        heal->Play(false);
    MyGame* game = MyGame::GetInstance();
    if (!game || n < 1 || n > 3)
        return;
    std::int32_t& hp = n == 1 ? game->ship1Hp : n == 2 ? game->ship2Hp : game->ship3Hp;
    ++hp;
    if (Brightloom::Sprite* bar = FindLevelObject<Brightloom::Sprite>("hpBar" + std::to_string(n)))
        bar->SetCurrentAnimationIndex(hp, true);
}

void ShipSprite::SpendSpecialPoint()
{
    MyGame* game = MyGame::GetInstance();
    if (!game)
        return;
    --game->specialPoints;
    if (Brightloom::Sprite* bar = FindLevelObject<Brightloom::Sprite>("spbar"))
        bar->SetCurrentAnimationIndex(game->specialPoints, true);
}
