// What the level factory builds, as plain data: the collision actors, every object of the six
// levels (one table per layer driver, rows in build order) and the skeleton of each level.
//
// Design choices a newcomer would not guess:
// - No framework type appears here, so tests read the tables without a window, a GL context or a
//   sound device; one interpreter per row kind turns a row into framework calls, once for all six
//   levels.
// - Rows are aggregates with designated initializers. A member's default is the value the builders
//   give when the level's own table is silent, so a row names only what differs, just like the
//   level tables it was written from. Floats are written as `f` literals of the decimal shown.
// - ROW(...) records the source line, and the driver's tag is the name of the file that holds its
//   rows ("Varrowind_MyLevelFactory_2_1"): tag and line are what the tracked allocator is given.
// - Paths keep the backslash form ("\Resources\..."); the platform layer converts them once at the
//   file-system boundary.
// - Levels 2 to 4 are written out in full, not as differences from level1: a row is exactly what is
//   built, and no difference logic can drift from the data.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <variant>

namespace LevelData {

// A fixed-capacity list usable in constant expressions; too many items fail to compile.
template <class T, std::size_t N>
struct SmallList {
    std::array<T, N> items{};
    std::size_t count = 0;

    constexpr SmallList() = default;
    constexpr SmallList(std::initializer_list<T> list)
    {
        for (const T& item : list) {
            Append(item);
        }
    }

    constexpr SmallList& Append(const T& item)
    {
        if (count == N) {
            throw std::length_error("SmallList: capacity exceeded");
        }
        items[count++] = item;
        return *this;
    }
    // Appends `times` copies of `item`: "6 x 0.1 s then 7 x 0.2 s" reads Times(6, 0.1f).Then(7, 0.2f).
    constexpr SmallList Then(int times, const T& item) const
    {
        SmallList result = *this;
        for (int i = 0; i < times; ++i) {
            result.Append(item);
        }
        return result;
    }

    constexpr std::size_t size() const { return count; }
    constexpr bool empty() const { return count == 0; }
    constexpr const T& operator[](std::size_t i) const { return items[i]; }
    constexpr const T* begin() const { return items.data(); }
    constexpr const T* end() const { return items.data() + count; }
};

inline constexpr std::size_t kMaxFrames = 20;     // "VICTORY.png" has the most: 20
inline constexpr std::size_t kMaxAnimations = 7;  // "spbar": "SP0.png" to "SP6.png"

using Durations = SmallList<float, kMaxFrames>;

// "n x s": n frames of s seconds each.
constexpr Durations Times(int n, float seconds) { return Durations{}.Then(n, seconds); }

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;
    friend constexpr bool operator==(const Vec2&, const Vec2&) = default;
};

struct Color {
    float r = 1.0f;
    float g = 1.0f;
    float b = 1.0f;
    float a = 1.0f;
    friend constexpr bool operator==(const Color&, const Color&) = default;
};

template <class T>
struct Range {
    T first{};
    T second{};
    friend constexpr bool operator==(const Range&, const Range&) = default;
};

// One animation of a sprite: an image under "\Resources\Animations\", cut into columns x rows
// equal cells; frame k is cell (k mod columns, k div columns). The number of frames is the number
// of durations, which may be smaller than columns x rows.
struct Animation {
    std::string_view image;  // file name with ".png", exact case and spaces
    int columns = 1;
    int rows = 1;
    Durations frames;

    // The animation is named after its image without the extension ("BTN QUIT").
    constexpr std::string_view Name() const
    {
        std::string_view name = image;
        if (name.ends_with(".png")) {
            name.remove_suffix(4);
        }
        return name;
    }
};

using Animations = SmallList<Animation, kMaxAnimations>;

// The dynamic collision object of a sprite; every member's default is the value that all but the
// gem templates, the cursors and the ward template get.
struct CollisionObject {
    int collisionType = 0;  // 0 discrete, 1 swept
    float thickness = 4.0f;
    bool boundingRectangleCheckingTileMap = true;
    int zCollision = 0;
    bool canCollideGroup0 = true;
    bool canCollideGroup1 = false;  // gem templates only
    bool updateOnIdle = false;      // gem templates, cursors, ward template
    // The collision data is always actor `actor` of the row, animation 0, frame 0.
};

// The rigid-body block of `BulletClass` and `Effects` templates.
struct RigidBody {
    float mass = 1.0f;
    float momentOfInertia = 0.0f;
    Vec2 centreOfMass;
    int solver = 0;  // 0 explicit Euler
    Vec2 velocity;
    float angularVelocity = 0.0f;
};

// Which constructor builds a sprite row's object from its animation list.
enum class SpriteClass {
    Sprite,        // Brightloom::Sprite
    CursorClass,
    GemClass,
    ShipSprite,
    EnemyClass,
    BulletClass,
    WardClass,
    Effects,
    Instructions,
};

// Sprite, with or without a collision object, with one or several animations, plain or of a game
// class, with or without a rigid body. The seventeen settings are given in member order after the
// animations; each default is the value the builders pass when a level table leaves it out.
struct SpriteRow {
    std::string_view name;
    SpriteClass spriteClass = SpriteClass::Sprite;
    Animations animations;
    int actor = -1;  // always given; also set on sprites that get no collision object
    std::optional<CollisionObject> collisionObject = CollisionObject{};
    float opacity = 1.0f;
    bool playing = true;
    Vec2 position;
    int animation = 0;  // current animation, not forced
    int frame = 0;      // current frame, not forced
    bool loop = true;
    float animationSpeed = 1.0f;
    bool flipHorizontal = false;
    bool flipVertical = false;
    float lifeTime = 0.0f;  // 0: unlimited
    bool visible = true;
    float rotation = 0.0f;  // degrees
    Vec2 scale{1.0f, 1.0f};
    Vec2 center;
    float zOrder = 0.0f;
    bool hud = false;  // the scene node's HUD-object flag, after the z order
    std::optional<RigidBody> rigidBody;  // after the z order, before the object joins its layer
};

inline constexpr std::string_view kFont0 = "\\Resources\\Fonts\\Font0\\Font0";

// Text object: no collision actor, no collision object.
struct TextRow {
    std::string_view name;
    std::string_view text;
    std::string_view font = kFont0;  // without extension; the font cache adds ".fbf" and ".png"
    Vec2 position;
    float lifeTime = 0.0f;
    bool visible = true;
    float rotation = 0.0f;
    Vec2 scale{1.0f, 1.0f};
    Vec2 center;
    float opacity = 1.0f;
    float zOrder = 0.0f;
    bool hud = false;
};

// Sound object: built, never played by its builder.
struct SoundRow {
    std::string_view name;
    std::string_view file;  // "\Resources\Sounds\..."
    int positionalMode = 0;
    float referenceDistance = 10.0f;
    bool loop = false;
    float loopPoint = 0.0f;
    bool forceWholeLoad = false;
    Vec2 position;
    float volume = 1.0f;
    float pitch = 1.0f;
    float lifeTime = 0.0f;
};

struct PointEmitter {
    Vec2 point;
    float firstAngle = 0.0f;  // degrees
    float secondAngle = 360.0f;
};

inline constexpr std::string_view kParticleTexture =
    "\\Resources\\ParticleSystems\\Particle_Texture.png";

// Particle system with a point emitter. The particle values are fields the builder writes
// directly, in the member order below; the defaults are what every particle system of every level
// shares, the rest each row gives in full.
struct ParticleRow {
    std::string_view name;
    PointEmitter emitter;
    std::string_view texture = kParticleTexture;
    int budget = 0;
    float boundingSize = 256.0f;
    Vec2 gravity;
    float lifeTime = 0.0f;
    float zOrder = 0.0f;
    Vec2 position;
    float rotation = 0.0f;
    Vec2 scale{1.0f, 1.0f};
    Vec2 center;
    bool visible = true;
    bool recycleParticles = true;
    Range<float> emissionRate;
    int srcBlendFactor = 6;
    int dstBlendFactor = 7;
    Range<Color> startingColor;
    Range<Color> endingColor;
    Range<float> particleLifeTime;
    Range<float> particleSpeed;
    int particleDirection = 0;
    Range<Vec2> startingScale;
    Range<Vec2> endingScale;
    bool useLocalCoordinates = false;
    float warmUp = 0.0f;
};

using Row = std::variant<SpriteRow, TextRow, SoundRow, ParticleRow>;

struct Entry {
    int line;  // source line of the row, the tracked allocator's line tag
    Row row;
};

// One row of a driver table; keeps the line it is written on.
#define ROW(...) ::LevelData::Entry{__LINE__, __VA_ARGS__}

// The builder recipes, as told for each kind of object.
enum class RecipeKind {
    SpriteWithCollision,
    SpriteWithoutCollision,
    SpriteWithSeveralAnimations,
    GameClassSprite,
    GameClassSpriteWithRigidBody,
    Text,
    Sound,
    ParticleSystem,
};

constexpr RecipeKind KindOf(const SpriteRow& row)
{
    if (row.rigidBody) {
        return RecipeKind::GameClassSpriteWithRigidBody;
    }
    if (row.spriteClass != SpriteClass::Sprite) {
        return RecipeKind::GameClassSprite;
    }
    if (row.animations.size() > 1) {
        return RecipeKind::SpriteWithSeveralAnimations;
    }
    return row.collisionObject ? RecipeKind::SpriteWithCollision : RecipeKind::SpriteWithoutCollision;
}
constexpr RecipeKind KindOf(const TextRow&) { return RecipeKind::Text; }
constexpr RecipeKind KindOf(const SoundRow&) { return RecipeKind::Sound; }
constexpr RecipeKind KindOf(const ParticleRow&) { return RecipeKind::ParticleSystem; }
constexpr RecipeKind KindOf(const Row& row)
{
    return std::visit([](const auto& r) { return KindOf(r); }, row);
}
constexpr std::string_view NameOf(const Row& row)
{
    return std::visit([](const auto& r) { return r.name; }, row);
}

// ---------------------------------------------------------------------------------------------
// Driver tables, one per source file; the array size is the number of object slots it fills.

extern const std::array<Entry, 3> kMyLevelFactory_0_1;   // "Splash", layer 1
extern const std::array<Entry, 21> kMyLevelFactory_1_0;  // "Menu", HUD layer
extern const std::array<Entry, 5> kMyLevelFactory_1_1;   // "Menu", layer 1
extern const std::array<Entry, 2> kMyLevelFactory_2_0;   // "level1", HUD layer
extern const std::array<Entry, 59> kMyLevelFactory_2_1;  // "level1", layer 1
extern const std::array<Entry, 2> kMyLevelFactory_3_0;   // "level2", HUD layer
extern const std::array<Entry, 64> kMyLevelFactory_3_1;  // "level2", layer 1
extern const std::array<Entry, 2> kMyLevelFactory_4_0;   // "level3", HUD layer
extern const std::array<Entry, 59> kMyLevelFactory_4_1;  // "level3", layer 1
extern const std::array<Entry, 2> kMyLevelFactory_5_0;   // "level4", HUD layer
extern const std::array<Entry, 63> kMyLevelFactory_5_1;  // "level4", layer 1

// ---------------------------------------------------------------------------------------------
// Collision actors: one per sprite image, one collision animation per sprite animation, one
// collision frame per animation frame; every frame is a bounding rectangle only (set with the
// flip flag on), in pixels about the sprite's centre, y upwards.

struct Rect {
    float top = 0.0f;
    float left = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

inline constexpr int kEvery = -1;

// Frames whose rectangle differs from the actor's common one.
struct RectException {
    int animation = kEvery;          // kEvery: in every animation
    SmallList<int, 8> frames;        // empty: every frame of that animation
    Rect rect;
};

struct ActorRow {
    int index = -1;
    int file = -1;  // the source file (0 to 5) that builds it
    SmallList<std::string_view, 4> objects;  // the level objects that use it
    SmallList<std::string_view, kMaxAnimations> images;  // one per animation
    int animations = 1;
    int frames = 1;  // per animation
    Rect rect;       // the rectangle most frames share
    SmallList<RectException, 2> exceptions;

    constexpr Rect FrameRect(int animation, int frame) const
    {
        for (const RectException& e : exceptions) {
            if (e.animation != kEvery && e.animation != animation) {
                continue;
            }
            if (e.frames.empty()) {
                return e.rect;
            }
            for (int f : e.frames) {
                if (f == frame) {
                    return e.rect;
                }
            }
        }
        return rect;
    }
};

inline constexpr int kCollisionActorCount = 58;

extern const std::array<ActorRow, 10> kCollisionActors0;  // actors 0 to 9
extern const std::array<ActorRow, 10> kCollisionActors1;  // 10 to 19
extern const std::array<ActorRow, 10> kCollisionActors2;  // 20 to 29
extern const std::array<ActorRow, 10> kCollisionActors3;  // 30 to 39
extern const std::array<ActorRow, 10> kCollisionActors4;  // 40 to 49
extern const std::array<ActorRow, 8> kCollisionActors5;   // 50 to 57

// Actor `index` (0 to 57), or null.
const ActorRow* CollisionActor(int index);

// ---------------------------------------------------------------------------------------------
// Level skeletons: what every level builder does the same way, with its per-level values.

enum class LevelClass { Level, Level1, Level2, Level3, Level4 };

struct Partition {
    Vec2 origin;
    int width = 0;
    int height = 0;
    int cell = 100;
};

struct LayerSkeleton {
    std::string_view name;
    float zOrder = 0.0f;
    bool setScaleAndRotation = true;  // SetScale(1, 1) and SetRotation(0); not on the HUD layer
    Partition partition;
};

struct Driver {
    std::string_view tag;  // generated source name; empty when the layer has no builders
    std::span<const Entry> rows;
    std::string_view staticCollisionFile;  // read after the rows, also when there are none
};

struct JukeBoxSkeleton {
    std::string_view track;  // "\Resources\JukeBoxes\..."
    float fadeTime = 0.0f;
    float volume = 1.0f;
    int field = -1;  // 0 Menu's, 1 level1's, 2 level2's (also level4's), 3 level3's
    bool shuffle = false;
    bool repeat = true;
    int playTrack = -1;
};

struct Mount {
    std::string_view carrier;
    std::string_view carried;
};

struct CameraSkeleton {
    std::string_view name = "camera0";
    float fieldOfView = 45.0f;
    Vec2 position;
    int layer = 2;
};

struct ViewportSkeleton {
    int x = 0;
    int y = 0;
    int width = 1280;
    int height = 768;
    Color clearColor{64.0f / 255.0f, 64.0f / 255.0f, 64.0f / 255.0f, 1.0f};
};

struct LevelSkeleton {
    int index = -1;
    std::string_view name;
    LevelClass levelClass = LevelClass::Level;
    bool clearBackBuffer = false;
    std::optional<JukeBoxSkeleton> jukeBox;
    std::array<LayerSkeleton, 3> layers;
    CameraSkeleton camera;
    ViewportSkeleton viewport;
    std::array<Driver, 3> drivers;
    std::span<const Mount> mounts;
};

inline constexpr int kLevelCount = 6;

extern const std::array<LevelSkeleton, kLevelCount> kLevelSkeletons;

} // namespace LevelData
