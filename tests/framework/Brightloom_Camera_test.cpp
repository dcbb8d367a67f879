// Framework cameras and viewports on a running game: the sound listener and its hand-over, a
// viewport that outlives its camera, keyboard free flight, the level's lists and the "Viewport"
// script table; and the level drawn through them on real Mesa.
#include "Brightloom_GameTestSupport.h"

#include "audio/Sound_Engine.h"
#include "engine/Engine_Camera.h"
#include "engine/Engine_Sprite.h"
#include "engine/Engine_TransformationGroup.h"
#include "framework/Brightloom_Camera.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_Viewport.h"
#include "framework/Lua_ScriptEngine.h"
#include "renderer/Renderer_IRenderer.h"
#include "renderer/Internal_TextureOGL.h"
#include "renderer/Renderer_ITexture.h"

#include <stb/stb_image_write.h>

#include <lua.hpp>

#include <cmath>
#include <filesystem>

using namespace GameTest;

namespace {

// The distance at which one world unit at z = 0 is one pixel of a 768-pixel-high viewport.
const float kCameraDistance = 768.0f / (2.0f * std::tan(22.5f * 0.017453292f));

// The raw pointers below are filled inside the level's build callback, so they mean nothing until
// StartLevel() has run. They hold no reference: a test that destroys one of these objects and
// still wants to look at it must take a Core::Ptr first.
class CameraTest : public GameFixture {
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        Core::ResetProcessState();
    }

    // One layer (z 3) holding a camera; one full-window viewport through it.
    void StartLevel()
    {
        // The game has to be made first, since the next line sets the callback on m_factory.
        MakeGame(1);
        m_factory->build = [this](Brightloom::Level& level) {
            layer = VW_NEW(Test) Brightloom::Layer(3.0f);
            level.AddLayer(layer);
            camera = VW_NEW(Test) Brightloom::Camera(45.0f);
            // tan(22.5 degrees) is about 0.4142, so the distance is 768 / 0.8284, about 927.06. A
            // 45-degree view from there spans 768 units at z = 0, which is why the pixel tests can
            // read world units as pixels.
            camera->SetZOrder(kCameraDistance);
            layer->AddGameObject(camera);
            viewport = VW_NEW(Test) Brightloom::Viewport(0, 0, 1280, 768);
            viewport->SetCamera(camera);
            level.AddViewport(viewport);
            // Runs last, so that a test's own additions can use layer, camera and viewport, and
            // find the main viewport at index 0 of the level.
            if (buildMore)
                buildMore(level);
        };
        Start();
        Pass(); // the first frame body: objects taken in, the keyboard's start latch released
    }

    // Null stands for both a missing sound engine and one that did not initialise, so a caller
    // needs one check before it skips.
    SoundEngine* Sound()
    {
        SoundEngine* sound = m_game->GetSoundEngine();
        return sound && sound->IsInitialized() ? sound : nullptr;
    }

    Rgb Pixel(int x, int y) { return BackBufferPixel(*m_game, x, y); }

    // Has to be set before StartLevel(), because it is called while the level is being built.
    std::function<void(Brightloom::Level&)> buildMore;
    Brightloom::Layer* layer = nullptr;
    Brightloom::Camera* camera = nullptr;
    Brightloom::Viewport* viewport = nullptr;
};

TEST(ViewportTest, NegativeSizesBecomeZero)
{
    struct Case {
        int x, y, width, height;
        int expectedWidth, expectedHeight;
    };
    // Each size is clamped by itself: -5 by 100 becomes 0 by 100, not an empty size on both axes.
    // The last case shows that a negative position is kept as given.
    const Case cases[] = {{10, 20, -5, 100, 0, 100}, {0, 0, 30, -1, 30, 0}, {-4, -6, 8, 9, 8, 9}};
    for (const Case& c : cases) {
        Core::Ptr<Brightloom::Viewport> viewport(VW_NEW(Test) Brightloom::Viewport(c.x, c.y, c.width, c.height));
        EXPECT_EQ(viewport->GetWidth(), c.expectedWidth);
        EXPECT_EQ(viewport->GetHeight(), c.expectedHeight);
        EXPECT_EQ(viewport->GetPosition(), Math::Point2D(static_cast<float>(c.x), static_cast<float>(c.y)));
    }
}

TEST(CameraListenerTest, HandOverBetweenCameras)
{
    // The active listener is shared by the whole process. A camera left registered by an earlier
    // test would keep the first one here from taking over, so the test stops at once if there is
    // one.
    ASSERT_EQ(Brightloom::Camera::GetActiveListener(), nullptr);
    Core::Ptr<Brightloom::Camera> first(VW_NEW(Test) Brightloom::Camera(45.0f));
    Core::Ptr<Brightloom::Camera> second(VW_NEW(Test) Brightloom::Camera(60.0f));
    EXPECT_TRUE(first->IsActiveListener()) << "the first camera takes over when there is none";
    EXPECT_FALSE(second->IsActiveListener()) << "a second does not";
    // The copy takes the field of view but gets an engine camera of its own; sharing one would let
    // a change to either camera show in both.
    Core::Ptr<Brightloom::Camera> copy(static_cast<Brightloom::Camera*>(first->Clone()));
    EXPECT_FALSE(copy->IsActiveListener()) << "nor does a copy";
    EXPECT_EQ(copy->GetFOV(), 45.0f);
    EXPECT_NE(copy->GetEngineCamera(), first->GetEngineCamera());

    second->MakeActiveListener();
    EXPECT_EQ(Brightloom::Camera::GetActiveListener(), second.Get());
    // The first camera lost the listener role one step earlier, so its clean-up must leave the
    // second in place. Clearing the role without comparing would silence the hand-over.
    first->Cleanup();
    EXPECT_EQ(Brightloom::Camera::GetActiveListener(), second.Get()) << "only the listener's clean-up clears it";
    second->Cleanup();
    EXPECT_EQ(Brightloom::Camera::GetActiveListener(), nullptr);
}

TEST_F(CameraTest, SoundListenerFollowsTheCameraThroughTheFrame)
{
    StartLevel();
    SoundEngine* sound = Sound();
    if (!sound)
        GTEST_SKIP() << "no audio device (run with ALSOFT_DRIVERS=null)";
    ASSERT_TRUE(camera->IsActiveListener());
    // Destroy() below makes the layer drop the camera, and the test still moves it afterwards, so
    // it needs a reference of its own.
    Core::Ptr<Brightloom::Camera> keep(camera);
    camera->SetPositionXY(120.0f, -40.0f);
    // The position reaches the sound engine in the course of a frame, not when it is set on the
    // camera.
    Pass();
    EXPECT_EQ(sound->GetListenerPosition().x, 120.0f);
    EXPECT_EQ(sound->GetListenerPosition().y, -40.0f);
    EXPECT_EQ(sound->GetListenerPosition().z, 3.0f) << "the z order of the camera's layer";

    // A listener camera in no layer has no depth to give: the listener stays.
    Core::Ptr<Brightloom::Camera> loose(VW_NEW(Test) Brightloom::Camera(45.0f));
    // A value far from 120 makes it plain if the layerless camera is followed after all.
    loose->SetPositionXY(999.0f, 999.0f);
    loose->MakeActiveListener();
    // The level's own camera is not the listener now either, so nothing moves the sound listener
    // and it keeps the 120 from the earlier frame.
    Pass();
    EXPECT_EQ(sound->GetListenerPosition().x, 120.0f);

    // After the listener's clean-up the level stops moving the listener.
    camera->MakeActiveListener();
    // The role was taken back just before, so this clean-up is the listener's own and has to clear
    // it.
    camera->Destroy();
    Pass();
    EXPECT_EQ(Brightloom::Camera::GetActiveListener(), nullptr);
    // If the level still followed this camera, x would change from 120 to 5 in the next frame.
    camera->SetPositionXY(5.0f, 5.0f);
    Pass();
    EXPECT_EQ(sound->GetListenerPosition().x, 120.0f);
}

TEST_F(CameraTest, ViewportOutlivesItsCamera)
{
    StartLevel();
    Core::Ptr<Brightloom::Viewport> kept(viewport);
    Core::Ptr<Brightloom::Camera> other(VW_NEW(Test) Brightloom::Camera(45.0f));
    Core::Ptr<Brightloom::Viewport> second(VW_NEW(Test) Brightloom::Viewport(0, 0, 10, 10));
    // A viewport refers to its camera without keeping it alive, so the camera has to tell its
    // viewports when it goes. This second pair checks that only the viewports of the departing
    // camera are told.
    second->SetCamera(other.Get());

    camera->Destroy();
    Pass(); // the layer lets the camera go: cleaned up and released
    EXPECT_EQ(viewport->GetCamera(), nullptr);
    EXPECT_EQ(second->GetCamera(), other.Get()) << "a viewport of another camera keeps it";
    Pass(); // draws nothing through the viewport, reaches no freed camera
    // This gives up the last reference. Here the camera goes by release alone, without Destroy()
    // and without being in a layer, and the viewport must still forget it.
    other.Reset();
    EXPECT_EQ(second->GetCamera(), nullptr);
    // There is nothing to compare here: the call passes if rendering without a camera returns
    // normally.
    second->Render(0.0f);
}

TEST_F(CameraTest, FreeFlightKeys)
{
    StartLevel();
    // Replaces the held keys and runs one frame before the caller asks the camera to read them.
    // Hold() is given braced lists, so the vector is unpacked by its size; a list of three or more
    // keys would hold nothing.
    auto hold = [this](const std::vector<Input::KeyCode>& codes) {
        std::vector<int> keys;
        for (Input::KeyCode code : codes)
            keys.push_back(Input::GetVirtualKey(code));
        m_input->ReleaseAll();
        if (keys.size() == 1)
            m_input->Hold({keys[0]});
        else if (keys.size() == 2)
            m_input->Hold({keys[0], keys[1]});
        Pass();
    };
    // Reads the pose from the engine node, where the flight shows, and not from the game object's
    // position. Elements 12 to 14 are the translation.
    auto translation = [this] {
        const Math::Matrix4x4& m = camera->GetNode()->GetTransformation();
        return Math::Vector3D(m.m[12], m.m[13], m.m[14]);
    };
    struct Case {
        const char* name;
        std::vector<Input::KeyCode> keys;
        float z;
    };
    // The cases build on each other, so their order matters: z goes from 0 to -4, stays at -4,
    // goes to -8 and returns to 0. The first starts from 0 and not from the object's z order of
    // about 927, so flight has a pose of its own.
    const Case cases[] = {
        {"Up moves forward along -z", {Input::KEY_UP}, -4.0f},
        {"Up with Down cancels", {Input::KEY_UP, Input::KEY_DOWN}, -4.0f},
        {"Up again", {Input::KEY_UP}, -8.0f},
        {"R resets even with Up held", {Input::KEY_UP, 70}, 0.0f},
    };
    for (const Case& c : cases) {
        hold(c.keys);
        // Called by hand once per case; each call with Up held moves the camera by 4 units.
        camera->UpdateFromKeyboard();
        EXPECT_NEAR(translation().z, c.z, 1e-4f) << c.name;
        EXPECT_NEAR(translation().x, 0.0f, 1e-4f) << c.name;
    }
    // The frame's transform pass keeps the flight pose.
    hold({Input::KEY_UP});
    camera->UpdateFromKeyboard();
    Pass();
    EXPECT_NEAR(translation().z, -4.0f, 1e-4f);
    // Handed back, the camera takes its object transformation again.
    camera->SetTransformEnabled(true);
    Pass();
    // The flight left the object's own z order untouched, so the old distance comes back. The
    // tolerance is wider than above because the value is near 927.
    EXPECT_NEAR(translation().z, kCameraDistance, 1e-2f);
}

TEST_F(CameraTest, LevelListsLayersAndViewports)
{
    Brightloom::Layer* named = nullptr;
    buildMore = [&named](Brightloom::Level& level) {
        named = VW_NEW(Test) Brightloom::Layer(0.0f);
        named->SetName("front");
        level.AddLayer(named);
        // The layer from StartLevel() holds index 0, so the first call lists this one at 1 and the
        // second at 2. The index from the second call replaces the first.
        level.AddLayer(named);
        level.AddViewport(nullptr);
        // Index 0 is the viewport StartLevel() added before this callback, so this offers the
        // level one it already lists.
        level.AddViewport(level.GetViewport(0));
    };
    StartLevel();
    Brightloom::Level& level = *m_game->GetCurrentLevel();
    EXPECT_EQ(level.GetLayersCount(), 3u) << "a layer added twice is held twice";
    EXPECT_EQ(named->GetIndex(), 2) << "its index is the count at the second call";
    EXPECT_EQ(level.GetLayer(3), nullptr);
    EXPECT_EQ(level.GetLayer("front"), named);
    EXPECT_EQ(level.GetLayer("missing"), nullptr);
    EXPECT_EQ(level.GetViewportsCount(), 1u) << "null and a listed viewport are ignored";
    EXPECT_EQ(level.GetViewport(1), nullptr);

    std::vector<Brightloom::GameObject*> objects;
    level.GetGameObjects(objects);
    EXPECT_EQ(objects, (std::vector<Brightloom::GameObject*>{camera}));
    camera->SetName("eye");
    // The vector still holds the camera from the call before. One entry afterwards shows that the
    // query replaces the contents and does not append to them.
    level.GetGameObjectsByName("eye", objects);
    EXPECT_EQ(objects, (std::vector<Brightloom::GameObject*>{camera}));
}

TEST_F(CameraTest, ViewportAndLevelScriptTables)
{
    StartLevel();
    // Scripts hold objects without references: the test keeps the viewport that the script
    // removes from the level.
    Core::Ptr<Brightloom::Viewport> kept(viewport);
    lua_State* state = GetMainScriptState();
    ASSERT_NE(state, nullptr);
    Brightloom::Level& level = *m_game->GetCurrentLevel();
    level.PushToScript(state);
    // Takes the table that PushToScript() left on top of the stack and pops it, so the stack is
    // level again.
    lua_setglobal(state, "level");
    const std::string resources = Brightloom::Game::GetDirectory() + "\\Resources\\";
    lua_pushstring(state, resources.c_str());
    lua_setglobal(state, "resources");
    // Results go into globals that the test reads back afterwards. The brackets around the
    // background mark where that field begins and ends in the joined text, and the two
    // SetBackground() calls before it name paths outside the resource folder, which leave the
    // background unset.
    const char* script = R"(
        local v = level:GetViewport(0)
        v:Set(10, 20, -5, 40)
        local x, y, w, h = v:Get()
        v:SetName("main")
        v:SetBackground("/etc/passwd")
        v:SetBackground(resources .. "..\\..\\secret.png")
        result = table.concat({x, y, w, h, level:GetViewportsCount(), level:GetViewport("main"):GetName(),
                               "[" .. v:GetBackground() .. "]", level:GetLayersCount(),
                               level:GetLayer(0):GetZOrder(), #level:GetGameObjects()}, ",")
        level:RemoveViewport(v)
        count = level:GetViewportsCount()
        v:SetBackground(resources .. "Viewports Backgrounds\\missing.png")
        background = v:GetBackground()
    )";
    // On failure the error message is on top of the stack, which is what the streamed text reads.
    ASSERT_EQ(luaL_dostring(state, script), 0) << lua_tostring(state, -1);
    lua_getglobal(state, "result");
    // In order: x 10, y 20, the width -5 clamped to 0, height 40, one viewport, its name, the
    // unset background, one layer, that layer's z order 3, and one object, the camera.
    EXPECT_STREQ(lua_tostring(state, -1), "10,20,0,40,1,main,[],1,3,1");
    lua_getglobal(state, "count");
    EXPECT_EQ(lua_tonumber(state, -1), 0.0);
    lua_getglobal(state, "background");
    EXPECT_EQ(std::string(lua_tostring(state, -1)), resources + "Viewports Backgrounds\\missing.png")
        << "a path below the resource folder is taken";
    // Pops the three globals together at the end, since the text from lua_tostring() is only sure
    // to last while its value is on the stack.
    lua_pop(state, 3);
}

// ---------------------------------------------------------------------------------------------
// Pixels

// A game object that shows an engine sprite of a white 4 x 4 texture in one colour.
class SpriteObject : public Brightloom::GameObject {
public:
    SpriteObject(Renderer::ITexture* texture, const Math::Color& color)
    {
        std::vector<Engine::SpriteFrame> frames{{0, 0, 1.0f}};
        Core::Ptr<Engine::SpriteAnimation> animation(VW_NEW(Test) Engine::SpriteAnimation(texture, 4, 4, frames));
        m_sprite = VW_NEW(Test) Engine::Sprite({animation});
        m_sprite->SetModulationColor(color);
        // The sprite hangs below the object's own node, so position, scale and mounting of the
        // object reach it without further code.
        GetNode()->AddChild(Core::Ptr<Engine::Node>(m_sprite.Get()));
    }

private:
    Core::Ptr<Engine::Sprite> m_sprite;
};

TEST_F(CameraTest, LevelOfTwoLayersIsDrawnThroughItsCamera)
{
    // The process id keeps test processes that run at the same time out of each other's folder.
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("vw_level_pixels_" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    const std::string texturePath = (directory / "white.png").string();
    // Sixteen opaque white texels of four bytes each. White times the modulation colour is that
    // colour, so the pixels can be compared exactly.
    std::vector<std::uint8_t> white(4 * 4 * 4, 255);
    stbi_write_png(texturePath.c_str(), 4, 4, 4, white.data(), 4 * 4);

    SpriteObject* red = nullptr;
    SpriteObject* rider = nullptr;
    buildMore = [&](Brightloom::Level&) {
        Core::Ptr<Renderer::ITexture> texture = Renderer::GetTexture(texturePath, false);
        // Blue is used by none of the sprites, so a blue pixel means that nothing was drawn there.
        viewport->SetClearColor(Math::Color(0.0f, 0.0f, 1.0f, 1.0f));
        red = VW_NEW(Test) SpriteObject(texture.Get(), Math::Color(1.0f, 0.0f, 0.0f, 1.0f));
        red->SetScale(10.0f, 10.0f);
        red->SetPositionXY(-300.0f, 100.0f);
        layer->AddGameObject(red);
        rider = VW_NEW(Test) SpriteObject(texture.Get(), Math::Color(1.0f, 1.0f, 1.0f, 1.0f));
        rider->SetScale(10.0f, 10.0f);
        rider->SetPositionXY(-300.0f, -100.0f);
        // Being mounted does not put the rider in the layer; it is added separately below.
        red->Mount(rider);
        layer->AddGameObject(rider);
    };
    StartLevel();
    Brightloom::Level& level = *m_game->GetCurrentLevel();
    // The back layer: twice as far from the eye, scaled by 2 and turned by 90 degrees.
    Core::Ptr<Brightloom::Layer> back(VW_NEW(Test) Brightloom::Layer(-kCameraDistance));
    back->SetScale(2.0f, 2.0f);
    back->SetRotation(90.0f);
    level.AddLayer(back.Get());
    Core::Ptr<Renderer::ITexture> texture = Renderer::GetTexture(texturePath, false);
    Core::Ptr<SpriteObject> green(VW_NEW(Test) SpriteObject(texture.Get(), Math::Color(0.0f, 1.0f, 0.0f, 1.0f)));
    green->SetScale(10.0f, 10.0f);
    green->SetPositionXY(100.0f, 0.0f);
    back->AddGameObject(green.Get());
    Pass();
    Pass();

    // The layer's z 3 moves the front objects a little towards the eye: scale d / (d - 3).
    const float front = kCameraDistance / (kCameraDistance - 3.0f);
    const int redX = static_cast<int>(std::lround(640.0f - 300.0f * front));
    const int redY = static_cast<int>(std::lround(384.0f + 100.0f * front));
    EXPECT_EQ(Pixel(redX, redY), (Rgb{255, 0, 0})) << "red at its projected place";
    // Four texels at scale 10 give 40 units, so 20 on each side of the centre: 18 is inside and 24
    // is outside. The margin leaves room for rounding at the edge.
    EXPECT_EQ(Pixel(redX + 18, redY + 18), (Rgb{255, 0, 0})) << "40 units wide";
    EXPECT_EQ(Pixel(redX + 24, redY), (Rgb{0, 0, 255})) << "and no wider";
    // (100, 0) scaled by 2 and turned by 90: (0, 200) at twice the distance: 100 pixels up.
    EXPECT_EQ(Pixel(640, 484), (Rgb{0, 255, 0})) << "back layer object";
    EXPECT_EQ(Pixel(640 + 18, 484), (Rgb{0, 255, 0})) << "80 units at half size";
    EXPECT_EQ(Pixel(640 + 24, 484), (Rgb{0, 0, 255}));
    // 384 - 100.32 rounds to 284. Red reaches down only to about 464, so a white pixel here can
    // only be the rider's.
    const int riderY = static_cast<int>(std::lround(384.0f - 100.0f * front));
    EXPECT_EQ(Pixel(redX, riderY), (Rgb{255, 255, 255})) << "the rider under its support";

    // The support moves by 200: the rider follows on screen.
    red->SetPositionXY(-100.0f, 100.0f);
    Pass();
    const int movedX = static_cast<int>(std::lround(640.0f - 100.0f * front));
    EXPECT_EQ(Pixel(movedX, redY), (Rgb{255, 0, 0}));
    EXPECT_EQ(Pixel(movedX, riderY), (Rgb{255, 255, 255})) << "the rider followed";
    EXPECT_EQ(Pixel(redX, riderY), (Rgb{0, 0, 255})) << "and left its old place";

    std::error_code error;
    // The error_code form does not throw, so a folder that cannot be removed does not fail the
    // test.
    std::filesystem::remove_all(directory, error);
}

} // namespace
