// Files written whole or not at all: what a commit puts in place, and what every kind of failure
// leaves: the old file as it was, no temporary, the reason on the log and in the caller's hands.
// (Writers killed at random points: tests/framework/Brightloom_AtomicSave_test.cpp, with real saves.)
#include "core/Core_AtomicFile.h"
#include "core/Core_Error.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes Pattern(std::size_t size, std::uint8_t seed)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

std::vector<std::string> Entries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = fs::temp_directory_path() / ("vw_atomic_" + std::to_string(::getpid()) + "_" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // Windows-style, as the program names its files.
    std::string Target(const char* name) const { return m_folder.string() + "\\" + name; }

    fs::path m_folder;
};

} // namespace

TEST_F(AtomicFileTest, ACommitPutsTheWholeFileInPlace)
{
    const Bytes first = Pattern(10000, 1);
    const Bytes second = Pattern(300, 9);
    for (const Bytes* bytes : {&first, &second}) {
        Core::AtomicFile file(Target("slot.sav").c_str());
        ASSERT_FALSE(file.HasFailed()) << file.GetError();
        file.Write(bytes->data(), static_cast<int>(bytes->size()));
        EXPECT_EQ(file.GetPosition(), static_cast<std::int64_t>(bytes->size()));
        EXPECT_EQ(ReadAll(m_folder / "slot.sav"), bytes == &first ? Bytes() : first) << "nothing shows before the commit";
        ASSERT_TRUE(file.Commit()) << file.GetError();
        EXPECT_EQ(ReadAll(m_folder / "slot.sav"), *bytes);
        EXPECT_EQ(Entries(m_folder), std::vector<std::string>{"slot.sav"}) << "no temporary is left";
    }
    // A committed file takes nothing more, and is not read back.
    Core::AtomicFile file(Target("other.sav").c_str());
    ASSERT_TRUE(file.Commit());
    file.WriteInt32(5);
    EXPECT_TRUE(file.HasFailed());
    std::int32_t value = 0;
    EXPECT_FALSE(Core::AtomicFile(Target("third.sav").c_str()).ReadInt32(value));
}

// Every way a write can fail leaves the old file byte for byte and no temporary; the writer hands
// the reason back and puts one line on the log.
TEST_F(AtomicFileTest, AFailedWriteLeavesTheOldFile)
{
    const Bytes old = Pattern(5000, 3);
    struct Case {
        const char* what;
        std::string target;
        std::function<void(Core::File&)> write;
        const char* reason;
    };
    fs::create_directories(m_folder / "folder.sav");
    const Case cases[] = {
        {"the writer fails the file halfway", Target("slot.sav"),
         [](Core::File& file) {
             file.WriteInt32(1);
             file.Fail("the level could not be saved");
             file.WriteInt32(2);
         },
         "the level could not be saved"},
        {"a folder that does not exist", Target("missing\\slot.sav"), [](Core::File& file) { file.WriteInt32(1); },
         "cannot create a temporary file beside it"},
        {"a name that climbs out of its folder", Target("..\\slot.sav"), [](Core::File&) {}, "path refused"},
        {"a folder in the target's place", Target("folder.sav"), [](Core::File& file) { file.WriteInt32(1); },
         "cannot put the new file in place"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(m_folder / "slot.sav", old);
        std::string error;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(Core::WriteFileAtomically(c.target, c.write, error));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // The log names the file with '/', as the system does, however the caller spelled it.
        std::string shown = c.target;
        std::replace(shown.begin(), shown.end(), '\\', '/');
        EXPECT_EQ(log, "cannot write " + shown + ": " + error + "\n");
        EXPECT_EQ(ReadAll(m_folder / "slot.sav"), old);
        EXPECT_EQ(Entries(m_folder), (std::vector<std::string>{"folder.sav", "slot.sav"}));
    }

    // Dropped without a commit: the same.
    {
        Core::AtomicFile file(Target("slot.sav").c_str());
        file.WriteInt32(42);
    }
    EXPECT_EQ(ReadAll(m_folder / "slot.sav"), old);
    EXPECT_EQ(Entries(m_folder), (std::vector<std::string>{"folder.sav", "slot.sav"}));
}

// A disk that fills up, as a file-size limit shows it: the write past the limit fails (the
// program ignores SIGXFSZ, as a full disk sends none), the commit reports it and the old file stays.
// The child does nothing about the signal itself: the program does it before main.
TEST_F(AtomicFileTest, AFileSizeLimitLeavesTheOldFile)
{
    const Bytes old = Pattern(4000, 5);
    WriteAll(m_folder / "slot.sav", old);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{8192, RLIM_INFINITY};
        std::string error;
        const bool saved = ::setrlimit(RLIMIT_FSIZE, &limit) == 0 &&
                           Core::WriteFileAtomically(
                               Target("slot.sav"),
                               [](Core::File& file) {
                                   const Bytes big = Pattern(100000, 7);
                                   file.Write(big.data(), static_cast<int>(big.size()));
                               },
                               error);
        ::_exit(!saved && error.find("File too large") != std::string::npos ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write reports the limit";
    EXPECT_EQ(ReadAll(m_folder / "slot.sav"), old);
    EXPECT_EQ(Entries(m_folder), std::vector<std::string>{"slot.sav"});
}

// Temporaries that writers killed before their rename left beside the target: the next save of the
// target removes those whose writer is gone, and only those. A writer holds a lock on its temporary
// until it is renamed or removed, so a temporary that a live writer is filling (here, or in another
// process) stays, and one that nobody holds goes, whatever process id its name carries: the id of
// a process that still runs may have been taken again after the writer was killed. Files of any
// other name are not its own.
TEST_F(AtomicFileTest, TheNextSaveRemovesTheTemporariesNoWriterHolds)
{
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    int hold[2];
    int started[2];
    ASSERT_EQ(::pipe(hold), 0);
    ASSERT_EQ(::pipe(started), 0);
    const pid_t running = ::fork();
    ASSERT_GE(running, 0);
    if (running == 0) {
        // A save under way in another process, until the test closes its end of the pipe.
        ::close(hold[1]);
        ::close(started[0]);
        char byte = 'w';
        {
            Core::AtomicFile file(Target("slot.sav").c_str());
            file.WriteInt32(5);
            if (file.HasFailed() || ::write(started[1], &byte, 1) != 1)
                ::_exit(1);
            while (::read(hold[0], &byte, 1) > 0) {
            }
        }
        ::_exit(0);
    }
    ::close(hold[0]);
    ::close(started[1]);
    char byte = 0;
    ASSERT_EQ(::read(started[0], &byte, 1), 1);
    ::close(started[0]);
    // And one under way in this process.
    Core::AtomicFile mine(Target("slot.sav").c_str());
    ASSERT_FALSE(mine.HasFailed()) << mine.GetError();
    const std::vector<std::string> underWay = Entries(m_folder);
    ASSERT_EQ(underWay.size(), 2u);

    const std::string gone = std::to_string(ended);
    const struct {
        std::string name;
        bool removed;
    } files[] = {
        {".slot.sav." + gone + "-0.part", true},
        {".slot.sav." + gone + "-17.part", true},
        {".slot.sav." + std::to_string(::getpid()) + "-3.part", true},
        {".slot.sav." + std::to_string(running) + "-5.part", true},
        {".slot.sav.1-0.part", true},
        {".slot.sav." + gone + "-0.part.keep", false},
        {".slot.sav." + gone + ".part", false},
        {".slot.sav." + gone + "-0-1.part", false},
        {".slot.sav.x-0.part", false},
        {".slot.sav.7." + gone + "-0.part", false},
        {".other.sav." + gone + "-0.part", false},
        {"slot.sav." + gone + "-0.part", false},
    };
    for (const auto& file : files)
        WriteAll(m_folder / file.name, Pattern(10, 1));

    std::string error;
    EXPECT_TRUE(Core::WriteFileAtomically(Target("slot.sav"), [](Core::File& file) { file.WriteInt32(1); }, error))
        << error;
    std::vector<std::string> expected = underWay;
    expected.push_back("slot.sav");
    for (const auto& file : files) {
        if (!file.removed)
            expected.push_back(file.name);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(m_folder), expected);

    // Both saves under way still go through.
    ::close(hold[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(running, &status, 0), running);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    mine.WriteInt32(2);
    EXPECT_TRUE(mine.Commit()) << mine.GetError();
}

namespace {

// Exit status of a child that could not make a pid namespace of its own.
constexpr int kNoPidNamespace = 77;

// Runs `body` in a grandchild that is the first process (pid 1) of a new pid namespace, as a
// container's program is; the child between them stays in this namespace and waits for it. `body`
// is given a pipe to write its progress on. With killAfterProgress the child kills the grandchild
// once it has written a byte, and answers that byte; otherwise it answers the grandchild's exit
// status (body's result). kNoPidNamespace when no pid namespace can be made here.
int RunAsPidOne(const std::function<char(int progress)>& body, bool killAfterProgress)
{
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (::unshare(CLONE_NEWPID) != 0)
            ::_exit(kNoPidNamespace);
        int progress[2];
        if (::pipe(progress) != 0)
            ::_exit(2);
        const pid_t first = ::fork();
        if (first < 0)
            ::_exit(2);
        if (first == 0) {
            ::close(progress[0]);
            if (::getpid() != 1)
                ::_exit(3);
            const char result = body(progress[1]);
            ::_exit(static_cast<unsigned char>(result));
        }
        ::close(progress[1]);
        char result = 0;
        if (killAfterProgress) {
            if (::read(progress[0], &result, 1) != 1)
                result = 4;
            ::kill(first, SIGKILL);
        }
        int status = 0;
        if (::waitpid(first, &status, 0) != first)
            ::_exit(5);
        if (!killAfterProgress)
            result = WIFEXITED(status) ? static_cast<char>(WEXITSTATUS(status)) : 6;
        ::_exit(static_cast<unsigned char>(result));
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

// Writers in pid namespaces of their own, as a container runs its program: the first process of a
// namespace has pid 1 at every start, and a process of another namespace has a pid that means
// nothing here (or names another process). Kill trials:
// - writers that are each pid 1 are killed in the middle of a save: each one's save begins, removing
//   what the killed ones before it left, however many they are, and the last one's save is made;
// - a writer here is held in the middle of its save while a writer of a new namespace saves the
//   same file: the temporary of the live writer stays, and both saves are made.
TEST_F(AtomicFileTest, WritersOfOtherPidNamespacesAreToldApartByTheirLocks)
{
    const Bytes content = Pattern(3000, 4);
    const std::string target = Target("slot.sav");
    const auto save = [&](const std::string& path) {
        std::string error;
        return Core::WriteFileAtomically(
            path, [&](Core::File& file) { file.Write(content.data(), static_cast<int>(content.size())); }, error);
    };

    // Each begins a save and is killed in the middle of it; the next one's begins by removing what
    // the ones before it left.
    constexpr int kKilled = 110;
    int begun = 0;
    for (int trial = 0; trial < kKilled; ++trial) {
        const int result = RunAsPidOne(
            [&](int progress) {
                Core::AtomicFile file(target.c_str());
                file.Write(content.data(), 100);
                const char state = file.HasFailed() ? 'F' : 'S';
                if (::write(progress, &state, 1) != 1)
                    return 'E';
                for (;;)
                    ::pause();
            },
            true);
        if (result == kNoPidNamespace)
            GTEST_SKIP() << "a new pid namespace cannot be made here (unshare(CLONE_NEWPID) needs root or "
                            "CAP_SYS_ADMIN, and a container may forbid it)";
        ASSERT_TRUE(result == 'S' || result == 'F') << "trial " << trial << ": " << result;
        begun += result == 'S';
    }
    EXPECT_EQ(begun, kKilled) << "saves of a pid-1 writer refused after writers like it were killed";
    EXPECT_LE(Entries(m_folder).size(), 1u) << "the killed writers' temporaries pile up";
    EXPECT_EQ(RunAsPidOne([&](int) { return save(target) ? 0 : 1; }, false), 0);
    EXPECT_EQ(Entries(m_folder), std::vector<std::string>{"slot.sav"});

    // A writer here, held in the middle of its save of another file while one of a new namespace
    // saves that file.
    const std::string other = Target("other.sav");
    constexpr int kHeld = 12;
    int heldMade = 0;
    int otherMade = 0;
    for (int trial = 0; trial < kHeld; ++trial) {
        int go[2];
        int started[2];
        ASSERT_EQ(::pipe(go), 0);
        ASSERT_EQ(::pipe(started), 0);
        const pid_t held = ::fork();
        ASSERT_GE(held, 0);
        if (held == 0) {
            ::close(go[1]);
            ::close(started[0]);
            Core::AtomicFile file(other.c_str());
            file.Write(content.data(), 1000);
            char byte = 'w';
            if (::write(started[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1)
                ::_exit(2);
            file.Write(content.data() + 1000, static_cast<int>(content.size()) - 1000);
            ::_exit(file.Commit() ? 0 : 1);
        }
        ::close(go[0]);
        ::close(started[1]);
        char byte = 0;
        ASSERT_EQ(::read(started[0], &byte, 1), 1);
        ::close(started[0]);
        const int result = RunAsPidOne([&](int) { return save(other) ? 0 : 1; }, false);
        ASSERT_TRUE(result == 0 || result == 1) << result;
        otherMade += result == 0;
        ASSERT_EQ(::write(go[1], &byte, 1), 1);
        ::close(go[1]);
        int status = 0;
        ASSERT_EQ(::waitpid(held, &status, 0), held);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1);
        heldMade += WEXITSTATUS(status) == 0;
    }
    EXPECT_EQ(otherMade, kHeld);
    EXPECT_EQ(heldMade, kHeld) << "saves under way removed by a writer of another pid namespace";
    EXPECT_EQ(ReadAll(m_folder / "other.sav"), content);
    EXPECT_EQ(Entries(m_folder), (std::vector<std::string>{"other.sav", "slot.sav"}));
}

// A folder that the game may write but not read (mode 0333): the temporary is made and renamed over
// the old save, but the folder cannot be opened to sync the rename to disk. The new save is in
// place, so the save is made: the writer says so, and the log has a warning naming what was not
// done. (Root reads any folder, so the save is made by a user that the mode holds for.)
TEST_F(AtomicFileTest, AWriteOnlyFolderTakesTheSaveWithAWarning)
{
    const Bytes old = Pattern(3000, 2);
    const Bytes fresh = Pattern(700, 8);
    WriteAll(m_folder / "slot.sav", old);
    fs::permissions(m_folder, fs::perms(0333));
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        std::string log;
        Core::SetErrorReporter([&log](std::string_view line) { log.append(line).push_back('\n'); });
        std::string error;
        const bool saved = Core::WriteFileAtomically(
            Target("slot.sav"), [&](Core::File& file) { file.Write(fresh.data(), static_cast<int>(fresh.size())); },
            error);
        const std::string message = std::string(saved ? "made" : "failed") + "|" + error + "|" + log;
        const bool sent = ::write(report[1], message.data(), message.size()) == static_cast<ssize_t>(message.size());
        ::_exit(sent ? 0 : 4);
    }
    ::close(report[1]);
    std::string message;
    char buffer[512];
    for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, static_cast<std::size_t>(got));
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    fs::permissions(m_folder, fs::perms(0755));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(message, "made||warning: " + (m_folder / "slot.sav").string() +
                           " was written, but the folder could not be synced to disk: Permission denied\n");
    EXPECT_EQ(ReadAll(m_folder / "slot.sav"), fresh);
    EXPECT_EQ(Entries(m_folder), std::vector<std::string>{"slot.sav"});
}
