// The drop-down arrow of a button that is part of a composite control, read back from real
// OpenGL (Mesa under Xvfb).
#include <gtest/gtest.h>

#include "gui/Gui_Button.h"
#include "gui/Gui_GLFixture.h"

using TestSupport::kBlack;
using TestSupport::kWhite;
using TestSupport::kYellow;
using TestSupport::Rgb;

namespace {

const Rgb kBackground = TestSupport::kBlue;

// Arrow overlays of 16 x 16 under this executable's resources: solid black while enabled, solid
// white while disabled. Files already there (another test process's) are used as they are.
class ComboArrowTest : public GuiTest::GuiGLTest {
protected:
    void SetUp() override
    {
        GuiTest::GuiGLTest::SetUp();
        if (IsSkipped())
            return;
        const auto overlays = std::filesystem::path(PAL::GetExecutableDirectory()) / "Resources" / "Skins" / "Overlays";
        for (const auto& [name, colour] : {std::pair{"ComboDown.png", TestSupport::Rgba{0, 0, 0, 255}},
                                           std::pair{"ComboDownDisabled.png", TestSupport::Rgba{255, 255, 255, 255}}}) {
            const auto path = overlays / name;
            std::error_code error;
            if (std::filesystem::exists(path, error))
                continue;
            GuiTest::Picture arrow(16, 16);
            arrow.Fill(0, 0, 16, 16, colour);
            // Written beside and renamed, so that another process never reads half a file.
            const auto scratch = overlays / (std::string(name) + "." + std::to_string(::getpid()));
            ASSERT_TRUE(GuiTest::WritePng(scratch, arrow));
            std::filesystem::rename(scratch, path, error);
        }
        R().Clear(Math::Color(0, 0, 1, 1), 1.0f, 0);
    }
};

} // namespace

TEST_F(ComboArrowTest, A40By20ComboButtonDrawsASixteenPixelArrowAt12And2)
{
    Core::Ptr<GUI::Button> button(VW_NEW(Test) GUI::Button());
    button->SetSkin(skinName);
    // Every state in the fixture's solid yellow.
    button->SetNormalImageIndex(1);
    button->SetDisabledImageIndex(1);
    button->SetFocusedImageIndex(1);
    button->SetPressedImageIndex(1);
    button->SetHoverImageIndex(1);
    button->ApplyStateImage();
    button->SetControlSize(Math::Vector2D(40, 20));
    button->SetPosition(Math::Vector2D(100, 100));
    button->SetComboPart(true);

    struct Probe {
        int x, y;
        bool arrow;
    };
    // The arrow covers x 112..127 and y 102..117; the button's image is around it.
    const Probe probes[] = {{113, 103, true},  {126, 116, true},  {120, 110, true},  {110, 110, false},
                            {129, 110, false}, {120, 100, false}, {120, 119, false}, {101, 101, false},
                            {138, 118, false}};
    struct Case {
        const char* name;
        bool enabled;
        Rgb arrow;
    };
    for (const Case& c : {Case{"enabled", true, kBlack}, Case{"disabled", false, kWhite}}) {
        SCOPED_TRACE(c.name);
        button->SetEnabled(c.enabled);
        R().Clear(Math::Color(0, 0, 1, 1), 1.0f, 0);
        button->Draw(0.0f);
        Flush();
        const GUI::NRectangle& r = button->GetArrowRectangle();
        EXPECT_FLOAT_EQ(r.left, 112.0f);
        EXPECT_FLOAT_EQ(r.bottom, 102.0f);
        EXPECT_FLOAT_EQ(r.width, 16.0f);
        EXPECT_FLOAT_EQ(r.height, 16.0f);
        for (const Probe& p : probes)
            EXPECT_EQ(Pixel(p.x, p.y), p.arrow ? c.arrow : kYellow) << p.x << ", " << p.y;
        EXPECT_EQ(Pixel(99, 110), kBackground);
    }

    // Not a combo part: no arrow.
    button->SetEnabled(true);
    button->SetComboPart(false);
    R().Clear(Math::Color(0, 0, 1, 1), 1.0f, 0);
    button->Draw(0.0f);
    Flush();
    for (const Probe& p : probes)
        EXPECT_EQ(Pixel(p.x, p.y), kYellow) << p.x << ", " << p.y;
}
