#include "gui/Gui_Resources.h"

#include "platform/PAL_Platform.h"

namespace GUI {

namespace {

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

bool HasParentComponent(std::string_view path)
{
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("\\/", start);
        if (end == std::string_view::npos)
            end = path.size();
        if (path.substr(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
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
    constexpr std::string_view kResources = "\\Resources\\";
    const std::size_t at = savedPath.find(kResources);
    if (at == std::string_view::npos || HasParentComponent(savedPath) ||
        savedPath.find('\0') != std::string_view::npos)
        return false;
    out = Core::ConcatenateStrings(PAL::GetExecutableDirectory(), savedPath.substr(at));
    return true;
}

bool IsPlainResourceName(std::string_view name)
{
    return !name.empty() && name.find_first_of("\\/") == std::string_view::npos &&
           name.find("..") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

} // namespace GUI
