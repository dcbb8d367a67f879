// Where the GUI finds its files: every folder is built from the executable's directory and the
// "Resources" folder beside it, Windows-style ("\"-separated; the conversion for the operating
// system happens only when a file is opened). Names are appended unchanged.
//
// Saved games hold skin and cursor picture names from the "\Resources\" folder on
// (Core::ToSavedResourceName); older ones held the full paths of the install that saved them.
// Loading re-roots either at this executable's directory, so saves move with the install; any
// other name is refused.
#pragma once

#include <string_view>

#include "core/Core_String.h"

namespace GUI {

Core::String GetSkinsFolder();
Core::String GetOverlaysFolder();
Core::String GetFontsFolder();
Core::String GetCursorsFolder();
// A skin lives in a folder of its own name: skins folder \ name \ name.
Core::String GetSkinPath(std::string_view name);
Core::String GetSkinFilePath(std::string_view name);
Core::String GetOverlayPath(std::string_view name);
// A font lives in a folder of its own name: fonts folder \ name \ name.
Core::String GetFontPath(std::string_view name);
Core::String GetCursorPath(std::string_view name);

// The saved resource path re-rooted at this executable's directory (Core::FromSavedResourceName).
// False, out untouched, for a name without a "\Resources\" part or with a ".." component anywhere.
bool RerootResourcePath(std::string_view savedPath, Core::String& out);

// A font or skin name read from outside may name only a folder of the fonts or skins folder: not
// empty, no separator ('\' or '/'), no "..".
bool IsPlainResourceName(std::string_view name);

} // namespace GUI
