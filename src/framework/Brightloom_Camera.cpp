/*
 * Makes an engine camera usable as a game object that scripts can drive. Each object creates or
 * clones its own engine camera and hangs it under its own scene node, and the field of view is
 * kept in both. Two things are shared by all cameras instead: the pointer to the active listener
 * and the free-flight pose. Construction may claim the listener role, and cleanup gives it up. The
 * script entries at the end pass their work on to the public methods.
 */
#include "framework/Brightloom_Camera.h"

#include "core/Core_ProcessState.h"
#include "core/Core_Script.h"
#include "core/Core_ScriptValues.h"
#include "engine/Engine_Camera.h"
#include "engine/Engine_TransformationGroup.h"
#include "framework/Brightloom_GameObjectScriptTables.h"
#include "framework/Brightloom_ScriptClones.h"
#include "framework/Brightloom_Viewport.h"
#include "framework/Lua_ScriptEngine.h"
#include "input/Input_Keyboard.h"
#include "math/Math_Matrix4x4.h"
#include "math/Math_Quaternion.h"

#include <lua.hpp>

namespace Brightloom {

namespace {

Core::Object* CreateCameraObject()
{
    return Camera::Create();
}

VW_REGISTER_CLASS_NAMED(s_cameraRegistration, &CreateCameraObject, "Brightloom::Camera");

// A plain pointer that keeps no camera alive, so Cleanup must clear it before the listener goes
// away. Null means that no camera has the role.
Camera* g_activeListener = nullptr;

// The free-flight pose, shared by every camera.
struct FreeFlight {
    bool started = false;
    Math::Vector3D position;
    Math::Quaternion orientation;
};

FreeFlight g_freeFlight;
// Nothing reads this constant; it exists so that the reset is registered during static
// initialisation.
[[maybe_unused]] const bool g_freeFlightReset = Core::RegisterStateReset(&Camera::ResetFreeFlight);

// A turn of 0 degrees is no rotation whatever the axis, so flight starts facing -z with +y up.
Math::Quaternion InitialOrientation()
{
    Math::Quaternion q;
    Math::Vector3D axis(0.0f, 0.0f, -1.0f);
    q.FromAxisAngle(axis, 0.0f);
    q.Normalize();
    return q;
}

// Normalising after the product keeps rounding errors from building up over many small turns.
Math::Quaternion Turned(const Math::Quaternion& q, const Math::Vector3D& axis, float degrees)
{
    Math::Quaternion turn;
    Math::Vector3D a = axis;
    turn.FromAxisAngle(a, degrees);
    Math::Quaternion result = q;
    result *= turn;
    result.Normalize();
    return result;
}

Math::Vector3D Direction(const Math::Matrix4x4& m, float x, float y, float z)
{
    Math::Vector3D v = m * Math::Vector3D(x, y, z);
    v.Normalize();
    return v;
}

} // namespace

const char Camera::ScriptClassName[] = "Camera";

// The camera's own records; the table puts the shared game-object records in front of them.
const Core::ScriptMethodRecord<Camera> kCameraScriptMethods[] = {
    {"SetFOV", &Camera::ScriptSetFOV},
    {"GetFOV", &Camera::ScriptGetFOV},
    {"UpdateFromKeyboard", &Camera::ScriptUpdateFromKeyboard},
    {"MakeActiveListener", &Camera::ScriptMakeActiveListener},
    {"IsActiveListener", &Camera::ScriptIsActiveListener},
    {nullptr, nullptr},
};

static const Core::ScriptClass<Camera, GameObject> s_cameraScript(
    Camera::ScriptClassName,
    ScriptTableBuilder<Camera>()
        .Shared("ObjectFunction")
        .SharedRange("Mount", "RunScript",
                     {"ChangeNetworkOwner", "GetCollidedCircleData", "GetCollidedLineSegmentData", "GetCollidedTileMapData",
                                       "GetCollidedSpriteData"})
        .Shared("SaveNetworkData")
        .Shared("LoadNetworkData")
        .Shared("AddManagedObject")
        .Own(kCameraScriptMethods)
        .Shared("Clone")
        .Build(),
    nullptr, GameObject::ScriptClassName, true);

// The first camera built while there is no listener takes the role; later ones leave it alone.
Camera::Camera(float fieldOfView) : m_fieldOfView(fieldOfView)
{
    m_engineCamera = VW_NEW(Brightloom_Camera) Engine::Camera(fieldOfView, 0.1f, 10000.0f);
    GetNode()->AddChild(Core::Ptr<Engine::Node>(m_engineCamera.Get()));
    if (!g_activeListener)
        g_activeListener = this;
}

// The engine camera is cloned, not shared, so a later SetFOV on one object leaves the other
// unchanged. Unlike the constructor above, a copy never claims the listener role.
Camera::Camera(const Camera& source) : GameObject(source), m_fieldOfView(source.m_fieldOfView)
{
    m_engineCamera = static_cast<Engine::Camera*>(source.m_engineCamera->Clone());
    GetNode()->AddChild(Core::Ptr<Engine::Node>(m_engineCamera.Get()));
    // A copy of a camera already cleaned up counts as cleaned up too, so its own Cleanup returns
    // at once.
    m_cameraCleanedUp = source.m_cameraCleanedUp;
    CallOnCloneHook(*this, const_cast<Camera&>(source));
}

Camera::~Camera()
{
    Camera::Cleanup();
}

Core::Object* Camera::Create()
{
    return VW_NEW(Brightloom_Camera) Camera(45.0f);
}

void Camera::PushToScript(lua_State* state)
{
    Core::PushScriptObject(state, this, ScriptClassName);
}

Core::Object* Camera::Clone()
{
    return CopyUnlessRefused([this] { return VW_NEW(Brightloom_Camera) Camera(*this); });
}

void Camera::Update(float dt)
{
    GameObject::Update(dt);
}

// May be called early and again from the destructor; the flag makes the second call do nothing.
// When the listener is cleaned up, no other camera inherits the role: it stays empty until a
// camera is constructed or MakeActiveListener is called.
void Camera::Cleanup()
{
    if (m_cameraCleanedUp)
        return;
    if (g_activeListener == this)
        g_activeListener = nullptr;
    // Viewports hold their camera without a reference; none may keep naming this one.
    Viewport::ForgetCamera(this);
    m_cameraCleanedUp = true;
    GameObject::Cleanup();
}

// Both copies must change together: GetFOV in scripts reads the member, while ComputeFrustum works
// from the engine camera.
void Camera::SetFOV(float degrees)
{
    m_fieldOfView = degrees;
    m_engineCamera->SetFOV(degrees);
}

void Camera::ComputeFrustum(Math::Frustum& frustum, int width, int height) const
{
    m_engineCamera->ComputeFrustum(frustum, width, height);
}

Camera* Camera::GetActiveListener()
{
    return g_activeListener;
}

void Camera::MakeActiveListener()
{
    g_activeListener = this;
}

void Camera::ClearActiveListener()
{
    g_activeListener = nullptr;
}

bool Camera::IsActiveListener() const
{
    return g_activeListener == this;
}

void Camera::ResetFreeFlight()
{
    g_freeFlight = FreeFlight();
}

// Moves the shared pose by a fixed step per call, 4 units or 4 degrees for each held key, with no
// time scaling: 60 calls a second move 240 units. Calling it on two cameras in one frame therefore
// steps the pose twice.
void Camera::UpdateFromKeyboard()
{
    FreeFlight& flight = g_freeFlight;
    if (!flight.started) {
        flight.started = true;
        flight.position = Math::Vector3D(0.0f, 0.0f, 0.0f);
        flight.orientation = InitialOrientation();
    }
    flight.orientation.Normalize();
    Math::Matrix4x4 rotation;
    flight.orientation.ToMatrix(rotation.m);
    // The three axes are taken once, before any key is read, so every move and turn in this call
    // uses the same ones. From the starting pose, one forward step leads to (0, 0, -4).
    const Math::Vector3D forward = Direction(rotation, 0.0f, 0.0f, -1.0f);
    const Math::Vector3D side = Direction(rotation, 1.0f, 0.0f, 0.0f);
    const Math::Vector3D up = Direction(rotation, 0.0f, 1.0f, 0.0f);

    // Without a keyboard the pose stays as it is but is still applied to the node below. The tests
    // are independent, so opposite moves held together cancel out.
    if (Input::Keyboard* keyboard = Input::GetKeyboard()) {
        if (keyboard->IsPressed(33))
            flight.position += forward * 4.0f;
        if (keyboard->IsPressed(35))
            flight.position += forward * -4.0f;
        if (keyboard->IsPressed(69))
            flight.position += up * 4.0f;
        if (keyboard->IsPressed(53))
            flight.position += up * -4.0f;
        if (keyboard->IsPressed(78))
            flight.position += side * -4.0f;
        if (keyboard->IsPressed(76))
            flight.position += side * 4.0f;
        if (keyboard->IsPressed(75))
            flight.orientation = Turned(flight.orientation, side, -4.0f);
        if (keyboard->IsPressed(71))
            flight.orientation = Turned(flight.orientation, side, 4.0f);
        if (keyboard->IsPressed(34))
            flight.orientation = Turned(flight.orientation, up, 4.0f);
        if (keyboard->IsPressed(32))
            flight.orientation = Turned(flight.orientation, up, -4.0f);
        if (keyboard->IsPressed(74))
            flight.orientation = Turned(flight.orientation, forward, 4.0f);
        if (keyboard->IsPressed(55))
            flight.orientation = Turned(flight.orientation, forward, -4.0f);
        // Tested last, so it overrides any move or turn made earlier in the same call.
        if (keyboard->IsPressed(70)) {
            flight.position = Math::Vector3D(0.0f, 0.0f, 0.0f);
            flight.orientation = InitialOrientation();
        }
    }

    // The frame's transform pass would put the object transformation back over the flight pose.
    SetTransformEnabled(false);
    // Rotates first and then translates, so the position is not turned about the origin. The
    // matrix dates from before the keys were read: a move shows at once, a turn on the next call.
    GetNode()->SetTransformation(
        Math::Matrix4x4::Translation(flight.position.x, flight.position.y, flight.position.z) * rotation);
}

// --- script entries -----------------------------------------------------------------------------

int Camera::ScriptSetFOV(lua_State* state)
{
    // A call without arguments leaves the field of view unchanged.
    if (!Core::HasScriptArguments(state))
        return 0;
    SetFOV(Core::CheckScriptFloat(state, 1));
    return 0;
}

int Camera::ScriptGetFOV(lua_State* state)
{
    lua_pushnumber(state, m_fieldOfView);
    return 1;
}

int Camera::ScriptUpdateFromKeyboard(lua_State* state)
{
    (void)state;
    UpdateFromKeyboard();
    return 0;
}

int Camera::ScriptMakeActiveListener(lua_State* state)
{
    (void)state;
    MakeActiveListener();
    return 0;
}

int Camera::ScriptIsActiveListener(lua_State* state)
{
    return Core::PushScriptBoolean(state, IsActiveListener());
}

} // namespace Brightloom
