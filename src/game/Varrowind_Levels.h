// The four playable levels: each lays out its board, ships and enemies when it starts. The level
// objects are plain framework levels otherwise; each class is registered under its plain name so
// that a saved game re-creates it.
#pragma once

#include "framework/Brightloom_Level.h"

class Level1 : public Brightloom::Level {
public:
    static const char ClassName[];

    Level1() = default;

    static Core::Object* Create();

    const char* GetClassName() const override { return ClassName; }
    std::size_t GetSize() const override { return sizeof(Level1); }
    // A playable level runs no level script: its start is the board set-up, its end and update
    // have nothing to do.
    void OnStart() override {}
    void OnEnd() override {}
    void Update(float dt) override { (void)dt; }
};

class Level2 : public Brightloom::Level {
public:
    static const char ClassName[];

    Level2() = default;

    static Core::Object* Create();

    const char* GetClassName() const override { return ClassName; }
    std::size_t GetSize() const override { return sizeof(Level2); }
    // A playable level runs no level script: its start is the board set-up, its end and update
    // have nothing to do.
    void OnStart() override {}
    void OnEnd() override {}
    void Update(float dt) override { (void)dt; }
};

class Level3 : public Brightloom::Level {
public:
    static const char ClassName[];

    Level3() = default;

    static Core::Object* Create();

    const char* GetClassName() const override { return ClassName; }
    std::size_t GetSize() const override { return sizeof(Level3); }
    // A playable level runs no level script: its start is the board set-up, its end and update
    // have nothing to do.
    void OnStart() override {}
    void OnEnd() override {}
    void Update(float dt) override { (void)dt; }
};

class Level4 : public Brightloom::Level {
public:
    static const char ClassName[];

    Level4() = default;

    static Core::Object* Create();

    const char* GetClassName() const override { return ClassName; }
    std::size_t GetSize() const override { return sizeof(Level4); }
    // A playable level runs no level script: its start is the board set-up, its end and update
    // have nothing to do.
    void OnStart() override {}
    void OnEnd() override {}
    void Update(float dt) override { (void)dt; }
};
