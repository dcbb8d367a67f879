// The ward's "NoTechSM": the same machine as the enemy's (see game/Varrowind_NoTechSM.h), kept in
// the ward's saved form; the ward never runs it and shows its warning inline.
#include "game/Varrowind_NoTechSM.h"
#include "game/Varrowind_WardClass.h"

Core::Ptr<Brightloom::StateMachine<WardClass>> WardClass::BuildNoTechSM(WardClass* owner)
{
    return NoTechSM::Build(owner, "Varrowind_WardClass_NoTechSM_StateMachine");
}
