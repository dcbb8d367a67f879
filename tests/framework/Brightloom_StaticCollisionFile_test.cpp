/*
 * Table-driven and hand-written inputs go through ParseStaticCollision, which fills a
 * StaticCollisionData and an error string and returns whether the text was accepted. A text holds
 * a title word, a count and that many segment records of six numbers, then a second title, a count
 * and circle records of five. The tests hold the parser to an all-or-nothing rule: an accepted
 * text leaves its shapes in file order and no error, a refused one leaves both lists empty and a
 * reason. Each table row and each cut starts with fresh outputs, so nothing carries over between
 * them.
 */
#include "framework/Brightloom_StaticCollisionFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Brightloom::ParseStaticCollision;
using Brightloom::StaticCollisionData;

struct FileCase {
    const char* what;
    std::string text;
    bool ok;
    // Expected list sizes, checked for refused texts too, which is why every failing row has 0
    // here even when good records come before the bad one.
    std::size_t segments;
    std::size_t circles;
    // Checked on the first segment (or circle when there is none) when ok.
    int zGroup;
};

TEST(StaticCollisionFile, TableOfFiles)
{
    // The z value is truncated and then kept to its low eight bits: 2.9 gives 2, -1 gives 255, and
    // 259 = 256 + 3 gives 3. Ids must fit 32 unsigned bits, so 4294967295 passes and 4294967296
    // fails. Title words may be shortened to "S" and "C", but neither they nor a zero count may be
    // left out.
    const std::vector<FileCase> cases = {
        {"commas", "Segments 1\n10,20,30,40,1,7\nCircles 0\n", true, 1, 0, 1},
        {"spaced commas", "Segments 1\n10 , 20 , 30 , 40 , 1 , 7\nCircles 0\n", true, 1, 0, 1},
        {"z 2.9 truncates", "S 1 0,0,1,1,2.9,3 C 0", true, 1, 0, 2},
        {"z -1 wraps to 255", "S 1 0,0,1,1,-1,3 C 0", true, 1, 0, 255},
        {"z 259 keeps the low bits", "S 0 C 1 5,6,7,259,9", true, 0, 1, 3},
        {"empty but complete", "Segments 0\nCircles 0\n", true, 0, 0, 0},
        {"crlf line ends", "Segments 1\r\n1,2,3,4,5,6\r\nCircles 1\r\n1,2,3,4,5\r\n", true, 1, 1, 5},
        {"negative counts read nothing", "S -3 C -1", true, 0, 0, 0},
        {"exponent and sign", "S 1 +1e1,-2.5,.5,3.,0e0,4294967295 C 0", true, 1, 0, 0},
        {"N = M = 0 without the second title", "Segments 0\n", false, 0, 0, 0},
        {"N = M = 0 without the second count", "Segments 0\nCircles\n", false, 0, 0, 0},
        {"empty file", "", false, 0, 0, 0},
        {"missing separator", "S 1 10,20,30,40,1 7 C 0", false, 0, 0, 0},
        {"record cut short", "S 2 1,2,3,4,5,6 C 0", false, 0, 0, 0},
        {"huge count", "S 2147483647 1,2,3,4,5,6 C 0", false, 0, 0, 0},
        {"count past int32", "S 2147483648 C 0", false, 0, 0, 0},
        {"huge negative count", "S -2147483649 C 0", false, 0, 0, 0},
        {"nan", "S 1 nan,0,1,1,1,1 C 0", false, 0, 0, 0},
        {"inf", "S 1 0,inf,1,1,1,1 C 0", false, 0, 0, 0},
        {"overflowing float", "S 1 0,1e39,1,1,1,1 C 0", false, 0, 0, 0},
        {"z beyond the int range", "S 1 0,0,1,1,3e9,1 C 0", false, 0, 0, 0},
        {"negative id", "S 1 0,0,1,1,1,-1 C 0", false, 0, 0, 0},
        {"id past uint32", "S 1 0,0,1,1,1,4294967296 C 0", false, 0, 0, 0},
        {"bad circle after good segments", "S 1 1,2,3,4,5,6 C 1 1,2,x,4,5", false, 0, 0, 0},
    };
    for (const FileCase& c : cases) {
        StaticCollisionData data;
        std::string error;
        const bool ok = ParseStaticCollision(c.text, data, error);
        EXPECT_EQ(ok, c.ok) << c.what << ": " << error;
        EXPECT_EQ(data.segments.size(), c.segments) << c.what;
        EXPECT_EQ(data.circles.size(), c.circles) << c.what;
        if (ok) {
            EXPECT_TRUE(error.empty()) << c.what;
            // A segment takes precedence over a circle: in the "crlf line ends" row the expected 5
            // is the segment's z, while the circle's is 4.
            if (!data.segments.empty()) {
                EXPECT_EQ(data.segments[0].zGroup, c.zGroup) << c.what;
            } else if (!data.circles.empty()) {
                EXPECT_EQ(data.circles[0].zGroup, c.zGroup) << c.what;
            }
        } else {
            EXPECT_FALSE(error.empty()) << c.what;
        }
    }
}

TEST(StaticCollisionFile, ValuesInFileOrderAndTheFailingRecordNamed)
{
    StaticCollisionData data;
    std::string error;
    ASSERT_TRUE(ParseStaticCollision("Segments 2\n10,20,30,40,1,7\n-1.5,2,3,4e2,0,8\n"
                                     "Circles 1\n100,200,25.5,4,9\n",
                                     data, error));
    // The size is asserted, not just expected, because the lines below index both elements.
    ASSERT_EQ(data.segments.size(), 2u);
    EXPECT_EQ(data.segments[0].start, Math::Vector2D(10, 20));
    EXPECT_EQ(data.segments[0].end, Math::Vector2D(30, 40));
    EXPECT_EQ(data.segments[0].userId, 7u);
    EXPECT_EQ(data.segments[1].start, Math::Vector2D(-1.5f, 2));
    EXPECT_EQ(data.segments[1].end, Math::Vector2D(3, 400));
    EXPECT_EQ(data.segments[1].userId, 8u);
    ASSERT_EQ(data.circles.size(), 1u);
    EXPECT_EQ(data.circles[0].centre, Math::Vector2D(100, 200));
    EXPECT_FLOAT_EQ(data.circles[0].radius, 25.5f);
    EXPECT_EQ(data.circles[0].zGroup, 4);
    EXPECT_EQ(data.circles[0].userId, 9u);

    // The outputs still hold the earlier successful parse here, so the message looked for must
    // come from this call.
    EXPECT_FALSE(ParseStaticCollision("S 3 1,2,3,4,5,6 1,2,3,4,5,6 1,2,x,4,5,6 C 0", data, error));
    // Records are numbered from zero: the bad "x" is in the third segment, reported as record 2.
    EXPECT_NE(error.find("line-segment record 2"), std::string::npos) << error;
    EXPECT_FALSE(ParseStaticCollision("S 0 C 2 1,2,3,4,5 1,2,y,4,5", data, error));
    EXPECT_NE(error.find("circle record 1"), std::string::npos) << error;
}

// A valid file cut at any byte gives all its shapes or none.
TEST(StaticCollisionFile, CutFilesGiveAllOrNothing)
{
    // The last id has a single digit, so a cut can drop it or keep it whole, but can't leave a
    // shorter number that still parses.
    const std::string text = "Segments 2\r\n10 , 20 , 30 , 40 , 1 , 7\r\n1,2,3,4,5,6\r\nCircles 2\r\n"
                             "100,200,25,4,9\r\n1,1,1,1,1\r\n";
    // The bound is inclusive, so the walk runs from the empty text to the whole one.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        StaticCollisionData data;
        std::string error;
        const bool ok = ParseStaticCollision(std::string_view(text).substr(0, cut), data, error);
        const std::size_t shapes = data.segments.size() + data.circles.size();
        if (ok) {
            EXPECT_EQ(shapes, 4u) << "cut at " << cut;
        } else {
            EXPECT_EQ(shapes, 0u) << "cut at " << cut;
        }
    }
}

} // namespace
