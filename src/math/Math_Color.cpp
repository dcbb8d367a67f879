/*
 * Stores a colour as four floats in the order r, g, b, a, and reads it back in that order.
 */
#include "math/Math_Color.h"

#include "core/Core_File.h"

namespace Math {

Core::File& WriteColor(Core::File& file, const Color& c)
{
    file.WriteFloat(c.r);
    file.WriteFloat(c.g);
    file.WriteFloat(c.b);
    file.WriteFloat(c.a);
    return file;
}

Core::File& ReadColor(Core::File& file, Color& c)
{
    // Reading into a local keeps c unchanged when one of the four reads fails.
    Color read;
    if (file.ReadFloat(read.r) && file.ReadFloat(read.g) && file.ReadFloat(read.b) && file.ReadFloat(read.a))
        c = read;
    return file;
}

} // namespace Math
