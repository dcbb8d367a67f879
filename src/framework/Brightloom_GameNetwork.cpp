// The game's side of network sessions: starting, hosting and the notifications of the facade.
#include "framework/Brightloom_Game.h"

#include "core/Core_Error.h"

#include <string>

namespace Brightloom {

namespace {

constexpr int kTimeBudgetMs = 5;
constexpr int kIdleLimitMs = 3;
constexpr int kSendsPerSecond = 60;
int g_announcementPort = Game::kDefaultAnnouncementPort;
constexpr int kBroadcastKind = 1;
constexpr float kBroadcastInterval = 0.25f;

// Each puts a new session in place of the running one, which a failure leaves as it was; the reason
// of a failure in error.
bool StartListening(KelNet& network, const std::string& networkId, std::string& error)
{
    if (!network.StartListeningInPlace(&Game::HandleNetworkMessage, networkId, kTimeBudgetMs, kIdleLimitMs,
            kSendsPerSecond, g_announcementPort, 0)) {
        error = "the session could not start";
        return false;
    }
    return true;
}

bool StartHosting(KelNet& network, const std::string& sessionName, const std::string& playerName,
    const std::string& password, int maximumPlayers, std::string& error)
{
    if (!network.HasSession()) {
        error = "no session runs (NetworkStart comes first)";
        return false;
    }
    const KelNet::HostSettings settings{sessionName, password, playerName, maximumPlayers, kBroadcastKind,
        kBroadcastInterval};
    if (!network.StartHostingInPlace(&Game::HandleNetworkMessage, settings, kTimeBudgetMs, kIdleLimitMs,
            kSendsPerSecond, g_announcementPort, 0)) {
        error = "hosting could not begin";
        return false;
    }
    return true;
}

} // namespace

void Game::SetAnnouncementPort(int port)
{
    g_announcementPort = port;
}

int Game::GetAnnouncementPort()
{
    return g_announcementPort;
}

// A hook run inside the facade's work (a notification) cannot end the session there: its request
// runs once that work is over, and only the log can hear of a failure then.
bool Game::NetworkStart(const std::string& networkId)
{
    if (!m_network)
        return false;
    KelNet& network = *m_network;
    if (!network.IsBusy()) {
        // The caller hears of a failure from the answer, as it always has.
        std::string error;
        return StartListening(network, networkId, error);
    }
    network.RunWhenIdle([&network, networkId] {
        std::string error;
        if (!StartListening(network, networkId, error))
            Core::ReportRefusal("NetworkStart from a game hook", error);
    });
    return true;
}

bool Game::HostNetworkGame(const std::string& sessionName, const std::string& playerName, const std::string& password,
    int maximumPlayers)
{
    if (!m_network)
        return false;
    KelNet& network = *m_network;
    if (!network.IsBusy()) {
        // The caller hears of a failure from the answer, as it always has.
        std::string error;
        return StartHosting(network, sessionName, playerName, password, maximumPlayers, error);
    }
    network.RunWhenIdle([&network, sessionName, playerName, password, maximumPlayers] {
        std::string error;
        if (!StartHosting(network, sessionName, playerName, password, maximumPlayers, error))
            Core::ReportRefusal("HostNetworkGame from a game hook", error);
    });
    return true;
}

bool Game::HandleNetworkMessage(NetMessage* message)
{
    Game* game = GetInstance();
    return game && message ? game->OnNetworkEvent(message) : false;
}

bool Game::OnNetworkEvent(NetMessage* message)
{
    if (!message)
        return true;
    switch (message->GetKind()) {
    case SessionHosted:
        OnSessionHosted();
        break;
    case SessionJoined:
        OnSessionJoined();
        break;
    case JoinRequested:
        return OnPlayerRequest(static_cast<NetPlayerMessage*>(message)->GetPlayer());
    case JoinAnswered: {
        const std::int32_t code = static_cast<NetDataMessage*>(message)->GetReplyCode();
        OnJoinReply(code <= 0 ? code : 0);
        break;
    }
    case PlayerEntered:
        OnNetworkEventKind4(static_cast<NetPlayerMessage*>(message)->GetPlayer());
        break;
    case PlayerExited:
        OnNetworkEventKind5(static_cast<NetPlayerMessage*>(message)->GetPlayer());
        break;
    case TextArrived: {
        auto* text = static_cast<NetTextMessage*>(message);
        OnTextMessage(text->GetSender(), text->GetText());
        break;
    }
    case DataArrived: {
        auto* data = static_cast<NetDataMessage*>(message);
        OnDataMessage(data->GetValue(), data->GetByteCount(), data->GetBytes(), data->GetSender());
        break;
    }
    case SessionEnded:
        // The facade has already forgotten a client's replicated objects and listens again
        // after this hook.
        OnSessionEnded();
        break;
    default:
        break;
    }
    return true;
}

} // namespace Brightloom
