// Every reader of the framework's message kinds over arbitrary payloads: none may read outside
// the payload, and what a reader accepts must respect its caps.
#include "framework/Brightloom_NetworkMessages.h"

#include <cstdint>
#include <cstdlib>

// Feeds the same bytes to each message reader in turn, so one input covers all the formats.
// Readers that report success have their results checked: names and member counts against their
// caps, returned pointers against the payload. The others are simply run over the bytes, their
// results ignored.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Brightloom;
    const int length = static_cast<int>(size);
    AnnouncementFields announcement;
    if (ReadAnnouncement(data, length, announcement)
        && (announcement.sessionName.size() > kMaxNameBytes || announcement.networkId.size() > kMaxNameBytes))
        std::abort();
    std::string password;
    PlayerRecord record;
    ReadJoinRequest(data, length, password, record);
    PayloadReader reader(data, length);
    ReadPlayerRecord(reader, record);
    std::int32_t a = 0, b = 0;
    ReadOneInt(data, length, a);
    ReadTwoInts(data, length, a, b);
    GroupFields group;
    if (ReadGroupCreated(data, length, group) && group.memberIds.size() > static_cast<std::size_t>(kMaxGroupMembers))
        std::abort();
    TextFields text;
    ReadText(data, length, text);
    DataFields fields;
    // The field points into the payload instead of copying it. With size 10, bytes at data + 4 and
    // a count of 6 end exactly at data + 10 and pass; a count of 7 aborts.
    if (ReadData(data, length, fields) && fields.byteCount > 0
        && (fields.bytes < data || fields.bytes + fields.byteCount > data + size))
        std::abort();
    std::string level;
    ReadLevelName(data, length, level);
    const std::uint8_t* state = nullptr;
    int stateLength = 0;
    if (ReadInputState(data, length, a, state, stateLength) && stateLength > 0 && state + stateLength > data + size)
        std::abort();
    return 0;
}
