/*
 * Checks rectangle arithmetic, resource paths and the rectangle's script table against literal
 * expected values. The plain tests walk local arrays of cases and report a failing one by its name
 * or its input. One set of rules recurs throughout: a rectangle is left, bottom, width and height,
 * its edges count as inside, and it is valid only when both sides are at least 1. The script tests
 * open a fresh Lua state for each test, put two rectangles in it as globals, run short chunks and
 * compare the returned values as one comma-joined string.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

#include "core/Core_Script.h"
#include "gui/Gui_Rectangle.h"
#include "gui/Gui_Resources.h"
#include "platform/PAL_Platform.h"

using GUI::NRectangle;
using GUI::TRectangle;

namespace {

// A TRectangle can be passed too; then only its position and size are compared, and its texture
// coordinates need checks of their own.
void ExpectRectangle(const NRectangle& r, float left, float bottom, float width, float height)
{
    EXPECT_FLOAT_EQ(r.left, left);
    EXPECT_FLOAT_EQ(r.bottom, bottom);
    EXPECT_FLOAT_EQ(r.width, width);
    EXPECT_FLOAT_EQ(r.height, height);
}

} // namespace

TEST(GuiRectangle, IntersectWritesTheOverlapAndSaysWhetherItIsValid)
{
    struct Case {
        const char* name;
        NRectangle a, b;
        NRectangle expected;
        bool valid;
    };
    // The overlap runs from the larger left and bottom to the smaller right and top. In "overlap"
    // that is 50 to 100 across and 20 to 100 up, so 50 by 80. In "apart" the right edge is 10 and
    // the left 30, so the width comes out as -20: the negative size is written as it is, not
    // clamped to zero.
    const Case cases[] = {
        {"overlap", {0, 0, 100, 100}, {50, 20, 100, 100}, {50, 20, 50, 80}, true},
        {"inside", {0, 0, 100, 100}, {10, 10, 5, 5}, {10, 10, 5, 5}, true},
        {"touching edge", {0, 0, 100, 100}, {100, 0, 50, 50}, {100, 0, 0, 50}, false},
        {"apart", {0, 0, 10, 10}, {30, 40, 10, 10}, {30, 40, -20, -30}, false},
        {"thinner than a pixel", {0, 0, 100, 100}, {0, 99.5f, 100, 10}, {0, 99.5f, 100, 0.5f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled with 7s so that a result left unwritten shows up, also in the cases that return
        // false.
        NRectangle out(7, 7, 7, 7);
        EXPECT_EQ(GUI::Intersect(out, c.a, c.b), c.valid);
        ExpectRectangle(out, c.expected.left, c.expected.bottom, c.expected.width, c.expected.height);
    }
}

TEST(GuiRectangle, ContainsIncludesTheEdgesOnly)
{
    const NRectangle r(10, 20, 30, 40);
    struct Case {
        float x, y;
        bool inside;
    };
    // The right edge is 10 + 30 = 40 and the top 20 + 40 = 60. The first four points lie on
    // corners or an edge, and each of the last four is 0.001 beyond one side.
    const Case cases[] = {
        {10, 20, true},         {40, 60, true},          {40, 20, true},         {25, 60, true},
        {40.001f, 30, false},   {25, 60.001f, false},    {9.999f, 30, false},    {25, 19.999f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(r.Contains(c.x, c.y), c.inside) << c.x << ", " << c.y;
    EXPECT_TRUE(NRectangle(0, 0, 1, 1).IsValid());
    EXPECT_FALSE(NRectangle(0, 0, 0.999f, 5).IsValid());
}

TEST(GuiRectangle, ClipTexturedCutsTheTextureCoordinatesInProportion)
{
    struct Case {
        const char* name;
        NRectangle clip;
        NRectangle expected;
        float u[4], v[4];
    };
    // Corners go bottom-left, bottom-right, top-right, top-left, so an uncut texture has u 0, 1,
    // 1, 0 and v 0, 0, 1, 1. In "middle band" the clip keeps heights 25 to 75 of 100, which moves
    // v to 0.25 and 0.75 and leaves u alone.
    const Case cases[] = {
        {"right half", {50, 0, 100, 100}, {50, 0, 50, 100}, {0.5f, 1, 1, 0.5f}, {0, 0, 1, 1}},
        {"whole", {-10, -10, 500, 500}, {0, 0, 100, 100}, {0, 1, 1, 0}, {0, 0, 1, 1}},
        {"bottom-left quarter", {-5, -5, 30, 55}, {0, 0, 25, 50}, {0, 0.25f, 0.25f, 0}, {0, 0, 0.5f, 0.5f}},
        {"middle band", {0, 25, 100, 50}, {0, 25, 100, 50}, {0, 1, 1, 0}, {0.25f, 0.25f, 0.75f, 0.75f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRectangle out;
        ASSERT_TRUE(GUI::ClipTextured(out, TRectangle(0, 0, 100, 100), c.clip));
        ExpectRectangle(out, c.expected.left, c.expected.bottom, c.expected.width, c.expected.height);
        for (int k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(out.u[k], c.u[k]) << k;
            EXPECT_FLOAT_EQ(out.v[k], c.v[k]) << k;
        }
    }

    // A sub-region of a texture: the cut is taken from that region, not from the whole texture.
    TRectangle region(0, 0, 100, 100);
    region.SetTexCoord(0, 0.5f, 0.25f);
    region.SetTexCoord(1, 0.75f, 0.25f);
    region.SetTexCoord(2, 0.75f, 0.5f);
    region.SetTexCoord(3, 0.5f, 0.5f);
    TRectangle out;
    ASSERT_TRUE(GUI::ClipTextured(out, region, NRectangle(50, 0, 100, 100)));
    // The region spans u from 0.5 to 0.75 and the clip removes its left half: 0.5 + 0.25 * 0.5 =
    // 0.625. The right side is not cut and keeps 0.75.
    EXPECT_FLOAT_EQ(out.u[0], 0.625f);
    EXPECT_FLOAT_EQ(out.u[1], 0.75f);

    // Nothing of 1 by 1 left: false and the output untouched.
    TRectangle untouched(1, 2, 3, 4);
    EXPECT_FALSE(GUI::ClipTextured(untouched, TRectangle(0, 0, 100, 100), NRectangle(200, 0, 10, 10)));
    ExpectRectangle(untouched, 1, 2, 3, 4);
}

TEST(GuiResources, FolderPathsAreBuiltFromTheExecutableDirectory)
{
    const std::string exe = PAL::GetExecutableDirectory();
    const std::string resources = exe + "\\Resources";
    struct Case {
        Core::String got;
        std::string expected;
    };
    // GetSkinPath and GetFontPath use the name twice, as folder and as base name without an
    // extension, while the skin file, overlay and cursor paths append the given file name
    // directly.
    const Case cases[] = {
        {GUI::GetSkinsFolder(), resources + "\\Skins"},
        {GUI::GetOverlaysFolder(), resources + "\\Skins\\Overlays"},
        {GUI::GetFontsFolder(), resources + "\\Fonts"},
        {GUI::GetCursorsFolder(), resources + "\\Cursors"},
        {GUI::GetSkinPath("DefaultFormSkin"), resources + "\\Skins\\DefaultFormSkin\\DefaultFormSkin"},
        {GUI::GetSkinFilePath("A.png"), resources + "\\Skins\\A.png"},
        {GUI::GetOverlayPath("Arrow.png"), resources + "\\Skins\\Overlays\\Arrow.png"},
        {GUI::GetFontPath("Font0"), resources + "\\Fonts\\Font0\\Font0"},
        {GUI::GetCursorPath("Arrow.png"), resources + "\\Cursors\\Arrow.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(c.got), c.expected);
}

TEST(GuiResources, SavedPathsAreRerootedAtThisInstallOrRefused)
{
    const std::string exe = PAL::GetExecutableDirectory();
    struct Case {
        const char* saved;
        bool accepted;
        std::string expected;
    };
    // What stands before "\Resources\" is replaced by this executable's directory and the rest is
    // kept. Refused are paths without that part including its leading backslash, paths with
    // nothing after it, and paths with ".." behind it, even as the last element.
    const Case cases[] = {
        {"C:\\Games\\Varrowind\\Resources\\Skins\\A\\A", true, exe + "\\Resources\\Skins\\A\\A"},
        {"/old/install\\Resources\\Cursors\\Arrow.png", true, exe + "\\Resources\\Cursors\\Arrow.png"},
        {"\\Resources\\Fonts\\F\\F", true, exe + "\\Resources\\Fonts\\F\\F"},
        {"C:\\Windows\\system32\\evil.png", false, ""},
        {"/etc/passwd", false, ""},
        {"C:\\V\\Resources\\..\\..\\secret", false, ""},
        {"C:\\V\\Resources\\Skins\\..", false, ""},
        {"Resources\\Skins\\A", false, ""},
        {"\\Resources\\", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        // A refused path must leave the output as it was, so it starts with a recognisable value.
        Core::String out("unchanged");
        EXPECT_EQ(GUI::RerootResourcePath(c.saved, out), c.accepted) << c.saved;
        EXPECT_EQ(std::string(out), c.accepted ? c.expected : "unchanged") << c.saved;
    }
    for (const char* good : {"DefaultFont", "Font0", "a.b"})
        EXPECT_TRUE(GUI::IsPlainResourceName(good)) << good;
    // A single dot inside a name is accepted, but two in a row are not, even at the end; neither
    // are separators or an empty name.
    for (const char* bad : {"", "..", "a\\b", "a/b", "..\\x", "x.."})
        EXPECT_FALSE(GUI::IsPlainResourceName(bad)) << bad;
}

// --- The "NRectangle" script table ------------------------------------------------------------

class GuiRectangleScript : public ::testing::Test {
protected:
    // The script functions and classes are registered before the rectangles are pushed. Each
    // lua_setglobal pops the pushed value, so a test starts with an empty stack.
    void SetUp() override
    {
        state = luaL_newstate();
        luaL_openlibs(state);
        Core::OpenScriptValueFunctions(state);
        Core::RegisterScriptClasses(state);
        rectangle.PushToScript(state);
        lua_setglobal(state, "r");
        other.PushToScript(state);
        lua_setglobal(state, "o");
    }
    void TearDown() override { lua_close(state); }
    std::string Run(const char* code) { return TestSupport::RunScriptChunk(state, code); }

    NRectangle rectangle{10, 20, 30, 40};
    NRectangle other{25, 0, 100, 50};
    lua_State* state = nullptr;
};

TEST_F(GuiRectangleScript, MethodsReadAndChangeTheRectangle)
{
    struct Case {
        const char* code;
        const char* result;
    };
    // The cases share one state and run in order, so changes carry over: SetLeft(1) and
    // SetBottom(2) are why Translate(5, -5) gives 6 and -3. Translate(5) then still reads 6,
    // because a call with a missing argument changes nothing.
    const Case cases[] = {
        {"return r:GetLeft(), r:GetBottom(), r:GetWidth(), r:GetHeight()", "10,20,30,40"},
        {"return r:GetRight(), r:GetTop()", "40,60"},
        {"local p = r:GetPosition() return p.X, p.Y", "10,20"},
        {"local s = r:GetSize() return s.Width, s.Height", "30,40"},
        {"return r:IsInside(40, 60), r:IsInside(40.001, 60)", "true,false"},
        {"return r:IsInside(1)", ""},
        {"return r:IsValid()", "true"},
        {"r:SetWidth() return r:GetWidth()", "30"},
        {"r:SetPosition(CreatePoint()) return r:GetLeft(), r:GetBottom()", "0,0"},
        {"local p = CreatePoint() p.X = 5 p.Y = 6 r:SetPosition(p) return r:GetLeft(), r:GetBottom()", "5,6"},
        {"local s = CreateSize() s.Width = 7 s.Height = 0.5 r:SetSize(s) return r:GetWidth(), r:GetHeight(), r:IsValid()",
         "7,0.5,false"},
        {"r:SetLeft(1) r:SetBottom(2) r:SetHeight(3) return r:GetLeft(), r:GetBottom(), r:GetHeight()", "1,2,3"},
        {"r:Translate(5, -5) return r:GetLeft(), r:GetBottom()", "6,-3"},
        {"r:Translate(5) return r:GetLeft()", "6"},
        {"r:LuaZeroize() return r:GetLeft(), r:GetBottom(), r:GetWidth(), r:GetHeight()", "0,0,0,0"},
        {"return r:SetLeft('x')", "error: "},
    };
    for (const Case& c : cases) {
        const std::string result = Run(c.code);
        // Only the prefix is compared for errors, since the message after it is not fixed here.
        if (std::string(c.result) == "error: ")
            EXPECT_EQ(result.rfind("error: ", 0), 0u) << c.code << " gave " << result;
        else
            EXPECT_EQ(result, c.result) << c.code;
    }
}

TEST_F(GuiRectangleScript, IntersectHandsTheScriptItsOwnRectangle)
{
    // r covers 10 to 40 by 20 to 60 and o covers 25 to 125 by 0 to 50, so they share 25 to 40 by
    // 20 to 50, which is 15 by 30.
    EXPECT_EQ(Run("local i = r:Intersect(r, o) return i:GetLeft(), i:GetBottom(), i:GetWidth(), i:GetHeight(), i:IsValid()"),
              "25,20,15,30,true");
    // Also when the intersection is not valid; the copy is the script's, so changing it leaves
    // both arguments alone.
    EXPECT_EQ(Run("local far = r:Intersect(o, o) far:Translate(1000, 0) "
                  "local i = r:Intersect(r, far) return i:GetWidth() < 1, i:IsValid(), o:GetLeft()"),
              "true,false,25");
    // A missing second rectangle yields no value at all, whereas one of the wrong type, below, is
    // an error.
    EXPECT_EQ(Run("return r:Intersect(r)"), "");
    // Many results dropped by the script are freed by the collector (the sanitizer checks).
    EXPECT_EQ(Run("for k = 1, 1000 do local i = r:Intersect(r, o) end collectgarbage() return 1"), "1");
    EXPECT_EQ(Run("return r:Intersect(r, 5)").rfind("error: ", 0), 0u);
}

TEST_F(GuiRectangleScript, SizeTablesFromAndToTheScript)
{
    // Leaves the number 5 on the stack: a value that is not a table must read as 0 by 0,
    // overwriting the -1 placed in both outputs.
    ASSERT_EQ(luaL_dostring(state, "return 5"), 0);
    float width = -1;
    float height = -1;
    Core::ToSize(state, -1, width, height);
    EXPECT_EQ(width, 0.0f);
    EXPECT_EQ(height, 0.0f);
    lua_pop(state, 1);

    const int top = lua_gettop(state);
    EXPECT_EQ(Core::PushSize(state, 3.5f, 8.0f), 1) << "one value pushed";
    ASSERT_EQ(lua_gettop(state), top + 1);
    const int index = lua_gettop(state);
    Core::ToSize(state, index, width, height);
    EXPECT_EQ(width, 3.5f);
    EXPECT_EQ(height, 8.0f);
    lua_getfield(state, index, "className");
    EXPECT_STREQ(lua_tostring(state, -1), "Size");
    lua_settop(state, 0);
}
