#include "framework/Lua_StringPatterns.h"

#include "core/Core_Script.h"
#include "framework/Lua_ScriptLibrary.h"

#include <lua.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

// As many as the library allows.
constexpr int kMaxCaptures = 32;
// The matcher recurses once per repetition item and once per capture opened or closed; the
// repetition items are counted before a match, so this is never reached by a pattern let through
// (and if it were, the match would end with "nested too deeply", not overflow the stack).
constexpr int kMaxDepth = kMaxPatternRepetitions + 2 * kMaxCaptures + 8;
constexpr char kEscape = '%';
// Any of these makes find's pattern a pattern rather than plain text.
constexpr char kSpecials[] = "^$*+?.([%-";
constexpr std::size_t kNoMatch = static_cast<std::size_t>(-1);

// A capture's length while it is open, and for a position capture "()".
constexpr std::ptrdiff_t kCaptureOpen = -1;
constexpr std::ptrdiff_t kCapturePosition = -2;

enum class PatternFault {
    None,
    TooManySteps,
    RunBudgetSpent,
    TooDeep,
    EndsWithEscape,
    MissingBracket,
    Unbalanced,
    FrontierWithoutSet,
    InvalidCaptureIndex,
    InvalidPatternCapture,
    TooManyCaptures,
};

struct Capture {
    std::size_t start;
    std::ptrdiff_t length;
};

// The classes of every byte, read once from <cctype> in the "C" locale the program runs in, so a
// class test is one table look-up.
enum ClassBit : std::uint16_t {
    kAlpha = 1 << 0,
    kControl = 1 << 1,
    kDigit = 1 << 2,
    kLower = 1 << 3,
    kPunctuation = 1 << 4,
    kSpace = 1 << 5,
    kUpper = 1 << 6,
    kAlphanumeric = 1 << 7,
    kHexDigit = 1 << 8,
};

std::array<std::uint16_t, 256> MakeClassTable()
{
    std::array<std::uint16_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        std::uint16_t bits = 0;
        bits |= std::isalpha(c) ? kAlpha : 0;
        bits |= std::iscntrl(c) ? kControl : 0;
        bits |= std::isdigit(c) ? kDigit : 0;
        bits |= std::islower(c) ? kLower : 0;
        bits |= std::ispunct(c) ? kPunctuation : 0;
        bits |= std::isspace(c) ? kSpace : 0;
        bits |= std::isupper(c) ? kUpper : 0;
        bits |= std::isalnum(c) ? kAlphanumeric : 0;
        bits |= std::isxdigit(c) ? kHexDigit : 0;
        table[static_cast<std::size_t>(c)] = bits;
    }
    return table;
}

const std::array<std::uint16_t, 256> kClassOf = MakeClassTable();

// Whether `c` belongs to the class that `letter` names after a '%' (an upper-case letter names the
// complement); any other character stands for itself.
bool InClass(unsigned char c, unsigned char letter)
{
    bool member = false;
    // Lower case for letters; no other byte becomes one of the letters below.
    switch (letter | 0x20) {
    case 'a':
        member = (kClassOf[c] & kAlpha) != 0;
        break;
    case 'c':
        member = (kClassOf[c] & kControl) != 0;
        break;
    case 'd':
        member = (kClassOf[c] & kDigit) != 0;
        break;
    case 'l':
        member = (kClassOf[c] & kLower) != 0;
        break;
    case 'p':
        member = (kClassOf[c] & kPunctuation) != 0;
        break;
    case 's':
        member = (kClassOf[c] & kSpace) != 0;
        break;
    case 'u':
        member = (kClassOf[c] & kUpper) != 0;
        break;
    case 'w':
        member = (kClassOf[c] & kAlphanumeric) != 0;
        break;
    case 'x':
        member = (kClassOf[c] & kHexDigit) != 0;
        break;
    case 'z':
        member = c == 0;
        break;
    default:
        return letter == c;
    }
    return (letter >= 'A' && letter <= 'Z') ? !member : member;
}

// Where the set whose '[' is at `open` ends: just after its ']', or kNoMatch when the pattern ends
// first. The first member is taken even when it is ']'; "%]" is a member too.
std::size_t SetEnd(const char* pattern, std::size_t size, std::size_t open)
{
    std::size_t at = open + 1;
    if (at < size && pattern[at] == '^')
        ++at;
    for (;;) {
        if (at >= size)
            return kNoMatch;
        if (pattern[at++] == kEscape && at < size)
            ++at;
        if (at < size && pattern[at] == ']')
            return at + 1;
    }
}

// A backtracking matcher over one subject and one pattern (positions are indices into both). Every
// step, every character of a set it reads and every byte it scans or makes counts against one limit:
// the call's own (PatternStepLimit) or what the script's run has left, whichever is nearer. It
// never raises: reaching the limit, like any fault, ends the match in progress with kNoMatch and
// stays set; the caller charges the steps (Settle), which raises the run's error or the fault's.
class PatternMatcher {
public:
    PatternMatcher(const char* subject, std::size_t subjectSize, const char* pattern, std::size_t patternSize)
        : m_subject(subject), m_subjectSize(subjectSize), m_pattern(pattern), m_patternSize(patternSize),
          m_callLimit(PatternStepLimit(subjectSize, patternSize))
    {
        SetLimit();
        Step(kScriptStepsPerPatternCall);
    }

    // The end of the match of the pattern from `patternAt` that starts at `at`, or kNoMatch. The
    // captures of an earlier match are forgotten.
    std::size_t MatchAt(std::size_t at, std::size_t patternAt)
    {
        m_captureCount = 0;
        m_depth = 0;
        return Match(at, patternAt);
    }

    // The first position from `at` on where the pattern from `patternAt` can match: when it starts
    // with one plain character that must be there, the positions before that character's next
    // occurrence are skipped in one scan, charged by the byte. Never past the end of the subject.
    std::size_t NextCandidate(std::size_t at, std::size_t patternAt)
    {
        if (at >= m_subjectSize)
            return at;
        if (patternAt != m_firstFor) {
            m_firstFor = patternAt;
            m_first = RequiredFirstCharacter(patternAt);
        }
        if (m_first < 0 || static_cast<unsigned char>(m_subject[at]) == m_first)
            return at;
        const void* found = std::memchr(m_subject + at, m_first, m_subjectSize - at);
        const std::size_t candidate =
            found ? static_cast<std::size_t>(static_cast<const char*>(found) - m_subject) : m_subjectSize;
        AddScanned(candidate - at);
        return candidate;
    }

    // Counts `bytes` made (copied into a result) outside the steps, kScriptBytesPerStep to a step.
    void AddBytes(std::size_t bytes)
    {
        m_bytesMade += bytes;
        if (m_bytesMade >= static_cast<std::size_t>(kScriptBytesPerStep)) {
            Step(static_cast<long>(m_bytesMade / kScriptBytesPerStep));
            m_bytesMade %= kScriptBytesPerStep;
        }
    }

    // Counts `bytes` searched or compared in one pass, kScriptScannedBytesPerStep to a step.
    void AddScanned(std::size_t bytes)
    {
        m_bytesScanned += bytes;
        if (m_bytesScanned >= static_cast<std::size_t>(kScriptScannedBytesPerStep)) {
            Step(static_cast<long>(m_bytesScanned / kScriptScannedBytesPerStep));
            m_bytesScanned %= kScriptScannedBytesPerStep;
        }
    }

    // Charges the steps taken since the last charge to the script's run, then looks again at what
    // the run has left. Raises the run's error when its budget is spent (by longjmp: the matcher is
    // plain data).
    void Charge(lua_State* state)
    {
        const long steps = m_steps - m_charged;
        m_charged = m_steps;
        Core::ChargeScriptWork(state, steps);
        SetLimit();
    }

    PatternFault Fault() const { return m_fault; }
    long CallLimit() const { return m_callLimit; }
    int CaptureCount() const { return m_captureCount; }
    const Capture& CaptureAt(int index) const { return m_captures[index]; }
    const char* Subject() const { return m_subject; }

private:
    char PatternAt(std::size_t at) const { return at < m_patternSize ? m_pattern[at] : '\0'; }

    // The plain character a match of the pattern from `patternAt` must start with, or -1.
    int RequiredFirstCharacter(std::size_t patternAt) const
    {
        if (patternAt >= m_patternSize)
            return -1;
        const char first = m_pattern[patternAt];
        const char next = PatternAt(patternAt + 1);
        // (The pattern holds no zero byte, so `first` is never the end of the first list, and
        // `next` is zero only past the pattern's end, where nothing repeats the first character.)
        if (std::strchr("()%[.$", first) != nullptr || (next != '\0' && std::strchr("?*-", next) != nullptr))
            return -1;
        return static_cast<unsigned char>(first);
    }
    bool Failed() const { return m_fault != PatternFault::None; }

    void SetLimit()
    {
        const long left = Core::GetScriptWorkLeft();
        m_limit = std::min(m_callLimit, left > LONG_MAX - m_steps ? LONG_MAX : m_steps + left);
    }

    std::size_t Fail(PatternFault fault)
    {
        if (m_fault == PatternFault::None)
            m_fault = fault;
        return kNoMatch;
    }

    bool Step(long cost = 1)
    {
        m_steps += cost;
        if (m_steps > m_limit)
            Fail(m_steps > m_callLimit ? PatternFault::TooManySteps : PatternFault::RunBudgetSpent);
        return !Failed();
    }

    std::size_t Match(std::size_t at, std::size_t patternAt)
    {
        if (m_depth >= kMaxDepth)
            return Fail(PatternFault::TooDeep);
        ++m_depth;
        const std::size_t end = MatchItems(at, patternAt);
        --m_depth;
        return end;
    }

    // Goes through the pattern item by item; recurses where an item leaves a choice.
    std::size_t MatchItems(std::size_t at, std::size_t patternAt)
    {
        for (;;) {
            // An item costs two steps: the going through it and the choices it leaves.
            if (!Step(2))
                return kNoMatch;
            if (patternAt >= m_patternSize)
                return at;
            const char item = m_pattern[patternAt];
            if (item == '(') {
                if (PatternAt(patternAt + 1) == ')')
                    return OpenCapture(at, patternAt + 2, kCapturePosition);
                return OpenCapture(at, patternAt + 1, kCaptureOpen);
            }
            if (item == ')')
                return CloseCapture(at, patternAt + 1);
            if (item == '$' && patternAt + 1 == m_patternSize)
                return at == m_subjectSize ? at : kNoMatch;
            if (item == kEscape) {
                const char kind = PatternAt(patternAt + 1);
                if (kind == 'b') {
                    at = MatchBalanced(at, patternAt + 2);
                    if (at == kNoMatch)
                        return kNoMatch;
                    patternAt += 4;
                    continue;
                }
                if (kind == 'f') {
                    patternAt += 2;
                    if (!MatchFrontier(at, patternAt))
                        return kNoMatch;
                    continue;
                }
                if (std::isdigit(static_cast<unsigned char>(kind))) {
                    at = MatchBackReference(at, kind);
                    if (at == kNoMatch)
                        return kNoMatch;
                    patternAt += 2;
                    continue;
                }
            }

            // One character of a class, then perhaps a repetition.
            const std::size_t classEnd = ClassEnd(patternAt);
            if (classEnd == kNoMatch)
                return kNoMatch;
            const bool here = at < m_subjectSize && ClassMatches(m_subject[at], patternAt, classEnd);
            switch (PatternAt(classEnd)) {
            case '?':
                if (here) {
                    const std::size_t end = Match(at + 1, classEnd + 1);
                    if (end != kNoMatch || Failed())
                        return end;
                }
                patternAt = classEnd + 1;
                continue;
            case '*':
                return MatchLongest(at, patternAt, classEnd);
            case '+':
                return here ? MatchLongest(at + 1, patternAt, classEnd) : kNoMatch;
            case '-':
                return MatchShortest(at, patternAt, classEnd);
            default:
                if (!here)
                    return kNoMatch;
                ++at;
                patternAt = classEnd;
                continue;
            }
        }
    }

    // Where the single-character class at `patternAt` ends: after "%x", after the ']' of a set
    // (every character read on the way to it is a step), else after the character.
    std::size_t ClassEnd(std::size_t patternAt)
    {
        const char first = m_pattern[patternAt];
        if (first == kEscape) {
            if (patternAt + 1 >= m_patternSize)
                return Fail(PatternFault::EndsWithEscape);
            return patternAt + 2;
        }
        if (first != '[')
            return patternAt + 1;
        const std::size_t end = SetEnd(m_pattern, m_patternSize, patternAt);
        if (!Step(static_cast<long>((end == kNoMatch ? m_patternSize : end) - patternAt)))
            return kNoMatch;
        if (end == kNoMatch)
            return Fail(PatternFault::MissingBracket);
        return end;
    }

    bool ClassMatches(char c, std::size_t patternAt, std::size_t classEnd)
    {
        const auto character = static_cast<unsigned char>(c);
        switch (m_pattern[patternAt]) {
        case '.':
            return true;
        case kEscape:
            return InClass(character, static_cast<unsigned char>(m_pattern[patternAt + 1]));
        case '[':
            return InSet(character, patternAt, classEnd - 1);
        default:
            return static_cast<unsigned char>(m_pattern[patternAt]) == character;
        }
    }

    // The set from the '[' at `open` to the ']' at `close`; every character read is a step.
    bool InSet(unsigned char c, std::size_t open, std::size_t close)
    {
        bool found = true;
        std::size_t at = open + 1;
        if (m_pattern[at] == '^') {
            found = false;
            ++at;
        }
        bool member = false;
        for (; at < close && !member; ++at) {
            const auto first = static_cast<unsigned char>(m_pattern[at]);
            if (first == kEscape) {
                ++at;
                member = InClass(c, static_cast<unsigned char>(m_pattern[at]));
            } else if (m_pattern[at + 1] == '-' && at + 2 < close) {
                member = first <= c && c <= static_cast<unsigned char>(m_pattern[at + 2]);
                at += 2;
            } else {
                member = first == c;
            }
        }
        Step(static_cast<long>(at - open));
        return member ? found : !found;
    }

    // The item repeated as often as it matches, then fewer times until the rest matches.
    std::size_t MatchLongest(std::size_t at, std::size_t patternAt, std::size_t classEnd)
    {
        std::size_t count = 0;
        while (at + count < m_subjectSize && ClassMatches(m_subject[at + count], patternAt, classEnd)) {
            if (!Step())
                return kNoMatch;
            ++count;
        }
        for (;;) {
            const std::size_t end = Match(at + count, classEnd + 1);
            if (end != kNoMatch || Failed() || count == 0)
                return end;
            --count;
        }
    }

    // The item repeated as seldom as the rest allows.
    std::size_t MatchShortest(std::size_t at, std::size_t patternAt, std::size_t classEnd)
    {
        for (;;) {
            const std::size_t end = Match(at, classEnd + 1);
            if (end != kNoMatch || Failed())
                return end;
            if (at >= m_subjectSize || !ClassMatches(m_subject[at], patternAt, classEnd))
                return kNoMatch;
            ++at;
        }
    }

    std::size_t OpenCapture(std::size_t at, std::size_t patternAt, std::ptrdiff_t kind)
    {
        if (m_captureCount >= kMaxCaptures)
            return Fail(PatternFault::TooManyCaptures);
        m_captures[m_captureCount] = {at, kind};
        ++m_captureCount;
        const std::size_t end = Match(at, patternAt);
        if (end == kNoMatch)
            --m_captureCount;
        return end;
    }

    // Closes the innermost capture still open.
    std::size_t CloseCapture(std::size_t at, std::size_t patternAt)
    {
        int open = m_captureCount - 1;
        while (open >= 0 && m_captures[open].length != kCaptureOpen)
            --open;
        if (open < 0)
            return Fail(PatternFault::InvalidPatternCapture);
        m_captures[open].length = static_cast<std::ptrdiff_t>(at - m_captures[open].start);
        const std::size_t end = Match(at, patternAt);
        if (end == kNoMatch)
            m_captures[open].length = kCaptureOpen;
        return end;
    }

    // "%bxy" with `patternAt` at x: from an x to the y that balances it.
    std::size_t MatchBalanced(std::size_t at, std::size_t patternAt)
    {
        if (patternAt + 1 >= m_patternSize)
            return Fail(PatternFault::Unbalanced);
        const char open = m_pattern[patternAt];
        const char close = m_pattern[patternAt + 1];
        if (at >= m_subjectSize || m_subject[at] != open)
            return kNoMatch;
        std::size_t depth = 1;
        for (std::size_t i = at + 1; i < m_subjectSize; ++i) {
            if (!Step())
                return kNoMatch;
            if (m_subject[i] == close) {
                if (--depth == 0)
                    return i + 1;
            } else if (m_subject[i] == open) {
                ++depth;
            }
        }
        return kNoMatch;
    }

    // "%f[set]" with `patternAt` at the '[': the character before `at` is out of the set and the one
    // at `at` in it (the ends of the subject count as the zero byte). Moves `patternAt` past the set.
    bool MatchFrontier(std::size_t at, std::size_t& patternAt)
    {
        if (PatternAt(patternAt) != '[') {
            Fail(PatternFault::FrontierWithoutSet);
            return false;
        }
        const std::size_t setEnd = ClassEnd(patternAt);
        if (setEnd == kNoMatch)
            return false;
        const auto before = static_cast<unsigned char>(at == 0 ? '\0' : m_subject[at - 1]);
        const auto after = static_cast<unsigned char>(at < m_subjectSize ? m_subject[at] : '\0');
        if (InSet(before, patternAt, setEnd - 1) || !InSet(after, patternAt, setEnd - 1) || Failed())
            return false;
        patternAt = setEnd;
        return true;
    }

    // "%1" to "%9": the text of that capture, closed earlier in the match, again. A position
    // capture has no text and never matches.
    std::size_t MatchBackReference(std::size_t at, char digit)
    {
        const int index = digit - '1';
        if (index < 0 || index >= m_captureCount || m_captures[index].length == kCaptureOpen)
            return Fail(PatternFault::InvalidCaptureIndex);
        if (m_captures[index].length == kCapturePosition)
            return kNoMatch;
        const auto length = static_cast<std::size_t>(m_captures[index].length);
        if (m_subjectSize - at < length)
            return kNoMatch;
        // A long comparison costs steps in proportion.
        AddScanned(length);
        if (Failed() ||
            std::memcmp(m_subject + m_captures[index].start, m_subject + at, length) != 0)
            return kNoMatch;
        return at + length;
    }

    const char* m_subject;
    std::size_t m_subjectSize;
    const char* m_pattern;
    std::size_t m_patternSize;
    // Steps taken in this call, those already charged to the run, the call's own limit and the
    // nearer of that and the run's.
    long m_steps = 0;
    long m_charged = 0;
    long m_callLimit;
    long m_limit = 0;
    // Bytes made, and bytes searched, that do not yet fill a step.
    std::size_t m_bytesMade = 0;
    std::size_t m_bytesScanned = 0;
    // The pattern position NextCandidate last looked at, and its required first character.
    std::size_t m_firstFor = kNoMatch;
    int m_first = -1;
    int m_depth = 0;
    PatternFault m_fault = PatternFault::None;
    int m_captureCount = 0;
    Capture m_captures[kMaxCaptures] = {};
};

// The functions below run as script entries: an error raised in them leaves by longjmp, so their
// frames hold nothing with a destructor (the matcher is plain data).

int RaiseFault(lua_State* state, PatternFault fault, long callLimit)
{
    switch (fault) {
    case PatternFault::TooManySteps:
        return luaL_error(state, "pattern too complex: more than %f steps", static_cast<lua_Number>(callLimit));
    case PatternFault::TooDeep:
        return luaL_error(state, "pattern too complex: nested too deeply");
    case PatternFault::EndsWithEscape:
        return luaL_error(state, "malformed pattern (ends with '%%')");
    case PatternFault::MissingBracket:
        return luaL_error(state, "malformed pattern (missing ']')");
    case PatternFault::Unbalanced:
        return luaL_error(state, "unbalanced pattern");
    case PatternFault::FrontierWithoutSet:
        return luaL_error(state, "missing '[' after '%%f' in pattern");
    case PatternFault::InvalidCaptureIndex:
        return luaL_error(state, "invalid capture index");
    case PatternFault::InvalidPatternCapture:
        return luaL_error(state, "invalid pattern capture");
    case PatternFault::TooManyCaptures:
        return luaL_error(state, "too many captures");
    case PatternFault::RunBudgetSpent:
    case PatternFault::None:
        break;
    }
    return 0;
}

// Charges what the matcher has done to the script's run, which raises when the run's budget is
// spent; then raises the matcher's fault, if it has one.
void Settle(lua_State* state, PatternMatcher& matcher)
{
    matcher.Charge(state);
    if (matcher.Fault() != PatternFault::None)
        RaiseFault(state, matcher.Fault(), matcher.CallLimit());
}

// The pattern as the matcher reads it: up to its first zero byte.
std::size_t PatternLength(const char* pattern, std::size_t size)
{
    return strnlen(pattern, size);
}

// The repetition items of the pattern from `at` on, read as the matcher reads them: a '?', '*', '+'
// or '-' right after a single-character class. A malformed part ends the count (a match that
// reaches it is refused).
int CountRepetitionItems(const char* pattern, std::size_t size, std::size_t at)
{
    int count = 0;
    while (at < size) {
        const char c = pattern[at];
        if (c == '(') {
            at += (at + 1 < size && pattern[at + 1] == ')') ? 2 : 1;
            continue;
        }
        if (c == ')') {
            ++at;
            continue;
        }
        if (c == '$' && at + 1 == size)
            break;
        std::size_t classEnd = at + 1;
        if (c == kEscape) {
            if (at + 1 >= size)
                break;
            const char kind = pattern[at + 1];
            if (kind == 'b') {
                at += 4;
                continue;
            }
            if (kind == 'f') {
                at += 2;
                if (at >= size || pattern[at] != '[')
                    break;
                at = SetEnd(pattern, size, at);
                if (at == kNoMatch)
                    break;
                continue;
            }
            if (std::isdigit(static_cast<unsigned char>(kind))) {
                at += 2;
                continue;
            }
            classEnd = at + 2;
        } else if (c == '[') {
            classEnd = SetEnd(pattern, size, at);
            if (classEnd == kNoMatch)
                break;
        }
        at = classEnd;
        if (at < size && std::strchr("?*+-", pattern[at]) != nullptr) {
            ++count;
            ++at;
        }
    }
    return count;
}

// Refuses, before any match, a pattern whose repetition items would take the matcher deeper than
// kMaxDepth.
void RefuseDeepPattern(lua_State* state, const char* pattern, std::size_t length, std::size_t start)
{
    if (CountRepetitionItems(pattern, length, start) > kMaxPatternRepetitions)
        luaL_error(state, "pattern too complex: more than %d repetition items", kMaxPatternRepetitions);
}

// Negative positions count back from the end, -1 being the last character.
std::ptrdiff_t RelativePosition(lua_Integer position, std::size_t length)
{
    if (position < 0)
        position += static_cast<lua_Integer>(length) + 1;
    return position >= 0 ? static_cast<std::ptrdiff_t>(position) : 0;
}

// The bytes the captures of the last match hold (the whole match when it has none).
std::size_t CapturedBytes(const PatternMatcher& matcher, std::size_t start, std::size_t end)
{
    if (matcher.CaptureCount() == 0)
        return end - start;
    std::size_t bytes = 0;
    for (int i = 0; i < matcher.CaptureCount(); ++i) {
        if (matcher.CaptureAt(i).length > 0)
            bytes += static_cast<std::size_t>(matcher.CaptureAt(i).length);
    }
    return bytes;
}

// Pushes capture `index` of the last match: its text, or its position counted from 1. Index 0 of
// a pattern without captures is the whole match, from `start` to `end`.
void PushCapture(lua_State* state, const PatternMatcher& matcher, int index, std::size_t start, std::size_t end)
{
    if (index >= matcher.CaptureCount()) {
        if (index != 0)
            luaL_error(state, "invalid capture index");
        lua_pushlstring(state, matcher.Subject() + start, end - start);
        return;
    }
    const Capture& capture = matcher.CaptureAt(index);
    if (capture.length == kCaptureOpen)
        luaL_error(state, "unfinished capture");
    if (capture.length == kCapturePosition)
        lua_pushinteger(state, static_cast<lua_Integer>(capture.start) + 1);
    else
        lua_pushlstring(state, matcher.Subject() + capture.start, static_cast<std::size_t>(capture.length));
}

// Pushes every capture of the last match and returns how many; without captures, the whole match
// when `wholeWhenNone`, else nothing.
int PushCaptures(lua_State* state, const PatternMatcher& matcher, bool wholeWhenNone, std::size_t start,
                 std::size_t end)
{
    const int count = (matcher.CaptureCount() == 0 && wholeWhenNone) ? 1 : matcher.CaptureCount();
    luaL_checkstack(state, count, "too many captures");
    for (int i = 0; i < count; ++i)
        PushCapture(state, matcher, i, start, end);
    return count;
}

bool HasSpecials(const char* pattern, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        if (std::strchr(kSpecials, pattern[i]) != nullptr)
            return true;
    }
    return false;
}

// string.find (find true) and string.match: (s, pattern [, init [, plain]]).
int FindOrMatch(lua_State* state, bool find)
{
    std::size_t subjectSize = 0;
    std::size_t patternSize = 0;
    const char* subject = luaL_checklstring(state, 1, &subjectSize);
    const char* pattern = luaL_checklstring(state, 2, &patternSize);
    std::ptrdiff_t init = RelativePosition(luaL_optinteger(state, 3, 1), subjectSize) - 1;
    if (init < 0)
        init = 0;
    else if (static_cast<std::size_t>(init) > subjectSize)
        init = static_cast<std::ptrdiff_t>(subjectSize);
    const std::size_t patternLength = PatternLength(pattern, patternSize);

    if (find && (lua_toboolean(state, 4) || !HasSpecials(pattern, patternLength))) {
        // Plain text, the whole of it: a search in linear time, charged by the bytes it reads.
        const std::size_t rest = subjectSize - static_cast<std::size_t>(init);
        const void* found = memmem(subject + init, rest, pattern, patternSize);
        const std::size_t read = found ? static_cast<std::size_t>(static_cast<const char*>(found) - (subject + init)) +
                                             patternSize
                                       : rest;
        Core::ChargeScriptWork(state,
                               kScriptStepsPerPatternCall + static_cast<long>(read / kScriptScannedBytesPerStep));
        if (!found) {
            lua_pushnil(state);
            return 1;
        }
        const std::ptrdiff_t at = static_cast<const char*>(found) - subject;
        lua_pushinteger(state, at + 1);
        lua_pushinteger(state, static_cast<lua_Integer>(at + static_cast<std::ptrdiff_t>(patternSize)));
        return 2;
    }

    const bool anchored = patternLength > 0 && pattern[0] == '^';
    const std::size_t patternStart = anchored ? 1 : 0;
    RefuseDeepPattern(state, pattern, patternLength, patternStart);
    PatternMatcher matcher(subject, subjectSize, pattern, patternLength);
    std::size_t start = static_cast<std::size_t>(init);
    for (;;) {
        if (!anchored)
            start = matcher.NextCandidate(start, patternStart);
        const std::size_t end = matcher.MatchAt(start, patternStart);
        if (end != kNoMatch && matcher.Fault() == PatternFault::None) {
            matcher.AddBytes(CapturedBytes(matcher, start, end));
            Settle(state, matcher);
            if (!find)
                return PushCaptures(state, matcher, true, start, end);
            lua_pushinteger(state, static_cast<lua_Integer>(start) + 1);
            lua_pushinteger(state, static_cast<lua_Integer>(end));
            return PushCaptures(state, matcher, false, start, end) + 2;
        }
        if (matcher.Fault() != PatternFault::None || anchored || start >= subjectSize)
            break;
        ++start;
    }
    Settle(state, matcher);
    lua_pushnil(state);
    return 1;
}

int Find(lua_State* state)
{
    return FindOrMatch(state, true);
}

int MatchFunction(lua_State* state)
{
    return FindOrMatch(state, false);
}

// The iterator of gmatch; upvalues: the subject, the pattern and where the next search starts. A
// '^' is an ordinary character here.
int NextMatch(lua_State* state)
{
    std::size_t subjectSize = 0;
    std::size_t patternSize = 0;
    const char* subject = lua_tolstring(state, lua_upvalueindex(1), &subjectSize);
    const char* pattern = lua_tolstring(state, lua_upvalueindex(2), &patternSize);
    PatternMatcher matcher(subject, subjectSize, pattern, PatternLength(pattern, patternSize));
    auto start = static_cast<std::size_t>(lua_tointeger(state, lua_upvalueindex(3)));
    for (; start <= subjectSize; ++start) {
        start = matcher.NextCandidate(start, 0);
        const std::size_t end = matcher.MatchAt(start, 0);
        if (matcher.Fault() != PatternFault::None)
            break;
        if (end != kNoMatch) {
            matcher.AddBytes(CapturedBytes(matcher, start, end));
            Settle(state, matcher);
            // After an empty match the next search starts one further on.
            lua_pushinteger(state, static_cast<lua_Integer>(end == start ? end + 1 : end));
            lua_replace(state, lua_upvalueindex(3));
            return PushCaptures(state, matcher, true, start, end);
        }
    }
    Settle(state, matcher);
    return 0;
}

int Gmatch(lua_State* state)
{
    luaL_checkstring(state, 1);
    std::size_t patternSize = 0;
    const char* pattern = luaL_checklstring(state, 2, &patternSize);
    RefuseDeepPattern(state, pattern, PatternLength(pattern, patternSize), 0);
    lua_settop(state, 2);
    lua_pushinteger(state, 0);
    Core::PushScriptFunction<&NextMatch>(state, 3);
    return 1;
}

// A replacement string: "%0" is the whole match, "%1" to "%9" the captures, '%' before any other
// character that character (a '%' at the very end stands for the zero byte after it, as in the
// library). Returns the bytes it added.
std::size_t AddTemplate(lua_State* state, luaL_Buffer* buffer, const PatternMatcher& matcher, std::size_t start,
                        std::size_t end, std::string_view replacement)
{
    const char* text = replacement.data();
    const std::size_t size = replacement.size();
    if (std::memchr(text, kEscape, size) == nullptr) {
        luaL_addlstring(buffer, text, size);
        return size;
    }
    std::size_t added = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (text[i] != kEscape) {
            luaL_addchar(buffer, text[i]);
            ++added;
            continue;
        }
        ++i;
        const char next = i < size ? text[i] : '\0';
        if (!std::isdigit(static_cast<unsigned char>(next))) {
            luaL_addchar(buffer, next);
            ++added;
        } else if (next == '0') {
            luaL_addlstring(buffer, matcher.Subject() + start, end - start);
            added += end - start;
        } else {
            PushCapture(state, matcher, next - '1', start, end);
            added += lua_objlen(state, -1);
            luaL_addvalue(buffer);
        }
    }
    return added;
}

// The replacement of one match, from argument 3: a string (or number), a table indexed by the first
// capture, or a function called with the captures. A false or nil value keeps the match's text.
// What the table or function runs is charged on its own: the matcher's steps are charged before.
void AddReplacement(lua_State* state, luaL_Buffer* buffer, PatternMatcher& matcher, std::size_t start,
                    std::size_t end, int replacementType, std::string_view replacement)
{
    switch (replacementType) {
    case LUA_TFUNCTION: {
        matcher.AddBytes(CapturedBytes(matcher, start, end));
        matcher.Charge(state);
        lua_pushvalue(state, 3);
        const int count = PushCaptures(state, matcher, true, start, end);
        lua_call(state, count, 1);
        break;
    }
    case LUA_TTABLE:
        matcher.AddBytes(CapturedBytes(matcher, start, end));
        matcher.Charge(state);
        PushCapture(state, matcher, 0, start, end);
        lua_gettable(state, 3);
        break;
    default:
        matcher.AddBytes(AddTemplate(state, buffer, matcher, start, end, replacement));
        return;
    }
    if (!lua_toboolean(state, -1)) {
        lua_pop(state, 1);
        lua_pushlstring(state, matcher.Subject() + start, end - start);
    } else if (!lua_isstring(state, -1)) {
        luaL_error(state, "invalid replacement value (a %s)", luaL_typename(state, -1));
    }
    matcher.AddBytes(lua_objlen(state, -1));
    luaL_addvalue(buffer);
    matcher.Charge(state);
}

// string.gsub: (s, pattern, replacement [, n]) -> the new string and the number of replacements.
int Gsub(lua_State* state)
{
    std::size_t subjectSize = 0;
    std::size_t patternSize = 0;
    const char* subject = luaL_checklstring(state, 1, &subjectSize);
    const char* pattern = luaL_checklstring(state, 2, &patternSize);
    const int replacementType = lua_type(state, 3);
    const int maxReplacements = luaL_optint(state, 4, static_cast<lua_Integer>(subjectSize) + 1);
    luaL_argcheck(state,
                  replacementType == LUA_TNUMBER || replacementType == LUA_TSTRING ||
                      replacementType == LUA_TFUNCTION || replacementType == LUA_TTABLE,
                  3, "string/function/table expected");
    const std::size_t patternLength = PatternLength(pattern, patternSize);
    const bool anchored = patternLength > 0 && pattern[0] == '^';
    const std::size_t patternStart = anchored ? 1 : 0;
    RefuseDeepPattern(state, pattern, patternLength, patternStart);

    // A string (or number) replacement is read once; the argument keeps it alive.
    std::size_t replacementSize = 0;
    const char* replacementText = nullptr;
    if (replacementType == LUA_TSTRING || replacementType == LUA_TNUMBER)
        replacementText = lua_tolstring(state, 3, &replacementSize);
    const std::string_view replacement(replacementText ? replacementText : "", replacementSize);

    PatternMatcher matcher(subject, subjectSize, pattern, patternLength);
    luaL_Buffer buffer;
    luaL_buffinit(state, &buffer);
    std::size_t at = 0;
    int count = 0;
    while (count < maxReplacements) {
        if (!anchored) {
            const std::size_t candidate = matcher.NextCandidate(at, patternStart);
            if (candidate > at) {
                luaL_addlstring(&buffer, subject + at, candidate - at);
                matcher.AddBytes(candidate - at);
                at = candidate;
            }
        }
        const std::size_t end = matcher.MatchAt(at, patternStart);
        if (matcher.Fault() != PatternFault::None)
            break;
        if (end != kNoMatch) {
            ++count;
            AddReplacement(state, &buffer, matcher, at, end, replacementType, replacement);
        }
        if (end != kNoMatch && end > at)
            at = end;
        else if (at < subjectSize)
            luaL_addchar(&buffer, subject[at++]);
        else
            break;
        if (anchored)
            break;
    }
    if (matcher.Fault() == PatternFault::None) {
        luaL_addlstring(&buffer, subject + at, subjectSize - at);
        matcher.AddBytes(subjectSize - at);
    }
    Settle(state, matcher);
    luaL_pushresult(&buffer);
    lua_pushinteger(state, count);
    return 2;
}

} // namespace

long PatternStepLimit(unsigned long subjectSize, unsigned long patternLength)
{
    const unsigned long perByte =
        static_cast<unsigned long>(kPatternStepsPerByte) + 2 * std::min(patternLength, LONG_MAX / 4UL);
    const unsigned long room = static_cast<unsigned long>(LONG_MAX - kPatternStepBudget);
    if (subjectSize != 0 && perByte > room / subjectSize)
        return LONG_MAX;
    return kPatternStepBudget + static_cast<long>(subjectSize * perByte);
}

void OpenBoundedPatternFunctions(lua_State* state)
{
    // "gfind" is Lua 5.0's name of gmatch, which the library still keeps: the same function.
    const luaL_Reg functions[] = {{"find", &Find},   {"match", &MatchFunction}, {"gmatch", &Gmatch},
                                  {"gfind", &Gmatch}, {"gsub", &Gsub},           {nullptr, nullptr}};
    lua_getglobal(state, LUA_STRLIBNAME);
    for (const luaL_Reg* function = functions; function->name; ++function) {
        Core::PushScriptFunction(state, function->func);
        lua_setfield(state, -2, function->name);
    }
    lua_pop(state, 1);
}
