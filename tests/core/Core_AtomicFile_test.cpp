// Files written whole or not at all: what a commit puts in place, and what every kind of failure
// leaves: the old file as it was, no temporary, the reason on the log and in the caller's hands.
// (Writers killed at random points: tests/framework/Brightloom_AtomicSave_test.cpp, with real saves.)
#include "core/Core_AtomicFile.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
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
        EXPECT_EQ(log, "cannot write " + c.target + ": " + error + "\n");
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
// target removes those whose process is gone, and only those. A temporary of a process that still
// runs (this one, or another) may be a save under way, and files of any other name are not its own.
TEST_F(AtomicFileTest, TheNextSaveRemovesTheTemporariesOfEndedWriters)
{
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    int hold[2];
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t running = ::fork();
    ASSERT_GE(running, 0);
    if (running == 0) {
        // Runs until the test closes its end of the pipe.
        char byte;
        ::close(hold[1]);
        while (::read(hold[0], &byte, 1) > 0) {
        }
        ::_exit(0);
    }
    ::close(hold[0]);

    const std::string gone = std::to_string(ended);
    const struct {
        std::string name;
        bool removed;
    } files[] = {
        {".slot.sav." + gone + "-0.part", true},
        {".slot.sav." + gone + "-17.part", true},
        {".slot.sav." + std::to_string(::getpid()) + "-3.part", false},
        {".slot.sav." + std::to_string(running) + "-0.part", false},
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
    ::close(hold[1]);
    ASSERT_EQ(::waitpid(running, nullptr, 0), running);

    std::vector<std::string> expected{"slot.sav"};
    for (const auto& file : files) {
        if (!file.removed)
            expected.push_back(file.name);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(m_folder), expected);
}
