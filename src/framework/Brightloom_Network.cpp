#include "framework/Brightloom_Network.h"

#include "core/Core_Script.h"

namespace Brightloom {

KelNet::KelNet()
{
    m_managerStarted = m_manager.StartUp();
}

KelNet::~KelNet()
{
    m_manager.DestroyAllSessions();
    m_session = nullptr;
}

void KelNet::PushToScript(lua_State* state)
{
    Core::PushScriptObject(state, this, "KelNet");
}

void KelNet::Update(float dt)
{
    (void)dt;
    if (!m_session)
        return;
}

bool KelNet::NetworkShutdown()
{
    if (!m_session)
        return false;
    m_manager.DestroySession(m_session);
    m_session = nullptr;
    return true;
}

bool KelNet::IsNetworkGame() const
{
    if (!m_localPlayer)
        return false;
    return m_isServer ? m_started : m_joined;
}

void KelNet::ResetPlayerKeyboards(float dt)
{
    // Only the session's players have keyboards of their own; without a session there are none.
    (void)dt;
}

bool KelNet::SendToGroup(std::int32_t kind, const void* data, int size, KelGroup* group, bool reliable)
{
    (void)kind;
    (void)data;
    (void)size;
    (void)group;
    (void)reliable;
    // The server sends only once its session has started and a client only once it has joined;
    // this facade starts no session yet, so there is never anyone to send to.
    return false;
}

void KelNet::ClearBaseNetObjects()
{
}

bool KelNet::AddNetObject(GameObject* object, std::int32_t layerIndex, KelPlayer* owner)
{
    (void)object;
    (void)layerIndex;
    (void)owner;
    // Only a running session replicates, and this facade starts none yet.
    return false;
}

bool KelNet::RemoveNetObject(GameObject* object)
{
    (void)object;
    return false;
}

GameObject* KelNet::FindBaseNetObject(const std::string& name) const
{
    (void)name;
    return nullptr;
}

} // namespace Brightloom
