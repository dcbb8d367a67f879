#include "game/Varrowind_ShipSprite.h"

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
