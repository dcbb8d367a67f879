// Game objects in saved games and in network messages: the saved form, the full network state,
// the per-tick update, and the network identity questions.
//
// Everything read here is outside input: counts go through the file's bounded reader, objects are
// read as the class expected, mounts obey the mount rules, and a script name is only loaded when it
// is a plain name of an existing text script. A refused read fails the file and leaves the object
// in a consistent state.
#include "framework/Brightloom_GameObject.h"

#include "core/Core_File.h"
#include "core/Core_String.h"
#include "engine/Engine_TransformationGroup.h"
#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_NetworkData.h"
#include "framework/Lua_ScriptEngine.h"
#include "input/Input_Keyboard.h"
#include "input/Input_Mouse.h"
#include "math/Math_Serialization.h"
#include "physics/Physics_Engine.h"

namespace Brightloom {

namespace {

KelNet* NetworkOfGame()
{
    Game* game = Game::GetInstance();
    return game ? game->GetNetworkEngine() : nullptr;
}

} // namespace

// --- saved form ---------------------------------------------------------------------------------

void GameObject::Save(Core::File& file)
{
    // The order of these writes is the format: Load reads the same fields in the same sequence,
    // and no tags tell them apart. A field added, dropped or moved here must change at the same
    // place in Load.
    Math::Write(file, m_position);
    Math::Write(file, m_center);
    file.WriteFloat(m_rotationAngle);
    file.WriteInt32(static_cast<std::int32_t>(m_mountedObjects.size()));
    for (GameObject* mounted : m_mountedObjects)
        file.WriteObject(mounted);
    // The mounts, the support and the layer go out before the plain fields, so that Load can
    // settle every reference before it touches the rest of the object.
    file.WriteObject(m_mountSupport);
    file.WriteObject(m_layer);
    Core::WriteString(file, m_name);
    file.WriteFloat(m_scaleX);
    file.WriteFloat(m_scaleY);
    file.WriteFloat(m_opacity);
    Math::Write(file, m_modulationColor);
    file.WriteBool(GetVisible());
    file.WriteFloat(m_lifeTime);
    file.WriteFloat(m_age);
    file.WriteFloat(m_zOrder);
    file.WriteUInt32(m_id);
    file.WriteInt32(m_collisionId);
    file.WriteUInt32(m_physicsId);
    file.WriteBool(m_destroyed);
    file.WriteBool(m_destroyRequested);
    file.WriteBool(m_transformEnabled);
    file.WriteBool(m_cleanedUp);
    file.WriteBool(m_scriptEnabled);
    Core::WriteString(file, m_scriptName);
    file.WriteBool(m_scriptCloned);
    file.WriteBool(m_scriptLoaded);
    if (!ScriptRuns())
        return;
    // Neither a count nor the names are written. Load pairs these entries by position with the
    // list the object has once its script is loaded and constructed, so both sides must hold the
    // same objects in the same order. A null entry writes nothing.
    for (const Core::Ptr<Core::Object>& managed : m_managedObjects) {
        if (managed)
            managed->Save(file);
    }
    // The script's own data comes last. Its "Save" must write exactly what its "Load" reads back.
    m_script->CallFunction("Save", 0);
}

bool GameObject::ReadObjectVector(Core::File& file, std::vector<GameObject*>& objects)
{
    std::int32_t count = 0;
    // Each reference takes at least its presence byte, and a pointer in the list.
    if (!file.ReadCount(count, 1, Core::File::kMaxCount, "object count") ||
        !file.TakeAllowance(count, sizeof(GameObject*), "object list"))
        return false;
    // The references are collected in a local list and swapped in at the end, so a failure
    // halfway, say at the third of five, leaves the caller's list as it was.
    std::vector<GameObject*> read;
    for (std::int32_t i = 0; i < count; ++i) {
        GameObject* object = file.ReadObject<GameObject>();
        if (file.HasFailed())
            return false;
        // A null reference that did not fail the file keeps its place in the list;
        // ApplyLoadedMounts passes over it.
        read.push_back(object);
    }
    objects.swap(read);
    return true;
}

bool GameObject::ApplyLoadedMounts(Core::File& file, const std::vector<GameObject*>& mounted, GameObject* support)
{
    // Each link is made through Mount instead of being stored in the list directly, because Mount
    // is what enforces the mount rules. The first refusal fails the file and stops the loop; the
    // mounts accepted before it stay.
    for (GameObject* object : mounted) {
        if (!object)
            continue;
        if (!Mount(object)) {
            file.Fail("game object " + std::to_string(m_id) + " lists a mount that the mount rules refuse");
            return false;
        }
    }
    // If the link to the support already stands, it is not made again. Otherwise the support does
    // the mounting, as the link belongs to both objects. A null support leaves the present one
    // alone.
    if (support && support != m_mountSupport && !support->Mount(this)) {
        file.Fail("game object " + std::to_string(m_id) + " names a mount support that the mount rules refuse");
        return false;
    }
    return true;
}

void GameObject::Load(Core::File& file)
{
    if (!Math::Read(file, m_position) || !Math::Read(file, m_center))
        return;
    file.ReadFloat(m_rotationAngle);
    std::vector<GameObject*> mounted;
    if (!ReadObjectVector(file, mounted))
        return;
    GameObject* support = nullptr;
    Core::ReadObjectPointer(file, support);
    // Starts from the current layer and is read into a local, so m_layer changes only after the
    // references are read and the mounts accepted.
    Layer* layer = m_layer;
    Core::ReadObjectPointer(file, layer);
    if (file.HasFailed() || !ApplyLoadedMounts(file, mounted, support))
        return;
    m_layer = layer;
    Core::String name;
    Core::ReadString(file, name);
    // An empty name in the file keeps the name the object already has; the script name below
    // follows the same rule.
    if (!name.empty())
        m_name.assign(name.data(), name.size());
    file.ReadFloat(m_scaleX);
    file.ReadFloat(m_scaleY);
    file.ReadFloat(m_opacity);
    Math::Read(file, m_modulationColor);
    // Held in a local and applied through SetVisible further down, once the remaining fields are
    // known to have been read.
    bool visible = GetVisible();
    file.ReadBool(visible);
    file.ReadFloat(m_lifeTime);
    file.ReadFloat(m_age);
    file.ReadFloat(m_zOrder);
    // From here on m_id is the saved number. The mount errors above name the object by the id it
    // had before the load, the clean-up error below by the one from the file.
    file.ReadUInt32(m_id);
    file.ReadInt32(m_collisionId);
    file.ReadUInt32(m_physicsId);
    file.ReadBool(m_destroyed);
    file.ReadBool(m_destroyRequested);
    file.ReadBool(m_transformEnabled);
    file.ReadBool(m_cleanedUp);
    if (m_cleanedUp && (m_mountSupport || !m_mountedObjects.empty())) {
        // Its clean-up will not run again to undo them.
        for (GameObject* object : m_mountedObjects)
            object->m_mountSupport = nullptr;
        // The list is cleared only after the loop, which needs it to reach the mounted objects and
        // reset their back pointers. ForgetMountSupport then deals with the link in the other
        // direction.
        m_mountedObjects.clear();
        ForgetMountSupport();
        file.Fail("game object " + std::to_string(m_id) + " is cleaned up but has mounts");
        return;
    }
    file.ReadBool(m_scriptEnabled);
    Core::String scriptName;
    Core::ReadString(file, scriptName);
    if (!scriptName.empty())
        m_scriptName.assign(scriptName.data(), scriptName.size());
    file.ReadBool(m_scriptCloned);
    file.ReadBool(m_scriptLoaded);
    if (file.HasFailed())
        return;

    // Drops the source recorded for the previous script; LoadScript sets it again if a script is
    // loaded below.
    m_cloneSourceScript = nullptr;
    SetVisible(visible);
    // A save without a loaded script ends here, as Save wrote no script part for it.
    if (!m_scriptEnabled || m_scriptName.empty() || !m_scriptLoaded)
        return;
    // The constructor runs (false: do not skip it) before any saved script data is read, so the
    // managed objects it adds are in the list when the loop below walks it.
    if (!LoadOutsideScript(file, false))
        return;
    if (m_script->IsNotLoaded()) {
        // The script's part of the save cannot be read without it.
        file.Fail("script \"" + m_scriptName + "\" did not load");
        return;
    }
    for (const Core::Ptr<Core::Object>& managed : m_managedObjects) {
        if (managed)
            managed->Load(file);
    }
    m_script->CallFunction("Load", 0);
}

// --- network forms ------------------------------------------------------------------------------

void GameObject::NetworkSave(Core::File& file)
{
    // NetworkLoad reads this sequence field by field. It is the full state: it also carries life
    // time, age, z-order and the identity, which the per-tick update leaves out.
    WriteNetworkString(file, m_name);
    Math::Write(file, m_position);
    Math::Write(file, m_center);
    file.WriteFloat(m_rotationAngle);
    file.WriteFloat(m_scaleX);
    file.WriteFloat(m_scaleY);
    file.WriteBool(GetVisible());
    file.WriteFloat(m_lifeTime);
    file.WriteFloat(m_age);
    file.WriteFloat(m_zOrder);
    Math::Write(file, m_modulationColor);
    // Two placeholder integers. NetworkLoad reads and discards both, so removing one would shift
    // every field after it.
    file.WriteInt32(0);
    file.WriteInt32(0);
    const auto* identity = dynamic_cast<const NetObjectID*>(m_networkIdentity.Get());
    // The flag decides whether two integers follow. An object whose identity is missing or is not
    // a NetObjectID sends only the flag.
    file.WriteBool(identity != nullptr);
    if (identity) {
        file.WriteInt32(identity->GetOwnerPlayerId());
        file.WriteInt32(identity->GetObjectNumber());
    }
    file.WriteBool(m_scriptEnabled);
    WriteNetworkString(file, m_scriptName);
    file.WriteBool(m_scriptCloned);
    file.WriteBool(m_scriptLoaded);
    if (ScriptRuns())
        m_script->CallFunction("NetworkSave", 0);
}

void GameObject::NetworkLoad(Core::File& file)
{
    // The facade judges the names a new replica brings: a host that sends one past the bound is
    // left. An update's names past it are refused here (NetworkSyncReceive).
    std::string name = m_name;
    ReadNetworkString(file, name);
    Math::Point2D position = m_position;
    if (!Math::Read(file, position) || !Math::Read(file, m_center))
        return;
    float angle = m_rotationAngle;
    file.ReadFloat(angle);
    if (file.HasFailed())
        return;
    // Name, position and angle are taken over together, only after all the reads above have
    // succeeded; a message cut off earlier leaves these three unchanged.
    SetName(name);
    m_position = position;
    m_networkTargetPosition = position;
    m_rotationAngle = angle;
    m_networkTargetAngle = angle;
    // Makes the next NetworkSyncReceive move the object straight to its target instead of only
    // storing the target.
    m_applyNetworkTarget = true;

    file.ReadFloat(m_scaleX);
    file.ReadFloat(m_scaleY);
    bool visible = GetVisible();
    if (file.ReadBool(visible))
        SetVisible(visible);
    file.ReadFloat(m_lifeTime);
    file.ReadFloat(m_age);
    file.ReadFloat(m_zOrder);
    Math::Read(file, m_modulationColor);
    std::int32_t reserved = 0;
    file.ReadInt32(reserved);
    file.ReadInt32(reserved);

    // A replica is moved by its server, never by its own body.
    if (Game* game = Game::GetInstance(); game && m_physicsId != 0) {
        if (Physics2D::PhysicsEngine* physics = game->GetPhysicsEngine())
            physics->RemoveRigidBody(m_physicsId);
        // Zeroed even when there is no physics engine, so the object no longer refers to a body
        // and a second load has nothing to remove.
        m_physicsId = 0;
    }

    // Read as a raw byte and not as a bool, so that values other than 0 and 1 can be refused. With
    // 0 the object keeps the identity it has.
    std::uint8_t present = 0;
    if (!file.ReadByte(present))
        return;
    if (present > 1) {
        file.Fail("network identity byte " + std::to_string(present));
        return;
    }
    if (present == 1) {
        std::int32_t owner = 0, number = 0;
        if (!file.ReadInt32(owner) || !file.ReadInt32(number))
            return;
        m_networkIdentity = VW_NEW(Brightloom_GameObject) NetObjectID(owner, number);
    }

    m_cloneSourceScript = nullptr;
    file.ReadBool(m_scriptEnabled);
    ReadNetworkString(file, m_scriptName);
    file.ReadBool(m_scriptCloned);
    file.ReadBool(m_scriptLoaded);
    // Unlike Load, this does not pass over an empty script name: LoadOutsideScript refuses it and
    // fails the file.
    if (file.HasFailed() || !m_scriptEnabled || !m_scriptLoaded)
        return;
    if (!LoadOutsideScript(file, false))
        return;
    if (m_script->IsNotLoaded())
        file.Fail("script \"" + m_scriptName + "\" did not load");
    else
        m_script->CallFunction("NetworkLoad", 0);
}

void GameObject::NetworkSyncSend(Core::File& file)
{
    WriteNetworkString(file, m_name);
    Math::Write(file, m_position);
    Math::Write(file, m_center);
    file.WriteFloat(m_rotationAngle);
    file.WriteFloat(m_scaleX);
    file.WriteFloat(m_scaleY);
    file.WriteBool(GetVisible());
    Math::Write(file, m_modulationColor);
    file.WriteBool(m_scriptEnabled);
    file.WriteBool(m_scriptLoaded);
    // The script name is sent only when both flags are true. NetworkSyncReceive reads the flags
    // first and stops under the same condition, which keeps the two sides in step.
    if (!m_scriptEnabled || !m_scriptLoaded)
        return;
    WriteNetworkString(file, m_scriptName);
    if (m_script && !m_script->IsNotLoaded())
        m_script->CallFunction("NetworkSyncSend", 0);
}

void GameObject::NetworkSyncReceive(Core::File& file)
{
    std::string name = m_name;
    ReadNetworkString(file, name, kMaxReplicaNameBytes);
    // Starts from the last target, not from m_position, since the two can differ between updates.
    Math::Point2D target = m_networkTargetPosition;
    if (!Math::Read(file, target) || !Math::Read(file, m_center))
        return;
    float targetAngle = m_networkTargetAngle;
    file.ReadFloat(targetAngle);
    if (file.HasFailed())
        return;
    SetName(name);
    // An ordinary update only records where the object should be; position and angle themselves
    // are changed here just once, in the block below.
    m_networkTargetPosition = target;
    m_networkTargetAngle = targetAngle;
    if (m_applyNetworkTarget) {
        m_position = m_networkTargetPosition;
        m_rotationAngle = m_networkTargetAngle;
        SetPosition(m_position);
        SetRotationAngle(m_rotationAngle);
        // Clears the request made by NetworkLoad, so the jump happens on the first update after it
        // and not on later ones.
        m_applyNetworkTarget = false;
    }

    file.ReadFloat(m_scaleX);
    file.ReadFloat(m_scaleY);
    bool visible = GetVisible();
    if (file.ReadBool(visible))
        SetVisible(visible);
    Math::Read(file, m_modulationColor);
    // The sender's flag is kept apart from m_scriptLoaded, which tells whether this side has
    // loaded the script and decides below whether it still has to.
    bool senderLoaded = false;
    file.ReadBool(m_scriptEnabled);
    file.ReadBool(senderLoaded);
    if (file.HasFailed() || !m_scriptEnabled || !senderLoaded)
        return;
    if (ReadNetworkString(file, m_scriptName, kMaxReplicaNameBytes).HasFailed())
        return;
    // Loads the script once, on the first update that finds it missing here, and without running
    // its constructor. Later updates skip the file checks and go straight to the script's own
    // data.
    if (!m_scriptLoaded && !LoadOutsideScript(file, true))
        return;
    if (m_script && !m_script->IsNotLoaded())
        m_script->CallFunction("NetworkSyncReceive", 0);
}

// --- network identity ---------------------------------------------------------------------------

bool GameObject::ChangeNetworkOwner(KelPlayer* player)
{
    const auto* identity = dynamic_cast<const NetObjectID*>(m_networkIdentity.Get());
    if (!identity)
        return false;
    // A null player stands for the local player of the current network game.
    if (!player) {
        KelNet* network = NetworkOfGame();
        player = network ? network->GetLocalPlayer() : nullptr;
    }
    if (!player)
        return false;
    // The number is copied out first, because the assignment below may release the object that
    // identity points into. Only the owner changes: owner 2 with number 7, given to player 3,
    // becomes owner 3 with number 7.
    const std::int32_t number = identity->GetObjectNumber();
    m_networkIdentity = VW_NEW(Brightloom_GameObject) NetObjectID(player->GetID(), number);
    return true;
}

namespace {

// The session player who drives the object on this machine: only the server feeds remote
// players' devices, and only an owner that is a player of the session counts.
KelPlayer* DrivingPlayer(const Core::Object* identityObject)
{
    const auto* identity = dynamic_cast<const NetObjectID*>(identityObject);
    KelNet* network = NetworkOfGame();
    if (!identity || !network || !network->IsNetworkGame() || !network->IsServer() || identity->GetOwnerPlayerId() == 0)
        return nullptr;
    // An owner who is not in the session gives null as well, and the callers then fall back to
    // this machine's own devices.
    return network->QueryPlayerByID(identity->GetOwnerPlayerId());
}

} // namespace

Core::Ptr<Input::Keyboard> GameObject::GetNetworkKeyboard() const
{
    if (KelPlayer* player = DrivingPlayer(m_networkIdentity.Get()))
        return player->GetKeyboard();
    // Reached when no session player drives the object: outside a network game, on a client, or
    // without a known owner. With no application the result is an empty pointer.
    Engine::RenderingApplication* application = Engine::RenderingApplication::GetInstance();
    return application ? application->GetKeyboard() : Core::Ptr<Input::Keyboard>();
}

Core::Ptr<Input::Mouse> GameObject::GetNetworkMouse() const
{
    // Same choice as in GetNetworkKeyboard, so both devices come from the same player.
    if (KelPlayer* player = DrivingPlayer(m_networkIdentity.Get()))
        return player->GetMouse();
    Engine::RenderingApplication* application = Engine::RenderingApplication::GetInstance();
    return application ? application->GetMouse() : Core::Ptr<Input::Mouse>();
}

} // namespace Brightloom
