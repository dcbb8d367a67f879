// Resource names in saves: what a save keeps of a resource path, and how a saved name comes back
// beside this executable, whichever install wrote it.
#include "core/Core_Path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Text(const Core::String& text)
{
    return std::string(text.data(), text.size());
}

} // namespace

TEST(SavedResourceNames, KeepThePartFromTheResourcesFolderOn)
{
    const std::string here = Text(Core::GetModuleDirectory(Core::ReadModulePath()));
    ASSERT_FALSE(here.empty());
    struct Case {
        std::string path;
        std::string saved;
    };
    const Case cases[] = {
        {here + "\\Resources\\Cursors\\Arrow.png", "\\Resources\\Cursors\\Arrow.png"},
        {"/opt/elsewhere\\Resources\\JukeBoxes\\LevelA\\a.wav", "\\Resources\\JukeBoxes\\LevelA\\a.wav"},
        {"\\Resources\\Fonts\\Big\\Big", "\\Resources\\Fonts\\Big\\Big"},
        // Nothing outside the resources folder is named.
        {here + "\\Saves\\slot", ""},
        {"/home/player/picture.png", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(Core::ToSavedResourceName(c.path)), c.saved) << c.path;
}

TEST(SavedResourceNames, LoadBesideThisExecutableOrAreRefused)
{
    const std::string here = Text(Core::GetModuleDirectory(Core::ReadModulePath()));
    struct Case {
        std::string saved;
        bool taken;
        std::string path;
    };
    const Case cases[] = {
        {"\\Resources\\Cursors\\Arrow.png", true, here + "\\Resources\\Cursors\\Arrow.png"},
        // Saves of older builds named the install that wrote them.
        {"/opt/vvvv\\Resources\\Cursors\\Arrow.png", true, here + "\\Resources\\Cursors\\Arrow.png"},
        {"C:\\Games\\Old\\Resources\\Skins\\Gray.png", true, here + "\\Resources\\Skins\\Gray.png"},
        {"\\Resources\\..\\..\\etc\\passwd", false, ""},
        {"..\\Resources\\x.png", false, ""},
        {"\\Resources\\", false, ""},
        {"/etc/passwd", false, ""},
        {std::string("\\Resources\\a\0b.png", 18), false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        Core::String path("untouched");
        EXPECT_EQ(Core::FromSavedResourceName(c.saved, path), c.taken) << c.saved;
        EXPECT_EQ(Text(path), c.taken ? c.path : "untouched") << c.saved;
    }
}
