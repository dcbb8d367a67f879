// Object replication: the prototype registry, the replicated objects and their messages on both
// sides, and the network file they travel in.
#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_GameObject.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_Network.h"
#include "framework/Brightloom_NetworkData.h"
#include "framework/Brightloom_NetworkFile.h"
#include "framework/Brightloom_Text.h"
#include "framework/Lua_ScriptEngine.h"
#include "engine/Engine_Text.h"
#include "math/Math_Serialization.h"

#include "core/Core_Error.h"

#include <algorithm>
#include <optional>

namespace Brightloom {

namespace {

// The network file is set on the object for exactly the duration of one network operation.
class NetworkFileScope {
public:
    NetworkFileScope(GameObject* object, Core::File* file) : m_object(object) { m_object->SetNetworkDataFile(file); }
    ~NetworkFileScope() { m_object->SetNetworkDataFile(nullptr); }
    NetworkFileScope(const NetworkFileScope&) = delete;
    NetworkFileScope& operator=(const NetworkFileScope&) = delete;

private:
    GameObject* m_object;
};

const NetObjectID* IdentityOf(const GameObject* object)
{
    return dynamic_cast<const NetObjectID*>(object->GetNetworkIdentity());
}

// The object number that an entry's object data gives its replica, read ahead: the fields
// GameObject::NetworkLoad reads before the identity (the name, then fields of fixed size; every
// class's network form begins with the game object's) are read as it reads them, and the file goes
// back to where the data begins, so that the load reads the same bytes. Nothing when the data
// carries no identity or ends first; bytes that are no identity presence fail the file, as the
// load would.
std::optional<std::int32_t> PeekObjectNumber(Core::File& file)
{
    const std::int64_t start = file.GetPosition();
    std::int32_t nameLength = 0;
    if (!file.ReadCount(nameLength, 1, Core::File::kMaxStringLength, "network string length")
        || !file.Seek(file.GetPosition() + nameLength))
        return std::nullopt;
    Math::Point2D position, center;
    Math::Color color;
    float angle = 0.0f, scaleX = 0.0f, scaleY = 0.0f, lifeTime = 0.0f, age = 0.0f, zOrder = 0.0f;
    bool visible = false;
    std::int32_t reserved = 0;
    Math::Read(file, position);
    Math::Read(file, center);
    file.ReadFloat(angle);
    file.ReadFloat(scaleX);
    file.ReadFloat(scaleY);
    file.ReadBool(visible);
    file.ReadFloat(lifeTime);
    file.ReadFloat(age);
    file.ReadFloat(zOrder);
    Math::Read(file, color);
    file.ReadInt32(reserved);
    file.ReadInt32(reserved);
    std::uint8_t present = 0;
    if (!file.ReadByte(present) || present == 0)
        return std::nullopt;
    if (present > 1) {
        file.Fail("network identity byte " + std::to_string(present));
        return std::nullopt;
    }
    std::int32_t owner = 0, number = 0;
    if (!file.ReadInt32(owner) || !file.ReadInt32(number) || !file.Seek(start))
        return std::nullopt;
    return number;
}

Layer* LayerOfCurrentLevel(std::int32_t index)
{
    Game* game = Game::GetInstance();
    Level* level = game ? game->GetCurrentLevel() : nullptr;
    if (!level || index < 0)
        return nullptr;
    return level->GetLayer(static_cast<std::size_t>(index));
}

} // namespace

// --- network file --------------------------------------------------------------------------------

NetworkFile::~NetworkFile() = default;

void NetworkFile::WriteObject(Core::Object* object)
{
    if (!object) {
        WriteByte(0);
        return;
    }
    WriteByte(1);
    WriteNetworkString(*this, object->GetClassName());
    if (auto* gameObject = dynamic_cast<GameObject*>(object)) {
        NetworkFileScope scope(gameObject, this);
        gameObject->NetworkSave(*this);
    }
}

Core::Object* NetworkFile::ReadObject(Core::ObjectCheck expected)
{
    std::uint8_t presence = 0;
    if (!ReadByte(presence) || presence == 0)
        return nullptr;
    if (presence != 1) {
        Fail("object presence byte " + std::to_string(presence));
        return nullptr;
    }
    std::string className;
    if (ReadNetworkString(*this, className, kMaxClassNameLength).HasFailed())
        return nullptr;
    // Only classes this machine replicates: those of its registered prototypes.
    KelNet* network = KelNet::GetCurrent();
    bool known = false;
    if (network)
        for (const Core::Ptr<GameObject>& prototype : network->GetPrototypeObjects())
            known = known || className == prototype->GetClassName();
    if (!known) {
        Fail("class \"" + className + "\" is not replicated here");
        return nullptr;
    }
    Core::Object* created = Core::ClassRegistry::GetInstance().CreateObject(className.c_str());
    if (!created) {
        Fail("class \"" + className + "\" made no object");
        return nullptr;
    }
    Core::Ptr<Core::Object> hold(created);
    auto* gameObject = dynamic_cast<GameObject*>(created);
    if (!gameObject || !expected(created)) {
        Fail("object of class " + className + " is not of the expected class");
        return nullptr;
    }
    m_created.push_back(hold);
    {
        NetworkFileScope scope(gameObject, this);
        gameObject->NetworkLoad(*this);
    }
    return HasFailed() ? nullptr : created;
}

// --- prototypes ----------------------------------------------------------------------------------

bool KelNet::AddBaseNetObject(GameObject* object, const std::string& name)
{
    if (!object || FindBaseNetObject(name))
        return false;
    object->SetNetworkPrototypeTag(name);
    m_prototypeObjects.emplace_back(object);
    return true;
}

GameObject* KelNet::FindBaseNetObject(const std::string& name) const
{
    for (const Core::Ptr<GameObject>& prototype : m_prototypeObjects)
        if (prototype->GetNetworkPrototypeTag() == name)
            return prototype.Get();
    return nullptr;
}

void KelNet::ClearBaseNetObjects()
{
    m_prototypeObjects.clear();
}

// --- replicated objects --------------------------------------------------------------------------

bool KelNet::AddReplicatedObject(GameObject* object)
{
    if (!object || !m_localPlayer || !(m_isServer ? m_started : m_joined))
        return false;
    m_replicatedObjects.emplace_back(object);
    // All or nothing: an object the index or the text count could not take leaves the list again.
    try {
        if (const NetObjectID* identity = IdentityOf(object))
            m_replicasByNumber[identity->GetObjectNumber()] = object;
        if (const auto* text = dynamic_cast<const Text*>(object))
            CountReplicaText(object, text->GetEngineText()->GetText().size());
    } catch (...) {
        DropReplica(object);
        throw;
    }
    return true;
}

void KelNet::CountReplicaText(const GameObject* object, std::size_t bytes)
{
    std::size_t& counted = m_replicaTextBytes[object];
    m_replicaTextBytesInAll = m_replicaTextBytesInAll - counted + bytes;
    counted = bytes;
}

bool KelNet::RemoveReplicatedObject(GameObject* object)
{
    if (!m_localPlayer || !(m_isServer ? m_started : m_joined))
        return false;
    DropReplica(object);
    return true;
}

void KelNet::DropReplica(GameObject* object)
{
    ForgetReplicaEntries(object);
    std::erase_if(m_replicatedObjects, [object](const Core::Ptr<GameObject>& held) { return held.Get() == object; });
}

void KelNet::GiveBackState(const ReplicaState& state)
{
    state.share->stateHeld -= std::min(state.bytes, state.share->stateHeld);
}

void KelNet::ForgetReplicaEntries(GameObject* object)
{
    if (const NetObjectID* identity = IdentityOf(object))
        if (const auto found = m_replicasByNumber.find(identity->GetObjectNumber());
            found != m_replicasByNumber.end() && found->second == object)
            m_replicasByNumber.erase(found);
    if (const auto found = m_replicaTextBytes.find(object); found != m_replicaTextBytes.end()) {
        m_replicaTextBytesInAll -= found->second;
        m_replicaTextBytes.erase(found);
    }
    if (const auto found = m_replicaStateBytes.find(object); found != m_replicaStateBytes.end()) {
        GiveBackState(found->second);
        m_replicaStateBytes.erase(found);
    }
}

void KelNet::ForgetReplicatedObjects()
{
    m_replicasByNumber.clear();
    m_replicaTextBytes.clear();
    m_replicaTextBytesInAll = 0;
    for (const auto& [object, state] : m_replicaStateBytes)
        GiveBackState(state);
    m_replicaStateBytes.clear();
    m_replicatedObjects.clear();
}

GameObject* KelNet::FindReplicaByNumber(std::int32_t number) const
{
    const auto found = m_replicasByNumber.find(number);
    if (found == m_replicasByNumber.end() || found->second->IsDestroyed())
        return nullptr;
    // An identity replaced since the object was indexed no longer names it by this number.
    const NetObjectID* identity = IdentityOf(found->second);
    return identity && identity->GetObjectNumber() == number ? found->second : nullptr;
}

GameObject* KelNet::FindNetObject(std::int32_t owner, std::int32_t number) const
{
    GameObject* object = FindReplicaByNumber(number);
    return object && IdentityOf(object)->GetOwnerPlayerId() == owner ? object : nullptr;
}

bool KelNet::AddNetObject(GameObject* object, std::int32_t layerIndex, KelPlayer* owner)
{
    if (!object || !m_localPlayer || !(m_isServer ? m_started : m_joined))
        return false;
    for (const Core::Ptr<GameObject>& held : m_replicatedObjects)
        if (held.Get() == object)
            return false;
    // Clients never originate replicated objects.
    if (!m_isServer)
        return false;
    const std::int32_t ownerId = owner ? owner->GetID() : m_localPlayer->GetID();
    // All or nothing: the object is replicated with its identity and its message made before the
    // clients are told, which never fails; memory that runs out before leaves the object as it was.
    const Core::Ptr<Core::Object> identityBefore(object->GetNetworkIdentity());
    try {
        object->SetNetworkIdentity(VW_NEW(Brightloom_Network) NetObjectID(ownerId, TakeObjectNumber()));
        NetworkFile file;
        file.WriteInt32(layerIndex);
        WriteNetworkString(file, object->GetNetworkPrototypeTag());
        {
            NetworkFileScope scope(object, &file);
            object->NetworkSave(file);
        }
        AddReplicatedObject(object);
        SendToGroup(ObjectCreated, file.GetData(), file.GetDataSize(), nullptr, true);
    } catch (...) {
        object->SetNetworkIdentity(identityBefore.Get());
        throw;
    }
    return true;
}

bool KelNet::RemoveNetObject(GameObject* object)
{
    if (!object || !m_localPlayer || !(m_isServer ? m_started : m_joined))
        return false;
    const NetObjectID* identity = IdentityOf(object);
    if (!identity)
        return false;
    const std::int32_t ids[2] = {identity->GetOwnerPlayerId(), identity->GetObjectNumber()};
    SendToGroup(ObjectDestroyed, ids, 8, nullptr, true);
    if (!m_isServer)
        return false;
    DropReplica(object);
    return true;
}

void KelNet::RemoveAllNetObjects()
{
    // Each replica leaves its level and the replicas together: memory that runs out for the removal
    // of one (the layer's queue may grow) leaves it and those after it replicas.
    std::size_t removed = 0;
    const auto forgetRemoved = [&] {
        m_replicatedObjects.erase(m_replicatedObjects.begin(), m_replicatedObjects.begin() + static_cast<std::ptrdiff_t>(removed));
    };
    try {
        for (; removed < m_replicatedObjects.size(); ++removed) {
            GameObject* object = m_replicatedObjects[removed].Get();
            if (Layer* layer = object->GetLayer(); layer && !object->IsDestroyed())
                layer->QueueGameObjectRemoval(object);
            ForgetReplicaEntries(object);
        }
    } catch (...) {
        forgetRemoved();
        throw;
    }
    forgetRemoved();
}

void KelNet::RemoveNetObjectsControlledBy(KelPlayer* player)
{
    if (!player)
        return;
    std::vector<Core::Ptr<GameObject>> owned;
    for (const Core::Ptr<GameObject>& object : m_replicatedObjects)
        if (const NetObjectID* identity = IdentityOf(object.Get()); identity && identity->GetOwnerPlayerId() == player->GetID())
            owned.push_back(object);
    // A server's layer tells the clients; a client takes its replicas out of the level itself, as
    // when its host destroys them, so that no replica outlives its place in the list and the
    // replica bound counts every object a host made.
    for (const Core::Ptr<GameObject>& object : owned) {
        Layer* layer = object->GetLayer();
        if (!layer)
            continue;
        if (m_isServer)
            layer->RemoveGameObject(object.Get());
        else if (!object->IsDestroyed())
            layer->QueueGameObjectRemoval(object.Get());
    }
    for (const Core::Ptr<GameObject>& object : owned)
        DropReplica(object.Get());
}

void KelNet::SendObjectUpdates()
{
    const auto count = static_cast<std::int32_t>(m_replicatedObjects.size());
    const std::vector<Core::Ptr<GameObject>> objects = m_replicatedObjects;
    for (const Core::Ptr<GameObject>& object : objects) {
        const NetObjectID* identity = IdentityOf(object.Get());
        if (!identity)
            continue;
        NetworkFile file;
        file.WriteInt32(count);
        file.WriteInt32(identity->GetOwnerPlayerId());
        file.WriteInt32(identity->GetObjectNumber());
        {
            NetworkFileScope scope(object.Get(), &file);
            object->NetworkSyncSend(file);
        }
        SendToGroup(ObjectUpdate, file.GetData(), file.GetDataSize(), nullptr, false);
    }
}

void KelNet::SendSnapshot(KelPlayer* player)
{
    if (!player || !m_isServer || !m_started)
        return;
    // Every request is answered, also when nothing is replicated: the client waits for a
    // snapshot before it takes any object.
    std::vector<GameObject*> objects;
    for (const Core::Ptr<GameObject>& object : m_replicatedObjects)
        if (object->GetLayer() && IdentityOf(object.Get()))
            objects.push_back(object.Get());
    NetworkFile file;
    file.WriteInt32(static_cast<std::int32_t>(objects.size()));
    for (GameObject* object : objects) {
        file.WriteInt32(object->GetLayer()->GetIndex());
        WriteNetworkString(file, object->GetNetworkPrototypeTag());
        NetworkFileScope scope(object, &file);
        object->NetworkSave(file);
    }
    SendRaw(kServerTcpKey, Snapshot, file.GetData(), file.GetDataSize(), player->GetAddress());
}

// --- client side ---------------------------------------------------------------------------------

KelNet::EntryResult KelNet::CreateObjectFromEntry(NetworkFile& file, std::string& error)
{
    std::int32_t layerIndex = 0;
    std::string prototypeName;
    if (!file.ReadInt32(layerIndex) || ReadNetworkString(file, prototypeName, static_cast<std::int32_t>(kMaxNameBytes)).HasFailed())
        return EntryResult::Ended;
    // The object data carries no length: without its prototype or its layer nothing after it
    // can be read, so the message ends here.
    GameObject* prototype = FindBaseNetObject(prototypeName);
    Layer* layer = LayerOfCurrentLevel(layerIndex);
    if (!prototype || !layer)
        return EntryResult::Ended;
    // The object number decides before the prototype is copied, since one copy may make thousands
    // of objects: a replayed creation or one past the bound costs the client no copy.
    const std::optional<std::int32_t> number = PeekObjectNumber(file);
    if (!number)
        return EntryResult::Ended;
    // A replayed entry does not make a second replica of the same object.
    if (FindReplicaByNumber(*number))
        return EntryResult::Held;
    if (m_replicatedObjects.size() >= kMaxReplicas) {
        error = "more than " + std::to_string(kMaxReplicas) + " replicas";
        return EntryResult::Refused;
    }
    // Only `keep` holds the copy until it is complete: memory that runs out while it is copied or
    // loaded frees it with the stack, and nothing else refers to it yet.
    const std::size_t stateBefore = GetScriptMemoryInUse();
    auto* clone = dynamic_cast<GameObject*>(prototype->Clone());
    if (!clone)
        return EntryResult::Ended;
    Core::Ptr<GameObject> keep(clone);
    clone->SetNetworkIdentity(nullptr);
    {
        NetworkFileScope scope(clone, &file);
        clone->NetworkLoad(file);
    }
    // Names past the bound are the host's doing, not a slip of the bytes: read, but never kept.
    for (const std::string* name : {&clone->GetName(), &clone->GetScriptName()})
        if (name->size() > static_cast<std::size_t>(kMaxReplicaNameBytes)) {
            error = "a name of " + std::to_string(name->size()) + " bytes, more than the "
                + std::to_string(kMaxReplicaNameBytes) + " a replica's name may have";
            return EntryResult::Refused;
        }
    // So are texts past theirs: a client lays out every text it shows.
    const auto* text = dynamic_cast<const Text*>(clone);
    const std::size_t textLength = text ? text->GetEngineText()->GetText().size() : 0;
    if (textLength > static_cast<std::size_t>(kMaxReplicaTextBytes)) {
        error = "a text of " + std::to_string(textLength) + " bytes, more than the "
            + std::to_string(kMaxReplicaTextBytes) + " a replicated text may have";
        return EntryResult::Refused;
    }
    // The load read the identity that was read ahead, or the data is not what it seemed.
    const NetObjectID* identity = IdentityOf(clone);
    if (file.HasFailed() || !identity || identity->GetObjectNumber() != *number)
        return EntryResult::Ended;
    if (m_replicaTextBytesInAll + textLength > kMaxReplicaTextBytesInAll) {
        error = "texts of more than the " + std::to_string(kMaxReplicaTextBytesInAll)
            + " bytes in all that a client holds of its host";
        return EntryResult::Refused;
    }
    // What the replica's scripts took of the script state counts in the host's share.
    const std::size_t stateAfter = GetScriptMemoryInUse();
    const std::size_t state = stateAfter > stateBefore ? stateAfter - stateBefore : 0;
    if (!HostShare().Admits(state)) {
        error = "replicas whose scripts take more than the " + std::to_string(GetScriptMemoryLimit() / 2)
            + " bytes of script memory a host's objects may take";
        return EntryResult::Refused;
    }
    clone->SetNetworkPrototypeTag(prototype->GetNetworkPrototypeTag());
    // Registered last, in the replicas first (all or nothing), so that a replica that the layer
    // could not take is no replica either.
    AddReplicatedObject(clone);
    try {
        if (state > 0) {
            m_replicaStateBytes[clone] = ReplicaState{&HostShare(), state};
            HostShare().stateHeld += state;
        }
        layer->QueueGameObjectAddition(clone);
    } catch (...) {
        DropReplica(clone);
        throw;
    }
    return EntryResult::Taken;
}

void KelNet::LeaveHost(std::string_view why)
{
    // The session ends whatever memory does; only the log may miss the reason.
    try {
        Core::ReportRefusal("the objects of the host at " + std::string(m_hostAddress.hostText.c_str()) + ":"
                + std::to_string(m_hostAddress.GetPort()),
            std::string(why) + "; the session with it ends");
    } catch (const std::bad_alloc&) {
    }
    if (m_localPlayer)
        OnPlayerLeft(m_localPlayer.Get());
}

void KelNet::HandleObjectCreated(const Network::NetEvent& event)
{
    if (!m_localPlayer->HasSnapshot())
        return;
    NetworkFile file(event.payload, event.payloadLength);
    std::string error;
    if (CreateObjectFromEntry(file, error) == EntryResult::Refused)
        LeaveHost(error);
}

void KelNet::HandleSnapshot(const Network::NetEvent& event)
{
    // Only the answer to a request of this client's: a snapshot remakes every replica, which no
    // host may do at will.
    if (m_snapshotsAsked <= 0)
        return;
    --m_snapshotsAsked;
    NetworkFile file(event.payload, event.payloadLength);
    std::int32_t count = 0;
    // Each entry takes at least its layer index and prototype name length.
    if (!file.ReadCount(count, 8, Core::File::kMaxCount, "snapshot count"))
        return;
    if (static_cast<std::size_t>(count) > kMaxReplicas) {
        LeaveHost("a snapshot of " + std::to_string(count) + " objects, more than the " + std::to_string(kMaxReplicas)
            + " replicas a client holds");
        return;
    }
    // The snapshot replaces the replicas of the previous one.
    RemoveAllNetObjects();
    std::string error;
    for (std::int32_t entry = 0; entry < count; ++entry) {
        const EntryResult result = CreateObjectFromEntry(file, error);
        if (result == EntryResult::Refused) {
            LeaveHost(error);
            return;
        }
        // A replayed entry's data is left unread, so nothing after it can be read either.
        if (result == EntryResult::Ended || result == EntryResult::Held)
            break;
    }
    m_localPlayer->SetSnapshotReceived(true);
}

void KelNet::HandleObjectUpdate(const Network::NetEvent& event)
{
    if (!m_localPlayer->HasSnapshot())
        return;
    NetworkFile file(event.payload, event.payloadLength);
    std::int32_t count = 0, owner = 0, number = 0;
    if (!file.ReadInt32(count) || !file.ReadInt32(owner) || !file.ReadInt32(number))
        return;
    GameObject* object = FindReplicaByNumber(number);
    if (!object)
        return;
    // Object numbers are unique within the session: a replica whose owner changed on the server
    // takes the new owner and goes on following.
    if (IdentityOf(object)->GetOwnerPlayerId() != owner)
        object->SetNetworkIdentity(VW_NEW(Brightloom_Network) NetObjectID(owner, number));
    Core::Ptr<GameObject> keep(object);
    NetworkFileScope scope(object, &file);
    auto* text = dynamic_cast<Text*>(object);
    if (!text) {
        object->NetworkSyncReceive(file);
        return;
    }
    // A text that would take the replicas' texts past their bound in all is put back as it was.
    const std::string before = text->GetText();
    const bool wasHud = text->IsHUDObject();
    text->NetworkSyncReceive(file);
    const std::size_t length = text->GetEngineText()->GetText().size();
    const auto counted = m_replicaTextBytes.find(object);
    const std::size_t others = m_replicaTextBytesInAll - (counted != m_replicaTextBytes.end() ? counted->second : 0);
    if (others + length > kMaxReplicaTextBytesInAll) {
        text->SetText(before);
        text->SetHUDObject(wasHud);
        return;
    }
    CountReplicaText(object, length);
}

void KelNet::HandleClientObjectDestroyed(const Network::NetEvent& event)
{
    std::int32_t owner = 0, number = 0;
    if (!ReadTwoInts(event.payload, event.payloadLength, owner, number))
        return;
    GameObject* object = FindNetObject(owner, number);
    if (!object)
        return;
    Core::Ptr<GameObject> keep(object);
    if (Layer* layer = object->GetLayer())
        layer->QueueGameObjectRemoval(object);
    RemoveReplicatedObject(object);
}

} // namespace Brightloom
