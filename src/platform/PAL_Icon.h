// The window icon: a small reader of ".ico" files of our own, for the entries icons are made of
// today (a PNG image, or a 32-bit bottom-up DIB with its alpha channel).
//
// An icon file is outside input, so the reader is bounded: the file may be at most kMaxIconFileBytes,
// every directory entry and image must lie inside it, and images larger than kMaxIconSide on a
// side are refused before anything is decoded. A refused file gives a clear error and no icon.
#pragma once

#include "core/Core_String.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace PAL {

// One decoded icon image: RGBA, 4 bytes a pixel, top row first.
struct IconImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

constexpr std::int64_t kMaxIconFileBytes = 1024 * 1024;
constexpr int kMaxIconSide = 256;
// The size Windows loads an icon at by default; the entry nearest to it is chosen.
constexpr int kDefaultIconSide = 32;

// Decodes the entry of an icon file's bytes whose size is nearest to wantedSide (exact first, then
// the smallest larger one, then the largest smaller one; more bits per pixel break ties). On
// failure returns false, leaves image as it was and says why in error.
bool DecodeIcon(const std::uint8_t* bytes, std::size_t size, int wantedSide, IconImage& image, std::string& error);

// Reads and decodes the icon file at a Windows-style path (see PAL::ToSystemPath).
bool LoadIconFile(const Core::String& path, IconImage& image, std::string& error);

} // namespace PAL
