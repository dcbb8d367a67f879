// The cursor's saved form read back: a cursor saved mid-visit of the menu, loaded into a fresh
// cursor and saved again gives the same bytes, machines included.
#include "Varrowind_GameTestSupport.h"

#include "core/Core_Object.h"
#include "core/Core_File.h"
#include "game/Varrowind_CursorClass.h"
#include "game/Varrowind_FindLevelObject.h"

#include <vector>

using namespace VarrowindTest;

namespace {

constexpr std::int32_t kLogoMachineDone = 3;  // "gameSM" in "Menu"
constexpr int VK_RETURN = 0x0D, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28;

std::vector<std::uint8_t> Bytes(CursorClass& cursor)
{
    Core::MemoryFile file;
    cursor.Save(file);
    const Core::ByteBuffer& buffer = file.GetBuffer();
    return std::vector<std::uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

// Loads `bytes` into `cursor`; false when the file refused them.
bool LoadInto(CursorClass& cursor, const std::vector<std::uint8_t>& bytes)
{
    Core::MemoryFile file(bytes.data(), static_cast<int>(bytes.size()));
    cursor.Load(file);
    EXPECT_FALSE(file.HasFailed()) << file.GetError();
    return !file.HasFailed();
}

class CursorSavesTest : public GameFixture {
protected:
    void Tap(int key)
    {
        m_input->Hold({key});
        Pass();
        m_input->ReleaseAll();
        Pass();
    }
};

} // namespace

TEST_F(CursorSavesTest, SaveLoadSaveGivesTheSameBytes)
{
    Start();
    if (m_game->gameSM->GetCurrent() != kLogoMachineDone) {
        Pass();
        m_input->Hold({VK_RETURN});
        Pass();
        m_input->ReleaseAll();
    }
    GoTo(1);
    Varrowind::SetFixedFrameTime(1.0 / 60.0);
    m_input->MoveCursor(InputTest::g_machine.areaX + 2, InputTest::g_machine.areaY + 2);
    Pass();
    CursorClass* cursor = FindLevelObject<CursorClass>("cursor");
    ASSERT_NE(cursor, nullptr);

    // Mid-visit: the level page half open by keys, its first button chosen.
    Tap(VK_RIGHT);
    Tap(VK_RETURN);
    for (int i = 0; i < 5; ++i)
        Pass();
    Tap(VK_DOWN);
    ASSERT_TRUE(cursor->levelSelectOpen);
    ASSERT_EQ(cursor->selectedLevelButton, 0);
    // Saved on its own, a cursor that stands in a layer refers back to itself through the layer's
    // map of ids, which a load on its own cannot resolve before the cursor's id is read; a level's
    // save starts from its layers instead. A copy stands in no layer and owns machines in the same
    // states, so it is what is saved here.
    Core::Ptr<CursorClass> copy = static_cast<CursorClass*>(cursor->Clone());
    ASSERT_EQ(copy->GetLayer(), nullptr);
    const std::vector<std::uint8_t> saved = Bytes(*copy);

    // Loaded into a fresh cursor, as a saved game re-creates it by class name, while the one in
    // the level moves on.
    for (int i = 0; i < 70; ++i)
        Pass();
    Tap(VK_UP);
    ASSERT_EQ(cursor->selectedLevelButton, 3);
    Core::Ptr<Core::Object> object = Core::ClassRegistry::GetInstance().CreateObject("CursorClass");
    auto* loaded = dynamic_cast<CursorClass*>(object.Get());
    ASSERT_NE(loaded, nullptr);
    ASSERT_TRUE(LoadInto(*loaded, saved));
    EXPECT_EQ(Bytes(*loaded), saved);
    EXPECT_TRUE(loaded->levelSelectOpen);
    EXPECT_EQ(loaded->selectedLevelButton, 0);
    for (Core::Ptr<CursorClass::Machine>* m : loaded->Machines()) {
        if (*m) {
            EXPECT_EQ((*m)->GetOwner(), loaded);
        }
    }

    // Cut short anywhere in the own fields, the load is refused.
    for (std::size_t cut : {1u, 20u}) {
        Core::Ptr<Core::Object> other = Core::ClassRegistry::GetInstance().CreateObject("CursorClass");
        std::vector<std::uint8_t> shorter(saved.begin(), saved.end() - static_cast<std::ptrdiff_t>(cut));
        Core::MemoryFile file(shorter.data(), static_cast<int>(shorter.size()));
        other->Load(file);
        EXPECT_TRUE(file.HasFailed()) << "cut " << cut;
    }
}
