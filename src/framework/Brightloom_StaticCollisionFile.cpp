/*
 * Turns the text of a collision file into segment and circle records, all or nothing. Reading from
 * disk checks the size, loads the file into one string and hands that to the parser. The parser
 * moves a single scanner forward through title word, count and records, twice over, so reads must
 * come in file order. It fills a local result and moves it to the caller only after the last
 * circle; the first read that fails leaves the output empty and sets the error instead.
 */
#include "framework/Brightloom_StaticCollisionFile.h"

#include "core/Core_File.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace Brightloom {

namespace {

// The fewest characters a record can take: every number one digit, every separator one
// character, and the white space that ends the id before the next record.
constexpr std::size_t kMinSegmentRecordBytes = 12;
// Five numbers, four separators and one white space make 10; a new field must raise this too.
constexpr std::size_t kMinCircleRecordBytes = 10;

// Spelled out rather than using std::isspace, which depends on the locale and is undefined for
// negative char values.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A forward cursor over text it does not own, so the text must outlive it. The number readers set
// their output and move past the number only on success; leading white space stays skipped even on
// failure.
class TextScanner {
public:
    explicit TextScanner(std::string_view text) : m_text(text) {}

    std::size_t BytesLeft() const { return m_text.size() - m_position; }

    void SkipSpace()
    {
        while (m_position < m_text.size() && IsSpace(m_text[m_position]))
            ++m_position;
    }

    // Stops before the white space that ends the word, so a title of two words would leave its
    // second word to be read as the count, which fails.
    bool Word()
    {
        SkipSpace();
        const std::size_t start = m_position;
        while (m_position < m_text.size() && !IsSpace(m_text[m_position]))
            ++m_position;
        return m_position > start;
    }

    // Exactly one character after any white space.
    bool Separator()
    {
        SkipSpace();
        if (m_position >= m_text.size())
            return false;
        ++m_position;
        return true;
    }

    bool Int32(std::int32_t& value)
    {
        SkipSpace();
        std::size_t p = m_position;
        bool negative = false;
        if (p < m_text.size() && (m_text[p] == '+' || m_text[p] == '-'))
            negative = m_text[p++] == '-';
        std::int64_t magnitude = 0;
        const std::size_t digits = p;
        while (p < m_text.size() && IsDigit(m_text[p])) {
            magnitude = magnitude * 10 + (m_text[p++] - '0');
            // Checked after each digit, so the 64-bit value cannot overflow however long the digit
            // run. 2147483648 passes here because it is valid with a minus sign; the test on the
            // signed result refuses it as a positive.
            if (magnitude > std::int64_t{1} << 31)
                return false;
        }
        if (p == digits)
            return false;
        const std::int64_t result = negative ? -magnitude : magnitude;
        if (result > std::numeric_limits<std::int32_t>::max())
            return false;
        value = static_cast<std::int32_t>(result);
        m_position = p;
        return true;
    }

    // A minus sign is not skipped, so "-1" has no digits at the cursor and fails instead of
    // wrapping to a large id.
    bool UInt32(std::uint32_t& value)
    {
        SkipSpace();
        std::size_t p = m_position;
        if (p < m_text.size() && m_text[p] == '+')
            ++p;
        std::uint64_t result = 0;
        const std::size_t digits = p;
        while (p < m_text.size() && IsDigit(m_text[p])) {
            result = result * 10 + static_cast<std::uint64_t>(m_text[p++] - '0');
            if (result > std::numeric_limits<std::uint32_t>::max())
                return false;
        }
        if (p == digits)
            return false;
        value = static_cast<std::uint32_t>(result);
        m_position = p;
        return true;
    }

    // Optional sign, digits with an optional fraction, optional exponent; finite values only
    // (no "inf" or "nan" spellings, no overflow).
    bool Float(double& value)
    {
        SkipSpace();
        std::size_t p = m_position;
        const std::size_t signStart = p;
        if (p < m_text.size() && (m_text[p] == '+' || m_text[p] == '-'))
            ++p;
        const std::size_t numberStart = p;
        std::size_t mantissaDigits = 0;
        while (p < m_text.size() && IsDigit(m_text[p])) {
            ++p;
            ++mantissaDigits;
        }
        if (p < m_text.size() && m_text[p] == '.') {
            ++p;
            while (p < m_text.size() && IsDigit(m_text[p])) {
                ++p;
                ++mantissaDigits;
            }
        }
        // "5." and ".5" both pass; a lone "." or sign does not.
        if (mantissaDigits == 0)
            return false;
        if (p < m_text.size() && (m_text[p] == 'e' || m_text[p] == 'E')) {
            std::size_t e = p + 1;
            if (e < m_text.size() && (m_text[e] == '+' || m_text[e] == '-'))
                ++e;
            const std::size_t exponentDigits = e;
            while (e < m_text.size() && IsDigit(m_text[e]))
                ++e;
            // An exponent counts only if it has digits. In "1e," the number is 1 and the cursor
            // stays on the "e", which the caller then takes as the separator.
            if (e > exponentDigits)
                p = e;
        }
        double parsed = 0.0;
        // std::from_chars does not accept a leading plus, so parsing starts after the sign, and a
        // minus is applied to the result below.
        const char* first = m_text.data() + numberStart;
        const char* last = m_text.data() + p;
        const std::from_chars_result result = std::from_chars(first, last, parsed);
        if (result.ec != std::errc() || result.ptr != last)
            return false;
        if (m_text[signStart] == '-')
            parsed = -parsed;
        // Callers narrow to float, so a value such as 1e39, which a double can hold, is refused
        // here.
        if (!std::isfinite(parsed) || std::fabs(parsed) > std::numeric_limits<float>::max())
            return false;
        value = parsed;
        m_position = p;
        return true;
    }

private:
    std::string_view m_text;
    std::size_t m_position = 0;
};

// A number, then the separator that follows it.
bool FloatAndSeparator(TextScanner& scanner, double& value)
{
    return scanner.Float(value) && scanner.Separator();
}

// z truncated toward zero, of which the low 8 bits name the group; z must lie in the int range.
bool ZGroup(double z, std::uint8_t& group)
{
    const double truncated = std::trunc(z);
    if (truncated < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        truncated > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return false;
    // The range test must precede this cast, as converting an out-of-range double is undefined.
    // 257.9 becomes 257 and then group 1; -1.5 becomes -1 and then group 255.
    group = static_cast<std::uint8_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(truncated)) & 0xFFu);
    return true;
}

bool ReadSegment(TextScanner& scanner, StaticCollisionSegmentRecord& record)
{
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0, z = 0;
    if (!FloatAndSeparator(scanner, x1) || !FloatAndSeparator(scanner, y1) || !FloatAndSeparator(scanner, x2) ||
        !FloatAndSeparator(scanner, y2) || !FloatAndSeparator(scanner, z) || !scanner.UInt32(record.userId))
        return false;
    record.start = Math::Vector2D(static_cast<float>(x1), static_cast<float>(y1));
    record.end = Math::Vector2D(static_cast<float>(x2), static_cast<float>(y2));
    // z stays a double up to here: as a float, 16777217 would round to 16777216 and give group 0
    // instead of 1.
    return ZGroup(z, record.zGroup);
}

bool ReadCircle(TextScanner& scanner, StaticCollisionCircleRecord& record)
{
    double x = 0, y = 0, radius = 0, z = 0;
    if (!FloatAndSeparator(scanner, x) || !FloatAndSeparator(scanner, y) || !FloatAndSeparator(scanner, radius) ||
        !FloatAndSeparator(scanner, z) || !scanner.UInt32(record.userId))
        return false;
    record.centre = Math::Vector2D(static_cast<float>(x), static_cast<float>(y));
    record.radius = static_cast<float>(radius);
    return ZGroup(z, record.zGroup);
}

// Returns false so that the parser can report and leave in one statement.
bool Fail(StaticCollisionData& out, std::string& error, std::string message)
{
    out = StaticCollisionData();
    error = std::move(message);
    return false;
}

// A count that the rest of the file could hold; negative counts mean none.
bool ReadCount(TextScanner& scanner, std::size_t minRecordBytes, std::int32_t& count)
{
    // Bounds the caller's resize by the file's size: 3 segments need 3 * 12 = 36, so at least 35
    // bytes must remain.
    if (!scanner.Int32(count))
        return false;
    // Must come before the unsigned cast below, which would turn -1 into a huge count.
    if (count < 0)
        count = 0;
    // The last record needs no white space after it.
    return static_cast<std::uint64_t>(count) * minRecordBytes <= scanner.BytesLeft() + 1;
}

} // namespace

bool ParseStaticCollision(std::string_view text, StaticCollisionData& out, std::string& error)
{
    out = StaticCollisionData();
    error.clear();
    StaticCollisionData data;
    TextScanner scanner(text);
    std::int32_t count = 0;
    if (!scanner.Word())
        return Fail(out, error, "the first title word is missing");
    if (!ReadCount(scanner, kMinSegmentRecordBytes, count))
        return Fail(out, error, "the line-segment count is missing, malformed or larger than the file");
    data.segments.resize(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        if (!ReadSegment(scanner, data.segments[static_cast<std::size_t>(i)]))
            return Fail(out, error, "line-segment record " + std::to_string(i) + " is malformed");
    }
    // The word's content is not compared with anything. If the segment count is too low, the start
    // of the next record is taken as this title, and the error usually names the circle count.
    if (!scanner.Word())
        return Fail(out, error, "the second title word is missing");
    if (!ReadCount(scanner, kMinCircleRecordBytes, count))
        return Fail(out, error, "the circle count is missing, malformed or larger than the file");
    data.circles.resize(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        if (!ReadCircle(scanner, data.circles[static_cast<std::size_t>(i)]))
            return Fail(out, error, "circle record " + std::to_string(i) + " is malformed");
    }
    // Text after the last counted circle is not looked at.
    out = std::move(data);
    return true;
}

bool ReadStaticCollisionFile(const std::string& path, StaticCollisionData& out, std::string& error)
{
    // The early returns below do not reach the parser, which would otherwise empty the output.
    out = StaticCollisionData();
    Core::DiskFile file(path.c_str(), Core::DiskFile::ModeRead);
    if (file.HasFailed()) {
        error = file.GetError();
        return false;
    }
    const std::int64_t size = file.GetBytesLeft();
    // Tested before the casts: a negative size would become a huge string length, and the upper
    // limit keeps the size within the int that Read takes.
    if (size < 0 || size > kMaxStaticCollisionFileBytes) {
        error = "the file is larger than a collision file can be";
        return false;
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    // An empty file skips the read and fails in the parser, for want of a first title word.
    if (size > 0 && !file.Read(text.data(), static_cast<int>(size))) {
        error = "cannot read the file";
        return false;
    }
    return ParseStaticCollision(text, out, error);
}

} // namespace Brightloom
