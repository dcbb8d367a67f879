// A managed list: the objects a game object, emitter, level or game manages for its script, and the
// name each was added under, kept side by side in two lists.
#pragma once

#include "core/Core_Containers.h"
#include "core/Core_Object.h"

#include <string>
#include <utility>
#include <vector>

namespace Brightloom {

// Adds `object` under `name`, whole or not at all: the name's copy and the room of both lists are
// taken before either list changes, so memory that is refused leaves them as they were and never
// apart.
inline void AppendManagedObject(std::vector<Core::Ptr<Core::Object>>& objects, std::vector<std::string>& names,
                                Core::Object* object, const std::string& name)
{
    std::string kept = name;
    Core::ReserveOneMoreInEach(objects, names);
    objects.emplace_back(object);
    names.push_back(std::move(kept));
}

} // namespace Brightloom
