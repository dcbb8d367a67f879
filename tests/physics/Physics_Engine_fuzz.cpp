// Loads a saved physics engine from arbitrary bytes; a world that loads is stepped and saved again,
// so what the loader let through is also exercised by the solver.
#include <cstddef>
#include <cstdint>

#include "core/Core_File.h"
#include "core/Core_ProcessState.h"
#include "physics/Physics_Engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    Core::ResetProcessState();
    {
        Core::MemoryFile file(data, static_cast<int>(size));
        Core::Ptr<Physics2D::PhysicsEngine> engine = file.ReadObject<Physics2D::PhysicsEngine>();
        if (engine && !file.HasFailed() && engine->GetAccuracy() <= 1000 && engine->GetBodySlotCount() <= 1000) {
            for (int frame = 0; frame < 3; ++frame) {
                engine->Update(1.0f / 60.0f);
                engine->PostCollisionUpdate(1.0f / 60.0f);
            }
            Core::MemoryFile out;
            out.WriteObject(engine.Get());
        }
    }
    Core::ResetProcessState();
    return 0;
}
