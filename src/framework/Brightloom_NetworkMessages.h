// The framework's message kinds: who sends each, the payload layouts, the readers that turn a
// received payload into fields, and the notifications the facade hands to the game.
//
// Every reader works on the payload alone and is bounded by it: integers must fit, a terminated
// string must end inside the payload, a counted string or byte run must fit in what is left, and
// a reader that runs short refuses the whole message (false, output unspecified). Names and texts
// that peers send are capped so that no peer can make a machine keep megabytes per record.
#pragma once

#include "core/Core_Object.h"
#include "framework/Brightloom_NetworkPlayers.h"
#include "network/Network_Address.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Brightloom {

enum NetMessageKind : std::int32_t {
    SessionAnnouncement = 0,
    JoinRequest = 1,
    JoinReply = 2,
    PlayerJoined = 3,
    PlayerLeft = 4,
    GroupCreated = 5,
    GroupDestroyed = 6,
    ObjectCreated = 7,
    ObjectDestroyed = 8,
    ObjectUpdate = 9,
    TextMessage = 10,
    DataMessage = 11,
    LevelName = 12,
    Snapshot = 13,
    KeyboardState = 14,
    MouseState = 15,
    SnapshotRequest = 16,
    PingRequest = 17,
    PingReply = 18,
    NetMessageKindCount = 19,
};

enum NetNotificationKind : int {
    SessionHosted = 0,
    SessionJoined = 1,
    JoinRequested = 2,
    JoinAnswered = 3,
    PlayerEntered = 4,
    PlayerExited = 5,
    TextArrived = 6,
    DataArrived = 7,
    SessionEnded = 8,
};

// Where a kind may arrive: which role handles it and on which channel.
enum class NetChannel { None, Reliable, Fast, Either, Announcement };
NetChannel ServerChannelOf(std::int32_t kind);
NetChannel ClientChannelOf(std::int32_t kind);

// Caps on what peers may make a machine keep.
constexpr std::size_t kMaxNameBytes = 255;       // player, group, session, game and level names
constexpr std::size_t kMaxTextBytes = 64 * 1024; // text messages
constexpr int kMaxGroupMembers = 1024;
// The longest JoinRequest a reader accepts, header included: the password and the player record,
// each with a name of at most kMaxNameBytes and its terminator.
constexpr int kMaxJoinRequestBytes =
    8 + static_cast<int>(kMaxNameBytes + 1) + PlayerRecord::kFixedBytes + static_cast<int>(kMaxNameBytes + 1);

// A bounded reader over one payload.
class PayloadReader {
public:
    PayloadReader(const void* payload, int length)
        : m_bytes(static_cast<const std::uint8_t*>(payload)), m_length(payload && length > 0 ? length : 0)
    {
    }

    bool ReadInt32(std::int32_t& value);
    bool ReadByte(std::uint8_t& value);
    // A 16-byte IPv4 socket address; the family must be AF_INET.
    bool ReadAddress(Network::NetAddress& address);
    // Text up to a zero byte inside the payload and at most maximum bytes long; the reader moves
    // past the terminator.
    bool ReadTerminated(std::string& text, std::size_t maximum);
    // A pointer to count bytes inside the payload.
    bool ReadBytes(const std::uint8_t*& bytes, int count);
    int GetLeft() const { return m_length - m_position; }
    int GetPosition() const { return m_position; }

private:
    const std::uint8_t* m_bytes;
    int m_length;
    int m_position = 0;
};

bool ReadPlayerRecord(PayloadReader& reader, PlayerRecord& record);

struct AnnouncementFields {
    Network::NetAddress hostAddress;
    std::int32_t maximumPlayers = 0;
    std::int32_t players = 0;
    bool passwordProtected = false;
    std::string sessionName;
    std::string networkId;
};
std::vector<std::uint8_t> BuildAnnouncement(const AnnouncementFields& fields);
bool ReadAnnouncement(const void* payload, int length, AnnouncementFields& fields);

bool ReadJoinRequest(const void* payload, int length, std::string& password, PlayerRecord& record);
// A payload that is one int32 (JoinReply, SnapshotRequest, PingRequest, PingReply), or two
// (GroupDestroyed, ObjectDestroyed). Longer payloads are refused too.
bool ReadOneInt(const void* payload, int length, std::int32_t& value);
bool ReadTwoInts(const void* payload, int length, std::int32_t& first, std::int32_t& second);

struct GroupFields {
    std::int32_t ownerId = 0;
    std::int32_t groupId = 0;
    std::string name;
    std::vector<std::int32_t> memberIds;
};
std::vector<std::uint8_t> BuildGroupCreated(const GroupFields& fields);
bool ReadGroupCreated(const void* payload, int length, GroupFields& fields);

struct TextFields {
    std::int32_t senderId = 0;
    std::int32_t targetId = 0;
    std::string text;
};
std::vector<std::uint8_t> BuildText(const TextFields& fields);
bool ReadText(const void* payload, int length, TextFields& fields);

struct DataFields {
    std::int32_t senderId = 0;
    std::int32_t groupId = 0;
    std::int32_t value = 0;
    std::int32_t byteCount = 0;
    const std::uint8_t* bytes = nullptr; // inside the payload; null when the count is 0
};
bool ReadData(const void* payload, int length, DataFields& fields);

bool ReadLevelName(const void* payload, int length, std::string& name);
// The id at the front of KeyboardState and MouseState; the state follows it.
bool ReadInputState(const void* payload, int length, std::int32_t& playerId, const std::uint8_t*& state,
    int& stateLength);

// --- notifications -------------------------------------------------------------------------------

class NetMessage : public Core::Object {
public:
    explicit NetMessage(int kind) : m_kind(kind) {}
    const char* GetClassName() const override { return "Brightloom::NetMessage"; }
    std::size_t GetSize() const override { return sizeof(NetMessage); }
    int GetKind() const { return m_kind; }

private:
    int m_kind;
};

class NetSessionMessage : public NetMessage {
public:
    NetSessionMessage(int kind, const Network::NetAddress& address) : NetMessage(kind), m_address(address) {}
    const char* GetClassName() const override { return "Brightloom::NetSessionMessage"; }
    std::size_t GetSize() const override { return sizeof(NetSessionMessage); }
    const Network::NetAddress& GetAddress() const { return m_address; }

private:
    Network::NetAddress m_address;
};

class NetPlayerMessage : public NetMessage {
public:
    NetPlayerMessage(int kind, KelPlayer* player) : NetMessage(kind), m_player(player) {}
    const char* GetClassName() const override { return "Brightloom::NetPlayerMessage"; }
    std::size_t GetSize() const override { return sizeof(NetPlayerMessage); }
    KelPlayer* GetPlayer() const { return m_player; }

private:
    KelPlayer* m_player;
};

class NetTextMessage : public NetMessage {
public:
    NetTextMessage(const std::string& text, KelPlayer* sender) : NetMessage(TextArrived), m_text(text), m_sender(sender) {}
    const char* GetClassName() const override { return "Brightloom::NetTextMessage"; }
    std::size_t GetSize() const override { return sizeof(NetTextMessage); }
    const std::string& GetText() const { return m_text; }
    KelPlayer* GetSender() const { return m_sender; }

private:
    std::string m_text;
    KelPlayer* m_sender;
};

// DataArrived: value, byte count, bytes (inside the received message), sender. JoinAnswered: the
// reply code through `bytes` (an int32 inside the received message), the rest 0.
class NetDataMessage : public NetMessage {
public:
    NetDataMessage(int kind, std::int32_t value, std::int32_t byteCount, const std::uint8_t* bytes, KelPlayer* sender)
        : NetMessage(kind), m_value(value), m_byteCount(byteCount), m_bytes(bytes), m_sender(sender)
    {
    }
    const char* GetClassName() const override { return "Brightloom::NetDataMessage"; }
    std::size_t GetSize() const override { return sizeof(NetDataMessage); }
    std::int32_t GetValue() const { return m_value; }
    std::int32_t GetByteCount() const { return m_byteCount; }
    const std::uint8_t* GetBytes() const { return m_bytes; }
    KelPlayer* GetSender() const { return m_sender; }
    // JoinAnswered: the code the server replied.
    std::int32_t GetReplyCode() const;

private:
    std::int32_t m_value;
    std::int32_t m_byteCount;
    const std::uint8_t* m_bytes;
    KelPlayer* m_sender;
};

using NetMessageCallback = bool (*)(NetMessage* message);

} // namespace Brightloom
