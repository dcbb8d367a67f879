// A particle system drawn on real Mesa through the game's frame: particles that do not move sit
// at the emitter point, at their texture's size, and fade to the end colour over their lifetime.
#include "Brightloom_GameTestSupport.h"

#include "engine/Engine_ParticleSystem.h"
#include "framework/Brightloom_Camera.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_ParticleEmitter.h"
#include "framework/Brightloom_ParticleSystem.h"
#include "framework/Brightloom_Viewport.h"
#include "renderer/Renderer_IRenderer.h"

#include <stb/stb_image_write.h>

#include <cmath>
#include <filesystem>
#include <unistd.h>

using namespace GameTest;

namespace {

// The distance at which one world unit at z = 0 is one pixel of a 768-pixel-high viewport.
const float kCameraDistance = 768.0f / (2.0f * std::tan(22.5f * 0.017453292f));

class ParticlePixelTest : public GameFixture {
protected:
    Rgb Pixel(int x, int y) { return BackBufferPixel(*m_game, x, y); }
};

TEST_F(ParticlePixelTest, StillParticlesSitAtTheEmitterAndFadeToTheEndColour)
{
    // The process id keeps two runs at the same time from writing into, or deleting, each other's
    // directory.
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("vw_particle_pixels_" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    const std::string texturePath = (directory / "white16.png").string();
    // 16 * 16 * 4 = 1024 bytes of 255 make opaque white, so the colour read back from the frame is
    // the particle's own.
    std::vector<std::uint8_t> white(16 * 16 * 4, 255);
    stbi_write_png(texturePath.c_str(), 16, 16, 4, white.data(), 16 * 4);

    Brightloom::ParticleSystem* system = nullptr;
    Brightloom::Viewport* viewport = nullptr;
    MakeGame(1);
    // This runs later, when the level is built. It captures by reference and fills in system and
    // viewport, which is why system is checked for null after the first pass.
    m_factory->build = [&](Brightloom::Level& level) {
        auto* layer = VW_NEW(Test) Brightloom::Layer(0.0f);
        level.AddLayer(layer);
        auto* camera = VW_NEW(Test) Brightloom::Camera(45.0f);
        camera->SetZOrder(kCameraDistance);
        layer->AddGameObject(camera);
        viewport = VW_NEW(Test) Brightloom::Viewport(0, 0, 1280, 768);
        viewport->SetCamera(camera);
        viewport->SetClearColor(Math::Color(0.0f, 0.0f, 0.0f, 1.0f));
        level.AddViewport(viewport);
        // A budget of one makes particle 0 the only one that can be drawn.
        system = VW_NEW(Test) Brightloom::ParticleSystem(texturePath, 1, 256.0f, Math::Vector2D());
        system->SetEmitter(VW_NEW(Test) Brightloom::PointEmitter(0.0f, 360.0f, Math::Point2D(0.0f, 0.0f)));
        system->SetParticleSpeed(0.0f, 0.0f);
        // At 1000 per second a step of 2 ms already asks for a particle, so one is there after the
        // first pass; the budget holds the count at one.
        system->SetEmissionRate(1000.0f, 1000.0f);
        system->SetParticleLifeTime(1.0f, 1.0f);
        system->SetParticleStartingColor(Math::Color(1, 0, 0, 1), Math::Color(1, 0, 0, 1));
        system->SetParticleEndingColor(Math::Color(0, 0, 1, 1), Math::Color(0, 0, 1, 1));
        system->SetPositionXY(-200.0f, 100.0f);
        layer->AddGameObject(system);
    };
    Start();
    Pass();
    ASSERT_NE(system, nullptr);
    ASSERT_TRUE(system->GetParticles()[0].alive);

    // World (0, 0) falls on the middle of the 1280 by 768 viewport and y grows downwards, so the
    // system at (-200, 100) is centred on pixel (440, 484).
    const int x = 640 - 200;
    const int y = 384 + 100;
    // Compares the frame with the colour the engine node holds now, so the exact frame time need
    // not be known; 3 steps of 255 are left for rounding.
    auto expectDrawn = [&](const char* when) {
        SCOPED_TRACE(when);
        const Engine::Particle& drawn = system->GetEngineNode()->GetParticle(0);
        const Rgb centre = Pixel(x, y);
        EXPECT_NEAR(centre.r, drawn.r * 255.0f, 3.0f);
        EXPECT_NEAR(centre.g, 0, 3);
        EXPECT_NEAR(centre.b, drawn.b * 255.0f, 3.0f);
        // 16 pixels wide: inside at 6 from the centre, background at 10.
        for (const auto& [dx, dy] : {std::pair{6, 0}, std::pair{-6, 0}, std::pair{0, 6}, std::pair{0, -6}}) {
            const Rgb inside = Pixel(x + dx, y + dy);
            EXPECT_NEAR(inside.r, centre.r, 3) << dx << "," << dy;
            EXPECT_NEAR(inside.b, centre.b, 3) << dx << "," << dy;
        }
        for (const auto& [dx, dy] : {std::pair{10, 0}, std::pair{-10, 0}, std::pair{0, 10}, std::pair{0, -10}}) {
            const Rgb outside = Pixel(x + dx, y + dy);
            EXPECT_EQ(outside.r + outside.g + outside.b, 0) << dx << "," << dy;
        }
        return centre;
    };
    const Rgb young = expectDrawn("young");
    EXPECT_GT(young.r, 240);
    EXPECT_LT(young.b, 15);
    for (int i = 0; i < 30; ++i)
        Pass();
    const Rgb middle = expectDrawn("middle-aged");
    EXPECT_LT(middle.r, young.r);
    EXPECT_GT(middle.b, young.b);
    for (int i = 0; i < 25; ++i)
        Pass();
    const Rgb old = expectDrawn("old");
    // Red falls with the share of the lifetime spent: below 30 of 255 means that more than about
    // 88 percent is gone. The 55 passes since the first must still end within the one second,
    // because a particle emitted anew would be red again.
    EXPECT_LT(old.r, 30);
    EXPECT_GT(old.b, 225);

    // Seen through the camera; not once far outside its view, nor through a viewport without one.
    EXPECT_TRUE(system->IsInViewport(*viewport));
    system->SetPositionXY(100000.0f, 0.0f);
    Pass();
    EXPECT_FALSE(system->IsInViewport(*viewport));
    Core::Ptr<Brightloom::Viewport> bare(VW_NEW(Test) Brightloom::Viewport(0, 0, 10, 10));
    EXPECT_FALSE(system->IsInViewport(*bare));

    // The error_code overload does not throw, so a directory that cannot be removed does not fail
    // the test.
    std::error_code error;
    std::filesystem::remove_all(directory, error);
}

} // namespace
