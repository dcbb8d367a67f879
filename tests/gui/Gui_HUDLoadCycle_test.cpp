// A refused HUD load releases every control it read, including controls that a failed read never
// handed back to their reader and that hold each other (children linking back through user data).
#include <gtest/gtest.h>

#include "core/Core_File.h"
#include "gui/Gui_Form.h"
#include "gui/Gui_HudTestSupport.h"

namespace {

// A control that counts its live instances, so that a test sees whether a load freed them.
class CountedControl : public GUI::Control {
public:
    CountedControl() { ++s_live; }
    ~CountedControl() override { --s_live; }
    const char* GetClassName() const override { return "GuiTest::CountedControl"; }
    std::size_t GetSize() const override { return sizeof(CountedControl); }
    static inline int s_live = 0;
};

const Core::ClassRegistration g_countedRegistration("GuiTest::CountedControl",
                                                    []() -> Core::Object* { return VW_NEW(Test) CountedControl(); });

class HudLoadCycleTest : public GuiTest::HudTest {};

} // namespace

TEST_F(HudLoadCycleTest, EveryControlReadByARefusedLoadIsReleased)
{
    // A form with two children that hold each other through their user data, and a third that
    // holds itself: loops a half-read tree leaves behind when its form never reaches the HUD.
    std::vector<std::uint8_t> saved;
    {
        Core::Ptr<GUI::Form> form(VW_NEW(Test) GUI::Form());
        Core::Ptr<CountedControl> first(VW_NEW(Test) CountedControl());
        Core::Ptr<CountedControl> second(VW_NEW(Test) CountedControl());
        Core::Ptr<CountedControl> self(VW_NEW(Test) CountedControl());
        form->AddControl(first.Get());
        form->AddControl(second.Get());
        second->AddControl(self.Get());
        first->SetUserData(second.Get());
        second->SetUserData(first.Get());
        self->SetUserData(self.Get());
        hud->AddForm(form.Get());
        hud->SetFocusedControl(self.Get());
        Core::MemoryFile file;
        hud->Save(file);
        saved = GuiTest::Bytes(file);
        hud->Clear();
    }
    ASSERT_EQ(CountedControl::s_live, 0);

    // Every cut of the save is refused; once the file is gone no control it made is left. (Cuts
    // three bytes apart reach every field of the records that follow the loops.)
    int refused = 0;
    for (std::size_t cut = 0; cut < saved.size(); cut += 3) {
        {
            Core::MemoryFile file(saved.data(), static_cast<int>(cut));
            EXPECT_FALSE(hud->Load(file)) << cut;
            ++refused;
        }
        EXPECT_EQ(hud->GetFormCount(), 0) << cut;
        ASSERT_EQ(CountedControl::s_live, 0) << "cut at " << cut << " of " << saved.size();
    }
    EXPECT_EQ(refused, static_cast<int>((saved.size() + 2) / 3));

    // The whole save loads, keeps its loops while the HUD holds it, and Clear frees them.
    {
        Core::MemoryFile file(saved.data(), static_cast<int>(saved.size()));
        ASSERT_TRUE(hud->Load(file)) << file.GetError();
    }
    EXPECT_EQ(CountedControl::s_live, 3);
    ASSERT_EQ(hud->GetFormCount(), 1);
    Frame(10, 10);
    hud->Clear();
    EXPECT_EQ(CountedControl::s_live, 0);
}
