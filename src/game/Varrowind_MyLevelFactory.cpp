/*
 * Turns the level tables into a live level: an index or a name picks a skeleton, and the skeleton
 * drives the steps of the build. CreateLevel makes the collision actors, then BuildLevel makes the
 * level, its music, layers, camera and viewport, fills the layers through RunLayerDriver and joins
 * objects in MountObjects. The steps pass their results on through the factory's plain pointer
 * fields, so the order matters: layers, actors and object slots have to be filled before a later
 * step reads them.
 */
#include "game/Varrowind_MyLevelFactory.h"

#include "collision/Collision_Utilities.h"
#include "framework/Brightloom_Camera.h"
#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_Jukebox.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_Level.h"
#include "framework/Brightloom_Network.h"
#include "framework/Brightloom_Random.h"
#include "framework/Brightloom_Viewport.h"
#include "game/Varrowind_Levels.h"
#include "game/Varrowind_ObjectBuilders.h"
#include "game/Varrowind_TestSeams.h"

#include <algorithm>
#include <memory>

namespace {

// Joins the two parts as they stand. No separator is put between them, so the relative path has to
// bring the one it needs.
std::string GamePath(std::string_view relative)
{
    return Brightloom::Game::GetDirectory() + std::string(relative);
}

Brightloom::Level* MakeLevel(LevelData::LevelClass kind)
{
    switch (kind) {
    case LevelData::LevelClass::Level1: return VW_NEW(Varrowind_MyLevelFactory) Level1();
    case LevelData::LevelClass::Level2: return VW_NEW(Varrowind_MyLevelFactory) Level2();
    case LevelData::LevelClass::Level3: return VW_NEW(Varrowind_MyLevelFactory) Level3();
    case LevelData::LevelClass::Level4: return VW_NEW(Varrowind_MyLevelFactory) Level4();
    // The plain level class leaves the switch here and, like a value outside the enumeration,
    // becomes the framework's own Level below.
    case LevelData::LevelClass::Level: break;
    }
    return VW_NEW(Varrowind_MyLevelFactory) Brightloom::Level();
}

// Takes a signed index so that a negative one is refused here instead of becoming a huge array
// position in the casts to size_t: -1 fails the first test, kLevelCount itself the second.
bool ValidLevel(int index)
{
    return index >= 0 && index < LevelData::kLevelCount;
}

} // namespace

// --- the framework's questions ------------------------------------------------------------------

Brightloom::Level* MyLevelFactory::CreateLevel(unsigned int index)
{
    // The actors come first because the sprite builders look them up in collisionActors while the
    // level is being built. BuildLevel does not make them, so a caller that enters through a
    // single-level builder such as BuildMenu has to run this step beforehand.
    BuildCollisionActors();
    if (index >= static_cast<unsigned int>(LevelData::kLevelCount))
        return nullptr;
    return BuildLevel(static_cast<int>(index));
}

// On an unknown name `index` keeps the caller's value. The answer is the skeleton's own index
// field, while BuildLevel finds a level by its position in the table, so the two have to agree for
// every skeleton.
bool MyLevelFactory::GetLevelIndex(const std::string& levelName, unsigned int& index)
{
    for (const LevelData::LevelSkeleton& skeleton : LevelData::kLevelSkeletons) {
        if (levelName == skeleton.name) {
            index = static_cast<unsigned int>(skeleton.index);
            return true;
        }
    }
    return false;
}

// Forgets pointers and deletes nothing. A layer without a table yields an empty span, and filling
// that does nothing.
void MyLevelFactory::Reset()
{
    for (int level = 0; level < LevelData::kLevelCount; ++level) {
        for (int layer = 0; layer < kLayerCount; ++layer)
            std::ranges::fill(GetSlots(level, layer), nullptr);
    }
    cameras.fill(nullptr);
    viewport = nullptr;
    layers.fill(nullptr);
    jukeBoxes.fill(nullptr);
    levels.fill(nullptr);
    // The actor pointers stay: the next CreateLevel overwrites them before anything reads them.
}

// A missing game, a missing network engine, a game played outside a network session and a server
// all answer false.
bool MyLevelFactory::IsNetworkClient() const
{
    if (forceNetworkClient)
        return true;
    Brightloom::Game* game = Brightloom::Game::GetInstance();
    Brightloom::KelNet* network = game ? game->GetNetworkEngine() : nullptr;
    return network && network->IsNetworkGame() && !network->IsServer();
}

// --- object slots -------------------------------------------------------------------------------

std::span<Brightloom::GameObject*> MyLevelFactory::GetSlots(int levelIndex, int layer)
{
    // Level and layer are packed into one number: level 2, layer 1 gives 21 and so m_slots_2_1;
    // level 0, layer 1 gives 1. This needs a layer below 10, since level 0, layer 10 would collide
    // with level 1, layer 0. Pairs without a table, such as layer 2 of any level, get an empty
    // span, over which callers loop zero times.
    switch (levelIndex * 10 + layer) {
    case 1: return m_slots_0_1;
    case 10: return m_slots_1_0;
    case 11: return m_slots_1_1;
    case 20: return m_slots_2_0;
    case 21: return m_slots_2_1;
    case 30: return m_slots_3_0;
    case 31: return m_slots_3_1;
    case 40: return m_slots_4_0;
    case 41: return m_slots_4_1;
    case 50: return m_slots_5_0;
    case 51: return m_slots_5_1;
    default: return {};
    }
}

Brightloom::GameObject* MyLevelFactory::GetSlot(int levelIndex, std::string_view name)
{
    if (!ValidLevel(levelIndex))
        return nullptr;
    const LevelData::LevelSkeleton& skeleton = LevelData::kLevelSkeletons[static_cast<std::size_t>(levelIndex)];
    for (int layer = 0; layer < kLayerCount; ++layer) {
        const std::span<const LevelData::Entry> rows = skeleton.drivers[static_cast<std::size_t>(layer)].rows;
        const std::span<Brightloom::GameObject*> slots = GetSlots(levelIndex, layer);
        // Row i and slot i belong together because RunLayerDriver fills the slots with the same
        // counter. The first row with the name ends the search even if its slot is still null; a
        // later row of that name is not tried.
        for (std::size_t i = 0; i < rows.size() && i < slots.size(); ++i) {
            if (LevelData::NameOf(rows[i].row) == name)
                return slots[i];
        }
    }
    return nullptr;
}

std::size_t MyLevelFactory::CountFilledSlots() const
{
    std::size_t count = 0;
    // Generic because arrays of different lengths are different types. A new driver table needs a
    // line below as well as a case in GetSlots, or its objects go uncounted.
    auto add = [&count](const auto& slots) {
        count += static_cast<std::size_t>(std::ranges::count_if(slots, [](auto* p) { return p != nullptr; }));
    };
    add(m_slots_0_1);
    add(m_slots_1_0);
    add(m_slots_1_1);
    add(m_slots_2_0);
    add(m_slots_2_1);
    add(m_slots_3_0);
    add(m_slots_3_1);
    add(m_slots_4_0);
    add(m_slots_4_1);
    add(m_slots_5_0);
    add(m_slots_5_1);
    return count;
}

// --- building -----------------------------------------------------------------------------------

void MyLevelFactory::BuildCollisionActors()
{
    Brightloom::Game* game = Brightloom::Game::GetInstance();
    for (int k = 0; k < LevelData::kCollisionActorCount; ++k) {
        const LevelData::ActorRow* row = LevelData::CollisionActor(k);
        auto actor = std::make_unique<Collision2D::CollisionActor>();
        // Each finished part is released into its parent, frame into animation and animation into
        // actor. A row with 2 animations and 3 frames makes 6 frames, each with the rectangle
        // FrameRect gives for its pair (a, f).
        for (int a = 0; a < row->animations; ++a) {
            auto animation = std::make_unique<Collision2D::CollisionAnimation>();
            for (int f = 0; f < row->frames; ++f) {
                auto frame = std::make_unique<Collision2D::CollisionFrame>();
                const LevelData::Rect r = row->FrameRect(a, f);
                frame->SetBoundingRectangle(Collision2D::KelRect(r.top, r.left, r.right, r.bottom), true);
                animation->AddCollisionFrame(frame.release());
            }
            actor->AddCollisionAnimation(animation.release());
        }
        // The address is noted before release empties the unique_ptr. Without a game nobody takes
        // the actor and it dies at the end of this pass, so the field goes back to null rather
        // than dangle.
        collisionActors[static_cast<std::size_t>(k)] = actor.get();
        if (game) {
            // Taken over once it is in the list (memory refused leaves it ours).
            game->AddCollisionAssets(actor.get());
            actor.release();
        } else
            collisionActors[static_cast<std::size_t>(k)] = nullptr;
    }
}

// Returns without building for a bad level, a level without music or a field number outside 0 to
// 3. The jukebox is a bare pointer at this point; BuildLevel passes it to the level straight
// afterwards.
void MyLevelFactory::BuildJukeBox(int levelIndex)
{
    if (!ValidLevel(levelIndex))
        return;
    const std::optional<LevelData::JukeBoxSkeleton>& skeleton =
        LevelData::kLevelSkeletons[static_cast<std::size_t>(levelIndex)].jukeBox;
    if (!skeleton || skeleton->field < 0 || skeleton->field >= kJukeBoxCount)
        return;
    Brightloom::JukeBox* jukeBox =
        VW_NEW(Varrowind_MyLevelFactory) Brightloom::JukeBox(std::vector<std::string>{GamePath(skeleton->track)});
    jukeBoxes[static_cast<std::size_t>(skeleton->field)] = jukeBox;
    jukeBox->SetFadeTime(skeleton->fadeTime);
    // Shuffle is off, so nothing draws from the generator here; the reseed is kept all the same,
    // on the framework's own generator.
    Brightloom::RandomSeed(Varrowind::GetCalendarSeconds());
    jukeBox->SetShuffle(skeleton->shuffle);
    jukeBox->SetRepeat(skeleton->repeat);
    jukeBox->PlayMusic(skeleton->playTrack);
    jukeBox->SetMusicVolume(skeleton->volume, 0.0f);
}

// Takes its target from the layers field, so the layers must already be those of the level being
// built. With a null layer nothing is built and no collision read is recorded.
void MyLevelFactory::RunLayerDriver(int levelIndex, int layer)
{
    if (!ValidLevel(levelIndex) || layer < 0 || layer >= kLayerCount)
        return;
    Brightloom::Layer* target = layers[static_cast<std::size_t>(layer)];
    if (!target)
        return;
    const LevelData::Driver& driver =
        LevelData::kLevelSkeletons[static_cast<std::size_t>(levelIndex)].drivers[static_cast<std::size_t>(layer)];
    const std::span<Brightloom::GameObject*> slots = GetSlots(levelIndex, layer);
    // The tag is the name of a generated source: a literal, so it outlives every allocation.
    // Each sprite asks the network itself (through IsNetworkClient), as its builder would.
    const Varrowind::BuildSite site{this, target, driver.tag.empty() ? "Varrowind_MyLevelFactory" : driver.tag.data(),
                                    false};
    // Stops at the shorter of the two, so no row writes past the slots. A layer without rows falls
    // through and still has its static collision file read and recorded.
    for (std::size_t i = 0; i < driver.rows.size() && i < slots.size(); ++i)
        Varrowind::BuildObject(driver.rows[i], site, slots[i]);
    const bool read = target->ReadInformation_StaticCollision(GamePath(driver.staticCollisionFile));
    staticCollisionReads.push_back({driver.staticCollisionFile, read});
}

// Has to follow the drivers of all the layers, because carrier and carried are looked up among the
// filled slots and may lie in different layers. A pair with either object missing is skipped.
void MyLevelFactory::MountObjects(int levelIndex)
{
    if (!ValidLevel(levelIndex))
        return;
    for (const LevelData::Mount& mount : LevelData::kLevelSkeletons[static_cast<std::size_t>(levelIndex)].mounts) {
        Brightloom::GameObject* carrier = GetSlot(levelIndex, mount.carrier);
        Brightloom::GameObject* carried = GetSlot(levelIndex, mount.carried);
        if (carrier && carried)
            carrier->Mount(carried);
    }
}

// The index must be valid on entry: CreateLevel checks it, and the single-level builders pass
// constants.
Brightloom::Level* MyLevelFactory::BuildLevel(int index)
{
    const LevelData::LevelSkeleton& skeleton = LevelData::kLevelSkeletons[static_cast<std::size_t>(index)];
    // Each layer adds one entry further down, so a completed build leaves three, none of them from
    // the level before.
    staticCollisionReads.clear();
    // Counted here until the game takes it, so a failed build frees what it made.
    Core::Ptr<Brightloom::Level> level = MakeLevel(skeleton.levelClass);
    levels[static_cast<std::size_t>(index)] = level.Get();
    level->SetName(std::string(skeleton.name));
    level->SetClearBackBuffer(skeleton.clearBackBuffer);
    if (skeleton.jukeBox) {
        BuildJukeBox(index);
        level->CreateJukeBox(jukeBoxes[static_cast<std::size_t>(skeleton.jukeBox->field)]);
    }

    // Holds a reference to each layer until the level has taken it; the layers field holds plain
    // pointers and would keep nothing alive.
    std::array<Core::Ptr<Brightloom::Layer>, kLayerCount> made;
    for (int k = 0; k < kLayerCount; ++k) {
        const LevelData::LayerSkeleton& shape = skeleton.layers[static_cast<std::size_t>(k)];
        Core::Ptr<Brightloom::Layer> layer = VW_NEW(Varrowind_MyLevelFactory) Brightloom::Layer(shape.zOrder);
        layer->SetName(std::string(shape.name));
        if (shape.setScaleAndRotation) {
            layer->SetScale(1.0f, 1.0f);
            layer->SetRotation(0.0f);
        }
        layer->SetCollisionProperties(Math::Vector2D(shape.partition.origin.x, shape.partition.origin.y),
                                      shape.partition.width, shape.partition.height, shape.partition.cell);
        layers[static_cast<std::size_t>(k)] = layer.Get();
        made[static_cast<std::size_t>(k)] = layer;
    }

    Brightloom::Camera* camera = VW_NEW(Varrowind_MyLevelFactory) Brightloom::Camera(skeleton.camera.fieldOfView);
    cameras[static_cast<std::size_t>(index)] = camera;
    camera->SetName(std::string(skeleton.camera.name));
    camera->SetPosition(Math::Point2D(skeleton.camera.position.x, skeleton.camera.position.y));
    // The camera enters its layer ahead of the table's objects. The layer number comes from the
    // skeleton and must be 0 to 2, one of the layers made above.
    layers[static_cast<std::size_t>(skeleton.camera.layer)]->AddGameObject(camera, false, nullptr);

    const LevelData::ViewportSkeleton& shape = skeleton.viewport;
    Core::Ptr<Brightloom::Viewport> view =
        VW_NEW(Varrowind_MyLevelFactory) Brightloom::Viewport(shape.x, shape.y, shape.width, shape.height);
    viewport = view.Get();
    view->SetClearColor(Math::Color(shape.clearColor.r, shape.clearColor.g, shape.clearColor.b, shape.clearColor.a));
    view->SetCamera(camera);

    for (const Core::Ptr<Brightloom::Layer>& layer : made)
        level->AddLayer(layer.Get());
    level->AddViewport(view.Get());

    for (int k = 0; k < kLayerCount; ++k)
        RunLayerDriver(index, k);
    MountObjects(index);
    // The hook runs last, so an override finds the objects built and mounted.
    OnCreateLevel(static_cast<unsigned int>(index));

    // The game takes the level uncounted and counts it itself.
    Brightloom::Level* result = level.Get();
    // The extra reference carries the level past level.Reset, which gives up the local one and
    // would otherwise destroy it. The final drop then takes back the extra reference without
    // deleting, since the pointer is still returned.
    result->AddReference();
    level.Reset();
    result->DropReference();
    return result;
}
