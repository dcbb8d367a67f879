// Saved games are never lost: a save killed at any point leaves the old save or the new one, each
// of which loads, and the temporaries of the killed saves go with the later ones; a save that
// cannot be written whole (a file-size limit standing in for a full disk) is reported, naming the
// file as the system does, and leaves the old file byte for byte.
//
// The games run in child processes started afresh from this program (as FreshProcessChild does),
// so that the process which forks the writers and kills them has no threads of its own.
#include "Brightloom_SavedGameTestSupport.h"

#include "core/Core_AtomicFile.h"

#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <random>

using namespace SaveTest;

namespace {

using AtomicSaveTest = SavedGameFixture;

// This program again, running only `test` with `mode`; its exit status.
int RunChild(const char* test, const std::string& mode, const std::string& name)
{
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string command = "VW_ATOMIC_SAVE_CHILD=" + mode + " VW_ATOMIC_SAVE_NAME=" + name + " '" + self +
                                "' --gtest_filter=" + test + " > /dev/null 2>&1";
    return std::system(command.c_str());
}

// The temporaries a writer of `name` leaves when it is killed: dotfiles, which no listing shows.
std::vector<fs::path> Temporaries(const std::string& name)
{
    std::vector<fs::path> found;
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(SavesFolder(), ignored)) {
        if (entry.path().filename().string().rfind("." + name + ".", 0) == 0)
            found.push_back(entry.path());
    }
    return found;
}

void RemoveSaves(const std::string& name)
{
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(SavesFolder(), ignored)) {
        const std::string file = entry.path().filename().string();
        if (file.rfind(name, 0) == 0 || file.rfind("." + name, 0) == 0)
            fs::remove_all(entry.path(), ignored);
    }
    for (const char* folder : {"Animations", "ParticleSystems"}) {
        for (const fs::directory_entry& entry : fs::directory_iterator(ExecutableDirectory() / "Resources" / folder,
                                                                       ignored)) {
            if (entry.path().filename().string().rfind(name, 0) == 0)
                fs::remove(entry.path(), ignored);
        }
    }
}

int ThreadCount()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0)
            return std::atoi(line.c_str() + 8);
    }
    return -1;
}

constexpr int kSaves = 200;
constexpr int kChunk = 1024;

// A writer: saves `first` to kSaves - 1 over `target`, save i writing states[i % 2] through the
// program's own save writer, a chunk at a time. It reports a byte on `progress` after every chunk
// and 'S' after every save that was committed.
[[noreturn]] void RunWriter(const std::string& target, const std::vector<std::uint8_t> (&states)[2], int first,
                            int progress)
{
    for (int i = first; i < kSaves; ++i) {
        const std::vector<std::uint8_t>& bytes = states[i % 2];
        std::string error;
        const bool saved = Core::WriteFileAtomically(
            target,
            [&](Core::File& file) {
                for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
                    file.Write(bytes.data() + at, static_cast<int>(std::min<std::size_t>(kChunk, bytes.size() - at)));
                    const char chunk = 'c';
                    if (::write(progress, &chunk, 1) != 1)
                        ::_exit(3);
                }
            },
            error);
        const char done = 'S';
        if (!saved || ::write(progress, &done, 1) != 1)
            ::_exit(2);
    }
    ::_exit(0);
}

} // namespace

// The game side of the tests below, in a fresh process. "make": a rich level saved under the name
// (the old state) and, some frames later, under the name + "_B" (the new state). "load": both
// files load, each loaded game saving again the very bytes it loaded. "limit": a save, then a
// file-size limit below its size and another save over it, which must fail and change nothing. The
// signal a write past the limit raises is the program's business: the child leaves it alone.
TEST_F(AtomicSaveTest, Child)
{
    const char* mode = std::getenv("VW_ATOMIC_SAVE_CHILD");
    if (!mode)
        GTEST_SKIP() << "run by the tests below";
    const std::string name = std::getenv("VW_ATOMIC_SAVE_NAME");
    const std::string which(mode);
    SaveGame& game = StartNamedGame(name);
    const LogLines log;
    if (which == "make") {
        ASSERT_TRUE(game.Save(name));
        Pass();
        for (int i = 0; i < 5; ++i)
            Pass();
        ASSERT_TRUE(game.Save(name + "_B"));
        Pass();
        EXPECT_EQ(log.StartingWith("cannot write "), std::vector<std::string>());
    } else if (which == "load") {
        for (const std::string& state : {name, name + "_B"}) {
            SCOPED_TRACE(state);
            game.savedAfterLoad.clear();
            ASSERT_TRUE(game.Load(state));
            Pass();
            EXPECT_EQ(game.savedAfterLoad, ReadBytes(SavePath(state)));
        }
    } else if (which == "limit") {
        ASSERT_TRUE(game.Save(name));
        Pass();
        const std::vector<std::uint8_t> old = ReadBytes(SavePath(name));
        ASSERT_GT(old.size(), 8192u);
        for (int i = 0; i < 5; ++i)
            Pass();
        // Over the limit the system refuses the write (EFBIG) instead of ending the process.
        const rlimit limit{4096, RLIM_INFINITY};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        ASSERT_TRUE(game.Save(name));
        Pass();
        const std::vector<std::string> reports = log.StartingWith("cannot write ");
        ASSERT_EQ(reports.size(), 1u) << "the failed save is reported once";
        EXPECT_TRUE(reports[0].starts_with("cannot write " + SavePath(name).string() + ": ")) << reports[0];
        EXPECT_NE(reports[0].find("File too large"), std::string::npos) << reports[0];
        EXPECT_EQ(ReadBytes(SavePath(name)), old) << "the old save is as it was";
        EXPECT_TRUE(Temporaries(name).empty());
    }
    tag = "none";
}

TEST(AtomicSave, KilledAtRandomPointsTheSaveIsTheOldOrTheNewOneAndLoads)
{
    if (ThreadCount() != 1)
        GTEST_SKIP() << "forks writers, so it runs first in its process (its suite's ctest entry)";
    const std::string name = "k" + std::to_string(::getpid()) + "_kill";
    ASSERT_EQ(RunChild("AtomicSaveTest.Child", "make", name), 0);
    const std::vector<std::uint8_t> states[2] = {ReadBytes(SavesFolder() / (name + "_B")),
                                                 ReadBytes(SavesFolder() / name)};
    ASSERT_GT(states[0].size(), 4u * kChunk);
    ASSERT_NE(states[0], states[1]);
    // Before any save of the run the file holds the old state, states[1].
    const std::string target = Brightloom::Game::GetSavesDirectory() + "/" + name;
    const std::size_t progressPerSave = (states[0].size() + kChunk - 1) / kChunk + 1;

    std::mt19937 random(45);
    int committed = 0;
    int kills = 0;
    while (committed < kSaves) {
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            ::close(pipeEnds[0]);
            RunWriter(target, states, committed, pipeEnds[1]);
        }
        ::close(pipeEnds[1]);
        // Somewhere in the next twenty saves, or the writer runs to the end.
        const std::size_t killAfter =
            std::uniform_int_distribution<std::size_t>(1, 20 * progressPerSave)(random);
        std::size_t seen = 0;
        char byte = 0;
        while (seen < killAfter && ::read(pipeEnds[0], &byte, 1) == 1) {
            ++seen;
            committed += byte == 'S';
        }
        const bool killed = seen == killAfter;
        if (killed)
            ::kill(writer, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        while (::read(pipeEnds[0], &byte, 1) == 1)
            committed += byte == 'S';
        ::close(pipeEnds[0]);
        if (!killed || !WIFSIGNALED(status)) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            ASSERT_EQ(committed, kSaves);
        } else {
            ++kills;
        }
        // The save last committed, or the one the kill interrupted when its rename was done.
        const std::vector<std::uint8_t> bytes = ReadBytes(SavesFolder() / name);
        const std::vector<std::uint8_t>& last = states[(committed + 1) % 2];
        const std::vector<std::uint8_t>& interrupted = states[committed % 2];
        ASSERT_TRUE(bytes == last || (killed && bytes == interrupted))
            << "after " << committed << " saves: " << bytes.size() << " bytes";
        // A save that was interrupted after its rename counts as done for the next writer.
        if (killed && bytes == interrupted && bytes != last)
            ++committed;
    }
    EXPECT_GT(kills, 5);
    EXPECT_EQ(ReadBytes(SavesFolder() / name), states[(kSaves + 1) % 2]);
    // Each save removed what the writers killed before it had left: nothing is left at the end.
    EXPECT_EQ(Temporaries(name), std::vector<fs::path>());
    // What a killed writer leaves behind is never listed as a saved game.
    for (const std::string& listed : Brightloom::Game::ListSavedGames(Brightloom::Game::GetSavesDirectory())) {
        if (listed.find(name) != std::string::npos) {
            EXPECT_TRUE(listed == name || listed == name + "_B") << listed;
        }
    }

    // Both states load, each as exactly what it holds.
    EXPECT_EQ(RunChild("AtomicSaveTest.Child", "load", name), 0);
    RemoveSaves(name);
}

TEST(AtomicSave, UnderAFileSizeLimitTheSaveFailsAndTheOldFileStays)
{
    const std::string name = "l" + std::to_string(::getpid()) + "_limit";
    EXPECT_EQ(RunChild("AtomicSaveTest.Child", "limit", name), 0);
    EXPECT_TRUE(Temporaries(name).empty());
    RemoveSaves(name);
}
