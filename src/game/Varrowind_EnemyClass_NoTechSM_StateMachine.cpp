// The enemy's "NoTechSM": the warning that an attack on it lacked special points, shown with the
// "tech" banner's warning frame at the centre of the screen (see game/Varrowind_NoTechSM.h).
#include "game/Varrowind_EnemyClass.h"
#include "game/Varrowind_NoTechSM.h"

Core::Ptr<Brightloom::StateMachine<EnemyClass>> EnemyClass::BuildNoTechSM(EnemyClass* owner)
{
    return NoTechSM::Build(owner, "Varrowind_EnemyClass_NoTechSM_StateMachine");
}
