// The facade's players and groups: who is in the session, the groups a player leaves as it goes or
// the session ends (those a player announced go with it, the game's stay across sessions), and the
// groups' registration and texts.
#include "framework/Brightloom_Network.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace Brightloom {

// --- players leaving ------------------------------------------------------------------------------

void KelNet::LeaveEveryGroup(KelPlayer& player) noexcept
{
    // A group left empty stays in m_groups. player is still used after m_allPlayers lets go of it,
    // so the caller must hold a reference that outlasts the call.
    player.MarkLeft();
    m_allPlayers->RemoveMember(&player);
    for (const Core::Ptr<KelGroup>& group : m_groups)
        group->RemoveMember(&player);
}

// Each list's members are marked before that list is emptied, since afterwards they can't be
// reached through it. The groups stay registered; DropGroupsAnnouncedBy removes the announced
// ones.
void KelNet::EmptyEveryGroup() noexcept
{
    m_exitNotices.clear();
    for (const Core::Ptr<KelPlayer>& member : m_allPlayers->GetMembers())
        member->MarkLeft();
    for (const Core::Ptr<KelGroup>& group : m_groups) {
        for (const Core::Ptr<KelPlayer>& member : group->GetMembers())
            member->MarkLeft();
        group->RemoveAll();
    }
    m_allPlayers->RemoveAll();
}

// An announcer of 0 marks a group no player announced, which stays. With announcers 0, 3 and 5,
// passing player 3 removes only the second group, while null removes the second and the third.
void KelNet::DropGroupsAnnouncedBy(const KelPlayer* player) noexcept
{
    std::erase_if(m_groups, [player](const Core::Ptr<KelGroup>& group) {
        const std::int32_t announcer = group->GetAnnouncerID();
        return announcer != 0 && (!player || announcer == player->GetID());
    });
}

KelPlayer* KelNet::QueryPlayerByID(std::int32_t id) const
{
    return m_allPlayers->FindPlayerByID(id);
}

KelPlayer* KelNet::FindPlayerByName(const std::string& name) const
{
    return m_allPlayers->FindPlayerByName(name);
}

// --- groups and text -----------------------------------------------------------------------------

bool KelNet::CreateGroup(KelGroup* group)
{
    // A client registers the group only once its announcement has been sent, so a failed send
    // leaves m_groups unchanged. HandleServerGroupCreated also comes through here, so the limits
    // below hold for announced groups too.
    if (!m_localPlayer || !group || !m_session)
        return false;
    Core::Ptr<KelGroup> keep(group);
    if (std::find(m_groups.begin(), m_groups.end(), keep) != m_groups.end())
        return false;
    if (m_groups.size() >= kMaxGroups)
        return false;
    if (m_isServer) {
        if (!m_started)
            return false;
        // The host sends nothing here, and takes a group with no members, which the client path
        // refuses.
        m_groups.push_back(keep);
        return true;
    }
    if (!m_joined)
        return false;
    group->SetOwner(m_localPlayer.Get());
    if (group->GetSize() == 0)
        return false;
    GroupFields fields;
    fields.ownerId = m_localPlayer->GetID();
    fields.groupId = group->GetID();
    fields.name = group->GetName();
    // Members travel as ids; the host looks each one up among its own players and skips those it
    // doesn't know.
    for (const Core::Ptr<KelPlayer>& member : group->GetPlayers())
        fields.memberIds.push_back(member->GetID());
    const std::vector<std::uint8_t> bytes = BuildGroupCreated(fields);
    if (!SendToGroup(GroupCreated, bytes.data(), static_cast<int>(bytes.size()), nullptr, true))
        return false;
    m_groups.push_back(keep);
    return true;
}

bool KelNet::DestroyGroup(KelGroup* group)
{
    if (!m_localPlayer || !group || !m_session || group == m_allPlayers.Get())
        return false;
    // The erase below may drop the last other reference, so the caller's pointer may dangle after
    // the return.
    Core::Ptr<KelGroup> keep(group);
    if (m_isServer) {
        if (!m_started)
            return false;
        std::erase(m_groups, keep);
        return true;
    }
    if (!m_joined)
        return false;
    // Two int32 values make the 8 bytes, owner first: player 3 giving up group 7 sends {3, 7}, and
    // the host ignores it unless the owner is the sender.
    const std::int32_t ids[2] = {m_localPlayer->GetID(), group->GetID()};
    if (!SendToGroup(GroupDestroyed, ids, 8, nullptr, true))
        return false;
    std::erase(m_groups, keep);
    return true;
}

KelGroup* KelNet::FindGroupByID(std::int32_t id, KelPlayer* owner) const
{
    return FindGroup([id](const KelGroup& group) { return group.GetID() == id; }, owner);
}

KelGroup* KelNet::FindGroupByName(const std::string& name, KelPlayer* owner) const
{
    return FindGroup([&name](const KelGroup& group) { return group.GetName() == name; }, owner);
}

// The first group that `matches` and is everyone's or `owner`'s (the local player's when null).
KelGroup* KelNet::FindGroup(const std::function<bool(const KelGroup&)>& matches, KelPlayer* owner) const
{
    // Two players may each own a group 7, so a lookup is made for one owner. Without a local
    // player either, owner stays null and only ownerless groups match.
    if (!owner)
        owner = m_localPlayer.Get();
    for (const Core::Ptr<KelGroup>& group : m_groups)
        if (matches(*group) && (!group->GetOwner() || group->GetOwner() == owner))
            return group.Get();
    return nullptr;
}

// Callers check m_localPlayer first, as it is dereferenced at once. A non-null player takes
// precedence over group.
bool KelNet::SendText(bool reliable, const std::string& text, std::int32_t target, KelGroup* group, KelPlayer* player,
    bool notifySelf)
{
    TextFields fields;
    fields.senderId = m_localPlayer->GetID();
    fields.targetId = target;
    fields.text = text;
    const std::vector<std::uint8_t> bytes = BuildText(fields);
    const int size = static_cast<int>(bytes.size());
    const bool sent = player ? SendToPlayer(TextMessage, bytes.data(), size, player, reliable)
                             : SendToGroup(TextMessage, bytes.data(), size, group, reliable);
    // The sender's own copy is raised only after a successful send, and Notify's answer does not
    // affect the result.
    if (sent && notifySelf && m_callback)
        Notify(VW_NEW(Brightloom_Network) NetTextMessage(text, m_localPlayer.Get()));
    return sent;
}

bool KelNet::SendTextMessage(bool reliable, const std::string& text, bool notifySelf)
{
    if (!m_localPlayer)
        return false;
    return SendText(reliable, text, kAllPlayersGroupId, m_allPlayers.Get(), nullptr, notifySelf);
}

bool KelNet::SendTextMessageToGroup(bool reliable, const std::string& text, KelGroup* group, bool notifySelf)
{
    if (!m_localPlayer || !group)
        return false;
    return SendText(reliable, text, group->GetID(), group, nullptr, notifySelf);
}

bool KelNet::SendTextMessageToPlayer(bool reliable, const std::string& text, KelPlayer* player, bool notifySelf)
{
    if (!m_localPlayer || !player)
        return false;
    return SendText(reliable, text, player->GetID(), nullptr, player, notifySelf);
}

} // namespace Brightloom
