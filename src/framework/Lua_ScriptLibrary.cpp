#include "framework/Lua_ScriptLibrary.h"

#include "core/Core_Error.h"
#include "core/Core_ProcessState.h"
#include "core/Core_Script.h"
#include "core/Core_ScriptBoundary.h"
#include "core/Core_ScriptValues.h"
#include "framework/Lua_ScriptEngine.h"

#include <lua.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

// Every function here runs as a script entry: an error raised in it leaves by longjmp, so their
// frames hold nothing with a destructor.

namespace {

long StepsForBytes(std::size_t bytes)
{
    return static_cast<long>(std::min<std::size_t>(bytes / kScriptBytesPerStep, LONG_MAX));
}

// One step for the call, and the bytes it reads or makes.
void ChargeBytes(lua_State* state, std::size_t bytes)
{
    Core::ChargeScriptWork(state, 1 + StepsForBytes(bytes));
}

// Negative positions count back from the end, -1 being the last character.
std::ptrdiff_t PositionInString(lua_Integer position, std::size_t length)
{
    if (position < 0)
        position += static_cast<lua_Integer>(length) + 1;
    return position >= 0 ? static_cast<std::ptrdiff_t>(position) : 0;
}

// Strings up to this size are made on the C stack; longer ones in a scratch block of the state.
constexpr std::size_t kMadeOnStack = 512;

// Before a string of `size` bytes is made: room for it, then its charge. (Its scratch block is
// garbage at once; the state may hold both for a moment, up to twice its limit.)
void PrepareToMake(lua_State* state, std::size_t size)
{
    if (size > kMadeOnStack)
        MakeRoomForScriptBytes(state, size);
    ChargeBytes(state, size);
}

// Pushes a new string of `size` bytes written by `fill` (after PrepareToMake).
template <typename Fill>
void PushMadeString(lua_State* state, std::size_t size, Fill fill)
{
    if (size <= kMadeOnStack) {
        char local[kMadeOnStack];
        fill(local);
        lua_pushlstring(state, local, size);
        return;
    }
    auto* scratch = static_cast<char*>(lua_newuserdata(state, size));
    fill(scratch);
    lua_pushlstring(state, scratch, size);
    lua_remove(state, -2);
}

// --- string -----------------------------------------------------------------------------------

using CaseTable = std::array<unsigned char, 256>;

template <typename Convert>
CaseTable MakeCaseTable(Convert convert)
{
    CaseTable table{};
    for (int c = 0; c < 256; ++c)
        table[static_cast<std::size_t>(c)] = static_cast<unsigned char>(convert(c));
    return table;
}

// The conversions of the "C" locale the program runs in, read once.
const CaseTable kUpperCase = MakeCaseTable([](int c) { return std::toupper(c); });
const CaseTable kLowerCase = MakeCaseTable([](int c) { return std::tolower(c); });

// string.rep (text, count). The library's builds its result through a buffer that copies it
// again and again; here the whole result is asked for first, so one past the limit fails at once
// with the memory error, and one within it is written in linear time.
int Repeat(lua_State* state)
{
    std::size_t size = 0;
    const char* text = luaL_checklstring(state, 1, &size);
    const int count = luaL_checkint(state, 2);
    if (count <= 0 || size == 0) {
        lua_pushliteral(state, "");
        return 1;
    }
    const auto copies = static_cast<std::size_t>(count);
    if (size > (static_cast<std::size_t>(-1) / 2) / copies)
        return luaL_error(state, "not enough memory");
    const std::size_t total = size * copies;
    PrepareToMake(state, total);
    PushMadeString(state, total, [text, size, total](char* out) {
        std::memcpy(out, text, size);
        for (std::size_t done = size; done < total; done *= 2)
            std::memcpy(out + done, out, std::min(done, total - done));
    });
    return 1;
}

int Sub(lua_State* state)
{
    std::size_t length = 0;
    const char* text = luaL_checklstring(state, 1, &length);
    std::ptrdiff_t start = PositionInString(luaL_checkinteger(state, 2), length);
    std::ptrdiff_t end = PositionInString(luaL_optinteger(state, 3, -1), length);
    if (start < 1)
        start = 1;
    if (end > static_cast<std::ptrdiff_t>(length))
        end = static_cast<std::ptrdiff_t>(length);
    if (start > end) {
        lua_pushliteral(state, "");
        return 1;
    }
    const auto size = static_cast<std::size_t>(end - start + 1);
    ChargeBytes(state, size);
    lua_pushlstring(state, text + start - 1, size);
    return 1;
}

int ConvertCase(lua_State* state, const CaseTable& table)
{
    std::size_t size = 0;
    const char* text = luaL_checklstring(state, 1, &size);
    PrepareToMake(state, size);
    PushMadeString(state, size, [text, size, &table](char* out) {
        for (std::size_t i = 0; i < size; ++i)
            out[i] = static_cast<char>(table[static_cast<unsigned char>(text[i])]);
    });
    return 1;
}

int Upper(lua_State* state)
{
    return ConvertCase(state, kUpperCase);
}

int Lower(lua_State* state)
{
    return ConvertCase(state, kLowerCase);
}

int Reverse(lua_State* state)
{
    std::size_t size = 0;
    const char* text = luaL_checklstring(state, 1, &size);
    PrepareToMake(state, size);
    PushMadeString(state, size, [text, size](char* out) {
        for (std::size_t i = 0; i < size; ++i)
            out[i] = text[size - 1 - i];
    });
    return 1;
}

// string.byte (s [, i [, j]]): one step for each value handed back.
int Byte(lua_State* state)
{
    std::size_t length = 0;
    const char* text = luaL_checklstring(state, 1, &length);
    std::ptrdiff_t first = PositionInString(luaL_optinteger(state, 2, 1), length);
    std::ptrdiff_t last = PositionInString(luaL_optinteger(state, 3, first), length);
    if (first <= 0)
        first = 1;
    if (static_cast<std::size_t>(last) > length)
        last = static_cast<std::ptrdiff_t>(length);
    if (first > last)
        return 0;
    if (last - first >= INT_MAX)
        return luaL_error(state, "string slice too long");
    const int count = static_cast<int>(last - first + 1);
    luaL_checkstack(state, count, "string slice too long");
    Core::ChargeScriptWork(state, count);
    for (int i = 0; i < count; ++i)
        lua_pushinteger(state, static_cast<unsigned char>(text[first + i - 1]));
    return count;
}

// string.format's conversions of a number to an integer give what the x86-64 conversions of the
// library's own build give: outside the target's range (and for NaN) its lowest value.
long ToLong(double value)
{
    if (value >= -9223372036854775808.0 && value < 9223372036854775808.0)
        return static_cast<long>(value);
    return LONG_MIN;
}

unsigned long ToUnsignedLong(double value)
{
    constexpr double kHighBit = 9223372036854775808.0;
    if (value >= kHighBit)
        return static_cast<unsigned long>(ToLong(value - kHighBit)) ^ (1UL << 63);
    return static_cast<unsigned long>(ToLong(value));
}

int ToInt(double value)
{
    if (value >= -2147483648.0 && value < 2147483648.0)
        return static_cast<int>(value);
    return INT_MIN;
}

constexpr char kFormatFlags[] = "-+ #0";

// Reads the flags, the width and the precision of the item after a '%' (`at` points into a Lua
// string, which ends in a zero byte) and writes the C format of the item into `form`; returns
// where its conversion letter is.
const char* ScanFormat(lua_State* state, const char* at, char* form)
{
    const char* p = at;
    while (*p != '\0' && std::strchr(kFormatFlags, *p) != nullptr)
        ++p;
    if (static_cast<std::size_t>(p - at) >= sizeof(kFormatFlags))
        luaL_error(state, "invalid format (repeated flags)");
    for (int digits = 0; digits < 2 && std::isdigit(static_cast<unsigned char>(*p)); ++digits)
        ++p;
    if (*p == '.') {
        ++p;
        for (int digits = 0; digits < 2 && std::isdigit(static_cast<unsigned char>(*p)); ++digits)
            ++p;
    }
    if (std::isdigit(static_cast<unsigned char>(*p)))
        luaL_error(state, "invalid format (width or precision too long)");
    *form++ = '%';
    const auto length = static_cast<std::size_t>(p - at + 1);
    std::memcpy(form, at, length);
    form[length] = '\0';
    return p;
}

// Puts the long-integer length before the conversion letter that ends `form`.
void AddLongLength(char* form)
{
    const std::size_t length = std::strlen(form);
    const char conversion = form[length - 1];
    form[length - 1] = 'l';
    form[length] = conversion;
    form[length + 1] = '\0';
}

// "%q": the string between quotes, readable back by Lua.
std::size_t AddQuoted(lua_State* state, luaL_Buffer* buffer, int argument)
{
    std::size_t size = 0;
    const char* text = luaL_checklstring(state, argument, &size);
    ChargeBytes(state, size);
    std::size_t added = 2;
    luaL_addchar(buffer, '"');
    for (std::size_t i = 0; i < size; ++i) {
        switch (text[i]) {
        case '"':
        case '\\':
        case '\n':
            luaL_addchar(buffer, '\\');
            luaL_addchar(buffer, text[i]);
            added += 2;
            break;
        case '\r':
            luaL_addlstring(buffer, "\\r", 2);
            added += 2;
            break;
        case '\0':
            luaL_addlstring(buffer, "\\000", 4);
            added += 4;
            break;
        default:
            luaL_addchar(buffer, text[i]);
            ++added;
            break;
        }
    }
    luaL_addchar(buffer, '"');
    return added;
}

int Format(lua_State* state)
{
    std::size_t size = 0;
    const char* at = luaL_checklstring(state, 1, &size);
    const char* const end = at + size;
    luaL_Buffer buffer;
    luaL_buffinit(state, &buffer);
    int argument = 1;
    std::size_t made = 0;
    while (at < end) {
        if (*at != '%') {
            luaL_addchar(&buffer, *at++);
            ++made;
            continue;
        }
        if (*++at == '%') {
            luaL_addchar(&buffer, *at++);
            ++made;
            continue;
        }
        ++argument;
        if (!Core::HasScriptArguments(state, argument))
            luaL_argerror(state, argument, "no value");
        // Flags, two digits of width, two of precision, the length and the conversion.
        char form[32];
        char item[512];
        at = ScanFormat(state, at, form);
        const char conversion = *at++;
        switch (conversion) {
        case 'c':
            std::snprintf(item, sizeof(item), form, ToInt(luaL_checknumber(state, argument)));
            break;
        case 'd':
        case 'i':
            AddLongLength(form);
            std::snprintf(item, sizeof(item), form, ToLong(luaL_checknumber(state, argument)));
            break;
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            AddLongLength(form);
            std::snprintf(item, sizeof(item), form, ToUnsignedLong(luaL_checknumber(state, argument)));
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G':
            std::snprintf(item, sizeof(item), form, static_cast<double>(luaL_checknumber(state, argument)));
            break;
        case 'q':
            made += AddQuoted(state, &buffer, argument);
            continue;
        case 's': {
            std::size_t length = 0;
            const char* text = luaL_checklstring(state, argument, &length);
            if (std::strchr(form, '.') == nullptr && length >= 100) {
                // Too long to format, and nothing cuts it: the string itself.
                ChargeBytes(state, length);
                lua_pushvalue(state, argument);
                luaL_addvalue(&buffer);
                continue;
            }
            std::snprintf(item, sizeof(item), form, text);
            break;
        }
        default:
            return luaL_error(state, "invalid option '%%%c' to 'format'", conversion);
        }
        // As in the library, an item is its text up to its first zero byte.
        const std::size_t length = std::strlen(item);
        luaL_addlstring(&buffer, item, length);
        made += length;
    }
    ChargeBytes(state, made);
    luaL_pushresult(&buffer);
    return 1;
}

// The writer of string.dump: adds each block to the buffer, whose growth may raise Lua's memory
// error as the library's writer does (lua_dump holds nothing that the raise would leave behind).
int AddDumpedBlock(lua_State*, const void* block, std::size_t size, void* buffer)
{
    luaL_addlstring(static_cast<luaL_Buffer*>(buffer), static_cast<const char*>(block), size);
    return 0;
}

// string.dump (function): its binary chunk (which no load of the engine takes), charged by the
// bytes made once they are made, the first time their number is known. A chunk is about the size
// of the text compiled for it, which its compile was charged for.
int Dump(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TFUNCTION);
    lua_settop(state, 1);
    luaL_Buffer buffer;
    luaL_buffinit(state, &buffer);
    if (lua_dump(state, &Core::GuardedChunkWriter<&AddDumpedBlock>, &buffer) != 0)
        return luaL_error(state, "unable to dump given function");
    luaL_pushresult(&buffer);
    ChargeBytes(state, lua_objlen(state, -1));
    return 1;
}

// --- table ------------------------------------------------------------------------------------

int TableLength(lua_State* state, int index)
{
    return static_cast<int>(lua_objlen(state, index));
}

// Adds t[index] (a string or a number) to the buffer; returns its bytes.
std::size_t AddField(lua_State* state, luaL_Buffer* buffer, int index)
{
    lua_rawgeti(state, 1, index);
    if (!lua_isstring(state, -1))
        luaL_error(state, "invalid value (%s) at index %d in table for 'concat'", luaL_typename(state, -1), index);
    const std::size_t size = lua_objlen(state, -1);
    luaL_addvalue(buffer);
    return size;
}

// table.concat (t [, sep [, i [, j]]]): a step for each value, and the bytes joined.
int Concat(lua_State* state)
{
    std::size_t separatorSize = 0;
    const char* separator = luaL_optlstring(state, 2, "", &separatorSize);
    luaL_checktype(state, 1, LUA_TTABLE);
    int index = luaL_optint(state, 3, 1);
    const int last = luaL_opt(state, luaL_checkint, 4, TableLength(state, 1));
    luaL_Buffer buffer;
    luaL_buffinit(state, &buffer);
    // Charged every so many values and bytes, so a long join is stopped where the budget ends.
    constexpr long kValuesBetweenCharges = 256;
    long values = 0;
    std::size_t made = 0;
    for (; index < last; ++index) {
        made += AddField(state, &buffer, index);
        luaL_addlstring(&buffer, separator, separatorSize);
        made += separatorSize;
        if (++values >= kValuesBetweenCharges || made >= 65536) {
            Core::ChargeScriptWork(state, values + StepsForBytes(made));
            values = 0;
            made = 0;
        }
    }
    if (index == last) {
        made += AddField(state, &buffer, index);
        ++values;
    }
    Core::ChargeScriptWork(state, 1 + values + StepsForBytes(made));
    luaL_pushresult(&buffer);
    return 1;
}

// table.insert (t, [pos,] value): a step for each value moved up.
int Insert(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    int end = TableLength(state, 1) + 1;
    int position = end;
    if (Core::HasScriptArguments(state, 4) || !Core::HasScriptArguments(state, 2))
        return luaL_error(state, "wrong number of arguments to 'insert'");
    if (Core::HasScriptArguments(state, 3)) {
        position = luaL_checkint(state, 2);
        end = std::max(end, position);
        Core::ChargeScriptWork(state, (static_cast<long>(end) - position) * kScriptStepsPerMove);
        for (int i = end; i > position; --i) {
            lua_rawgeti(state, 1, i - 1);
            lua_rawseti(state, 1, i);
        }
    }
    lua_rawseti(state, 1, position);
    return 0;
}

// table.remove (t [, pos]): a step for each value moved down.
int Remove(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    const int end = TableLength(state, 1);
    int position = luaL_optint(state, 2, end);
    if (position < 1 || position > end)
        return 0;
    Core::ChargeScriptWork(state, (static_cast<long>(end) - position) * kScriptStepsPerMove);
    lua_rawgeti(state, 1, position);
    for (; position < end; ++position) {
        lua_rawgeti(state, 1, position + 1);
        lua_rawseti(state, 1, position);
    }
    lua_pushnil(state);
    lua_rawseti(state, 1, end);
    return 1;
}

// Whether the value at `a` sorts before the one at `b` (negative indices, as pushed by AuxSort):
// the order function at index 2, else "<".
bool SortsBefore(lua_State* state, int a, int b)
{
    if (lua_isnil(state, 2)) {
        // Two strings are compared byte by byte, up to the shorter one's length.
        long steps = kScriptStepsPerComparison;
        if (lua_type(state, a) == LUA_TSTRING && lua_type(state, b) == LUA_TSTRING)
            steps += static_cast<long>(std::min(lua_objlen(state, a), lua_objlen(state, b)) / kScriptScannedBytesPerStep);
        Core::ChargeScriptWork(state, steps);
        return lua_lessthan(state, a, b) != 0;
    }
    Core::ChargeScriptWork(state, kScriptStepsPerOrderCall);
    lua_pushvalue(state, 2);
    lua_pushvalue(state, a - 1);
    lua_pushvalue(state, b - 2);
    lua_call(state, 2, 1);
    const bool before = lua_toboolean(state, -1) != 0;
    lua_pop(state, 1);
    return before;
}

// t[i] := the value on top, t[j] := the one below it; both are popped.
void SetTwo(lua_State* state, int i, int j)
{
    lua_rawseti(state, 1, i);
    lua_rawseti(state, 1, j);
}

// The library's quicksort, step for step, so that values that sort alike end in the same places:
// the median of the first, middle and last values as the pivot, the smaller part sorted by
// recursion and the larger by the loop.
void AuxSort(lua_State* state, int low, int high)
{
    while (low < high) {
        lua_rawgeti(state, 1, low);
        lua_rawgeti(state, 1, high);
        if (SortsBefore(state, -1, -2))
            SetTwo(state, low, high);
        else
            lua_pop(state, 2);
        if (high - low == 1)
            break;
        int i = low + (high - low) / 2;
        lua_rawgeti(state, 1, i);
        lua_rawgeti(state, 1, low);
        if (SortsBefore(state, -2, -1)) {
            SetTwo(state, i, low);
        } else {
            lua_pop(state, 1);
            lua_rawgeti(state, 1, high);
            if (SortsBefore(state, -1, -2))
                SetTwo(state, i, high);
            else
                lua_pop(state, 2);
        }
        if (high - low == 2)
            break;
        // The pivot goes to high - 1; low and high already hold a value on its side.
        lua_rawgeti(state, 1, i);
        lua_pushvalue(state, -1);
        lua_rawgeti(state, 1, high - 1);
        SetTwo(state, i, high - 1);
        i = low;
        int j = high - 1;
        for (;;) {
            lua_rawgeti(state, 1, ++i);
            while (SortsBefore(state, -1, -2)) {
                if (i > high)
                    luaL_error(state, "invalid order function for sorting");
                lua_pop(state, 1);
                lua_rawgeti(state, 1, ++i);
            }
            lua_rawgeti(state, 1, --j);
            while (SortsBefore(state, -3, -1)) {
                if (j < low)
                    luaL_error(state, "invalid order function for sorting");
                lua_pop(state, 1);
                lua_rawgeti(state, 1, --j);
            }
            if (j < i) {
                lua_pop(state, 3);
                break;
            }
            SetTwo(state, i, j);
        }
        lua_rawgeti(state, 1, high - 1);
        lua_rawgeti(state, 1, i);
        SetTwo(state, high - 1, i);
        int smallLow = 0;
        int smallHigh = 0;
        if (i - low < high - i) {
            smallLow = low;
            smallHigh = i - 1;
            low = i + 1;
        } else {
            smallLow = i + 1;
            smallHigh = high;
            high = i - 1;
        }
        AuxSort(state, smallLow, smallHigh);
    }
}

int Sort(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    const int count = TableLength(state, 1);
    luaL_checkstack(state, 40, "");
    if (!lua_isnoneornil(state, 2))
        luaL_checktype(state, 2, LUA_TFUNCTION);
    lua_settop(state, 2);
    AuxSort(state, 1, count);
    return 0;
}

// Charged every so many keys of a walk, so a long one is stopped where the budget ends.
constexpr long kKeysBetweenCharges = 1024;

// table.maxn (t): a charge for each key walked.
int MaxN(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    lua_Number max = 0;
    long keys = 0;
    lua_pushnil(state);
    while (lua_next(state, 1)) {
        lua_pop(state, 1);
        if (lua_type(state, -1) == LUA_TNUMBER)
            max = std::max(max, lua_tonumber(state, -1));
        if (++keys == kKeysBetweenCharges) {
            Core::ChargeScriptWork(state, keys * kScriptStepsPerKey);
            keys = 0;
        }
    }
    Core::ChargeScriptWork(state, 1 + keys * kScriptStepsPerKey);
    lua_pushnumber(state, max);
    return 1;
}

// Calls the function at index 2 with the two values on top (popped); true when it returned a value
// other than nil, which is left on top.
bool CallVisitor(lua_State* state)
{
    Core::ChargeScriptWork(state, kScriptStepsPerKey + kScriptStepsPerOrderCall);
    lua_pushvalue(state, 2);
    lua_insert(state, -3);
    lua_call(state, 2, 1);
    if (!lua_isnil(state, -1))
        return true;
    lua_pop(state, 1);
    return false;
}

// table.foreach (t, f): f(key, value) for each key until it returns a value.
int ForEach(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    luaL_checktype(state, 2, LUA_TFUNCTION);
    lua_pushnil(state);
    while (lua_next(state, 1)) {
        lua_pushvalue(state, -2);
        lua_insert(state, -2);
        if (CallVisitor(state))
            return 1;
    }
    return 0;
}

// table.foreachi (t, f): f(i, t[i]) for i from 1 to #t until it returns a value.
int ForEachIndex(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    const int count = TableLength(state, 1);
    luaL_checktype(state, 2, LUA_TFUNCTION);
    for (int i = 1; i <= count; ++i) {
        lua_pushinteger(state, i);
        lua_rawgeti(state, 1, i);
        if (CallVisitor(state))
            return 1;
    }
    return 0;
}

// --- coroutine ------------------------------------------------------------------------------------
// The library's functions, but every resume goes through Core::ResumeScriptThread, so the budget
// sees what a coroutine runs, however little, and the time limit finds the coroutine running.

enum class CoroutineStatus { Running, Suspended, Normal, Dead };
const char* const kCoroutineStatusNames[] = {"running", "suspended", "normal", "dead"};

CoroutineStatus StatusOf(lua_State* state, lua_State* coroutine)
{
    if (state == coroutine)
        return CoroutineStatus::Running;
    switch (lua_status(coroutine)) {
    case LUA_YIELD:
        return CoroutineStatus::Suspended;
    case 0: {
        lua_Debug frame;
        if (lua_getstack(coroutine, 0, &frame) > 0)
            return CoroutineStatus::Normal;
        return Core::HasScriptArguments(coroutine) ? CoroutineStatus::Suspended : CoroutineStatus::Dead;
    }
    default:
        return CoroutineStatus::Dead;
    }
}

// Resumes `coroutine` with the `count` values on top of the stack: the number of values it yielded
// or returned, now on top, or -1 with the error message on top.
int ResumeFrom(lua_State* state, lua_State* coroutine, int count)
{
    const CoroutineStatus status = StatusOf(state, coroutine);
    if (!lua_checkstack(coroutine, count))
        luaL_error(state, "too many arguments to resume");
    if (status != CoroutineStatus::Suspended) {
        lua_pushfstring(state, "cannot resume %s coroutine", kCoroutineStatusNames[static_cast<int>(status)]);
        return -1;
    }
    const int result = Core::ResumeScriptThread(state, coroutine, count);
    if (result != 0 && result != LUA_YIELD) {
        lua_xmove(coroutine, state, 1);
        return -1;
    }
    const int results = lua_gettop(coroutine);
    if (!lua_checkstack(state, results + 1))
        luaL_error(state, "too many results to resume");
    lua_xmove(coroutine, state, results);
    return results;
}

// coroutine.create (f): charged as the state it makes.
int CreateCoroutine(lua_State* state)
{
    luaL_argcheck(state, lua_isfunction(state, 1) && !lua_iscfunction(state, 1), 1, "Lua function expected");
    Core::ChargeScriptWork(state, kScriptStepsPerCoroutine);
    lua_State* coroutine = lua_newthread(state);
    lua_pushvalue(state, 1);
    lua_xmove(state, coroutine, 1);
    return 1;
}

int Resume(lua_State* state)
{
    lua_State* coroutine = lua_tothread(state, 1);
    luaL_argcheck(state, coroutine, 1, "coroutine expected");
    const int results = ResumeFrom(state, coroutine, lua_gettop(state) - 1);
    if (results < 0) {
        lua_pushboolean(state, 0);
        lua_insert(state, -2);
        return 2;
    }
    lua_pushboolean(state, 1);
    lua_insert(state, -(results + 1));
    return results + 1;
}

int ResumeWrapped(lua_State* state)
{
    const int results = ResumeFrom(state, lua_tothread(state, lua_upvalueindex(1)), lua_gettop(state));
    if (results < 0) {
        if (lua_isstring(state, -1)) {
            luaL_where(state, 1);
            lua_insert(state, -2);
            lua_concat(state, 2);
        }
        return lua_error(state);
    }
    return results;
}

int Wrap(lua_State* state)
{
    CreateCoroutine(state);
    Core::PushScriptFunction<&ResumeWrapped>(state, 1);
    return 1;
}

// --- base -------------------------------------------------------------------------------------

// tonumber (e [, base]): the library's, charged for the bytes of a string it reads.
int ToNumber(lua_State* state)
{
    const int base = luaL_optint(state, 2, 10);
    if (lua_type(state, 1) == LUA_TSTRING)
        ChargeBytes(state, lua_objlen(state, 1));
    if (base == 10) {
        luaL_checkany(state, 1);
        if (lua_isnumber(state, 1)) {
            lua_pushnumber(state, lua_tonumber(state, 1));
            return 1;
        }
    } else {
        const char* text = luaL_checkstring(state, 1);
        luaL_argcheck(state, 2 <= base && base <= 36, 2, "base out of range");
        char* end = nullptr;
        const unsigned long value = std::strtoul(text, &end, base);
        if (end != text) {
            while (std::isspace(static_cast<unsigned char>(*end)))
                ++end;
            if (*end == '\0') {
                lua_pushnumber(state, static_cast<lua_Number>(value));
                return 1;
            }
        }
    }
    luaL_checkany(state, 1);
    lua_pushnil(state);
    return 1;
}

// xpcall's message handler: the script's handler (upvalue 1) with the error, unless the error was
// raised between two instructions, where Lua runs the handler with the run's looks switched off
// (Core::IsScriptErrorRaisedBetweenInstructions), or the run is over: then the error as it is.
int HandleCaughtError(lua_State* state)
{
    if (Core::ScriptBudgetRanOut() || Core::IsScriptErrorRaisedBetweenInstructions(state))
        return 1;
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, lua_gettop(state) - 1, 1);
    return 1;
}

// xpcall (f, handler): the library's, with the handler called through HandleCaughtError.
int ProtectedCallWithHandler(lua_State* state)
{
    luaL_checkany(state, 2);
    lua_settop(state, 2);
    Core::PushScriptFunction<&HandleCaughtError>(state, 1);
    lua_insert(state, 1);
    const int status = lua_pcall(state, 0, LUA_MULTRET, 1);
    lua_pushboolean(state, status == 0);
    lua_replace(state, 1);
    return lua_gettop(state);
}

// print (...): the values as tostring gives them, between tabs, as one line on the program's log
// (framework/Lua_ScriptEngine.h: WriteScriptLogLine), charged for every byte it is handed.
int Print(lua_State* state)
{
    const int count = lua_gettop(state);
    // What a line can show of the text: escaping only makes it longer.
    char line[kScriptLogLineBytes];
    std::size_t shown = 0;
    std::size_t size = 0;
    lua_getglobal(state, "tostring");
    for (int i = 1; i <= count; ++i) {
        lua_pushvalue(state, -1);
        lua_pushvalue(state, i);
        lua_call(state, 1, 1);
        std::size_t length = 0;
        const char* text = lua_tolstring(state, -1, &length);
        if (!text)
            return luaL_error(state, LUA_QL("tostring") " must return a string to " LUA_QL("print"));
        ChargeBytes(state, length);
        const char* separator = i > 1 ? "\t" : "";
        for (const std::string_view piece : {std::string_view(separator), std::string_view(text, length)}) {
            const std::size_t room = std::min(piece.size(), sizeof(line) - shown);
            std::memcpy(line + shown, piece.data(), room);
            shown += room;
            size += piece.size();
        }
        lua_pop(state, 1);
    }
    WriteScriptLogLine(state, "script output: ", std::string_view(line, shown), size);
    return 0;
}

// unpack (t [, i [, j]]): a step for each value handed back.
int Unpack(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    const int first = luaL_optint(state, 2, 1);
    const int last = luaL_opt(state, luaL_checkint, 3, TableLength(state, 1));
    if (first > last)
        return 0;
    const long count = static_cast<long>(last) - first + 1;
    if (count >= INT_MAX || !lua_checkstack(state, static_cast<int>(count)))
        return luaL_error(state, "too many results to unpack");
    Core::ChargeScriptWork(state, count);
    for (long index = first; index <= last; ++index)
        lua_rawgeti(state, 1, static_cast<int>(index));
    return static_cast<int>(count);
}

// The collector's settings as the engine keeps them, saved when a script first changes one in a
// run and put back when the run ends, so that no script's settings slow the others.
struct CollectorSettings {
    bool pauseSaved = false;
    bool stepMultiplierSaved = false;
    bool stopped = false;
    int pause = 0;
    int stepMultiplier = 0;
};
CollectorSettings g_collector;

void RestoreCollector(lua_State* state)
{
    if (g_collector.pauseSaved)
        lua_gc(state, LUA_GCSETPAUSE, g_collector.pause);
    if (g_collector.stepMultiplierSaved)
        lua_gc(state, LUA_GCSETSTEPMUL, g_collector.stepMultiplier);
    if (g_collector.stopped)
        lua_gc(state, LUA_GCRESTART, 0);
    g_collector = CollectorSettings();
}

// After lua_gc(option) gave `result`: notes what the run must put back.
void NoteCollectorChange(int option, int result)
{
    if (!Core::IsScriptCallInProgress())
        return;
    if (option == LUA_GCSETPAUSE && !g_collector.pauseSaved) {
        g_collector.pauseSaved = true;
        g_collector.pause = result;
    } else if (option == LUA_GCSETSTEPMUL && !g_collector.stepMultiplierSaved) {
        g_collector.stepMultiplierSaved = true;
        g_collector.stepMultiplier = result;
    } else if (option == LUA_GCSTOP) {
        g_collector.stopped = true;
    } else {
        return;
    }
    Core::AtScriptRunEnd(&RestoreCollector);
}

// collectgarbage ([opt [, arg]]): a full collection, or a step, is charged by the memory it may walk.
int CollectGarbage(lua_State* state)
{
    static const char* const kOptions[] = {"stop",     "restart",    "collect", "count", "step",
                                           "setpause", "setstepmul", nullptr};
    static const int kCodes[] = {LUA_GCSTOP,  LUA_GCRESTART,  LUA_GCCOLLECT,   LUA_GCCOUNT,
                                 LUA_GCSTEP, LUA_GCSETPAUSE, LUA_GCSETSTEPMUL};
    const int option = kCodes[luaL_checkoption(state, 1, "collect", kOptions)];
    const int data = luaL_optint(state, 2, 0);
    if (option == LUA_GCCOLLECT || option == LUA_GCSTEP) {
        std::size_t walked = GetScriptMemoryInUse();
        if (option == LUA_GCSTEP)
            walked = std::min(walked, static_cast<std::size_t>(std::max(data, 1)) * 1024);
        Core::ChargeScriptWork(state, 1 + static_cast<long>(walked / kScriptCollectedBytesPerStep));
    }
    const int result = lua_gc(state, option, data);
    NoteCollectorChange(option, result);
    switch (option) {
    case LUA_GCCOUNT:
        lua_pushnumber(state, result + static_cast<lua_Number>(lua_gc(state, LUA_GCCOUNTB, 0)) / 1024);
        return 1;
    case LUA_GCSTEP:
        lua_pushboolean(state, result);
        return 1;
    default:
        lua_pushnumber(state, result);
        return 1;
    }
}

void SetFunctions(lua_State* state, const char* table, const luaL_Reg* functions)
{
    if (table)
        lua_getglobal(state, table);
    else
        lua_pushvalue(state, LUA_GLOBALSINDEX);
    for (const luaL_Reg* function = functions; function->name; ++function) {
        Core::PushScriptFunction(state, function->func);
        lua_setfield(state, -2, function->name);
    }
    lua_pop(state, 1);
}

} // namespace

void OpenBoundedLibraryFunctions(lua_State* state)
{
    const luaL_Reg strings[] = {{"rep", &Repeat},     {"sub", &Sub},   {"upper", &Upper},   {"lower", &Lower},
                                {"reverse", &Reverse}, {"byte", &Byte}, {"format", &Format}, {"dump", &Dump},
                                {nullptr, nullptr}};
    const luaL_Reg tables[] = {{"concat", &Concat},   {"insert", &Insert},         {"remove", &Remove},
                               {"sort", &Sort},       {"maxn", &MaxN},             {"foreach", &ForEach},
                               {"foreachi", &ForEachIndex}, {nullptr, nullptr}};
    const luaL_Reg globals[] = {
        {"unpack", &Unpack}, {"collectgarbage", &CollectGarbage}, {"print", &Print}, {"tonumber", &ToNumber},
        {"xpcall", &ProtectedCallWithHandler}, {nullptr, nullptr}};
    const luaL_Reg coroutines[] = {
        {"create", &CreateCoroutine}, {"resume", &Resume}, {"wrap", &Wrap}, {nullptr, nullptr}};
    SetFunctions(state, LUA_STRLIBNAME, strings);
    SetFunctions(state, LUA_TABLIBNAME, tables);
    SetFunctions(state, nullptr, globals);
    SetFunctions(state, LUA_COLIBNAME, coroutines);
}

void MakeRoomForScriptBytes(lua_State* state, std::size_t bytes)
{
    if (!Core::IsScriptCallInProgress())
        return;
    const std::size_t limit = GetScriptMemoryLimit();
    if (GetScriptMemoryInUse() <= limit && bytes <= limit - GetScriptMemoryInUse())
        return;
    lua_gc(state, LUA_GCCOLLECT, 0);
    if (GetScriptMemoryInUse() <= limit && bytes <= limit - GetScriptMemoryInUse())
        return;
    lua_pushliteral(state, "not enough memory");
    lua_error(state);
}
