/*
 * Checks path splitting and conversion, directory queries, message boxes answered without a user,
 * and the text and exit status of a failed call. Tables pair each input with its expected result,
 * and a failed check prints the row's input. The file system tests work on a fresh temporary
 * directory, while the message box and death tests steer the code through environment variables
 * that are put back at the end of a scope. A failed call is tested in a child process, because the
 * check ends the process it runs in.
 */
#include "platform/PAL_Platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Copies by length, so a null byte inside the text would show up in a comparison instead of
// cutting it short.
std::string ToStd(const Core::String& text)
{
    return std::string(text.data(), text.size());
}

// Sets an environment variable for one scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : m_name(name)
    {
        // The old value is copied before the environment changes, since setenv and unsetenv may
        // invalidate the pointer getenv returned.
        if (const char* old = std::getenv(name))
            m_old = old;
        // A null value removes the variable for the scope; table rows without an answer rely on
        // this.
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (m_old.empty())
            unsetenv(m_name.c_str());
        else
            setenv(m_name.c_str(), m_old.c_str(), 1);
    }

private:
    std::string m_name;
    std::string m_old;
};

TEST(ModulePath, SplitsAtTheLastSeparator)
{
    // With no separator, both functions give back the whole text, so "Game.exe" is also its own
    // directory. In "/varrowind" the only separator is the first character, which leaves an empty
    // directory.
    const struct {
        const char* path;
        const char* name;
        const char* directory;
    } cases[] = {
        {"C:\\Games\\Game.exe", "Game.exe", "C:\\Games"},
        {"/opt/varrowind/bin/varrowind", "varrowind", "/opt/varrowind/bin"},
        {"Game.exe", "Game.exe", "Game.exe"},
        {"/varrowind", "varrowind", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToStd(PAL::GetModuleFileName(c.path)), c.name) << c.path;
        EXPECT_EQ(ToStd(PAL::GetModuleDirectory(c.path)), c.directory) << c.path;
    }
}

TEST(ModulePath, NamesThisExecutable)
{
    // On Linux this link points to the running binary, so the expected name does not depend on how
    // the test was started.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(std::string(PAL::GetExecutableName()), self.filename().string());
    EXPECT_EQ(std::string(PAL::GetExecutableDirectory()), self.parent_path().string());
    EXPECT_TRUE(PAL::IsDirectory(Core::String(std::string_view(PAL::GetExecutableDirectory()))));
}

TEST(ToSystemPath, ConvertsWindowsPathsAndRefusesEscapes)
{
    const std::string executableDirectory = PAL::GetExecutableDirectory();
    // A ".." component is refused even where the path would stay inside, as in "a/../b", while "."
    // passes unchanged. One trailing separator is kept, but a doubled one in the middle is
    // refused. The last row passes its length of 7, or the literal would end at its null byte and
    // arrive as plain "abc".
    const struct {
        std::string path;
        bool accepted;
        std::string expected;
    } cases[] = {
        {executableDirectory + "\\Resources\\GameIcon\\GameIcon.ico", true,
         executableDirectory + "/Resources/GameIcon/GameIcon.ico"},
        {executableDirectory + "\\Saves\\", true, executableDirectory + "/Saves/"},
        {"\\tmp\\x\\y.txt", true, "/tmp/x/y.txt"},
        {"Resources\\Scripts\\a.lua", true, "Resources/Scripts/a.lua"},
        {"a/./b", true, "a/./b"},
        {"", true, ""},
        {executableDirectory + "\\Saves\\..\\..\\etc\\passwd", false, ""},
        {executableDirectory + "\\Saves\\..", false, ""},
        {"..\\x", false, ""},
        {"a/../b", false, ""},
        // An absolute name from a save, appended behind the saves folder.
        {executableDirectory + "\\Saves\\" + "/etc/passwd", false, ""},
        {executableDirectory + "\\Saves\\" + "\\\\server\\share", false, ""},
        {std::string("abc\0def", 7), false, ""},
    };
    for (const auto& c : cases) {
        // Filled beforehand to prove that a refusal leaves the output untouched; for such rows the
        // table's expected text is not used.
        Core::String result("unchanged");
        EXPECT_EQ(PAL::ToSystemPath(c.path, result), c.accepted) << c.path;
        EXPECT_EQ(ToStd(result), c.accepted ? c.expected : "unchanged") << c.path;
    }
}

// Gives each test its own directory, made before the body and removed with all its contents
// afterwards.
class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must be a writable array: mkdtemp replaces the X characters in place, and root takes the
        // finished name only after that.
        char pattern[] = "/tmp/vw_platform_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }

    // Joins with a backslash, so the functions under test get a mixed path such as
    // /tmp/vw_platform_ab12cd\Saves and have to convert it themselves.
    Core::String WindowsPath(const std::string& relative) const
    {
        std::string path = root + "\\" + relative;
        return Core::String(std::string_view(path));
    }

    std::string root;
};

TEST_F(FileSystemTest, TellsDirectoriesFilesAndSpecialFilesApart)
{
    fs::create_directory(root + "/Saves");
    std::ofstream(root + "/Saves/game1") << "x";
    // A FIFO is neither a directory nor a regular file, which makes it the one row expected to
    // count as a system file.
    ASSERT_EQ(mkfifo((root + "/Saves/pipe").c_str(), 0600), 0);

    // The last row names a directory that exists, so its false comes from refusing "..", not from
    // a failed lookup.
    const struct {
        const char* name;
        bool directory;
        bool system;
    } cases[] = {
        {"Saves", true, false},
        {"Saves\\game1", false, false},
        {"Saves\\pipe", false, true},
        {"Saves\\missing", false, false},
        {"Saves\\..\\Saves", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PAL::IsDirectory(WindowsPath(c.name)), c.directory) << c.name;
        EXPECT_EQ(PAL::IsSystemFile(WindowsPath(c.name)), c.system) << c.name;
    }
}

TEST_F(FileSystemTest, ListsEveryEntryOrLeavesTheListAlone)
{
    fs::create_directory(root + "/Empty");
    fs::create_directory(root + "/Saves");
    std::ofstream(root + "/Saves/a_replayData") << "x";
    std::ofstream(root + "/Saves/b") << "x";

    PAL::StringList list;
    PAL::ListDirectory(WindowsPath("Empty"), list);
    std::vector<std::string> names;
    for (const Core::String& name : list)
        names.push_back(ToStd(name));
    // Directory order is unspecified, so names are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> {".", ".."}));

    // One known entry shows whether the two failing calls below clear the list or add to it.
    list.assign(1, Core::String(std::string_view("kept")));
    PAL::ListDirectory(WindowsPath("Missing"), list);
    PAL::ListDirectory(WindowsPath("Saves\\..\\Saves"), list);
    ASSERT_EQ(list.size(), 1u);

    // A successful call appends: the one kept entry plus ".", ".." and two files makes five.
    PAL::ListDirectory(WindowsPath("Saves"), list);
    names.clear();
    for (const Core::String& name : list)
        names.push_back(ToStd(name));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> {".", "..", "a_replayData", "b", "kept"}));
}

TEST(MessageBox, NonInteractiveModeWritesToStderrAndGivesTheSetAnswer)
{
    ScopedEnvironment mode("VW_MESSAGEBOX", "stderr");
    // An answer counts only if the set has that button, in either case of letters; otherwise the
    // set's default is given. So 274 with "Retry" yields MB_YES, and the unknown set 999 yields
    // MB_OK even for "Yes".
    const struct {
        int buttonSet;
        const char* answer;
        int expected;
    } cases[] = {
        {PAL::MB_OK, nullptr, PAL::MB_OK},
        {0, nullptr, PAL::MB_OK},
        {0, "Cancel", PAL::MB_OK},
        {34, nullptr, PAL::MB_OK},
        {34, "Cancel", PAL::MB_CANCEL},
        {34, "cancel", PAL::MB_CANCEL},
        {66, nullptr, PAL::MB_RETRY},
        {72, "Ignore", PAL::MB_IGNORE},
        {72, nullptr, PAL::MB_ABORT},
        {134, "Try Again", PAL::MB_TRYAGAIN},
        {134, "Continue", PAL::MB_CONTINUE},
        {272, "No", PAL::MB_NO},
        {274, "Cancel", PAL::MB_CANCEL},
        {274, "Retry", PAL::MB_YES},
        {999, "Yes", PAL::MB_OK},
    };
    for (const auto& c : cases) {
        // Lives for one pass of the loop, so no row sees the answer of the row before.
        ScopedEnvironment answer("VW_MESSAGEBOX_ANSWER", c.answer);
        testing::internal::CaptureStderr();
        const int result = PAL::ShowMessageBox("Script Error", "line 3: unexpected symbol", PAL::MB_ICON_ERROR, c.buttonSet);
        // Also ends the capture, which has to happen before the next row starts a new one.
        const std::string written = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.expected) << "set " << c.buttonSet << " answer " << (c.answer ? c.answer : "(none)");
        EXPECT_EQ(written, "Script Error: line 3: unexpected symbol\n");
    }
}

TEST(MessageBox, ButtonSetsShowTheirButtons)
{
    using B = PAL::MessageBoxButton;
    // The comparison includes the order of the buttons, not just which ones are present.
    EXPECT_EQ(PAL::GetMessageBoxButtons(34), (std::vector<B> {PAL::MB_OK, PAL::MB_CANCEL}));
    EXPECT_EQ(PAL::GetMessageBoxButtons(274), (std::vector<B> {PAL::MB_YES, PAL::MB_NO, PAL::MB_CANCEL}));
    EXPECT_EQ(PAL::GetMessageBoxButtons(0), (std::vector<B> {PAL::MB_OK}));
    EXPECT_EQ(PAL::GetMessageBoxButtons(2), (std::vector<B> {PAL::MB_OK}));
}

TEST(FatalError, ExitStatusIsNeverZero)
{
    // The system keeps only the low eight bits of an exit status. 256 and 512 would both become 0
    // and read as success, so they turn into 1; -1 becomes 255 and 257 becomes 1.
    const struct {
        int code;
        int status;
    } cases[] = {{5, 5}, {255, 255}, {256, 1}, {512, 1}, {0, 1}, {-1, 255}, {257, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(PAL::GetFatalExitStatus(c.code), c.status) << c.code;
}

TEST(FatalError, TextNamesTheCallTheFunctionTheFileAndTheLine)
{
    const Core::String text =
        PAL::FormatWin32Error("DestroyWindow", 1400, "Invalid window handle.", "PAL::Window::Destory", "PAL_Window.cpp", 669);
    EXPECT_EQ(ToStd(text), "The \"DestroyWindow\" function failed with error 1400: Invalid window handle.\n"
                           "Enclosing Function: PAL::Window::Destory\nFile: PAL_Window.cpp\nLine: 669");
    // The name alone is 2000 characters, yet the whole message is cut to 511.
    const std::string longName(2000, 'x');
    EXPECT_EQ(PAL::FormatWin32Error(longName.c_str(), 1, "", "", "", 1).size(), 511u);
}

TEST(FatalErrorDeathTest, FailedCallShowsTheErrorAndExitsNonZero)
{
    // In this style the child starts the test program again and runs this test from its top, so
    // the setting below is made in the child too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Sends the message to stderr, where EXPECT_EXIT matches it, and keeps a dialog from blocking
    // the child.
    ScopedEnvironment mode("VW_MESSAGEBOX", "stderr");
    // The recorded line 668 is shown as 669.
    EXPECT_EXIT(
        {
            PAL::BeginWin32Call("SDL_GL_MakeCurrent", "PAL::Window::Destory", 668, "src/platform/PAL_Window.cpp");
            errno = EINVAL;
            PAL::CheckWin32Call(true);
        },
        testing::ExitedWithCode(EINVAL),
        "Error: The \"SDL_GL_MakeCurrent\" function failed with error 22: Invalid argument\n"
        "Enclosing Function: PAL::Window::Destory\nFile: src/platform/PAL_Window\\.cpp\nLine: 669");
    // An error code that is a multiple of 256 must not read as success.
    EXPECT_EXIT(
        {
            PAL::BeginWin32Call("open", "Test::Run", 10, "test.cpp");
            errno = 512;
            PAL::CheckWin32Call(true);
        },
        testing::ExitedWithCode(1), "failed with error 512");
    // No error code at all is still a failure.
    EXPECT_EXIT(
        {
            PAL::BeginWin32Call("SDL_CreateWindow", "PAL::Window::Window", 10, "x.cpp");
            PAL::CheckWin32Call(true);
        },
        testing::ExitedWithCode(1), "SDL_CreateWindow\" function failed with error 0: unknown error");
}

TEST(FatalError, SuccessfulCallPassesSilently)
{
    PAL::BeginWin32Call("SDL_GL_MakeCurrent", "PAL::Window::Destory", 1, "x.cpp");
    // A leftover error code must not matter: the argument alone decides, and reaching the end of
    // the test is the proof.
    errno = EINVAL;
    PAL::CheckWin32Call(false);
    SUCCEED();
}

} // namespace
