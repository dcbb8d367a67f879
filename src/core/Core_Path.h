// Paths at the operating-system boundary.
//
// Resource paths are built Windows-style: the executable's directory followed by
// "\Resources\...", and they stay that way in code, data and saved files. Save and replay files are
// the saves folder and a name joined with '/' (".../Saves/name"), the form the log names them in.
// ToSystemPath takes either separator and is the one place where such a path becomes an
// operating-system path; every file open, image decode, sound open, script load, stat and directory
// listing goes through it. Names that come from saves, scripts or the network are only ever
// appended behind a trusted directory, so the conversion refuses what would let such a name leave
// it: ".." components, and absolute names, which show up as an empty component once appended.
//
// Files are read only when they are regular files (OpenRegularFile): a named pipe, a folder or a
// device put where a save or a resource belongs is refused at once, never waited on.
#pragma once

#include "core/Core_String.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace Core {

// The executable's full path from /proc/self/exe; empty when it cannot be read or is longer than
// 1023 bytes.
std::string ReadModulePath();

// Splits a module path at its last separator ('\' or '/'): the part after it, and the part before
// it. A path without a separator is both its own name and its own directory.
String GetModuleFileName(std::string_view modulePath);
String GetModuleDirectory(std::string_view modulePath);

// Turns a Windows-style path into the operating system's form ('\' becomes '/'). A path that
// begins with the executable's directory keeps that prefix as it is. Returns false, leaving
// systemPath as it was, for a path holding a ".." component, an empty component other than a
// leading root or a trailing separator, or a zero byte.
bool ToSystemPath(std::string_view path, String& systemPath);

// Opens an operating-system path for reading ("rb"), when it names a regular file. Anything else
// (a named pipe, a folder, a device, a socket) is refused at once: it is examined before it is
// opened and again once open, and opened without waiting, so a named pipe that nobody writes never
// holds the caller. Null on failure, with the reason in error ("not a regular file (a named
// pipe)", or the system's own).
std::FILE* OpenRegularFile(const char* systemPath, std::string& error);

// fopen of a Windows-style path through ToSystemPath; null when the path is refused or the file
// cannot be opened, with the reason in error (the form without it drops the reason). Opened for
// reading only ("r" or "rb"), only a regular file opens (OpenRegularFile).
std::FILE* OpenSystemFile(std::string_view path, const char* mode, std::string& error);
std::FILE* OpenSystemFile(std::string_view path, const char* mode);

// Resource names in saved files. A save names a resource (a picture, a font, a music track) by its
// part from the "\Resources\" folder on, never with the install's own folder in front: a save then
// names none of the player's folders and loads beside whichever executable reads it.
//
// The saved form of a resource path: from its first "\Resources\" on; empty for a path without
// one (nothing outside the resources folder is named in a save).
String ToSavedResourceName(std::string_view path);
// A saved resource name re-rooted at this executable's directory: the part from its first
// "\Resources\" on, behind the directory. Saves of older builds held whole paths of the install
// that wrote them; they are re-rooted the same way. False, path untouched, for a name without that
// part or with nothing behind it, with a ".." component or with a zero byte.
bool FromSavedResourceName(std::string_view saved, String& path);

} // namespace Core
