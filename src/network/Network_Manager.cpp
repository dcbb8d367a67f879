#include "network/Network_Manager.h"

#include "network/Network_Event.h"

#include <algorithm>

namespace Network {

Kel_Network_Manager::~Kel_Network_Manager()
{
    DestroyAllSessions();
    // Socket clean-up (WSACleanup) has nothing to do here.
    m_started = false;
}

bool Kel_Network_Manager::StartUp()
{
    if (m_started)
        return false;
    m_started = true;
    return true;
}

Kel_Session* Kel_Network_Manager::CreateSession(const char* name, const char* password, bool hasPassword,
    EventCallback callback, int priority, bool threaded, int maximumWorkers, int idleSleep, int selectTimeout)
{
    Core::Ptr<Kel_Session> session = VW_NEW(Network_Engine) Kel_Session();
    if (!session->Start(name, password, hasPassword, callback, priority, threaded, maximumWorkers, idleSleep,
            selectTimeout))
        return nullptr;
    m_sessions.push_back(session);
    return session.Get();
}

bool Kel_Network_Manager::DestroySession(Kel_Session* session)
{
    if (!session)
        return false;
    auto found = std::find(m_sessions.begin(), m_sessions.end(), session);
    if (found == m_sessions.end() || !session->Stop())
        return false;
    m_sessions.erase(found);
    return true;
}

void Kel_Network_Manager::DestroyAllSessions()
{
    // One at a time, each taken off the list, stopped and then let go before the next: a callback
    // run by a stop may destroy another session of the list. A session whose callback is running
    // this very call refuses its stop, as DestroySession refuses it: it stays listed rather than
    // be freed under its own callback.
    std::list<Core::Ptr<Kel_Session>> kept;
    while (!m_sessions.empty()) {
        // Kept sessions are moved from list to list: nothing here allocates.
        if (IsDeliveringFor(m_sessions.front().Get())) {
            kept.splice(kept.end(), m_sessions, m_sessions.begin());
            continue;
        }
        Core::Ptr<Kel_Session> session = m_sessions.front();
        m_sessions.pop_front();
        session->Stop();
    }
    m_sessions.splice(m_sessions.end(), kept);
}

} // namespace Network
