// Fuzz target of state-machine loads: any bytes are loaded into a machine of a fixed shape (a
// nested machine included). A refused load leaves the machine as it was; an accepted one saves,
// loads into a copy of itself and saves again to the same bytes.
#include "framework/Brightloom_StateMachine.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

struct Owner {};
using Machine = Brightloom::StateMachine<Owner>;
using State = Brightloom::State<Owner>;

Core::Ptr<Machine> MakeMachine()
{
    auto* a = VW_NEW(fuzz) State(0.5f);
    a->SetName("A");
    a->AddTransition(1, nullptr, 0.25f);
    a->AddTransition(2, nullptr, 0.75f);
    auto* b = VW_NEW(fuzz) State(0.0f);
    b->SetName("B");
    auto* inner = VW_NEW(fuzz) State(0.0f);
    inner->SetName("I");
    inner->AddTransition(0, nullptr, 1.0f);
    auto* j = VW_NEW(fuzz) State(0.0f);
    j->SetName("J");
    auto* nested = VW_NEW(fuzz) Machine({inner, j}, 0, 0.0f, nullptr);
    return Core::Ptr<Machine>(VW_NEW(fuzz) Machine({a, b, nested}, 0, 0.0f, nullptr));
}

std::vector<std::uint8_t> Save(Machine& machine)
{
    Core::MemoryFile file;
    machine.Save(file);
    const auto& buffer = file.GetBuffer();
    return std::vector<std::uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    Core::Ptr<Machine> machine = MakeMachine();
    const std::vector<std::uint8_t> before = Save(*machine);
    Core::MemoryFile file(data, static_cast<int>(size));
    machine->Load(file);
    if (file.HasFailed()) {
        if (Save(*machine) != before)
            __builtin_trap();
        return 0;
    }
    const std::vector<std::uint8_t> once = Save(*machine);
    // Into a copy: an empty saved name leaves the name a state already has, as strings do.
    Core::Ptr<Machine> again(static_cast<Machine*>(machine->CloneState()));
    Core::MemoryFile reread(once.data(), static_cast<int>(once.size()));
    again->Load(reread);
    if (reread.HasFailed() || reread.GetBytesLeft() != 0 || Save(*again) != once)
        __builtin_trap();
    return 0;
}
