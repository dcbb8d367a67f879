// What an enemy and a ward share: the sprite, the field list both declare, the ships' three attack
// checks on them, the callbacks of their "NoTechSM", and the saved form: the sprite's, then the opponent's "NoTechSM", then the
// fields below. Each opponent class owns its "NoTechSM", typed for its own callbacks; this class
// reaches it only to save and load it.
#pragma once

#include "framework/Brightloom_Sprite.h"
#include "framework/Brightloom_StateMachine.h"

#include <cstdint>
#include <vector>

class OpponentSprite : public Brightloom::Sprite {
public:
    OpponentSprite();
    explicit OpponentSprite(const std::vector<Core::Ptr<Brightloom::SpriteAnimation>>& animations);
    // The sprite part only: the fields start cleared.
    OpponentSprite(const OpponentSprite& source);
    ~OpponentSprite() override;

    void Save(Core::File& file) override;
    // Staged: a short file leaves the fields as they were.
    void Load(Core::File& file) override;

    // The check of ship 1, 2 or 3 on this opponent, each followed by the death check.
    void CheckShip1Attack();
    void CheckShip2Attack();
    void CheckShip3Attack();
    // A ship's hit on this opponent.
    virtual void TakeHit() = 0;
    virtual void CheckDeath() = 0;

    // The callbacks of "NoTechSM" (Varrowind_NoTechSM.h): the warning is the "tech" banner's
    // warning frame at the centre of the screen, with "sBack".
    void ClearNoPointsWarning(float dt);
    void ShowNoTechWarning(float dt);
    void GrowNoTechWarning(float dt);
    void HideNoTechWarning(float dt);
    bool IsAlways(float dt);
    bool IsNoTechWarningShown(float dt);
    bool IsNoPointsWarningRaised(float dt);

    bool acted = false;
    std::int32_t moveStep = 0;
    std::int32_t cellSize = 0;
    bool projectilePresent = false;
    bool noPointsWarning = false;
    std::int32_t attackRangeMin = 0;
    std::int32_t attackRangeMax = 0;

protected:
    // The opponent's "NoTechSM"; null when it has none.
    virtual Core::Object* NoTechMachine() = 0;

    // The machine of a copy of `owner`: a deep copy of the source's, or a new one when the source
    // has none; owned by `owner` either way.
    template <typename T>
    static Core::Ptr<Brightloom::StateMachine<T>> CopyMachine(const Core::Ptr<Brightloom::StateMachine<T>>& source,
                                                              T* owner)
    {
        Core::Ptr<Brightloom::StateMachine<T>> machine;
        if (source)
            machine = static_cast<Brightloom::StateMachine<T>*>(source->CloneState());
        else
            machine = T::BuildNoTechSM(owner);
        if (machine)
            machine->SetOwner(owner);
        return machine;
    }

private:
    void CheckAttackOf(int ship);
};
