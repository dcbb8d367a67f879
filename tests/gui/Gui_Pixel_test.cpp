// What the GUI draws, read back from real OpenGL (Mesa under Xvfb).
#include <gtest/gtest.h>

#include <cmath>

#include "engine/Engine_BitmapFont.h"
#include "engine/Engine_Camera.h"
#include "engine/Engine_SceneGraph.h"
#include "engine/Engine_Sprite.h"
#include "engine/Engine_TransformationGroup.h"
#include "gui/Gui_GLFixture.h"
#include "gui/Gui_GuiImage.h"
#include "math/Math_Box.h"
#include "renderer/Internal_TextureOGL.h"

using GUI::GuiImage;
using GUI::NRectangle;
using TestSupport::kBlue;
using TestSupport::kGreen;
using TestSupport::kRed;
using TestSupport::Rgb;

namespace {

// The colour SetUp clears to, so a pixel equal to it was left untouched or covered by something
// fully transparent.
const Rgb kBackground = kBlue;

class GuiPixelTest : public GuiTest::GuiGLTest {
protected:
    void SetUp() override
    {
        GuiTest::GuiGLTest::SetUp();
        // A skip in the base SetUp only returns from that function, so this one has to stop by
        // itself before it uses the renderer.
        if (IsSkipped())
            return;
        R().Clear(Math::Color(0, 0, 1, 1), 1.0f, 0);
    }
};

} // namespace

TEST_F(GuiPixelTest, ResizedNinePartImageKeepsItsCornersAndStretchesItsEdges)
{
    // Black instead of the usual blue, because the middle of this image is blue too and its edge
    // against the background could not be told.
    R().Clear(Math::Color(0, 0, 0, 1), 1.0f, 0);
    GuiImage image(skinPath, Math::Point2D(200, 100));
    image.SetPosition(Math::Point2D(100, 100));
    image.Draw(NRectangle(0, 0, 1280, 768));
    Flush();
    struct Probe {
        int x, y;
        Rgb colour;
    };
    // The image covers x 100 to 299 and y 100 to 199. Corners keep their size: x 103 is still red
    // and 105 already green, and on the far side 294 is green and 297 red. The black probes sit
    // just outside each of the four sides.
    const Probe probes[] = {
        {101, 101, kRed},   {103, 103, kRed},   {105, 101, kGreen}, {200, 102, kGreen}, {294, 101, kGreen},
        {297, 102, kRed},   {101, 150, kGreen}, {298, 150, kGreen}, {105, 105, kBlue},  {200, 150, kBlue},
        {294, 194, kBlue},  {102, 198, kRed},   {298, 198, kRed},   {200, 198, kGreen}, {99, 150, {0, 0, 0}},
        {300, 150, {0, 0, 0}}, {200, 200, {0, 0, 0}}, {200, 99, {0, 0, 0}},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(Pixel(p.x, p.y), p.colour) << p.x << ", " << p.y;
}

TEST_F(GuiPixelTest, AClippedImageShowsTheSameHalfOfItsTexels)
{
    // State 4: left half red, right half green, no borders. 200 wide from x 100, clipped to
    // 100..250: the kept three quarters show the texture's left three quarters, not all of it
    // squeezed.
    GuiImage image(skinPath, Math::Point2D(200, 100));
    image.SetState(4);
    image.SetPosition(Math::Point2D(100, 100));
    // The rectangle is x, y, width, height, so 100 and 150 give the right limit of 250.
    image.Draw(NRectangle(100, 0, 150, 768));
    Flush();
    EXPECT_EQ(Pixel(120, 150), kRed);
    // The probe that tells cutting from squeezing. Cut, the colours meet at x 200, halfway along
    // the full 200, and 190 is red. Squeezed into 150 pixels they would meet at 175, and 190 would
    // be green.
    EXPECT_EQ(Pixel(190, 150), kRed);
    EXPECT_EQ(Pixel(210, 150), kGreen);
    EXPECT_EQ(Pixel(248, 150), kGreen);
    EXPECT_EQ(Pixel(252, 150), kBackground);
}

TEST_F(GuiPixelTest, AlphaZeroLeavesTheBackgroundAndHalfAlphaBlends)
{
    GuiImage image(skinPath, Math::Point2D(100, 100));
    image.SetState(5);
    image.SetPosition(Math::Point2D(300, 300));
    image.Draw(NRectangle(0, 0, 1280, 768));
    Flush();
    // In this state the left half is fully transparent and the right half about half opaque red.
    // Over blue that gives 255 x 0.5, about 128, of red and the rest of blue; the slack allows for
    // rounding.
    EXPECT_EQ(Pixel(320, 350), kBackground);
    EXPECT_TRUE(TestSupport::Near(Pixel(380, 350), Rgb{128, 0, 127}, GuiTest::kPixelSlack)) << Pixel(380, 350);

    // The image's opacity scales the texel's alpha: red at 0.5 over blue.
    R().Clear(Math::Color(0, 0, 1, 1), 1.0f, 0);
    // The image stays at (300, 300), so x 320 falls in the left half, which is opaque red in this
    // state. The blend can therefore only come from the opacity.
    image.SetState(4);
    image.SetOpacity(0.5f);
    image.Draw(NRectangle(0, 0, 1280, 768));
    Flush();
    EXPECT_TRUE(TestSupport::Near(Pixel(320, 350), Rgb{128, 0, 127}, GuiTest::kPixelSlack)) << Pixel(320, 350);
}

TEST_F(GuiPixelTest, TwoPicturesAtOnePlaceDoNotHideEachOther)
{
    GuiImage below(skinPath, Math::Point2D(100, 100));
    below.SetState(1);
    below.SetPosition(Math::Point2D(500, 300));
    GuiImage above(skinPath, Math::Point2D(100, 100));
    above.SetState(2);
    above.SetPosition(Math::Point2D(500, 300));
    // The larger depth ends up in front. Were the queueing order used, the picture queued last
    // would cover this one.
    above.SetDepth(1.0f);
    // Queued above first: the HUD list orders by depth, not by queueing.
    above.Draw(NRectangle(0, 0, 1280, 768));
    below.Draw(NRectangle(0, 0, 1280, 768));
    Flush();
    EXPECT_EQ(Pixel(550, 350), (Rgb{255, 0, 255}));
    EXPECT_EQ(Pixel(499, 350), kBackground);
}

TEST_F(GuiPixelTest, ASpriteDrawnInAViewportDoesNotHideAGuiPicture)
{
    Math::CreateBoxMergeBuffer();
    // The scene graph's queue is made after the fixture's, so it is now the current one.
    queue.Reset();
    Core::Ptr<Engine::SceneGraph> sceneGraph(VW_NEW(Test) Engine::SceneGraph(&R()));
    Core::Ptr<Engine::TransformationGroup> cameraHolder(VW_NEW(Test) Engine::TransformationGroup());
    Core::Ptr<Engine::Camera> camera(VW_NEW(Test) Engine::Camera(45.0f, 0.1f, 10000.0f));
    // Camera distance at which one world unit at z = 0 is one pixel: half the 45 degree view is
    // 22.5 degrees, and 0.017453292 turns degrees into radians. For a height of 768 this is 768 /
    // (2 x 0.4142), about 927.
    const float distance = static_cast<float>(GuiTest::kHeight) / (2.0f * std::tan(22.5f * 0.017453292f));
    cameraHolder->SetTransformation(Math::Matrix4x4::Translation(0.0f, 0.0f, distance));
    cameraHolder->AddChild(camera);
    sceneGraph->AddChild(cameraHolder);

    GuiTest::Picture red(8, 8);
    red.Fill(0, 0, 8, 8, TestSupport::Rgba{255, 0, 0, 255});
    const auto sheetPath = skinFolder / "sheet.png";
    GuiTest::WritePng(sheetPath, red);
    Core::Ptr<Renderer::ITexture> sheet = Renderer::GetTexture(sheetPath.string(), false);
    std::vector<Engine::SpriteFrame> frames{{0, 0, 1.0f}};
    Core::Ptr<Engine::SpriteAnimation> animation(VW_NEW(Test) Engine::SpriteAnimation(sheet.Get(), 8, 8, frames));
    Core::Ptr<Engine::TransformationGroup> holder(VW_NEW(Test) Engine::TransformationGroup());
    // Scales the 8 x 8 frame to 160 x 160 units, which the camera distance makes 160 x 160 pixels.
    holder->SetTransformation(Math::Matrix4x4::Scaling(20, 20, 1));
    Core::Ptr<Engine::Sprite> sprite(VW_NEW(Test) Engine::Sprite({animation}));
    holder->AddChild(sprite);
    sceneGraph->AddChild(holder);
    Core::Ptr<Engine::Viewport> viewport(VW_NEW(Test) Engine::Viewport(0, 0, GuiTest::kWidth, GuiTest::kHeight, 0));
    viewport->SetClearColor(Math::Color(0, 0, 0, 1));

    sceneGraph->UpdateScene(0.0f);
    sceneGraph->SetViewportCount(1);
    sceneGraph->SetCurrentViewport(0);
    sceneGraph->RenderViewport(camera, viewport);

    // The sprite covers 160 x 160 around the window's centre (640, 384); the picture sits on it.
    GuiImage picture(skinPath, Math::Point2D(40, 40));
    picture.SetState(3);
    picture.SetPosition(Math::Point2D(620, 364));
    picture.Draw(NRectangle(0, 0, 1280, 768));
    // The picture went into the scene graph's queue, the current one since the fixture's was
    // dropped, so that queue is flushed and the pixels are read back here by hand.
    sceneGraph->GetRenderQueue().FlushHud();
    R().ReadPixels(pixels);
    // The sprite spans x 560 to 720 and the picture 620 to 660. So 610 shows the sprite alone, 640
    // the picture on top of it, and 730 the viewport's black clear colour.
    EXPECT_EQ(Pixel(610, 384), kRed);
    EXPECT_EQ(Pixel(640, 384), (Rgb{0, 255, 255}));
    EXPECT_EQ(Pixel(730, 384), (Rgb{0, 0, 0}));

    sceneGraph->RemoveAllChildren();
    sprite.Reset();
    animation.Reset();
    sheet.Reset();
}

TEST_F(GuiPixelTest, TextInTheDefaultFont)
{
    Core::Ptr<Engine::BitmapFont> font = Engine::BitmapFont::GetFont(Core::String(VW_TEST_DEFAULT_FONT));
    // The scan below takes its bounds from the cell size, so a size of zero would leave no area in
    // which to look for text.
    ASSERT_GT(font->GetCellSize(), 0);
    Core::Ptr<Engine::StringRenderContext> record(VW_NEW(Test) Engine::StringRenderContext());
    graphics->Reset();
    graphics->SetColor(Math::Color(1, 1, 0, 1));
    graphics->PrepareString(*record, 400, 300, "HUD", font.Get());
    ASSERT_EQ(record->GetGlyphCount(), 3u);
    graphics->QueueString(*record);
    Flush();
    int lit = 0;
    int litOutside = 0;
    const int cell = font->GetCellSize();
    // Scans the text's box with a margin around it, so stray pixels are counted as well. The box
    // is three cells wide, one for each letter, and one cell high, with 5 pixels of slack on the
    // left.
    for (int y = 280; y < 300 + cell + 20; ++y) {
        for (int x = 380; x < 400 + 4 * cell; ++x) {
            const Rgb c = Pixel(x, y);
            // The text is yellow and the background blue, so strong red and green together mark a
            // text pixel; faint edge pixels are not counted.
            const bool isText = c.r > 128 && c.g > 128;
            const bool inside = x >= 395 && x < 400 + 3 * cell && y >= 300 && y < 300 + cell;
            lit += isText && inside;
            litOutside += isText && !inside;
        }
    }
    // A low bar that shows the glyphs were drawn at all; their shapes are not checked.
    EXPECT_GT(lit, 50);
    EXPECT_EQ(litOutside, 0);
    // The test's own references go first, so it holds none to the font when the cache is emptied.
    record.Reset();
    font.Reset();
    Engine::BitmapFont::ClearFontCache();
}
