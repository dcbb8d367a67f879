/*
 * Turns single rows of the level tables into live game objects. BuildObject looks at the kind of
 * row an entry holds and passes it to the sprite, text, sound or particle builder. Each builder
 * allocates its object under the site's tag, notes it in the caller's slot, applies the row's
 * values and finally adds it to the site's layer. The slot is a plain pointer: a local counted
 * pointer keeps the object alive during the build, and the layer keeps it afterwards. Sprites can
 * also receive a collision object and a rigid body, both withheld on a network client.
 */
#include "game/Varrowind_ObjectBuilders.h"

#include "collision/Collision_DynamicObject.h"
#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_Network.h"
#include "framework/Brightloom_ParticleEmitter.h"
#include "framework/Brightloom_ParticleSystem.h"
#include "framework/Brightloom_Sound.h"
#include "framework/Brightloom_Sprite.h"
#include "framework/Brightloom_Text.h"
#include "game/Varrowind_BulletClass.h"
#include "game/Varrowind_CursorClass.h"
#include "game/Varrowind_Effects.h"
#include "game/Varrowind_EnemyClass.h"
#include "game/Varrowind_GemClass.h"
#include "game/Varrowind_Instructions.h"
#include "game/Varrowind_MyLevelFactory.h"
#include "game/Varrowind_ShipSprite.h"
#include "game/Varrowind_WardClass.h"
#include "physics/Physics_RigidBody.h"

#include <memory>
#include <string>
#include <vector>

namespace Varrowind {

namespace {

using Animations = std::vector<Core::Ptr<Brightloom::SpriteAnimation>>;

// Plain joining with no separator added, which is why the animation folder in BuildSprite starts
// with its own backslash.
std::string GamePath(std::string_view relative)
{
    return Brightloom::Game::GetDirectory() + std::string(relative);
}

Math::Point2D Point(const LevelData::Vec2& v)
{
    return Math::Point2D(v.x, v.y);
}

Math::Color ToColor(const LevelData::Color& c)
{
    return Math::Color(c.r, c.g, c.b, c.a);
}

// Tracked allocation with the table's source name and the row's line.
template <typename T, typename... Args>
T* Make(const BuildSite& site, int line, Args&&... args)
{
    return new (site.tag, line) T(std::forward<Args>(args)...);
}

// Every class is built from the same list of animations, so the row's class value alone decides
// the behaviour. A new sprite class needs a case here; without one its rows would come out as
// plain sprites through the last line. The result is not yet counted, and BuildSprite puts it into
// a counted pointer at once.
Brightloom::Sprite* Construct(LevelData::SpriteClass kind, const Animations& animations, const BuildSite& site,
                              int line)
{
    using LevelData::SpriteClass;
    switch (kind) {
    case SpriteClass::Sprite: return Make<Brightloom::Sprite>(site, line, animations);
    case SpriteClass::CursorClass: return Make<CursorClass>(site, line, animations);
    case SpriteClass::GemClass: return Make<GemClass>(site, line, animations);
    case SpriteClass::ShipSprite: return Make<ShipSprite>(site, line, animations);
    case SpriteClass::EnemyClass: return Make<EnemyClass>(site, line, animations);
    case SpriteClass::BulletClass: return Make<BulletClass>(site, line, animations);
    case SpriteClass::WardClass: return Make<WardClass>(site, line, animations);
    case SpriteClass::Effects: return Make<Effects>(site, line, animations);
    case SpriteClass::Instructions: return Make<Instructions>(site, line, animations);
    }
    return Make<Brightloom::Sprite>(site, line, animations);
}

// Gives the sprite a moving collision body that takes its shape from one of the factory's actors.
// An actor index in range is read through the site's factory, so such a row needs a site that has
// one, with its actors already made.
void AddCollisionObject(Brightloom::Sprite& sprite, const LevelData::CollisionObject& settings, int actorIndex,
                        const BuildSite& site, int line)
{
    Collision2D::CollisionActor* actor = nullptr;
    // An index outside the table, such as -1, leaves the actor null, and the object is still
    // created and attached with that null.
    if (actorIndex >= 0 && actorIndex < LevelData::kCollisionActorCount)
        actor = site.factory->collisionActors[static_cast<std::size_t>(actorIndex)];
    std::unique_ptr<Collision2D::DynamicObject> dynamic(Make<Collision2D::DynamicObject>(site, line));
    dynamic->AddCollisionData(actor, 0, 0);
    dynamic->SetCollisionType(static_cast<std::uint8_t>(settings.collisionType));
    dynamic->SetCollisionThickness(settings.thickness);
    dynamic->SetBoundingRectangleCheckingTileMap(settings.boundingRectangleCheckingTileMap);
    dynamic->SetZCollision(static_cast<std::uint8_t>(settings.zCollision));
    // Group 0 is written either way, on or off. Group 1 is touched just to switch it on; otherwise
    // it keeps the value a new object starts with.
    dynamic->SetCanCollid(0, settings.canCollideGroup0);
    if (settings.canCollideGroup1)
        dynamic->SetCanCollid(1, true);
    dynamic->SetUpdateOnIdle(settings.updateOnIdle);
    // On success the collision layer owns the object; a refusal leaves it with us.
    if (sprite.AddCollision(dynamic.get(), site.layer->GetCollisionId()) != 0)
        dynamic.release();
}

} // namespace

// Settles the question in three steps: the site's own flag wins, then the factory answers,
// including its forced setting for tests, and a site without a factory asks the game's network
// directly. Without a game or a network engine the last step answers false, so the full object is
// built.
bool BuildsAsNetworkClient(const BuildSite& site)
{
    if (site.forceNetworkClient)
        return true;
    if (site.factory)
        return site.factory->IsNetworkClient();
    Brightloom::Game* game = Brightloom::Game::GetInstance();
    Brightloom::KelNet* network = game ? game->GetNetworkEngine() : nullptr;
    return network && network->IsNetworkGame() && !network->IsServer();
}

// Builds in a fixed order: animations, sprite, collision object, settings, rigid body, layer. The
// sprite joins the layer last, so the layer receives it fully set up.
void BuildSprite(const LevelData::SpriteRow& row, int line, const BuildSite& site, Brightloom::GameObject*& slot)
{
    Animations animations;
    for (const LevelData::Animation& animation : row.animations) {
        // The table's durations are copied into a vector, one number per frame, in frame order.
        // The row gives the image relative to the animations folder, unlike fonts, sounds and
        // textures, whose rows carry the whole path below the game directory.
        const std::vector<float> durations(animation.frames.begin(), animation.frames.end());
        Core::Ptr<Brightloom::SpriteAnimation> made = Make<Brightloom::SpriteAnimation>(
            site, line, GamePath("\\Resources\\Animations\\") + std::string(animation.image), animation.columns,
            animation.rows, durations);
        made->SetName(std::string(animation.Name()));
        animations.push_back(made);
    }
    // The counted pointer owns the sprite until the layer takes it; the slot merely remembers the
    // address and must not be used to free it.
    Core::Ptr<Brightloom::Sprite> sprite = Construct(row.spriteClass, animations, site, line);
    slot = sprite.Get();

    // Both conditions are needed: the row has to ask for a collision object, and this machine must
    // not be a network client.
    if (row.collisionObject && !BuildsAsNetworkClient(site))
        AddCollisionObject(*sprite, *row.collisionObject, row.actor, site, line);

    // The seventeen settings, always all of them and in this order: Play(false) rewinds to frame
    // 0, so the frame given after it is the one the sprite stands on.
    sprite->SetName(std::string(row.name));
    sprite->SetCollisionActorIndex(row.actor);
    sprite->SetOpacity(row.opacity);
    sprite->Play(row.playing);
    sprite->SetPosition(Point(row.position));
    sprite->SetCurrentAnimationIndex(row.animation, false);
    sprite->SetCurrentFrameIndex(row.frame, false);
    sprite->SetLoop(row.loop);
    sprite->SetAnimationSpeed(row.animationSpeed);
    sprite->SetFlipHorizontal(row.flipHorizontal);
    sprite->SetFlipVertical(row.flipVertical);
    sprite->SetLifeTime(row.lifeTime);
    sprite->SetVisible(row.visible);
    sprite->SetRotationAngle(row.rotation);
    sprite->SetScale(row.scale.x, row.scale.y);
    sprite->SetCenter(Point(row.center));
    sprite->SetZOrder(row.zOrder);
    // Written just for true; other sprites keep the setting they were constructed with.
    if (row.hud)
        sprite->SetHUDObject(true);

    // The network is asked again here: the body follows the same rule as the collision object.
    if (row.rigidBody && !BuildsAsNetworkClient(site)) {
        const LevelData::RigidBody& body = *row.rigidBody;
        // Replaces the centre set from the row a few lines above. A row with a centre of (16, 16)
        // and a rigid body therefore ends at (0, 0), but keeps (16, 16) on a network client, where
        // this block is skipped. The mass properties bring their own centre of mass.
        sprite->SetCenter(Math::Point2D(0.0f, 0.0f));
        const Physics2D::MassProperties mass(body.mass, body.momentOfInertia, Point(body.centreOfMass));
        sprite->AddPhysicalProperties(mass, body.solver);
        sprite->SetVelocity(Point(body.velocity));
        sprite->SetAngularVelocity(body.angularVelocity);
    }

    site.layer->AddGameObject(sprite.Get(), false, nullptr);
}

// Text has no collision object or rigid body, so there is no network question and a client builds
// it just like a server.
void BuildText(const LevelData::TextRow& row, int line, const BuildSite& site, Brightloom::GameObject*& slot)
{
    Core::Ptr<Brightloom::Text> text =
        Make<Brightloom::Text>(site, line, std::string(row.text), GamePath(row.font));
    slot = text.Get();
    text->SetName(std::string(row.name));
    text->SetPosition(Point(row.position));
    text->SetLifeTime(row.lifeTime);
    text->SetVisible(row.visible);
    text->SetRotationAngle(row.rotation);
    text->SetScale(row.scale.x, row.scale.y);
    text->SetCenter(Point(row.center));
    text->SetOpacity(row.opacity);
    text->SetZOrder(row.zOrder);
    if (row.hud)
        text->SetHUDObject(true);
    site.layer->AddGameObject(text.Get(), false, nullptr);
}

// File, positional mode, looping and loading mode go in through the constructor; the calls after
// it cover name, place, volume, pitch and life time. No play call is made here.
void BuildSound(const LevelData::SoundRow& row, int line, const BuildSite& site, Brightloom::GameObject*& slot)
{
    Core::Ptr<Brightloom::Sound> sound =
        Make<Brightloom::Sound>(site, line, GamePath(row.file), row.positionalMode, row.referenceDistance, row.loop,
                                row.loopPoint, row.forceWholeLoad);
    slot = sound.Get();
    sound->SetName(std::string(row.name));
    sound->SetPosition(Point(row.position));
    sound->SetVolume(row.volume);
    sound->SetPitch(row.pitch);
    sound->SetLifeTime(row.lifeTime);
    site.layer->AddGameObject(sound.Get(), false, nullptr);
}

// Makes two objects, the emitter and the system that uses it. The slot and the layer receive just
// the system; the emitter is reached through it.
void BuildParticleSystem(const LevelData::ParticleRow& row, int line, const BuildSite& site,
                         Brightloom::GameObject*& slot)
{
    Core::Ptr<Brightloom::PointEmitter> emitter = Make<Brightloom::PointEmitter>(
        site, line, row.emitter.firstAngle, row.emitter.secondAngle, Point(row.emitter.point));
    Core::Ptr<Brightloom::ParticleSystem> system = Make<Brightloom::ParticleSystem>(
        site, line, GamePath(row.texture), row.budget, row.boundingSize, Point(row.gravity));
    slot = system.Get();
    // The local reference to the emitter ends with this function, so from here on the system has
    // to keep the emitter alive.
    system->SetEmitter(emitter.Get());
    system->SetName(std::string(row.name));
    system->SetLifeTime(row.lifeTime);
    system->SetZOrder(row.zOrder);
    system->SetPositionXY(row.position.x, row.position.y);
    system->SetRotationAngle(row.rotation);
    system->SetScale(row.scale.x, row.scale.y);
    system->SetCenter(Point(row.center));
    system->SetVisible(row.visible);
    // The particle values are plain field writes, in this order; nothing here goes through the
    // script operations of the same names.
    system->SetRecycleParticles(row.recycleParticles);
    // The paired values from here on are handed over as first and second, exactly as the row lists
    // them; nothing sorts or checks them.
    system->SetEmissionRate(row.emissionRate.first, row.emissionRate.second);
    system->SetSrcBlendFactor(row.srcBlendFactor);
    system->SetDstBlendFactor(row.dstBlendFactor);
    system->SetParticleStartingColor(ToColor(row.startingColor.first), ToColor(row.startingColor.second));
    system->SetParticleEndingColor(ToColor(row.endingColor.first), ToColor(row.endingColor.second));
    system->SetParticleLifeTime(row.particleLifeTime.first, row.particleLifeTime.second);
    system->SetParticleSpeed(row.particleSpeed.first, row.particleSpeed.second);
    system->SetParticleDirection(row.particleDirection);
    system->SetParticleStartingScale(Point(row.startingScale.first), Point(row.startingScale.second));
    system->SetParticleEndingScale(Point(row.endingScale.first), Point(row.endingScale.second));
    system->SetUseLocalCoordinates(row.useLocalCoordinates);
    // Comes after all the particle values, so that whatever the warm-up produces already follows
    // the row's rates, colours, speeds and scales instead of the defaults.
    system->WarmUp(row.warmUp);
    site.layer->AddGameObject(system.Get(), false, nullptr);
}

// The choice is made by the type the variant holds, and entry.line travels along as the line
// recorded for the allocations.
void BuildObject(const LevelData::Entry& entry, const BuildSite& site, Brightloom::GameObject*& slot)
{
    std::visit(
        [&](const auto& row) {
            using RowType = std::decay_t<decltype(row)>;
            // The branches are picked at compile time, so each builder is compiled only against
            // its own row type. The last branch takes whatever is left: a new row type added to
            // the variant would land in BuildParticleSystem and fail to compile there unless it
            // converts to a particle row, so it needs a branch of its own.
            if constexpr (std::is_same_v<RowType, LevelData::SpriteRow>)
                BuildSprite(row, entry.line, site, slot);
            else if constexpr (std::is_same_v<RowType, LevelData::TextRow>)
                BuildText(row, entry.line, site, slot);
            else if constexpr (std::is_same_v<RowType, LevelData::SoundRow>)
                BuildSound(row, entry.line, site, slot);
            else
                BuildParticleSystem(row, entry.line, site, slot);
        },
        entry.row);
}

} // namespace Varrowind
