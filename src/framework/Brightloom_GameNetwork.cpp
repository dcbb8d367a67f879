// The game's side of network sessions: starting, hosting and the notifications of the facade.
#include "framework/Brightloom_Game.h"

namespace Brightloom {

namespace {

constexpr int kTimeBudgetMs = 5;
constexpr int kIdleLimitMs = 3;
constexpr int kSendsPerSecond = 60;
constexpr int kAnnouncementPort = 3000;
constexpr int kBroadcastKind = 1;
constexpr float kBroadcastInterval = 0.25f;

} // namespace

bool Game::NetworkStart(const std::string& networkId)
{
    if (!m_network)
        return false;
    m_network->NetworkShutdown();
    if (!m_network->Start(false, &Game::HandleNetworkMessage, "", "", kTimeBudgetMs, kIdleLimitMs, kSendsPerSecond,
            kAnnouncementPort, 0))
        return false;
    m_network->SetNetworkID(networkId);
    return true;
}

bool Game::HostNetworkGame(const std::string& sessionName, const std::string& playerName, const std::string& password,
    int maximumPlayers)
{
    if (!m_network || !m_network->NetworkShutdown())
        return false;
    if (!m_network->Start(true, &Game::HandleNetworkMessage, sessionName, password, kTimeBudgetMs, kIdleLimitMs,
            kSendsPerSecond, kAnnouncementPort, 0))
        return false;
    return m_network->BeginHosting(playerName, maximumPlayers, kBroadcastKind, kBroadcastInterval);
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
