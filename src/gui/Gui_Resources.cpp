/*
 * Builds the paths of skins, overlays, fonts and cursors by appending to the executable's
 * directory, and screens names that come from outside. The path builders append a name without
 * checking it, so a name from outside has to go through IsPlainResourceName first.
 */
#include "gui/Gui_Resources.h"

#include "core/Core_Path.h"
#include "platform/PAL_Platform.h"

namespace GUI {

namespace {

// The folder argument brings its own leading backslash: "\Skins" gives the executable's directory
// followed by "\Resources\Skins".
Core::String ResourcesFolder(const char* folder)
{
    Core::String path(PAL::GetExecutableDirectory());
    Core::AppendString(path, "\\");
    Core::AppendString(path, "Resources");
    Core::AppendString(path, folder);
    return path;
}

Core::String Join(Core::String folder, std::string_view name)
{
    Core::AppendString(folder, "\\");
    Core::AppendString(folder, name);
    return folder;
}

} // namespace

Core::String GetSkinsFolder()
{
    return ResourcesFolder("\\Skins");
}

Core::String GetOverlaysFolder()
{
    Core::String path = GetSkinsFolder();
    Core::AppendString(path, "\\Overlays");
    return path;
}

Core::String GetFontsFolder()
{
    return ResourcesFolder("\\Fonts");
}

Core::String GetCursorsFolder()
{
    return ResourcesFolder("\\Cursors");
}

// For "DefaultRadioButtonSkin" the path ends in
// "\Skins\DefaultRadioButtonSkin\DefaultRadioButtonSkin"; no extension is added here.
Core::String GetSkinPath(std::string_view name)
{
    return Join(Join(GetSkinsFolder(), name), name);
}

Core::String GetSkinFilePath(std::string_view name)
{
    return Join(GetSkinsFolder(), name);
}

Core::String GetOverlayPath(std::string_view name)
{
    return Join(GetOverlaysFolder(), name);
}

Core::String GetFontPath(std::string_view name)
{
    return Join(Join(GetFontsFolder(), name), name);
}

Core::String GetCursorPath(std::string_view name)
{
    return Join(GetCursorsFolder(), name);
}

bool RerootResourcePath(std::string_view savedPath, Core::String& out)
{
    return Core::FromSavedResourceName(savedPath, out);
}

// Two dots are refused anywhere, so "a..b" fails too. A zero character is refused because C string
// functions would end the name there.
bool IsPlainResourceName(std::string_view name)
{
    return !name.empty() && name.find_first_of("\\/") == std::string_view::npos &&
           name.find("..") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

} // namespace GUI
