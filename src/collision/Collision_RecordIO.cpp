/*
 * Passes the request straight to the file, which does the counting; the handle itself holds no
 * state.
 */
#include "collision/Collision_RecordIO.h"

#include "core/Core_File.h"

namespace Collision2D {

bool LoadAllowance::Take(Core::File& file, std::int64_t count, std::int64_t elementBytes, const char* what)
{
    return file.TakeAllowance(count, elementBytes, what);
}

} // namespace Collision2D
