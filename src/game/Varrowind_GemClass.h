// A gem of the board: the five colour templates and their clones. The gems carry the whole
// match-three game: every gem scans the shared board for runs each frame, a gem whose cell was
// cleared fades and is replaced, and a gem clicked beside the selected ship swaps places with it.
//
// Design notes:
// - Every gem scans the whole board, so a run is found by the first gem updated after it formed,
//   and that gem earns the point and shows the banner, whichever gems the run holds.
// - Positions are whole multiples of the cell size kept in float and compared exactly; nothing here
//   rounds or snaps them, or a gem stops being recognised as the neighbour of a ship.
// - Cells are written only when their column and row lie on the 30 x 30 grid.
// - Saved form: the sprite's, then RespawnSM, TechGainedSM, then the gem's own fields, so a loaded
//   gem that was fading finishes its replacement.
#pragma once

#include "framework/Brightloom_Sprite.h"
#include "framework/Brightloom_StateMachine.h"

#include <cstdint>
#include <string>
#include <vector>

class GemClass : public Brightloom::Sprite {
public:
    static const char ClassName[];

    // The registered factory's.
    GemClass();
    // The level builders': the sprite part from the animation list.
    explicit GemClass(const std::vector<Core::Ptr<Brightloom::SpriteAnimation>>& animations);
    GemClass(const GemClass& source);
    ~GemClass() override;

    static Core::Object* Create();

    Core::Object* Clone() override;
    void Save(Core::File& file) override;
    void Load(Core::File& file) override;
    const char* GetClassName() const override { return ClassName; }
    std::size_t GetSize() const override { return sizeof(GemClass); }
    void OnStart() override;
    void Update(float dt) override;

    // The steps of the update, in its order.
    void ClearVerticalRuns();
    void ClearHorizontalRuns();
    void GainSpecialPoint();
    void Respawn();
    void ShrinkUnderTarget();
    void SwapWithSelectedShip();
    void TeleportSelectedShip();

    // The machines (Varrowind_GemClass_RespawnSM_StateMachine.cpp,
    // Varrowind_GemClass_TechGainedSM_StateMachine.cpp).
    static Core::Ptr<Brightloom::StateMachine<GemClass>> BuildRespawnSM(GemClass* owner);
    static Core::Ptr<Brightloom::StateMachine<GemClass>> BuildTechGainedSM(GemClass* owner);
    void SetMachineOwner();
    void FadeOut(float dt);
    void SetRespawnReady(float dt);
    bool IsRespawnDue(float dt);
    bool IsTechGained(float dt);
    void ClearTechGained(float dt);
    void ShowTechBanner(float dt);
    // Resets "tech" when this gem's TechGainedSM is showing it: called in the last update of a gem
    // that leaves the board.
    void PutAwayTechBanner();

    std::int32_t cellSize = 0;
    std::int32_t respawnX = 0;
    std::int32_t respawnY = 0;
    std::int32_t respawnColour = 0;
    std::int32_t column = 0;
    std::int32_t row = 0;
    bool respawnDue = false;
    bool respawnReady = false;
    bool techGained = false;
    Core::Ptr<Brightloom::StateMachine<GemClass>> respawnSM;
    Core::Ptr<Brightloom::StateMachine<GemClass>> techGainedSM;

private:
    // One pass over the start cells; (dc, dr) is the direction a run runs in.
    void ClearRuns(int dc, int dr);
};

// The template names of the five gem colours, index 1 to 5 ("gemRed" ... "gemGreen"); null for
// any other colour.
const char* GemTemplateName(int colour);
// The name of the gem clone in board cell (column, row): "gem", the column, the row.
std::string GemName(int column, int row);
