// Framework sprites, sprite animations, texts, circles and lines on a running game: frames cut
// from sheets the test writes, what the frame draws, the collision display, copies, viewports,
// saving and the network updates.
#include "Brightloom_GameTestSupport.h"

#include "collision/Collision_DynamicObject.h"
#include "collision/Collision_Engine.h"
#include "core/Core_File.h"
#include "engine/Engine_BitmapFont.h"
#include "engine/Engine_Circle.h"
#include "engine/Engine_Lines.h"
#include "engine/Engine_Text.h"
#include "framework/Brightloom_Camera.h"
#include "framework/Brightloom_Circle.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_Level.h"
#include "framework/Brightloom_Line.h"
#include "framework/Brightloom_Sprite.h"
#include "framework/Brightloom_Text.h"
#include "framework/Brightloom_Viewport.h"
#include "framework/Lua_ScriptEngine.h"

#include <lua.hpp>

#include <stb/stb_image_write.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

using namespace GameTest;

namespace {

using TestSupport::kBlack;
using TestSupport::kGreen;
using TestSupport::kRed;
using TestSupport::kWhite;

// A 45 degree view at distance d shows 2 * d * tan(22.5 degrees) units of height. Solved for the
// window's 768 pixels this gives about 927, the distance at which one unit covers one pixel; the
// last factor turns degrees into radians.
const float kCameraDistance = 768.0f / (2.0f * std::tan(22.5f * 0.017453292f));

// Copies the contents out, so that two files can be compared byte by byte with the readable output
// of a vector comparison.
std::vector<std::uint8_t> Bytes(Core::MemoryFile& file)
{
    const Core::ByteBuffer& buffer = file.GetBuffer();
    return std::vector<std::uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

// Writes the object, reads it back as a new object and writes that: both writes must agree.
template <typename T>
Core::Ptr<T> RoundTrip(T* object, std::vector<std::uint8_t>* firstBytes = nullptr)
{
    Core::MemoryFile first;
    first.WriteObject(object);
    // The bytes are read through a second file, so first stays as it was written and can be
    // compared with second afterwards.
    Core::MemoryFile reader(first.GetBuffer().GetData(), first.GetBuffer().GetSize());
    Core::Ptr<T> loaded(reader.ReadObject<T>());
    EXPECT_FALSE(reader.HasFailed()) << reader.GetError();
    // A failed load returns null after the EXPECT above has reported it. Callers assert on the
    // result before they use it.
    if (!loaded)
        return loaded;
    Core::MemoryFile second;
    second.WriteObject(loaded.Get());
    // Comparing bytes also catches saved fields that no getter shows and that a load loses or
    // changes.
    EXPECT_EQ(Bytes(first), Bytes(second)) << object->GetClassName() << ": save, load, save";
    if (firstBytes)
        *firstBytes = Bytes(first);
    return loaded;
}

// Gives each test a running game and a folder of its own for the sheets it writes. A test calls
// StartLevel first, since layer, camera and viewport are null until then, then adds objects to the
// layer and calls Pass to have a frame run before it reads pixels.
class SpriteTest : public GameFixture {
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        // A skip in the base class only leaves the base's SetUp, so it has to be asked for here
        // before going on.
        if (IsSkipped())
            return;
        // The process id keeps test programs that run side by side from overwriting or deleting
        // each other's sheets.
        directory = std::filesystem::temp_directory_path() / ("vw_framework_sprites_" + std::to_string(::getpid()));
        std::filesystem::create_directories(directory);
    }

    void TearDown() override
    {
        // The game goes down first, so the folder is removed only once nothing in the game can
        // still want a file from it.
        GameFixture::TearDown();
        // With an error code remove_all reports a failure there instead of throwing, so a folder
        // that cannot be removed does not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }

    // One layer at z 0 and one full-window viewport through a camera that shows one world unit as
    // one pixel, the world origin at the window's centre.
    void StartLevel()
    {
        MakeGame(1);
        // The factory keeps this function and it runs while the level is being built, not here. It
        // fills the three members, which is why they may be used only after Start.
        m_factory->build = [this](Brightloom::Level& level) {
            // Black as the clear colour is what lets the tests compare empty places with kBlack
            // and count lit pixels.
            level.SetClearColor(Math::Color(0.0f, 0.0f, 0.0f, 1.0f));
            layer = VW_NEW(Test) Brightloom::Layer(0.0f);
            level.AddLayer(layer);
            camera = VW_NEW(Test) Brightloom::Camera(45.0f);
            camera->SetZOrder(kCameraDistance);
            layer->AddGameObject(camera);
            viewport = VW_NEW(Test) Brightloom::Viewport(0, 0, 1280, 768);
            viewport->SetCamera(camera);
            level.AddViewport(viewport);
        };
        Start();
        // One frame passes before a test adds anything, so each test begins with the camera
        // already at work in its layer.
        Pass();
    }

    // A sheet of equal cells in the given colours, row by row from the top.
    std::string WriteSheet(const char* name, int cell, int columns, int rows, const std::vector<Rgb>& colours)
    {
        const int w = cell * columns, h = cell * rows;
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w * h * 4), 0);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Whole-number division finds the cell. With 32-pixel cells in 2 columns, pixel
                // (40, 5) lies in row 0, column 1, which gives index 1, the second colour.
                const std::size_t index = static_cast<std::size_t>((y / cell) * columns + x / cell);
                // Cells beyond the list are black, so an empty list gives a black sheet, enough
                // for tests that look only at how it is cut.
                const Rgb c = index < colours.size() ? colours[index] : kBlack;
                std::uint8_t* p = &rgba[static_cast<std::size_t>((y * w + x) * 4)];
                p[0] = static_cast<std::uint8_t>(c.r);
                p[1] = static_cast<std::uint8_t>(c.g);
                p[2] = static_cast<std::uint8_t>(c.b);
                p[3] = 255;
            }
        }
        const std::string path = (directory / name).string();
        // The rows lie one after the other without padding, hence a stride of w * 4 bytes.
        stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4);
        return path;
    }

    Rgb Pixel(int x, int y) { return BackBufferPixel(*m_game, x, y); }

    // Whether a pixel of about that colour lies within one pixel of (x, y): smoothed lines split
    // their intensity over the two rows or columns at either side of a pixel edge.
    bool NearPixel(int x, int y, Rgb colour)
    {
        // A channel the colour has must reach 100, because a line split evenly over two rows keeps
        // only about 127 of 255. A channel it lacks may be 30 at most, so a red line does not pass
        // for a white one.
        const auto channel = [](int got, int expected) { return expected > 0 ? got >= 100 : got <= 30; };
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const Rgb c = Pixel(x + dx, y + dy);
                if (channel(c.r, colour.r) && channel(c.g, colour.g) && channel(c.b, colour.b))
                    return true;
            }
        }
        return false;
    }

    int LitPixels(int x0, int y0, int x1, int y1) { return GameTest::LitPixels(*m_game, x0, y0, x1, y1); }

    // World point to window pixel for the layer at z 0.
    static int WindowX(float x) { return 640 + static_cast<int>(std::lround(x)); }
    // World y and window rows both grow downwards here: world y 100 is row 484, and -130 is row
    // 254.
    static int WindowY(float y) { return 384 + static_cast<int>(std::lround(y)); }

    // The number of durations decides the number of frames, so a sheet of four cells can serve
    // animations of two, three or four frames.
    Core::Ptr<Brightloom::SpriteAnimation> Animation(const std::string& sheet, int columns, int rows,
                                                     std::vector<float> durations)
    {
        return Core::Ptr<Brightloom::SpriteAnimation>(
            VW_NEW(Test) Brightloom::SpriteAnimation(sheet, columns, rows, durations));
    }

    // A sprite over a red and a green 32-pixel frame, 0.05 s each, not playing.
    Core::Ptr<Brightloom::Sprite> RedGreenSprite()
    {
        // A test may call this more than once. The file is then written again with the same
        // contents, which leaves earlier sprites unaffected.
        const std::string sheet = WriteSheet("redgreen.png", 32, 2, 1, {kRed, kGreen});
        Core::Ptr<Brightloom::Sprite> sprite(VW_NEW(Test) Brightloom::Sprite({Animation(sheet, 2, 1, {0.05f, 0.05f})}));
        return sprite;
    }

    std::filesystem::path directory;
    // Plain pointers to objects the level works with, null until StartLevel. Use them only while
    // the game is running.
    Brightloom::Layer* layer = nullptr;
    Brightloom::Camera* camera = nullptr;
    Brightloom::Viewport* viewport = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Sprite animations

TEST_F(SpriteTest, SheetsAreCutRowByRowIntoOneFramePerDuration)
{
    StartLevel();
    const std::string sheet = WriteSheet("grid.png", 16, 4, 2, {});
    const std::string wide = WriteSheet("wide.png", 20, 5, 1, {}); // 100 x 20 texels
    using Frame = Brightloom::SpriteAnimation::Frame;
    struct Case {
        const char* name;
        std::string path;
        int columns, rows;
        std::vector<float> durations;
        // The expected column and row of each frame, in playing order; its length is also the
        // expected number of frames.
        std::vector<std::pair<int, int>> cells;
        int frameWidth, frameHeight;
    };
    // Five durations on a 4 x 2 grid fill the first row and go on at column 0 of row 1. 100 texels
    // in 3 columns give 33 each, with one texel left over. Without durations the frame size is
    // still worked out, while 0 columns or rows give size 0 and must not lead to a division by
    // zero.
    const Case cases[] = {
        {"4 x 2 grid, 5 durations", sheet, 4, 2, {1, 2, 3, 4, 5}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}}, 16, 16},
        {"100 texels in 3 columns", wide, 3, 1, {0.5f}, {{0, 0}}, 33, 20},
        {"no durations", sheet, 4, 2, {}, {}, 16, 16},
        {"0 columns", sheet, 0, 2, {1, 2}, {}, 0, 0},
        {"0 rows", sheet, 4, 0, {1, 2}, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Core::Ptr<Brightloom::SpriteAnimation> animation = Animation(c.path, c.columns, c.rows, c.durations);
        // The loop below indexes the frames by the expected cells, so a wrong count has to end the
        // test here.
        ASSERT_EQ(animation->GetFrames().size(), c.cells.size());
        for (std::size_t i = 0; i < c.cells.size(); ++i) {
            const Frame& frame = animation->GetFrames()[i];
            EXPECT_EQ(std::make_pair(frame.column, frame.row), c.cells[i]) << "frame " << i;
            EXPECT_EQ(frame.duration, c.durations[i]);
        }
        EXPECT_EQ(animation->GetFrameWidth(), c.frameWidth);
        EXPECT_EQ(animation->GetFrameHeight(), c.frameHeight);
        // The engine animation must exist even when it has no frames, as in the last three cases.
        ASSERT_NE(animation->GetEngineAnimation(), nullptr);
        EXPECT_EQ(animation->GetEngineAnimation()->GetFramesCount(), static_cast<int>(c.cells.size()));
    }
    Core::Ptr<Brightloom::SpriteAnimation> named = Animation(sheet, 4, 2, {1});
    named->SetName("walk");
    // A name given after construction has to reach the engine animation as well, not just the
    // framework object.
    EXPECT_EQ(named->GetEngineAnimation()->GetName(), Core::String(std::string_view("walk")));
    EXPECT_NE(named->GetTextureName().find("grid.png"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Sprites through the game's frame

TEST_F(SpriteTest, SpriteAnimatesAtItsPlace)
{
    StartLevel();
    Core::Ptr<Brightloom::Sprite> sprite = RedGreenSprite();
    sprite->SetPositionXY(-300.0f, 100.0f);
    sprite->SetLoop(true);
    layer->AddGameObject(sprite.Get());
    Pass();
    // World (-300, 100) becomes window pixel (340, 484). A 32-pixel sprite reaches 16 pixels to
    // each side, so the point 10 away is inside and the one 20 away is outside.
    const int x = WindowX(-300.0f), y = WindowY(100.0f);
    EXPECT_EQ(Pixel(x, y), kRed) << "frame 0 at the sprite's place";
    EXPECT_EQ(Pixel(x + 10, y - 10), kRed) << "32 pixels wide";
    EXPECT_EQ(Pixel(x + 20, y), kBlack) << "and no wider";
    EXPECT_EQ(Pixel(640, 384), kBlack);

    sprite->Play(true);
    // How much time a frame takes is not fixed, so the test waits for frame 1. The limit of ten
    // keeps a sprite that never advances from hanging the test.
    for (int i = 0; i < 10 && sprite->GetCurrentFrameIndex() == 0; ++i)
        Pass();
    ASSERT_EQ(sprite->GetCurrentFrameIndex(), 1);
    // Paused before the next frame is drawn, because the looping sprite could otherwise be back on
    // red when the pixel is read.
    sprite->Pause();
    Pass();
    EXPECT_EQ(Pixel(x, y), kGreen) << "frame 1";

    // The modulation colour multiplies the texture, so black turns the green frame black. The
    // change shows only once a frame has passed.
    sprite->SetModulationColor(Math::Color(0.0f, 0.0f, 0.0f, 1.0f));
    Pass();
    EXPECT_EQ(Pixel(x, y), kBlack) << "ApplyColor gives the engine sprite the object's colour";
}

TEST_F(SpriteTest, AnimationControlFiltersTheCurrentValue)
{
    StartLevel();
    const std::string sheet = WriteSheet("four.png", 8, 4, 1, {kRed, kGreen, kRed, kGreen});
    // The animations have 2, 3 and 4 frames, so a count tells which of them was asked.
    Core::Ptr<Brightloom::Sprite> sprite(VW_NEW(Test) Brightloom::Sprite(
        {Animation(sheet, 4, 1, {1, 1}), Animation(sheet, 4, 1, {1, 1, 1}), Animation(sheet, 4, 1, {1, 2, 3, 4})}));
    ASSERT_EQ(sprite->GetAnimationsCount(), 3);

    // A negative speed is stored as 0, not ignored: GetAnimationSpeed would otherwise still return
    // the earlier value.
    sprite->SetAnimationSpeed(-2.0f);
    EXPECT_EQ(sprite->GetAnimationSpeed(), 0.0f);
    sprite->SetAnimationSpeed(1.5f);
    EXPECT_EQ(sprite->GetAnimationSpeed(), 1.5f);

    sprite->SetCurrentAnimationIndex(2, true);
    ASSERT_EQ(sprite->GetCurrentAnimationIndex(), 2);
    sprite->SetCurrentFrameIndex(3, true);
    ASSERT_EQ(sprite->GetCurrentFrameIndex(), 3);
    // Choosing the animation that is already current must leave frame 3 in place, even with true
    // as the second argument.
    sprite->SetCurrentAnimationIndex(2, true);
    EXPECT_EQ(sprite->GetCurrentFrameIndex(), 3) << "the current animation is not restarted";

    EXPECT_EQ(sprite->GetFramesCount(1), 3);
    EXPECT_EQ(sprite->GetFrameWidth(2), 8);
    EXPECT_EQ(sprite->GetFrameHeight(2), 8);
    // The third animation lasts 1, 2, 3 and 4 seconds by frame: index 2 gives 3, and the current
    // frame, index 3, gives 4.
    EXPECT_EQ(sprite->GetFrameDelay(2, 2), 3.0f);
    EXPECT_EQ(sprite->GetCurrentFrameDelay(), 4.0f);
    // -1 lies just below the list and 3 just past its three entries. Each query answers 0 instead
    // of reading outside it.
    for (int bad : {-1, 3, 1000}) {
        EXPECT_EQ(sprite->GetFramesCount(bad), 0) << bad;
        EXPECT_EQ(sprite->GetFrameWidth(bad), 0) << bad;
        EXPECT_EQ(sprite->GetFrameDelay(bad, 0), 0.0f) << bad;
    }
    // Here the animation is valid and only the frame is out of range, which needs a check of its
    // own.
    EXPECT_EQ(sprite->GetFrameDelay(2, 9), 0.0f);

    sprite->SetFlipHorizontal(true);
    EXPECT_TRUE(sprite->GetFlipHorizontal());
    sprite->SetHUDObject(true);
    EXPECT_TRUE(sprite->IsHUDObject());
}

TEST_F(SpriteTest, IsInViewport)
{
    StartLevel();
    Core::Ptr<Brightloom::Sprite> sprite = RedGreenSprite();
    layer->AddGameObject(sprite.Get());
    Pass();
    EXPECT_TRUE(sprite->IsInViewport(viewport));
    // The window shows 640 units to each side of the origin, so a sprite at 5000 is far outside
    // it.
    sprite->SetPositionXY(5000.0f, 0.0f);
    Pass();
    EXPECT_FALSE(sprite->IsInViewport(viewport));
    EXPECT_FALSE(sprite->IsInViewport(nullptr));
    Core::Ptr<Brightloom::Viewport> noCamera(VW_NEW(Test) Brightloom::Viewport(0, 0, 100, 100));
    // Back at the origin the sprite would be visible, which leaves the missing camera as the one
    // reason for the false below.
    sprite->SetPositionXY(0.0f, 0.0f);
    Pass();
    EXPECT_FALSE(sprite->IsInViewport(noCamera.Get()));
}

// ---------------------------------------------------------------------------------------------
// Collision display

class SpriteCollisionTest : public SpriteTest {
protected:
    // Actor with one animation: frame 0 has three horizontal segments at local y 100, 120 and 140,
    // frame 1 the first two; both have a circle and the bounding rectangle (-40, -20)..(40, 20).
    Collision2D::CollisionActor* MakeActor()
    {
        // The actor is put together from the inside outwards, shapes into frames, frames into the
        // animation, animation into the actor, and joins the game's list last, when it is
        // complete.
        auto* actor = new Collision2D::CollisionActor();
        auto* animation = new Collision2D::CollisionAnimation();
        for (int frameIndex = 0; frameIndex < 2; ++frameIndex) {
            auto* frame = new Collision2D::CollisionFrame();
            // The arguments are the upper y, the left x, the right x and the lower y: 20, -40, 40,
            // -20.
            frame->SetBoundingRectangle(Collision2D::KelRect(20, -40, 40, -20), true);
            // The frames differ in their number of segments so that
            // DisplayFollowsTheFrameAndGoesAway can see the display change with the frame.
            const int segments = frameIndex == 0 ? 3 : 2;
            for (int i = 0; i < segments; ++i) {
                const float y = 100.0f + 20.0f * static_cast<float>(i);
                frame->AddLineSegment(Math::Vector2D(-50, y), Math::Vector2D(50, y), i + 1, true);
            }
            // The centre at y -100 and the radius 30 put the edge at -130, the point the display
            // test looks at.
            frame->AddCircle(Math::Vector2D(0, -100), 30.0f, 9, true);
            animation->AddCollisionFrame(frame);
        }
        actor->AddCollisionAnimation(animation);
        m_game->AddCollisionAssets(actor);
        return actor;
    }

    Core::Ptr<Brightloom::Sprite> SpriteWithShapes()
    {
        Collision2D::CollisionActor* actor = MakeActor();
        Core::Ptr<Brightloom::Sprite> sprite = RedGreenSprite();
        // At y 0 the picture ends at 16, well short of the segments from 100 on, so green found
        // there comes from the lines and not from the sprite's green frame.
        sprite->SetPositionXY(-300.0f, 0.0f);
        // The collision object has to be attached before the next line, which gets it back from
        // the sprite and adds the actor's data to it.
        EXPECT_NE(sprite->AddCollision(new Collision2D::DynamicObject(), layer->GetCollisionId()), 0);
        sprite->GetCollisionObject()->AddCollisionData(actor, 0, 0);
        sprite->SetCollisionActorIndex(0);
        sprite->SetCollisionDataColor(Math::Color(0.0f, 1.0f, 0.0f, 1.0f));
        sprite->Play(false);
        return sprite;
    }
};

TEST_F(SpriteCollisionTest, DisplayFollowsTheFrameAndGoesAway)
{
    StartLevel();
    Core::Ptr<Brightloom::Sprite> sprite = SpriteWithShapes();
    sprite->SetVisibleCollisionData(true);
    layer->AddGameObject(sprite.Get());
    // Several frames, since the sprite must first be taken in by the layer and the lines it then
    // creates are drawn by that layer too.
    for (int i = 0; i < 3; ++i)
        Pass();
    ASSERT_EQ(sprite->GetDrawnSegmentCount(), 3);
    ASSERT_EQ(sprite->GetDrawnCircleCount(), 1);
    const int x = WindowX(-300.0f);
    // The segments are looked for at rows 484, 504 and 524, in the middle of their 100 units of
    // length.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(NearPixel(x, WindowY(100.0f + 20.0f * static_cast<float>(i)), kGreen)) << "segment " << i;
    EXPECT_TRUE(NearPixel(x, WindowY(-130.0f), kGreen)) << "circle's lowest point";

    sprite->SetCurrentFrameIndex(1, true);
    for (int i = 0; i < 3; ++i)
        Pass();
    EXPECT_EQ(sprite->GetDrawnSegmentCount(), 2);
    // The list keeps its longest length while the count says how many lines follow the current
    // frame. Code that walks the list must not take its size for the count.
    ASSERT_EQ(sprite->GetDrawnSegments().size(), 3u) << "the third line stays where it was";
    EXPECT_TRUE(NearPixel(x, WindowY(140.0f), kGreen));

    sprite->SetVisibleCollisionData(false);
    // Switching the display off empties the list and the count at once. The pixels follow only
    // after the frames below.
    EXPECT_TRUE(sprite->GetDrawnSegments().empty());
    EXPECT_EQ(sprite->GetDrawnSegmentCount(), 0);
    Pass();
    Pass();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(NearPixel(x, WindowY(100.0f + 20.0f * static_cast<float>(i)), kGreen)) << "no stray line " << i;
    EXPECT_FALSE(NearPixel(x, WindowY(-130.0f), kGreen));
    // The drawn shapes are objects of the layer as well, so any that stayed behind would show in
    // this count.
    EXPECT_EQ(layer->GetGameObjectsCount(), 2u) << "camera and sprite only";

    sprite->SetVisibleCollisionData(true);
    Pass();
    // The list was emptied, so the lines are made anew, and just the two that frame 1 needs.
    EXPECT_EQ(sprite->GetDrawnSegmentCount(), 2) << "rebuilt at the next frame";
}

TEST_F(SpriteCollisionTest, BoundingRectangleAndActorNone)
{
    StartLevel();
    Core::Ptr<Brightloom::Sprite> sprite = SpriteWithShapes();
    sprite->SetBoundingRectangleColor(Math::Color(1.0f, 0.0f, 0.0f, 1.0f));
    sprite->SetVisibleBoundingRectangle(true);
    layer->AddGameObject(sprite.Get());
    // This sprite has shapes and both displays switched on, so only the actor index of -1 keeps it
    // from drawing.
    Core::Ptr<Brightloom::Sprite> none = SpriteWithShapes();
    none->SetCollisionActorIndex(-1);
    none->SetVisibleCollisionData(true);
    none->SetVisibleBoundingRectangle(true);
    layer->AddGameObject(none.Get());
    for (int i = 0; i < 3; ++i)
        Pass();
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(sprite->GetBoundingRectangleEdge(i), nullptr) << i;
    EXPECT_EQ(none->GetDrawnSegments().size(), 0u) << "actor index -1 draws nothing";
    EXPECT_EQ(none->GetBoundingRectangleEdge(0), nullptr);
    // Edge 0 is the top one. The checks compare its ends with each other, so they hold wherever
    // the sprite stands.
    const Math::Point2D start = sprite->GetBoundingRectangleEdge(0)->GetStart();
    const Math::Point2D end = sprite->GetBoundingRectangleEdge(0)->GetEnd();
    EXPECT_FLOAT_EQ(start.y, end.y) << "the top edge is horizontal";
    EXPECT_LT(start.x, end.x) << "from left to right";
    sprite->SetVisibleBoundingRectangle(false);
    EXPECT_EQ(sprite->GetBoundingRectangleEdge(0), nullptr);
}

TEST_F(SpriteCollisionTest, CopyBuildsItsOwnDisplay)
{
    StartLevel();
    Core::Ptr<Brightloom::Sprite> sprite = SpriteWithShapes();
    sprite->SetVisibleCollisionData(true);
    layer->AddGameObject(sprite.Get());
    for (int i = 0; i < 3; ++i)
        Pass();
    ASSERT_EQ(sprite->GetDrawnSegmentCount(), 3);

    // The source already has its lines when it is cloned. The copy takes over the wish to show
    // them but not the lines, as two sprites would otherwise move and remove the same objects.
    Core::Ptr<Brightloom::Sprite> copy(static_cast<Brightloom::Sprite*>(sprite->Clone()));
    EXPECT_TRUE(copy->GetDrawnSegments().empty());
    EXPECT_EQ(copy->GetDrawnSegmentCount(), 0);
    EXPECT_TRUE(copy->GetVisibleCollisionData());
    EXPECT_NE(copy->GetEngineSprite(), sprite->GetEngineSprite());
    ASSERT_NE(copy->GetCollisionObject(), nullptr);
    // The collision object belongs to the copy alone, yet both refer to the same actor, so the
    // shapes themselves are not duplicated.
    EXPECT_EQ(copy->GetCollisionObject()->GetCollisionActor(), sprite->GetCollisionObject()->GetCollisionActor());
    layer->AddGameObject(copy.Get());
    for (int i = 0; i < 3; ++i)
        Pass();
    // Asserted, because the loops below would compare nothing and pass if the copy had no lines.
    ASSERT_EQ(copy->GetDrawnSegmentCount(), 3);
    for (Brightloom::Line* line : copy->GetDrawnSegments())
        for (Brightloom::Line* other : sprite->GetDrawnSegments())
            EXPECT_NE(line, other) << "never the source's drawn objects";
}

// ---------------------------------------------------------------------------------------------
// Texts, circles and lines

TEST_F(SpriteTest, TextInTheDefaultFont)
{
    StartLevel();
    Core::Ptr<Brightloom::Text> text(VW_NEW(Test) Brightloom::Text("MMMM", VW_TEST_DEFAULT_FONT));
    // The larger scale makes sure the glyphs light many more pixels than the 40 asked for. The
    // rectangle searched surrounds the window's centre at (640, 384).
    text->SetScale(4.0f, 4.0f);
    layer->AddGameObject(text.Get());
    Pass();
    Pass();
    EXPECT_GT(LitPixels(540, 300, 780, 470), 40) << "the glyphs are drawn near the origin";
    EXPECT_EQ(text->GetText(), "MMMM");
    text->SetText("");
    Pass();
    // No lit pixel remains once the text is empty, which also shows that the pixels counted before
    // were the glyphs.
    EXPECT_EQ(LitPixels(540, 300, 780, 470), 0);
}

TEST_F(SpriteTest, LineIsWhiteUntilApplyColorAndCircleOutlines)
{
    StartLevel();
    Core::Ptr<Brightloom::Line> line(VW_NEW(Test) Brightloom::Line(Math::Point2D(-200, -100), Math::Point2D(200, -100)));
    EXPECT_EQ(line->GetEngineLines()->GetModulationColor(), Math::Color(1, 1, 1, 1));
    // The colour is kept in the object and reaches the engine's line only while a frame is run, so
    // reading it from the engine line before Pass still gives white.
    line->SetModulationColor(Math::Color(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(line->GetEngineLines()->GetModulationColor(), Math::Color(1, 1, 1, 1)) << "until ApplyColor";
    layer->AddGameObject(line.Get());
    Core::Ptr<Brightloom::Circle> circle(VW_NEW(Test) Brightloom::Circle(50.0f));
    circle->SetPositionXY(300.0f, 0.0f);
    layer->AddGameObject(circle.Get());
    Pass();
    EXPECT_TRUE(NearPixel(WindowX(0), WindowY(-100), kRed));
    EXPECT_FALSE(NearPixel(WindowX(0), WindowY(-100), kWhite));
    // The centre at 300 plus the radius 50 puts the right edge at world x 350, window column 990.
    EXPECT_TRUE(NearPixel(WindowX(350), WindowY(0), kWhite)) << "circle's right point";
    EXPECT_EQ(Pixel(WindowX(300), WindowY(0)), kBlack) << "an outline only";

    line->SetStart(Math::Point2D(-10, 5));
    EXPECT_EQ(line->GetStart(), Math::Point2D(-10, 5));
    circle->SetRadius(0.0f);
    Pass();
    EXPECT_FALSE(NearPixel(WindowX(350), WindowY(0), kWhite)) << "radius 0 collapses to the centre";
}

TEST_F(SpriteTest, FactoryFormsDrawNothingUntilLoaded)
{
    StartLevel();
    // Objects made by class name have no file, size or text yet, which is the state they are in
    // before their saved fields are loaded.
    Core::Ptr<Core::Object> circle(Core::ClassRegistry::GetInstance().CreateObject("Brightloom::Circle"));
    Core::Ptr<Core::Object> line(Core::ClassRegistry::GetInstance().CreateObject("Brightloom::Line"));
    Core::Ptr<Core::Object> text(Core::ClassRegistry::GetInstance().CreateObject("Brightloom::Text"));
    Core::Ptr<Core::Object> sprite(Core::ClassRegistry::GetInstance().CreateObject("Brightloom::Sprite"));
    // The casts below go straight through these pointers, so each one must have been created and
    // registered under its name.
    ASSERT_TRUE(circle && line && text && sprite);
    EXPECT_EQ(static_cast<Brightloom::Circle*>(circle.Get())->GetEngineCircle(), nullptr);
    EXPECT_EQ(static_cast<Brightloom::Line*>(line.Get())->GetEngineLines(), nullptr);
    EXPECT_EQ(static_cast<Brightloom::Text*>(text.Get())->GetText(), "");
    EXPECT_EQ(static_cast<Brightloom::Sprite*>(sprite.Get())->GetAnimationsCount(), 0);
    // With no animation to choose or play, both calls must have no effect, and IsPlaying stays
    // false.
    static_cast<Brightloom::Sprite*>(sprite.Get())->SetCurrentAnimationIndex(1, true);
    static_cast<Brightloom::Sprite*>(sprite.Get())->Play(true);
    EXPECT_FALSE(static_cast<Brightloom::Sprite*>(sprite.Get())->IsPlaying());
}

// ---------------------------------------------------------------------------------------------
// Saving and network updates

TEST_F(SpriteTest, SaveLoadSaveGivesTheSameBytes)
{
    StartLevel();
    Core::Ptr<Brightloom::Sprite> sprite = RedGreenSprite();
    // Flip, speed, frame and colour are moved away from their starting values, so that a field
    // left out of saving shows after the load.
    sprite->SetFlipVertical(true);
    sprite->SetAnimationSpeed(2.0f);
    sprite->SetCurrentFrameIndex(1, true);
    sprite->Play(true);
    // Quarters and halves are exact in binary, so the loaded colour can be compared for plain
    // equality.
    sprite->SetCollisionDataColor(Math::Color(0.25f, 0.5f, 0.75f, 1.0f));
    Core::Ptr<Brightloom::Sprite> loadedSprite = RoundTrip(sprite.Get());
    ASSERT_NE(loadedSprite, nullptr);
    EXPECT_EQ(loadedSprite->GetAnimationsCount(), 1);
    EXPECT_EQ(loadedSprite->GetCurrentFrameIndex(), 1);
    EXPECT_TRUE(loadedSprite->GetFlipVertical());
    EXPECT_TRUE(loadedSprite->IsPlaying());
    EXPECT_EQ(loadedSprite->GetAnimationSpeed(), 2.0f);
    EXPECT_EQ(loadedSprite->GetCollisionDataColor(), Math::Color(0.25f, 0.5f, 0.75f, 1.0f));

    Core::Ptr<Brightloom::Line> line(VW_NEW(Test) Brightloom::Line(Math::Point2D(0, 0), Math::Point2D(10, 0)));
    Core::Ptr<Brightloom::Line> loadedLine = RoundTrip(line.Get());
    ASSERT_NE(loadedLine, nullptr);
    EXPECT_EQ(loadedLine->GetStart(), Math::Point2D(0, 0));
    EXPECT_EQ(loadedLine->GetEnd(), Math::Point2D(10, 0));
    EXPECT_EQ(loadedLine->GetEngineLines()->GetModulationColor(), Math::Color(1, 1, 1, 1));

    Core::Ptr<Brightloom::Circle> circle(VW_NEW(Test) Brightloom::Circle(12.5f));
    Core::Ptr<Brightloom::Circle> loadedCircle = RoundTrip(circle.Get());
    ASSERT_NE(loadedCircle, nullptr);
    EXPECT_EQ(loadedCircle->GetRadius(), 12.5f);
    EXPECT_NE(loadedCircle->GetEngineCircle(), nullptr);

    // The font lies in the game's own resource folder, because saving keeps just its file name and
    // loading has to find the folder again.
    const std::string fontPath = Brightloom::Game::GetDirectory() + "\\Resources\\Fonts\\Font0\\Font0";
    Core::Ptr<Brightloom::Text> text(VW_NEW(Test) Brightloom::Text("score 10", fontPath));
    text->SetHUDObject(true);
    std::vector<std::uint8_t> bytes;
    Core::Ptr<Brightloom::Text> loadedText = RoundTrip(text.Get(), &bytes);
    ASSERT_NE(loadedText, nullptr);
    // Searching the raw bytes shows what was really written; the loaded text could not, since it
    // has the full path again.
    const std::string written(bytes.begin(), bytes.end());
    EXPECT_NE(written.find("Font0"), std::string::npos);
    EXPECT_EQ(written.find("Resources"), std::string::npos) << "the file name only";
    EXPECT_EQ(loadedText->GetText(), "score 10");
    EXPECT_TRUE(loadedText->IsHUDObject());
    const Core::String& loadedFont = loadedText->GetEngineText()->GetFont()->GetName();
    EXPECT_EQ(std::string(loadedFont.data(), loadedFont.size()), fontPath);
}

TEST_F(SpriteTest, DamagedSavedSpritesAreRefused)
{
    StartLevel();
    Core::Ptr<Brightloom::Sprite> sprite = RedGreenSprite();
    Core::MemoryFile good;
    // Writes the sprite's own fields without an object header, which LoadSpriteFields below reads
    // in the same form.
    sprite->SaveSpriteFields(good);
    const std::vector<std::uint8_t> bytes = Bytes(good);
    // Offsets from the end: 4 + 4 drawn list counts, 16 colour, 8 drawn counts, 2 flags, 4 actor.
    const std::size_t actorAt = bytes.size() - 4 - 4 - 16 - 8 - 2 - 4;
    // The actor index starts 38 bytes from the end and this count 32, six bytes later: four for
    // the index and two for the flags. A field added to the end of the save moves both, and these
    // sums have to follow.
    const std::size_t segmentCountAt = bytes.size() - 4 - 4 - 16 - 8;
    struct Case {
        const char* name;
        std::size_t at;
        std::int32_t value;
    };
    // The sprite has no drawn lines, so a count of 2 already exceeds its list. For the actor, -1
    // means none and is valid, so the case below the range uses -7.
    const Case cases[] = {
        {"actor index beyond the game's list", actorAt, 3},
        {"actor index below -1", actorAt, -7},
        {"drawn segment count beyond the list", segmentCountAt, 2},
        {"negative drawn segment count", segmentCountAt, -1},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> damaged = bytes;
        // Copied bytewise, because the offset need not be aligned for a 32-bit number.
        std::memcpy(&damaged[c.at], &c.value, 4);
        Core::MemoryFile file(damaged.data(), static_cast<int>(damaged.size()));
        Core::Ptr<Brightloom::Sprite> target(VW_NEW(Test) Brightloom::Sprite());
        target->LoadSpriteFields(file);
        EXPECT_TRUE(file.HasFailed()) << c.name;
        // A refused load must not leave the bad index behind. The new sprite still reports -1.
        EXPECT_EQ(target->GetCollisionActorIndex(), -1) << c.name;
    }
    // The undamaged bytes load without failure, so the refusals above are due to the changed field
    // and not to the way the test reads.
    Core::MemoryFile file(bytes.data(), static_cast<int>(bytes.size()));
    Core::Ptr<Brightloom::Sprite> target(VW_NEW(Test) Brightloom::Sprite());
    target->LoadSpriteFields(file);
    EXPECT_FALSE(file.HasFailed()) << file.GetError();
}

TEST_F(SpriteTest, NetworkUpdatesRoundTrip)
{
    StartLevel();
    const std::string sheet = WriteSheet("net.png", 8, 4, 1, {kRed, kGreen, kRed, kGreen});
    auto walk = Animation(sheet, 4, 1, {1, 1, 1});
    walk->SetName("walk");
    auto jump = Animation(sheet, 4, 1, {1, 1, 1, 1});
    jump->SetName("jump");
    Core::Ptr<Brightloom::Sprite> server(VW_NEW(Test) Brightloom::Sprite({walk, jump}));
    // Cloned before the server changes, so both start alike and each difference checked later must
    // have come with the update.
    Core::Ptr<Brightloom::Sprite> client(static_cast<Brightloom::Sprite*>(server->Clone()));
    server->SetCurrentAnimationName("jump", true);
    server->SetCurrentFrameIndex(2, true);
    server->SetFlipHorizontal(true);
    server->SetHUDObject(true);
    Core::MemoryFile update;
    server->NetworkSyncSend(update);
    // The server is not playing. The client is set going first so that the update has something to
    // stop.
    client->Play(true);
    client->NetworkSyncReceive(update);
    EXPECT_FALSE(update.HasFailed());
    EXPECT_EQ(client->GetCurrentAnimationName(), "jump");
    EXPECT_EQ(client->GetCurrentAnimationIndex(), 1);
    EXPECT_EQ(client->GetCurrentFrameIndex(), 2);
    EXPECT_TRUE(client->GetFlipHorizontal());
    EXPECT_TRUE(client->IsHUDObject());
    EXPECT_FALSE(client->IsPlaying());

    // The same state again: only the animation stops.
    client->Play(true);
    Core::MemoryFile same;
    server->NetworkSyncSend(same);
    client->NetworkSyncReceive(same);
    // Receiving a state that is already in place must still stop the animation, and must not set
    // the frame or animation back.
    EXPECT_FALSE(client->IsPlaying());
    EXPECT_EQ(client->GetCurrentFrameIndex(), 2);
    EXPECT_EQ(client->GetCurrentAnimationIndex(), 1);

    Core::Ptr<Brightloom::Text> serverText(VW_NEW(Test) Brightloom::Text("ready", ""));
    Core::Ptr<Brightloom::Text> clientText(VW_NEW(Test) Brightloom::Text("ready", ""));
    serverText->SetText("go");
    serverText->SetHUDObject(true);
    Core::MemoryFile textUpdate;
    serverText->NetworkSyncSend(textUpdate);
    clientText->NetworkSyncReceive(textUpdate);
    EXPECT_EQ(clientText->GetText(), "go");
    EXPECT_TRUE(clientText->IsHUDObject());

    serverText->SetText("");
    // NetworkSave and NetworkLoad are called directly here, as they carry the text itself and an
    // empty one must not be taken for no change.
    Core::MemoryFile emptied;
    serverText->NetworkSave(emptied);
    clientText->NetworkLoad(emptied);
    EXPECT_EQ(clientText->GetText(), "") << "a text the server emptied is empty on the client";

    // A length larger than the bytes that follow fails the file and leaves the text.
    Core::MemoryFile damaged;
    // The length claims 1000 bytes while only the four of the next number follow, so it has to be
    // checked against what is left before anything is read or reserved.
    damaged.WriteInt32(1000);
    damaged.WriteInt32(0);
    clientText->SetText("kept");
    clientText->NetworkLoad(damaged);
    EXPECT_TRUE(damaged.HasFailed());
    EXPECT_EQ(clientText->GetText(), "kept");
}

} // namespace

namespace {

// ---------------------------------------------------------------------------------------------
// Script tables

TEST_F(SpriteTest, SpriteAndTextScriptRecords)
{
    StartLevel();
    const std::string sheet = WriteSheet("script.png", 8, 4, 1, {kRed, kGreen, kRed, kGreen});
    auto walk = Animation(sheet, 4, 1, {0.5f, 0.25f});
    walk->SetName("walk");
    auto jump = Animation(sheet, 4, 1, {1, 1, 1});
    jump->SetName("jump");
    Core::Ptr<Brightloom::Sprite> sprite(VW_NEW(Test) Brightloom::Sprite({walk, jump, jump}));
    Core::Ptr<Brightloom::Text> text(VW_NEW(Test) Brightloom::Text("a", ""));
    // The sprite has to be in the layer and a frame has to pass before the script can find it in
    // viewport 0.
    layer->AddGameObject(sprite.Get());
    Pass();
    lua_State* state = GetMainScriptState();
    ASSERT_NE(state, nullptr);
    // Each push leaves one value on the Lua stack and lua_setglobal takes it off again, so the
    // stack is level when the script starts.
    sprite->PushToScript(state);
    lua_setglobal(state, "s");
    text->PushToScript(state);
    lua_setglobal(state, "t");
    walk->PushToScript(state);
    lua_setglobal(state, "a");
    // Every answer goes into r and is joined by spaces into one string. A missing argument counts
    // as false in SetFlipHorizontal and changes nothing in SetText, while GetFrameDelay with one
    // argument and IsInViewport with a word return no value at all, which select counts as 0. The
    // end, walk2810.25, is the name, 2 frames, width 8, ending frame 1 and delay 0.25.
    const char* script = R"(
        local r = {}
        s:SetFlipHorizontal(true)
        r[#r + 1] = tostring(s:GetFlipHorizontal())
        s:SetFlipHorizontal()
        r[#r + 1] = tostring(s:GetFlipHorizontal())
        s:Stop()
        r[#r + 1] = tostring(s:IsPlaying())
        s:Play()
        r[#r + 1] = tostring(s:IsPlaying())
        s:SetAnimationSpeed(-2)
        r[#r + 1] = s:GetAnimationSpeed()
        s:SetCurrentAnimationName("jump", true)
        r[#r + 1] = s:GetCurrentAnimationIndex() .. s:GetCurrentAnimationName()
        r[#r + 1] = s:GetFrameDelay(0, 1) .. "/" .. s:GetFrameDelay(9, 0) .. "/" .. s:GetFrameDelay(0, 9)
        r[#r + 1] = s:GetFramesCount(1) .. "/" .. s:GetFramesCount(7) .. "/" .. s:GetFrameWidth(0)
        r[#r + 1] = select("#", s:GetFrameDelay(0))
        r[#r + 1] = tostring(s:IsInViewport(0)) .. tostring(s:IsInViewport(5)) .. select("#", s:IsInViewport("x"))
        s:SetCollisionDataColor({R = 1, G = 0.5, B = 0, A = 1})
        local c = s:GetCollisionDataColor()
        r[#r + 1] = c.R .. "," .. c.G
        t:SetText("hello")
        t:SetHUDObject(true)
        r[#r + 1] = t:GetText() .. tostring(t:IsHUDObject())
        t:SetText()
        r[#r + 1] = t:GetText()
        a:SetLoopEndingFrame(1)
        r[#r + 1] = a:GetName() .. a:GetFramesCount() .. a:GetFrameWidth() .. a:GetLoopEndingFrame() .. a:GetFrameDelay(1)
        result = table.concat(r, " ")
        ok, err = pcall(function() return s.GetText(t) end)
        ok2 = pcall(function() return t.GetText(s) end)
    )";
    // On an error luaL_dostring leaves the message on top of the stack, which is what gets printed
    // here.
    ASSERT_EQ(luaL_dostring(state, script), 0) << lua_tostring(state, -1);
    lua_getglobal(state, "result");
    EXPECT_STREQ(lua_tostring(state, -1),
                 "true false false true 0 1jump 0.25/0/0 3/0/8 0 truefalse0 1,0.5 hellotrue hello walk2810.25");
    lua_getglobal(state, "ok2");
    // A Text method called with a sprite as its object has to raise a Lua error, which pcall turns
    // into false, instead of treating the sprite as a text.
    EXPECT_FALSE(lua_toboolean(state, -1)) << "a sprite is no text";
    // Takes off the two globals read above, so that the game's own script state is left as it was
    // found.
    lua_pop(state, 2);
    // The script gave the colour as a table. Reading it from C++ shows that it reached the sprite
    // and was not merely handed back to Lua.
    EXPECT_EQ(sprite->GetCollisionDataColor(), Math::Color(1.0f, 0.5f, 0.0f, 1.0f));
}

} // namespace
