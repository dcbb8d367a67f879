// Loads a saved collision engine from outside bytes. A save that loads is bound to an actor the
// way its owners would bind it, run through a pass and saved again.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/Core_ProcessState.h"
#include "collision/Collision_Engine.h"
#include "core/Core_File.h"

using namespace Collision2D;

namespace {
CollisionActor& BoxActor()
{
    static CollisionActor* actor = [] {
        auto* made = new CollisionActor();
        auto* animation = new CollisionAnimation();
        auto* frame = new CollisionFrame();
        frame->SetBoundingRectangle(KelRect(5, -5, 5, -5), true);
        animation->AddCollisionFrame(frame);
        made->AddCollisionAnimation(animation);
        return made;
    }();
    return *actor;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 24))
        return 0;
    CollisionEngine engine;
    engine.Reset();
    Core::MemoryFile file(data, static_cast<int>(size));
    if (engine.Load(file)) {
        for (std::int32_t layer = 0; layer < engine.GetLayerCount(); ++layer) {
            CollisionLayer& collisionLayer = *engine.GetLayer(layer);
            for (std::int32_t slot = 1; slot < collisionLayer.GetDynamicCount(); ++slot) {
                if (DynamicObject* object = collisionLayer.GetDynamicObject(slot))
                    object->AddCollisionData(&BoxActor(), 0, 0);
            }
        }
        engine.Update(0.016f);
        Core::MemoryFile again;
        engine.Save(again);
    }
    engine.Reset();
    Core::ResetProcessState();
    return 0;
}
