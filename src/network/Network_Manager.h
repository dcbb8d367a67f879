// Owner of the socket engine's sessions.
#pragma once

#include "core/Core_Object.h"
#include "network/Network_Session.h"

#include <list>

namespace Network {

class Kel_Network_Manager : public Core::Object {
public:
    Kel_Network_Manager() = default;
    ~Kel_Network_Manager() override;

    // Once per manager; sockets need no start-up on this platform.
    bool StartUp();
    // A started session, owned by the manager, or null when it cannot start.
    Kel_Session* CreateSession(const char* name, const char* password, bool hasPassword, EventCallback callback,
        int priority, bool threaded, int maximumWorkers, int idleSleep, int selectTimeout);
    // False for null, an unknown session, or one that is not running or whose own callback is the
    // caller (it then stays listed).
    bool DestroySession(Kel_Session* session);
    void DestroyAllSessions();

    std::size_t GetSessionCount() const { return m_sessions.size(); }


private:
    bool m_started = false;
    std::list<Core::Ptr<Kel_Session>> m_sessions;
};

} // namespace Network
