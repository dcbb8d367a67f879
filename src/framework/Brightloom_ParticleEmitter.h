// Particle emitters: where a new particle starts and in which direction it leaves. The particle
// system asks its emitter once per emitted particle. Six shapes draw their answer from the
// framework's generator (the order of draws is part of the game's behaviour); the base class asks
// a script of its own, through its global "GetPositionAndDirection".
//
// Design notes:
// - Managed objects are held with one counted reference each and released with the emitter, so
//   an object that is also held elsewhere is never freed twice. One that would make a loop is
//   refused, and a script's "Clone" is charged and owned by the script value
//   (framework/Brightloom_ScriptClones.h).
// - RunScript marks the script loaded, so that an emitter saved with a running script gets it
//   back when it is loaded.
// - Script names read from files must be plain file names of existing scripts: anything else
//   fails the load, since the bytes that such a script would have read cannot be skipped.
#pragma once

#include "core/Core_Object.h"
#include "framework/Lua_ScriptEngine.h"
#include "math/Math_Vector2D.h"

#include <string>
#include <vector>

class LuaScript;

namespace Core {
class File;
}

namespace Brightloom {

class ParticleEmitter : public Core::Object {
public:
    static const char ScriptClassName[];

    ParticleEmitter() = default;
    ParticleEmitter(const ParticleEmitter&) = delete;
    ParticleEmitter& operator=(const ParticleEmitter&) = delete;
    // Releases the managed objects and destroys the script through the script engine.
    ~ParticleEmitter() override;

    static Core::Object* Create();

    void* GetScript() override;
    void PushToScript(lua_State* state) override;
    Core::Object* Clone() override;
    void Save(Core::File& file) override;
    void Load(Core::File& file) override;
    const char* GetClassName() const override { return "Brightloom::ParticleEmitter"; }
    std::size_t GetSize() const override { return sizeof(ParticleEmitter); }
    const char* GetScriptClassName() const override { return ScriptClassName; }

    // Writes a start position and a direction. The base asks its running script and leaves both
    // untouched without one (or when the script's call fails).
    virtual void Emit(float t, Math::Point2D& position, Math::Vector2D& direction);
    // Calls the script's "Update" with dt while the script runs.
    virtual void Update(float dt);

    void SetScript(const std::string& name) { m_scriptName = name; }
    const std::string& GetScriptName() const { return m_scriptName; }
    // Creates the script when missing, makes this emitter its "self", loads the file (or a copy
    // of the chunk of a script already loaded from it) and runs its "Constructor".
    void RunScript();
    // The emitter takes a counted reference; null is ignored.
    void AddManagedObject(Core::Object* object, const std::string& name);

    bool IsScriptEnabled() const { return m_scriptEnabled; }
    bool IsScriptLoaded() const { return m_scriptLoaded; }
    bool IsScriptCloned() const { return m_scriptCloned; }
    LuaScript* GetLuaScript() const { return m_script; }
    std::size_t GetHeldBytes() const override;
    std::size_t GetManagedObjectsCount() const { return m_managedObjects.size(); }
    Core::Object* GetManagedObject(std::size_t index) const;

    // The last step of every Clone: gives `copy`, new and uncounted, this emitter's script state,
    // and a script of its own (with clones of the managed objects) when this emitter's script runs,
    // and returns it. When memory refuses on the way, the copy goes with all it was given before
    // the std::bad_alloc goes on.
    Core::Object* FinishClone(ParticleEmitter* copy) const;

    // Script entries (the six records every emitter class has).
    int ScriptObjectFunction(lua_State* state);
    int ScriptGetPositionAndDirection(lua_State* state);
    int ScriptClone(lua_State* state);
    int ScriptSetScript(lua_State* state);
    int ScriptRunScript(lua_State* state);
    int ScriptAddManagedObject(lua_State* state);

private:
    static void CloneScriptInto(const ParticleEmitter& source, ParticleEmitter& copy);

    std::vector<Core::Ptr<Core::Object>> m_managedObjects;
    std::vector<std::string> m_managedObjectNames;
    bool m_scriptCloned = false;
    bool m_scriptLoaded = false;
    // Only read while a script is being loaded; not owned.
    LuaScript* m_cloneSourceScript = nullptr;
    LuaScript* m_script = nullptr;
    std::string m_scriptName;
    bool m_scriptEnabled = false;
};

class PointEmitter : public ParticleEmitter {
public:
    static const char ScriptClassName[];

    PointEmitter() = default;
    PointEmitter(float minAngle, float maxAngle, const Math::Point2D& position)
        : m_minAngle(minAngle), m_maxAngle(maxAngle), m_position(position)
    {
    }
    static Core::Object* Create();

    Core::Object* Clone() override;
    void Save(Core::File& file) override;
    void Load(Core::File& file) override;
    const char* GetClassName() const override { return "Brightloom::PointEmitter"; }
    std::size_t GetSize() const override { return sizeof(PointEmitter); }
    const char* GetScriptClassName() const override { return ScriptClassName; }
    void Emit(float t, Math::Point2D& position, Math::Vector2D& direction) override;

    float GetMinAngle() const { return m_minAngle; }
    float GetMaxAngle() const { return m_maxAngle; }
    const Math::Point2D& GetPosition() const { return m_position; }

private:
    float m_minAngle = 0.0f;
    float m_maxAngle = 360.0f;
    Math::Point2D m_position;
};

class LineEmitter : public ParticleEmitter {
public:
    static const char ScriptClassName[];

    LineEmitter() = default;
    LineEmitter(const Math::Point2D& start, const Math::Point2D& end) : m_start(start), m_end(end) {}
    static Core::Object* Create();

    Core::Object* Clone() override;
    void Save(Core::File& file) override;
    void Load(Core::File& file) override;
    const char* GetClassName() const override { return "Brightloom::LineEmitter"; }
    std::size_t GetSize() const override { return sizeof(LineEmitter); }
    const char* GetScriptClassName() const override { return ScriptClassName; }
    void Emit(float t, Math::Point2D& position, Math::Vector2D& direction) override;

private:
    Math::Point2D m_start;
    Math::Point2D m_end;
};

// The outline of a circle; the disk below shares its fields and their encoding.
class CircleEmitter : public ParticleEmitter {
public:
    static const char ScriptClassName[];

    CircleEmitter() = default;
    CircleEmitter(const Math::Point2D& center, float radius) : m_center(center), m_radius(radius) {}
    static Core::Object* Create();

    Core::Object* Clone() override;
    void Save(Core::File& file) override;
    void Load(Core::File& file) override;
    const char* GetClassName() const override { return "Brightloom::CircleEmitter"; }
    std::size_t GetSize() const override { return sizeof(CircleEmitter); }
    const char* GetScriptClassName() const override { return ScriptClassName; }
    void Emit(float t, Math::Point2D& position, Math::Vector2D& direction) override;

protected:
    Math::Point2D m_center;
    float m_radius = 100.0f;
};

class DiskEmitter : public CircleEmitter {
public:
    static const char ScriptClassName[];

    DiskEmitter() = default;
    DiskEmitter(const Math::Point2D& center, float radius) : CircleEmitter(center, radius) {}
    static Core::Object* Create();

    Core::Object* Clone() override;
    const char* GetClassName() const override { return "Brightloom::DiskEmitter"; }
    std::size_t GetSize() const override { return sizeof(DiskEmitter); }
    const char* GetScriptClassName() const override { return ScriptClassName; }
    void Emit(float t, Math::Point2D& position, Math::Vector2D& direction) override;
};

// Corners P0 = (x, y), P1 = (x + width, y), P2 = (x + width, y + height), P3 = (x, y + height).
// Sides run P0-P1 (direction (0, -1)), P1-P2 ((1, 0)), P2-P3 ((0, 1)) and P3-P0 ((-1, 0)); the
// side is RandomInt(3), so sides 1 and 2 come up twice as often as 0 and 3.
class RectangleEmitter : public ParticleEmitter {
public:
    static const char ScriptClassName[];

    RectangleEmitter() : RectangleEmitter(0.0f, 0.0f, 100.0f, 100.0f) {}
    RectangleEmitter(float x, float y, float width, float height);
    static Core::Object* Create();

    Core::Object* Clone() override;
    void Save(Core::File& file) override;
    void Load(Core::File& file) override;
    const char* GetClassName() const override { return "Brightloom::RectangleEmitter"; }
    std::size_t GetSize() const override { return sizeof(RectangleEmitter); }
    const char* GetScriptClassName() const override { return ScriptClassName; }
    void Emit(float t, Math::Point2D& position, Math::Vector2D& direction) override;

    const Math::Point2D& GetCorner(int i) const { return m_corners[i & 3]; }

protected:
    Math::Point2D m_corners[4];
};

// Positions anywhere inside the rectangle; the direction is one of the four side directions,
// chosen independently of the position.
class FilledRectangleEmitter : public RectangleEmitter {
public:
    static const char ScriptClassName[];

    FilledRectangleEmitter() = default;
    FilledRectangleEmitter(float x, float y, float width, float height) : RectangleEmitter(x, y, width, height) {}
    static Core::Object* Create();

    Core::Object* Clone() override;
    const char* GetClassName() const override { return "Brightloom::FilledRectangleEmitter"; }
    std::size_t GetSize() const override { return sizeof(FilledRectangleEmitter); }
    const char* GetScriptClassName() const override { return ScriptClassName; }
    void Emit(float t, Math::Point2D& position, Math::Vector2D& direction) override;
};

} // namespace Brightloom
