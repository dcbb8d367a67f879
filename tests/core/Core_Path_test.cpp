// Resource names in saves: what a save keeps of a resource path. (How a saved name comes back
// beside this executable: GuiResources.SavedPathsAreRerootedAtThisInstallOrRefused.)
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
