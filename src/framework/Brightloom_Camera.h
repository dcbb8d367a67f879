// A game object that carries an engine camera under its scene node, so that the camera moves with
// the object and lives in a layer like any other object.
//
// One camera at a time is the active sound listener; the level puts the sound listener at its
// position every frame. A camera becomes the listener when it is made while there is none, or by
// MakeActiveListener; it stops being it when it is cleaned up.
//
// Free flight (UpdateFromKeyboard) drives the camera's node from the keyboard for inspecting a
// scene. The pose it sets is the node's matrix itself, which the frame's transform pass would
// rebuild from the object's fields every frame; so free flight turns the camera's transform
// rebuild off, and SetTransformEnabled(true) hands the camera back to its object transformation.
#pragma once

#include "framework/Brightloom_GameObject.h"

namespace Core {
class File;
}

namespace Engine {
class Camera;
}

namespace Math {
class Frustum;
}

namespace Brightloom {

class Camera : public GameObject {
public:
    static const char ScriptClassName[];

    explicit Camera(float fieldOfView);
    // A copy of the object with a clone of the engine camera; the copy does not become the
    // listener.
    Camera(const Camera& source);
    ~Camera() override;

    static Core::Object* Create();

    void PushToScript(lua_State* state) override;
    Core::Object* Clone() override;
    const char* GetClassName() const override { return "Brightloom::Camera"; }
    std::size_t GetSize() const override { return sizeof(Camera); }
    const char* GetScriptClassName() const override { return ScriptClassName; }
    void Update(float dt) override;
    void Cleanup() override;

    void SetFOV(float degrees);
    float GetFOV() const { return m_fieldOfView; }
    Engine::Camera* GetEngineCamera() const { return m_engineCamera.Get(); }
    void ComputeFrustum(Math::Frustum& frustum, int width, int height) const;

    static Camera* GetActiveListener();
    void MakeActiveListener();
    bool IsActiveListener() const;

    // The keyboard free-flight step: moves take effect at once, turns from the next call.
    void UpdateFromKeyboard();
    // Puts the shared free-flight pose back to the origin (for tests and new sessions).
    static void ResetFreeFlight();

    // Script entries: the camera's own records of the "Camera" table.
    int ScriptSetFOV(lua_State* state);
    int ScriptGetFOV(lua_State* state);
    int ScriptUpdateFromKeyboard(lua_State* state);
    int ScriptMakeActiveListener(lua_State* state);
    int ScriptIsActiveListener(lua_State* state);

    // Saved games: the game object, then the cleaned-up flag and the field of view; the active
    // listener as an object reference of its own (a null reference leaves no listener). Load
    // refuses a camera saved as cleaned up; LoadActiveListener refuses anything but a camera.
    void Save(Core::File& file) override;
    void Load(Core::File& file) override;
    static void SaveActiveListener(Core::File& file);
    static bool LoadActiveListener(Core::File& file);
    static void ClearActiveListener();

private:
    Core::Ptr<Engine::Camera> m_engineCamera;
    float m_fieldOfView;
    bool m_cameraCleanedUp = false;
};

} // namespace Brightloom
