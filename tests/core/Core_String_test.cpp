/*
 * Checks the string class and its helper functions at their edges: empty text, positions outside
 * the string, extreme integers and bytes above 127. Each test builds its own strings and shares no
 * state with the others.
 */
#include "core/Core_String.h"

#include <gtest/gtest.h>

#include <climits>

using Core::String;

TEST(String, EndsWith)
{
    const String name("level1.sav");
    EXPECT_TRUE(name.EndsWith(".sav"));
    EXPECT_TRUE(name.EndsWith(""));
    EXPECT_TRUE(name.EndsWith("level1.sav"));
    EXPECT_FALSE(name.EndsWith(".SAV"));
    // The suffix is 11 characters against 10, so the answer must be false without looking in front
    // of the text.
    EXPECT_FALSE(name.EndsWith("xlevel1.sav"));
    EXPECT_TRUE(String().EndsWith(""));
}

TEST(String, EraseOnlyInsideTheString)
{
    struct Case {
        int position, count;
        const char* expected;
    };
    // Erase is all or nothing: {2, 3} ends exactly at length 5 and removes "cde", while {2, 4}
    // would end at 6 and changes nothing. With INT_MAX twice, position + count would overflow an
    // int.
    const Case cases[] = {
        {2, 3, "ab"}, {2, 4, "abcde"}, {0, 5, ""}, {5, 1, "abcde"}, {1, 0, "abcde"},
        {-1, 2, "abcde"}, {1, -1, "abcde"}, {INT_MAX, INT_MAX, "abcde"}, {1, INT_MAX, "abcde"},
    };
    for (const Case& c : cases) {
        String s("abcde");
        EXPECT_EQ(s.Erase(c.position, c.count), c.expected) << c.position << ", " << c.count;
    }
    String empty;
    EXPECT_EQ(empty.Erase(0, 1), "");
}

TEST(String, SubstringsAndFileNames)
{
    EXPECT_EQ(String("abcde").GetSubstringFrom(2), "cde");
    EXPECT_EQ(String("abcde").GetSubstringFrom(4), "e");
    EXPECT_EQ(String("abcde").GetSubstringFrom(5), "");
    EXPECT_EQ(String("abcde").GetSubstringFrom(-1), "");
    EXPECT_EQ(String().GetSubstringFrom(0), "");

    EXPECT_EQ(Core::GetFileName("C:\\Game\\Resources\\ship.png"), "ship.png");
    EXPECT_EQ(Core::GetFileName("ship.png"), "ship.png");
    // The name is what follows the last backslash, hence empty here; a forward slash does not
    // separate.
    EXPECT_EQ(Core::GetFileName("dir\\"), "");
    EXPECT_EQ(Core::GetFileName("a/b/c"), "a/b/c");
}

TEST(String, ConcatenationAndIntegers)
{
    EXPECT_EQ(Core::ConcatenateStrings("level", "1"), "level1");
    String s("a");
    EXPECT_EQ(&Core::AppendString(s, "bc"), &s);
    EXPECT_EQ(s, "abc");
    EXPECT_EQ(Core::IntToString(-12), "-12");
    EXPECT_EQ(Core::IntToString(0), "0");
    // INT_MIN has no positive int counterpart, so negating before formatting would overflow.
    EXPECT_EQ(Core::IntToString(INT_MIN), "-2147483648");
    // Long strings leave the inline buffer for the pools.
    const String longer = Core::ConcatenateStrings(String(300, 'x'), String(300, 'y'));
    EXPECT_EQ(longer.size(), 600u);
    EXPECT_TRUE(longer.EndsWith("yy"));
}

TEST(String, ToWideStringSignExtendsEachByte)
{
    // As a signed char 0xE9 is -23, which widens to 0xFFE9 and not to 0x00E9.
    const Core::WideString wide = String("A\xE9").ToWideString();
    ASSERT_EQ(wide.size(), 2u);
    EXPECT_EQ(wide[0], u'A');
    EXPECT_EQ(wide[1], static_cast<char16_t>(0xFFE9));
}
