// A loaded HUD puts the system cursor as its saved flag says: the flag and the cursor the player
// sees never disagree after a load, whichever way the pointer was.
#include <gtest/gtest.h>

#include "core/Core_File.h"
#include "gui/Gui_HudTestSupport.h"

using GuiTest::HudTest;

TEST_F(HudTest, ALoadedHudShowsTheSystemCursorAsItsSavedFlagSays)
{
    // The pointer outside the window: the system cursor shows.
    input.MoveCursor(5, 5);
    mouse->Update();
    hud->Update(1.0f / 60.0f);
    ASSERT_TRUE(hud->IsSystemCursorShown());
    ASSERT_TRUE(InputTest::g_machine.cursorShowing);
    Core::MemoryFile outside;
    hud->Save(outside);

    // Inside: hidden. The load brings the shown cursor back with its flag.
    Frame(10, 10);
    ASSERT_FALSE(hud->IsSystemCursorShown());
    ASSERT_FALSE(InputTest::g_machine.cursorShowing);
    Core::MemoryFile in(outside.GetBuffer().GetData(), outside.GetBuffer().GetSize());
    ASSERT_TRUE(hud->Load(in)) << in.GetError();
    EXPECT_TRUE(hud->IsSystemCursorShown());
    EXPECT_TRUE(InputTest::g_machine.cursorShowing) << "the flag says shown, so the cursor shows";

    // And the other way round.
    Core::MemoryFile inside;
    Frame(10, 10);
    hud->Save(inside);
    ASSERT_FALSE(hud->IsSystemCursorShown());
    Core::MemoryFile again(inside.GetBuffer().GetData(), inside.GetBuffer().GetSize());
    ASSERT_TRUE(hud->Load(again)) << again.GetError();
    EXPECT_FALSE(hud->IsSystemCursorShown());
    EXPECT_FALSE(InputTest::g_machine.cursorShowing);
}
