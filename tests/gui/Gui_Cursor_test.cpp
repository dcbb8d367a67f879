/*
 * Checks the mouse cursor from three sides: where it is drawn, which manager is the published one,
 * and how it is saved and loaded. The fixture writes a green picture and drives a real mouse
 * object from a fake machine, so a manager's Draw reads a known position and puts a screen object
 * in the queue, which Flush then turns into pixels. The load tests compare bytes after a round
 * trip and feed in cut or foreign data, which must leave a manager without a cursor.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "core/Core_File.h"
#include "math/Math_Serialization.h"
#include "gui/Gui_Cursor.h"
#include "gui/Gui_GLFixture.h"
#include "input/Input_FakeSource.h"
#include "input/Input_Mouse.h"
#include "renderer/Renderer_TextureCache.h"

using GUI::Cursor;
using GUI::CursorManager;
using TestSupport::Rgb;

namespace {

// The cursor picture is 32 x 32 solid green, written under this executable's cursors folder.
class GuiCursorTest : public GuiTest::GuiGLTest {
protected:
    // The base fixture's skip ends only its own SetUp, hence the check before anything else is
    // made. The process id in the file name keeps test processes running side by side from
    // sharing, or removing, each other's picture.
    void SetUp() override
    {
        GuiTest::GuiGLTest::SetUp();
        if (IsSkipped())
            return;
        cursorName = "TestArrow" + std::to_string(::getpid()) + ".png";
        cursorFile = std::filesystem::path(PAL::GetExecutableDirectory()) / "Resources" / "Cursors" / cursorName;
        GuiTest::Picture picture(32, 32);
        picture.Fill(0, 0, 32, 32, TestSupport::Rgba{0, 255, 0, 255});
        GuiTest::WritePng(cursorFile, picture);
        mouse = Input::CreateMouse();
        mouse->SetWindowHandle(Window());
    }
    // Runs after a skipped SetUp too, when the mouse is null and the path empty. The error code
    // overload of remove reports a failure without throwing.
    void TearDown() override
    {
        mouse.Reset();
        std::error_code error;
        std::filesystem::remove(cursorFile, error);
        GuiTest::GuiGLTest::TearDown();
    }

    // Client position, y from the bottom, through the fake machine's screen.
    void PlaceMouse(int x, int y)
    {
        // Screen y counts down from the top of the area, so client y 0 becomes its last row,
        // areaHeight - 1. The mouse learns the new position only in its Update.
        input.MoveCursor(InputTest::g_machine.areaX + x,
                         InputTest::g_machine.areaY + InputTest::g_machine.areaHeight - 1 - y);
        mouse->Update();
    }

    InputTest::FakeInput input;
    Core::Ptr<Input::Mouse> mouse;
    std::string cursorName;
    std::filesystem::path cursorFile;
};

} // namespace

// The hot spot is the point of the picture that lies on the mouse position. With it at (16, 16)
// and the mouse at (100, 100), the 32 pixel square runs from 84 to 116.
TEST_F(GuiCursorTest, CursorCoversItsSquareAroundTheHotSpotAndIsCutAtTheEdge)
{
    Core::Ptr<CursorManager> manager(VW_NEW(Test) CursorManager());
    GUI::SetCursorManager(manager.Get());
    Core::Ptr<Cursor> cursor(VW_NEW(Test) Cursor(GUI::GetCursorPath(cursorName)));
    cursor->SetHotSpot(Math::Point2D(16, 16));

    // No cursor: nothing drawn.
    PlaceMouse(100, 100);
    manager->Draw(0.0f);
    EXPECT_TRUE(queue->GetScreenObjects().empty());

    manager->SetCursor(cursor.Get());
    R().Clear(Math::Color(0, 0, 1, 1), 1.0f, 0);
    manager->Draw(0.0f);
    ASSERT_EQ(queue->GetScreenObjects().size(), 1u);
    EXPECT_EQ(cursor->GetRecord()->depth, std::numeric_limits<float>::max());
    EXPECT_EQ(cursor->GetRecord()->corners[0], Math::Vector3D(84, 84, 0));
    EXPECT_EQ(cursor->GetRecord()->corners[2], Math::Vector3D(116, 116, 0));
    Flush();
    // The far corner is exclusive: pixel 115 is the last green one and 116 already shows the
    // background.
    EXPECT_EQ(Pixel(84, 84), (Rgb{0, 255, 0}));
    EXPECT_EQ(Pixel(115, 115), (Rgb{0, 255, 0}));
    EXPECT_EQ(Pixel(83, 100), (Rgb{0, 0, 255}));
    EXPECT_EQ(Pixel(116, 100), (Rgb{0, 0, 255}));
    EXPECT_EQ(Pixel(100, 116), (Rgb{0, 0, 255}));

    // At the window's right edge only the part inside is drawn, with its part of the picture.
    R().Clear(Math::Color(0, 0, 1, 1), 1.0f, 0);
    // The square would span x 1254..1286 and is cut at the window width of 1280. That leaves 26 of
    // 32 columns, so the right texture coordinate becomes 26 / 32 and the picture is cropped, not
    // squeezed.
    PlaceMouse(1270, 300);
    manager->Draw(0.0f);
    EXPECT_EQ(cursor->GetRecord()->corners[1].x, 1280.0f);
    EXPECT_FLOAT_EQ(cursor->GetRecord()->texCoords[2], 26.0f / 32.0f);
    Flush();
    EXPECT_EQ(Pixel(1255, 300), (Rgb{0, 255, 0}));
    EXPECT_EQ(Pixel(1279, 300), (Rgb{0, 255, 0}));
    EXPECT_EQ(Pixel(1253, 300), (Rgb{0, 0, 255}));
}

// Every new manager publishes itself, the registry's too; the published pointer goes with its
// manager and never names one that has gone.
TEST_F(GuiCursorTest, EveryNewManagerIsPublishedAndTheMarkGoesWithIt)
{
    Core::Ptr<CursorManager> first(VW_NEW(Test) CursorManager());
    EXPECT_EQ(GUI::GetCursorManager(), first.Get());
    {
        // Creating this one takes the published place from first.
        Core::Ptr<Core::Object> fromRegistry(Core::ClassRegistry::GetInstance().CreateObject("GUI::CursorManager"));
        ASSERT_NE(dynamic_cast<CursorManager*>(fromRegistry.Get()), nullptr);
        EXPECT_EQ(GUI::GetCursorManager(), fromRegistry.Get());
    }
    // The place is left empty when its holder goes; it does not fall back to first, which is still
    // alive.
    EXPECT_EQ(GUI::GetCursorManager(), nullptr);
    // Publishes first again, so that the reset below tests the removal of the manager that is
    // current.
    GUI::SetCursorManager(first.Get());
    first.Reset();
    EXPECT_EQ(GUI::GetCursorManager(), nullptr);
}

TEST_F(GuiCursorTest, SaveLoadSaveGivesTheSameBytes)
{
    Core::Ptr<CursorManager> manager(VW_NEW(Test) CursorManager());
    Core::Ptr<Cursor> cursor(VW_NEW(Test) Cursor(GUI::GetCursorPath(cursorName)));
    cursor->SetHotSpot(Math::Point2D(3, 29));
    manager->SetCursor(cursor.Get());
    // These bytes are the reference for the round trip here and the source of the cuts at the end.
    const std::vector<std::uint8_t> first = GuiTest::SaveBytes(*manager);

    Core::Ptr<CursorManager> loaded(VW_NEW(Test) CursorManager());
    {
        Core::MemoryFile reader(first.data(), static_cast<int>(first.size()));
        loaded->Load(reader);
        ASSERT_FALSE(reader.HasFailed()) << reader.GetError();
    }
    ASSERT_NE(loaded->GetCursor(), nullptr);
    EXPECT_EQ(loaded->GetCursor()->GetHotSpot(), Math::Point2D(3, 29));
    EXPECT_EQ(std::string(loaded->GetCursor()->GetImageName()), std::string(GUI::GetCursorPath(cursorName)));
    // Both cursors name the same picture and must end up with the same texture object, not two
    // copies.
    EXPECT_EQ(loaded->GetCursor()->GetTexture(), cursor->GetTexture());
    EXPECT_EQ(GuiTest::SaveBytes(*loaded), first);

    // A cursor alone, and the empty manager. The cursor the registry makes for reading fetches no
    // picture before its name is read.
    const std::vector<std::uint8_t> cursorBytes = GuiTest::SaveBytes(*cursor);
    // Counted before the registry makes the cursor, so a picture fetched by its default
    // constructor would show as a higher count.
    const std::size_t textures = Renderer::GetTextureCount();
    Core::Ptr<Core::Object> made(Core::ClassRegistry::GetInstance().CreateObject("GUI::Cursor"));
    EXPECT_EQ(Renderer::GetTextureCount(), textures);
    {
        Core::MemoryFile reader(cursorBytes.data(), static_cast<int>(cursorBytes.size()));
        made->Load(reader);
        EXPECT_FALSE(reader.HasFailed());
    }
    EXPECT_EQ(GuiTest::SaveBytes(*made), cursorBytes);
    CursorManager empty;
    const std::vector<std::uint8_t> emptyBytes = GuiTest::SaveBytes(empty);
    // A manager without a cursor saves as a single zero byte.
    EXPECT_EQ(emptyBytes, std::vector<std::uint8_t>{0});

    // Cuts are refused and leave the manager as it was.
    for (std::size_t cut = 0; cut < first.size(); ++cut) {
        // Tries each length from 0 to one byte short of the whole. A fresh target per cut keeps
        // one refused load from hiding the effect of another.
        Core::Ptr<CursorManager> target(VW_NEW(Test) CursorManager());
        Core::MemoryFile reader(first.data(), static_cast<int>(cut));
        target->Load(reader);
        EXPECT_TRUE(reader.HasFailed()) << cut;
        EXPECT_EQ(target->GetCursor(), nullptr) << cut;
    }
}

TEST_F(GuiCursorTest, LoadRefusesOtherClassesAndNamesOutsideTheResources)
{
    // An object of another class where the cursor should be.
    Core::Ptr<CursorManager> inner(VW_NEW(Test) CursorManager());
    Core::MemoryFile wrong;
    wrong.WriteObject(inner.Get());
    Core::Ptr<CursorManager> target(VW_NEW(Test) CursorManager());
    {
        Core::MemoryFile reader(wrong.GetBuffer().GetData(), wrong.GetBuffer().GetSize());
        target->Load(reader);
        EXPECT_TRUE(reader.HasFailed());
    }
    EXPECT_EQ(target->GetCursor(), nullptr);

    struct Case {
        std::string saved;
        std::string expected;
    };
    // The first name comes from another folder with backslashes, and its part from Resources on is
    // mapped to this executable's own. The second has no Resources part and the third climbs out
    // of it with "..", so both end as an empty name.
    const Case cases[] = {
        {"E:\\Old\\Resources\\Cursors\\" + cursorName, std::string(GUI::GetCursorPath(cursorName))},
        {"/home/someone/arrow.png", ""},
        {"C:\\V\\Resources\\..\\x.png", ""},
    };
    for (const Case& c : cases) {
        Core::MemoryFile file;
        // A saved cursor is its hot spot followed by its image name, so the two writes must stay
        // in this order.
        Math::Write(file, Math::Point2D(1, 2));
        Core::WriteString(file, c.saved);
        Core::Ptr<Cursor> cursor(VW_NEW(Test) Cursor());
        Core::MemoryFile reader(file.GetBuffer().GetData(), file.GetBuffer().GetSize());
        cursor->Load(reader);
        // A refused name is not a read error: the load succeeds, the name is empty and the cursor
        // still has a texture.
        EXPECT_FALSE(reader.HasFailed());
        EXPECT_EQ(std::string(cursor->GetImageName()), c.expected) << c.saved;
        EXPECT_NE(cursor->GetTexture(), nullptr) << c.saved;
    }
}
