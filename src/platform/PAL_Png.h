#pragma once

#include <cstddef>
#include <cstdint>

namespace PAL {

// Checks a PNG's chunk list before a decoder sees it. The decoders we hand PNGs to size their
// buffers by what a chunk claims and only then find the bytes missing, so a few bytes of file can
// ask for gigabytes. Refused: a chunk claiming more bytes than follow it (or more than a PNG chunk
// may hold), a chunk header cut short at the end of the data, and an empty first data chunk (the
// decoder would copy it into a buffer it has not made yet). `data` starts at the signature.
bool PngChunksFit(const std::uint8_t* data, std::size_t size);

} // namespace PAL
