// The four playable levels. When the framework starts one, it lays out the board that MyGame's
// bounds describe: a gem of a random colour in every free cell with no run of three, the player's
// ships in fixed cells and the opponents (one enemy, or three wards on the second level) in random
// cells of the upper half, with the starting hit points. Where each goes is planned first
// (Varrowind_BoardPlan.h); the four set-ups then share one walk over the cells (BoardLevel) that
// places the objects, and differ only in their BoardRules.
//
// Design notes:
// - A board is a function of the seed clock's value (the millisecond timer, or VW_SEED_CLOCK): the
//   plan is drawn from a generator seeded with it, and the set-up leaves the process's generator
//   in the state the plan ends in.
// - The fields are the walk's working state; a level's saved form is the framework level's.
// - A playable level runs no level script: its end and update do nothing.
#pragma once

#include "framework/Brightloom_Level.h"
#include "game/Varrowind_BoardPlan.h"

#include <cstdint>

class BoardLevel : public Brightloom::Level {
public:
    // Plans the board by the rules and places its objects (the set-up of one level).
    void SetUpBoard(const BoardRules& rules);
    // The walk's step to the next cell: left to right, then up a row.
    void NextCell();

    void OnEnd() override {}
    void Update(float dt) override { (void)dt; }

    std::int32_t gemColour = 0;
    std::int32_t column = 0;
    std::int32_t row = 0;
    float cellX = 0.0f;
    float cellY = 0.0f;
    std::int32_t cellIndex = 0;
    std::int32_t nearStep = 1;
    std::int32_t farStep = 2;
    std::int32_t cellSize = 0;
    std::int32_t columns = 0;
    std::int32_t rows = 0;

protected:
    // cellSize from MyGame, then the set-up.
    void StartBoard(const BoardRules& rules);
};

class Level1 : public BoardLevel {
public:
    static const char ClassName[];
    static const BoardRules Rules;

    Level1() = default;

    static Core::Object* Create();

    const char* GetClassName() const override { return ClassName; }
    std::size_t GetSize() const override { return sizeof(Level1); }
    void OnStart() override { StartBoard(Rules); }
};

class Level2 : public BoardLevel {
public:
    static const char ClassName[];
    static const BoardRules Rules;

    Level2() = default;

    static Core::Object* Create();

    const char* GetClassName() const override { return ClassName; }
    std::size_t GetSize() const override { return sizeof(Level2); }
    void OnStart() override { StartBoard(Rules); }
};

class Level3 : public BoardLevel {
public:
    static const char ClassName[];
    static const BoardRules Rules;

    Level3() = default;

    static Core::Object* Create();

    const char* GetClassName() const override { return ClassName; }
    std::size_t GetSize() const override { return sizeof(Level3); }
    void OnStart() override { StartBoard(Rules); }
};

class Level4 : public BoardLevel {
public:
    static const char ClassName[];
    static const BoardRules Rules;

    Level4() = default;

    static Core::Object* Create();

    const char* GetClassName() const override { return ClassName; }
    std::size_t GetSize() const override { return sizeof(Level4); }
    void OnStart() override { StartBoard(Rules); }
};
