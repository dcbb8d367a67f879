/*
 * Converts between message fields and payload bytes, and names the channel on which a role accepts
 * a message kind. The builders append fields in wire order to a fresh vector. The message readers
 * wrap the received bytes in a PayloadReader, whose position moves forward with each successful
 * read, and stop at the first read that fails. A message is accepted when its whole payload is
 * accounted for, so a layout change has to be made in builder and reader together.
 */
#include "framework/Brightloom_NetworkMessages.h"

#include "core/Core_Bytes.h"

#include <cstring>
#include <sys/socket.h>

namespace Brightloom {

namespace {

// Writes an empty string as a single zero byte. A text holding "ab", a zero byte and "cd" goes out
// as three bytes: a, b and the terminator.
void AppendTerminated(std::vector<std::uint8_t>& bytes, const std::string& text)
{
    // Text is sent up to its first zero byte: the terminator ends it on the wire anyway.
    const std::size_t length = std::strlen(text.c_str());
    bytes.insert(bytes.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
    bytes.push_back(0);
}

void AppendAddress(std::vector<std::uint8_t>& bytes, const Network::NetAddress& address)
{
    // Starting from a zeroed structure keeps the padding in sin_zero at zero instead of sending
    // stray memory. Port and host are copied as stored, already in network byte order, so no
    // conversion belongs here.
    sockaddr_in wire{};
    wire.sin_family = AF_INET;
    wire.sin_port = address.address.sin_port;
    wire.sin_addr = address.address.sin_addr;
    const std::size_t at = bytes.size();
    bytes.resize(at + sizeof(wire));
    std::memcpy(bytes.data() + at, &wire, sizeof(wire));
}

} // namespace

// Gives the channel on which a server accepts a kind. Kinds that a client handles, such as
// JoinReply, and numbers outside the enum both fall through to None.
NetChannel ServerChannelOf(std::int32_t kind)
{
    switch (kind) {
    case JoinRequest:
    case GroupCreated:
    case GroupDestroyed:
    case ObjectDestroyed:
    case SnapshotRequest:
    case DataMessage:
        return NetChannel::Reliable;
    case TextMessage:
        return NetChannel::Either;
    case KeyboardState:
    case MouseState:
    case PingReply:
        return NetChannel::Fast;
    default:
        return NetChannel::None;
    }
}

// The client's counterpart of ServerChannelOf. The two lists overlap: DataMessage, TextMessage and
// ObjectDestroyed are accepted by both roles, while GroupCreated gives None here. A new kind stays
// at None until it is added to the right switch.
NetChannel ClientChannelOf(std::int32_t kind)
{
    switch (kind) {
    case SessionAnnouncement:
        return NetChannel::Announcement;
    case JoinReply:
    case PlayerJoined:
    case PlayerLeft:
    case ObjectCreated:
    case ObjectDestroyed:
    case DataMessage:
    case Snapshot:
        return NetChannel::Reliable;
    case TextMessage:
        return NetChannel::Either;
    case ObjectUpdate:
    case LevelName:
    case PingRequest:
        return NetChannel::Fast;
    default:
        return NetChannel::None;
    }
}

// --- reader --------------------------------------------------------------------------------------

bool PayloadReader::ReadInt32(std::int32_t& value)
{
    // Comparing with what is left, before touching memory, also covers a null payload, since the
    // constructor gives that a length of 0. A failed read leaves the position where it was.
    if (GetLeft() < 4)
        return false;
    value = Core::LoadLittleEndianInt32(m_bytes + m_position);
    m_position += 4;
    return true;
}

bool PayloadReader::ReadByte(std::uint8_t& value)
{
    if (GetLeft() < 1)
        return false;
    value = m_bytes[m_position++];
    return true;
}

bool PayloadReader::ReadAddress(Network::NetAddress& address)
{
    if (GetLeft() < static_cast<int>(sizeof(sockaddr_in)))
        return false;
    sockaddr_in wire{};
    // The address may start at any offset in the payload, so it is copied out instead of being
    // read through a cast pointer.
    std::memcpy(&wire, m_bytes + m_position, sizeof(wire));
    if (wire.sin_family != AF_INET)
        return false;
    m_position += static_cast<int>(sizeof(wire));
    // Starting from a fresh NetAddress drops whatever the caller's object held; the host text is
    // then rebuilt from the numeric address.
    address = Network::NetAddress();
    address.address.sin_port = wire.sin_port;
    address.address.sin_addr = wire.sin_addr;
    address.SetHostTextFromAddress();
    return true;
}

bool PayloadReader::ReadTerminated(std::string& text, std::size_t maximum)
{
    // Must come before memchr: m_bytes may be null when nothing is left.
    const int left = GetLeft();
    if (left <= 0)
        return false;
    const void* end = std::memchr(m_bytes + m_position, 0, static_cast<std::size_t>(left));
    if (!end)
        return false;
    const auto length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - (m_bytes + m_position));
    // The cap leaves out the terminator: with a maximum of 255, a text of 255 bytes passes and
    // takes 256 bytes of payload.
    if (length > maximum)
        return false;
    text.assign(reinterpret_cast<const char*>(m_bytes + m_position), length);
    m_position += static_cast<int>(length) + 1;
    return true;
}

bool PayloadReader::ReadBytes(const std::uint8_t*& bytes, int count)
{
    if (count < 0 || count > GetLeft())
        return false;
    // Hands out a pointer into the payload, not a copy, so it is valid just as long as the payload
    // is. A count of 0 succeeds with a null pointer.
    bytes = count > 0 ? m_bytes + m_position : nullptr;
    m_position += count;
    return true;
}

bool ReadPlayerRecord(PayloadReader& reader, PlayerRecord& record)
{
    std::uint8_t host = 0;
    // A host byte other than 0 or 1 refuses the record. The comma expression stores the flag and
    // yields true, so that a false flag does not end the chain.
    return reader.ReadInt32(record.id) && reader.ReadByte(host) && host <= 1 && (record.host = host == 1, true)
        && reader.ReadAddress(record.address) && reader.ReadTerminated(record.name, kMaxNameBytes);
}

// --- announcement ----------------------------------------------------------------------------

std::vector<std::uint8_t> BuildAnnouncement(const AnnouncementFields& fields)
{
    std::vector<std::uint8_t> bytes;
    AppendAddress(bytes, fields.hostAddress);
    Core::AppendLittleEndian32(bytes, fields.maximumPlayers);
    Core::AppendLittleEndian32(bytes, fields.players);
    bytes.push_back(fields.passwordProtected ? 1 : 0);
    // Measured as in AppendTerminated, up to the first zero byte, so that count and written text
    // agree. "Arena" gives 5 and is sent with a count of 6.
    const std::size_t nameLength = std::strlen(fields.sessionName.c_str());
    Core::AppendLittleEndian32(bytes, static_cast<std::int32_t>(nameLength + 1));
    AppendTerminated(bytes, fields.sessionName);
    AppendTerminated(bytes, fields.networkId);
    return bytes;
}

bool ReadAnnouncement(const void* payload, int length, AnnouncementFields& fields)
{
    PayloadReader reader(payload, length);
    std::uint8_t password = 0;
    std::int32_t nameBytes = 0;
    if (!reader.ReadAddress(fields.hostAddress) || !reader.ReadInt32(fields.maximumPlayers)
        || !reader.ReadInt32(fields.players) || !reader.ReadByte(password) || password > 1
        || !reader.ReadInt32(nameBytes))
        return false;
    fields.passwordProtected = password == 1;
    // L counts the session name and its terminator, and the name must end exactly there.
    if (nameBytes < 1 || nameBytes > reader.GetLeft())
        return false;
    // For "Arena" the name starts at 16 + 4 + 4 + 1 + 4 = 29 and must end at 29 + 6 = 35. A zero
    // byte earlier in the name would stop the reader short of that and refuse the message.
    const int nameStart = reader.GetPosition();
    if (!reader.ReadTerminated(fields.sessionName, kMaxNameBytes) || reader.GetPosition() != nameStart + nameBytes)
        return false;
    return reader.ReadTerminated(fields.networkId, kMaxNameBytes) && reader.GetLeft() == 0;
}

// --- join and small messages ---------------------------------------------------------------------

bool ReadJoinRequest(const void* payload, int length, std::string& password, PlayerRecord& record)
{
    PayloadReader reader(payload, length);
    // The password comes first and may be empty. With an empty name as well, the shortest accepted
    // payload is 1 + 21 + 1 = 23 bytes.
    return reader.ReadTerminated(password, kMaxNameBytes) && ReadPlayerRecord(reader, record) && reader.GetLeft() == 0;
}

bool ReadOneInt(const void* payload, int length, std::int32_t& value)
{
    PayloadReader reader(payload, length);
    // The exact length test turns away longer payloads; ReadInt32 still catches a null payload
    // passed with length 4.
    return length == 4 && reader.ReadInt32(value);
}

bool ReadTwoInts(const void* payload, int length, std::int32_t& first, std::int32_t& second)
{
    PayloadReader reader(payload, length);
    return length == 8 && reader.ReadInt32(first) && reader.ReadInt32(second);
}

// --- groups ------------------------------------------------------------------------------------

std::vector<std::uint8_t> BuildGroupCreated(const GroupFields& fields)
{
    std::vector<std::uint8_t> bytes;
    Core::AppendLittleEndian32(bytes, fields.ownerId);
    Core::AppendLittleEndian32(bytes, fields.groupId);
    AppendTerminated(bytes, fields.name);
    // No count is sent. ReadGroupCreated works it out from the bytes after the name, so nothing
    // may be appended behind the ids.
    for (std::int32_t id : fields.memberIds)
        Core::AppendLittleEndian32(bytes, id);
    return bytes;
}

bool ReadGroupCreated(const void* payload, int length, GroupFields& fields)
{
    PayloadReader reader(payload, length);
    if (!reader.ReadInt32(fields.ownerId) || !reader.ReadInt32(fields.groupId)
        || !reader.ReadTerminated(fields.name, kMaxNameBytes))
        return false;
    // The member ids run to the end: a ragged tail or more than the cap refuses the message.
    const int left = reader.GetLeft();
    // With 8 bytes left there are two members, with 0 an empty group, and 10 is refused. Checking
    // the cap first also bounds the reserve below.
    if (left % 4 != 0 || left / 4 > kMaxGroupMembers)
        return false;
    fields.memberIds.clear();
    fields.memberIds.reserve(static_cast<std::size_t>(left / 4));
    std::int32_t id = 0;
    while (reader.GetLeft() > 0 && reader.ReadInt32(id))
        fields.memberIds.push_back(id);
    return true;
}

// --- text and data -------------------------------------------------------------------------------

std::vector<std::uint8_t> BuildText(const TextFields& fields)
{
    std::vector<std::uint8_t> bytes;
    Core::AppendLittleEndian32(bytes, fields.senderId);
    Core::AppendLittleEndian32(bytes, fields.targetId);
    AppendTerminated(bytes, fields.text);
    return bytes;
}

bool ReadText(const void* payload, int length, TextFields& fields)
{
    PayloadReader reader(payload, length);
    return reader.ReadInt32(fields.senderId) && reader.ReadInt32(fields.targetId)
        && reader.ReadTerminated(fields.text, kMaxTextBytes) && reader.GetLeft() == 0;
}

bool ReadData(const void* payload, int length, DataFields& fields)
{
    PayloadReader reader(payload, length);
    // byteCount has to be read before ReadBytes uses it. It must match the rest exactly: a 20-byte
    // payload has 16 bytes of integers, so the count must be 4.
    return reader.ReadInt32(fields.senderId) && reader.ReadInt32(fields.groupId) && reader.ReadInt32(fields.value)
        && reader.ReadInt32(fields.byteCount) && reader.ReadBytes(fields.bytes, fields.byteCount)
        && reader.GetLeft() == 0;
}

bool ReadLevelName(const void* payload, int length, std::string& name)
{
    PayloadReader reader(payload, length);
    return reader.ReadTerminated(name, kMaxNameBytes) && reader.GetLeft() == 0;
}

bool ReadInputState(const void* payload, int length, std::int32_t& playerId, const std::uint8_t*& state,
    int& stateLength)
{
    PayloadReader reader(payload, length);
    if (!reader.ReadInt32(playerId))
        return false;
    // The state's size is not judged here. A payload of just the id succeeds with length 0 and a
    // null state, so callers must check stateLength before using the bytes.
    stateLength = reader.GetLeft();
    return reader.ReadBytes(state, stateLength);
}

std::int32_t NetDataMessage::GetReplyCode() const
{
    std::int32_t code = 0;
    // Copied because the code may lie unaligned inside the message. The byte count is not
    // consulted, so m_bytes must point to at least four bytes that still exist. A null pointer
    // gives 0, which cannot be told from a reply code of 0.
    if (m_bytes)
        std::memcpy(&code, m_bytes, sizeof(code));
    return code;
}

} // namespace Brightloom
