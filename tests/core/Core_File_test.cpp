/*
 * Checks the byte encoding, failure behaviour and limits of memory files and disk files. Expected
 * streams are spelled out by hand with ByteWriter, so writing and reading are each compared with
 * fixed bytes and not merely with each other. One small graph runs through many tests: MakeGraph
 * builds it, GraphBytes is its encoding, and ExpectGraph checks what was read back. A failed file
 * stays failed, so table-driven tests make a fresh file for each case. Tests that feed in damaged
 * graphs call Node::BreakAllLinks while the file is still in scope. Tests that need the disk use
 * the TempDirectory fixture, which gives each test a folder and removes it afterwards.
 */
#include "core/Core_File.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TestNamedPipe.h"
#include "core/Core_FileTestObjects.h"
#include "core/Core_Path.h"
#include "core/Core_String.h"
#include "core/Core_System.h"

using Bytes = std::vector<std::uint8_t>;
using FileTest::Leaf;
using FileTest::Node;

namespace {

// Builds expected byte streams field by field.
class ByteWriter {
public:
    // Each appending method returns the writer itself, so a stream can be written as one chain in
    // the order of its fields.
    ByteWriter& U8(std::uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }
    ByteWriter& I32(std::int32_t v)
    {
        // Shifting the unsigned value gives the two's complement bytes, lowest first, whatever the
        // machine's own byte order: -2 becomes 0xFFFFFFFE and is stored as FE FF FF FF.
        const auto u = static_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
        return *this;
    }
    ByteWriter& Raw(std::initializer_list<std::uint8_t> raw)
    {
        bytes.insert(bytes.end(), raw);
        return *this;
    }
    // The length is a 32-bit byte count and no terminating zero follows: "root" takes eight bytes,
    // 04 00 00 00 and then the four letters.
    ByteWriter& Str(const std::string& s)
    {
        I32(static_cast<std::int32_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    // Presence, class name and id of an object reference.
    ByteWriter& Ref(const std::string& className, std::int32_t id) { return U8(1).Str(className).I32(id); }

    Bytes bytes;
};

// Copies the whole buffer, so the result can be compared or kept after the file has changed or
// gone.
Bytes BytesOf(const Core::MemoryFile& file)
{
    const Core::ByteBuffer& buffer = file.GetBuffer();
    return Bytes(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

// Binary mode keeps the stream free of newline translation, so the result is byte for byte what is
// on disk. A file that cannot be opened gives an empty vector, which does not match a non-empty
// expectation.
Bytes BytesOfFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// root {7, 1.5, true, "root", left = shared, right = shared, children [null]};
// shared {-2, 0, false, "", null, null, []}.
Core::Ptr<Node> MakeGraph()
{
    // Create returns a plain Core::Object pointer, so the cast names the class it is known to have
    // made, and the Ptr holds the object from then on.
    Core::Ptr<Node> root(static_cast<Node*>(Node::Create()));
    Core::Ptr<Node> shared(static_cast<Node*>(Node::Create()));
    root->number = 7;
    root->weight = 1.5f;
    root->flag = true;
    root->name = Core::String("root");
    // Both links go to the same node, so the encoding has to write it once in full and once as a
    // bare reference.
    root->left = shared;
    root->right = shared;
    // A null child still counts as an element: it adds one to the child count and takes a single
    // zero presence byte.
    root->children.emplace_back(nullptr);
    shared->number = -2;
    return root;
}

// The encoding of MakeGraph's graph, written by hand; a change to the graph, to Node::Save or to
// ExpectGraph has to be matched here. A reference to a Node takes 23 bytes (presence 1, length 4,
// name 14, id 4), and the whole stream is 40 + 42 + 23 + 5 = 110 bytes.
Bytes GraphBytes()
{
    ByteWriter w;
    // The raw bytes are 1.5f, whose bit pattern 0x3FC00000 is stored lowest byte first.
    w.Ref("FileTest::Node", 1).I32(7).Raw({0x00, 0x00, 0xC0, 0x3F}).U8(1).Str("root");
    // The shared node's fields stand in the middle of the root's, at the point where left is
    // saved, because an object is written in full where it is first met.
    w.Ref("FileTest::Node", 2).I32(-2).I32(0).U8(0).I32(0).U8(0).U8(0).I32(0); // shared, in full
    w.Ref("FileTest::Node", 2);                                                  // shared again
    w.I32(1).U8(0);                                                              // children [null]
    return w.bytes;
}

// The null checks are fatal ones and come before the pointers are followed. They leave only this
// helper, not the test that called it.
void ExpectGraph(Node* root)
{
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->number, 7);
    EXPECT_EQ(root->weight, 1.5f);
    EXPECT_TRUE(root->flag);
    EXPECT_EQ(root->name, "root");
    ASSERT_NE(root->left.Get(), nullptr);
    EXPECT_EQ(root->left.Get(), root->right.Get()); // one object, referred to twice
    EXPECT_EQ(root->left->number, -2);
    EXPECT_EQ(root->left->name, "");
    ASSERT_EQ(root->children.size(), 1u);
    EXPECT_EQ(root->children[0].Get(), nullptr);
}

// The folder name carries the test's own name, so tests built on this fixture do not share files
// within a run.
class TempDirectory : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_directory = std::filesystem::temp_directory_path() /
                      ("vw_file_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_directory);
    }
    // Removes the folder with all its contents; a symbolic link inside is removed as a link and is
    // not followed.
    void TearDown() override { std::filesystem::remove_all(m_directory); }
    std::string PathOf(const char* name) const { return (m_directory / name).string(); }

    std::filesystem::path m_directory;
};

} // namespace

TEST(MemoryFile, GraphRoundTripsWithGoldenBytes)
{
    Core::MemoryFile out;
    // The temporary Ptr keeps the graph alive until the end of this statement, which covers the
    // whole write.
    out.WriteObject(MakeGraph().Get());
    EXPECT_EQ(BytesOf(out), GraphBytes());

    const Bytes bytes = GraphBytes();
    Core::Ptr<Node> root;
    {
        // The inner scope destroys the file before the reference counts are looked at, since a
        // file holds a reference to every object it has read.
        Core::MemoryFile in(bytes.data(), static_cast<int>(bytes.size()));
        root = in.ReadObject<Node>();
        EXPECT_FALSE(in.HasFailed()) << in.GetError();
        EXPECT_EQ(in.GetBytesLeft(), 0);
    }
    // The file has let go of its reads: only the graph's own references remain.
    ExpectGraph(root.Get());
    EXPECT_EQ(root->GetReferenceCount(), 1);
    // Two references, one from left and one from right.
    EXPECT_EQ(root->left->GetReferenceCount(), 2);
}

TEST_F(TempDirectory, DiskFileWritesTheSameBytesAndReadsThemBack)
{
    const std::string path = PathOf("graph.sav");
    {
        // The writer goes out of scope before the bytes are compared, so the file is complete and
        // closed by then.
        Core::DiskFile out(path.c_str(), Core::DiskFile::ModeWrite);
        ASSERT_FALSE(out.HasFailed());
        out.WriteObject(MakeGraph().Get());
    }
    EXPECT_EQ(BytesOfFile(path), GraphBytes());

    Core::DiskFile in(path.c_str(), Core::DiskFile::ModeRead);
    ASSERT_FALSE(in.HasFailed());
    Core::Ptr<Node> root(in.ReadObject<Node>());
    EXPECT_FALSE(in.HasFailed()) << in.GetError();
    ExpectGraph(root.Get());
}

TEST_F(TempDirectory, DiskFileThatCannotOpenHasFailed)
{
    // Three separate reasons to fail: the file is missing, the folder it should go in is missing,
    // and the mode is neither reading nor writing. The constructor reports none of them itself, so
    // a caller has to ask HasFailed.
    EXPECT_TRUE(Core::DiskFile(PathOf("missing.sav").c_str(), Core::DiskFile::ModeRead).HasFailed());
    EXPECT_TRUE(Core::DiskFile(PathOf("no/such/dir.sav").c_str(), Core::DiskFile::ModeWrite).HasFailed());
    EXPECT_TRUE(Core::DiskFile(PathOf("any.sav").c_str(), 2).HasFailed());

    // Reading from a file opened for writing fails instead of reading junk.
    Core::DiskFile out(PathOf("out.sav").c_str(), Core::DiskFile::ModeWrite);
    // A value other than zero shows that the refused read left its target alone.
    std::int32_t value = 5;
    EXPECT_FALSE(out.ReadInt32(value));
    EXPECT_EQ(value, 5);
}

// Only a regular file is read: a named pipe (which would hold the open until someone wrote to
// it), a folder or a device in a file's place is refused at once, with the reason, both by the
// reader of saves and resources and by the plain open the other loaders use.
TEST_F(TempDirectory, OnlyRegularFilesAreOpenedForReading)
{
    // The pipe's writer is a thread of its own: Core is started, as in the program, so every
    // allocation takes the memory lock while it runs.
    const Core::System core;
    // Declared after core, so it is destroyed first, while Core is still running.
    TestSupport::NamedPipe pipe(PathOf("pipe.sav"));
    ASSERT_TRUE(pipe.IsMade());
    std::filesystem::create_directories(m_directory / "folder.sav");
    // A name given Windows-style, as resources are named, is named with '/' in the reason.
    const struct {
        // The path as handed to both ways of opening, and below it the path as the error message
        // is expected to show it.
        std::string path;
        std::string shown;
        const char* reason;
    } cases[] = {
        {PathOf("pipe.sav"), PathOf("pipe.sav"), "not a regular file (a named pipe)"},
        {PathOf("folder.sav"), PathOf("folder.sav"), "not a regular file (a folder)"},
        {"/dev/zero", "/dev/zero", "not a regular file (a device)"},
        {m_directory.string() + "\\pipe.sav", PathOf("pipe.sav"), "not a regular file (a named pipe)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Core::DiskFile file(c.path.c_str(), Core::DiskFile::ModeRead);
        EXPECT_TRUE(file.HasFailed());
        // DiskFile puts the path in front of the reason, while OpenSystemFile gives the bare
        // reason; the two checks in this loop keep the wording in step.
        EXPECT_EQ(file.GetError(), "cannot open \"" + c.shown + "\": " + c.reason);
        std::string error;
        std::FILE* stream = Core::OpenSystemFile(c.path, "rb", error);
        EXPECT_EQ(stream, nullptr);
        // Reached with a stream only when the check above has failed; closing it keeps the
        // remaining cases unaffected.
        if (stream)
            std::fclose(stream);
        EXPECT_EQ(error, c.reason);
    }
    // A link to a regular file is read as the file.
    {
        // The scope closes the writer before the link to its file is opened for reading.
        Core::DiskFile out(PathOf("slot.sav").c_str(), Core::DiskFile::ModeWrite);
        out.WriteInt32(7);
    }
    std::filesystem::create_symlink(m_directory / "slot.sav", m_directory / "link.sav");
    Core::DiskFile linked(PathOf("link.sav").c_str(), Core::DiskFile::ModeRead);
    std::int32_t value = 0;
    EXPECT_TRUE(linked.ReadInt32(value)) << linked.GetError();
    EXPECT_EQ(value, 7);
}

TEST_F(TempDirectory, DiskFileTakesWindowsStylePathsAndRefusesEscapes)
{
    // Backslashes become the system's separator; a name that climbs out of its folder or an
    // absolute name appended behind one is refused before anything is opened.
    const std::string folder = m_directory.string();
    {
        // Written through a backslash path and read back through a slash path, which shows that
        // both name the same file and not one with a backslash in its name.
        Core::DiskFile out((folder + "\\slot.sav").c_str(), Core::DiskFile::ModeWrite);
        ASSERT_FALSE(out.HasFailed());
        out.WriteInt32(7);
    }
    Core::DiskFile in((folder + "/slot.sav").c_str(), Core::DiskFile::ModeRead);
    std::int32_t value = 0;
    EXPECT_TRUE(in.ReadInt32(value));
    EXPECT_EQ(value, 7);

    for (const std::string& name : {folder + "\\..\\escape.sav", folder + "\\/etc/passwd"}) {
        Core::DiskFile refused(name.c_str(), Core::DiskFile::ModeRead);
        EXPECT_TRUE(refused.HasFailed()) << name;
        // The file named by the first path was never made, so a failed open alone would prove
        // nothing; the message shows that the path itself was refused.
        EXPECT_NE(refused.GetError().find("path refused"), std::string::npos) << name;
    }
}

// A null reference is one zero byte and an empty string is a length of zero, so the two together
// make five zero bytes.
TEST(File, NullAndEmptyStringEncodings)
{
    Core::MemoryFile file;
    file.WriteObject(nullptr);
    Core::WriteString(file, "");
    EXPECT_EQ(BytesOf(file), (Bytes{0, 0, 0, 0, 0}));

    Core::String target("kept");
    // Null is a valid value here and not an error, so a null result has to be told apart from a
    // failure by asking HasFailed.
    EXPECT_EQ(file.ReadObject<Core::Object>(), nullptr);
    // A stored length of zero leaves the target as it was; it does not clear it. A loader that
    // reads into a string already in use keeps the old text.
    Core::ReadString(file, target);
    EXPECT_EQ(target, "kept");
    EXPECT_FALSE(file.HasFailed());
}

TEST(File, FixedWidthFieldsAreLittleEndian)
{
    Core::MemoryFile file;
    file.WriteInt32(-2);
    file.WriteUInt32(0x01020304u);
    file.WriteFloat(-1.0f);
    file.WriteDouble(2.0);
    file.WriteBool(true);
    file.WriteByte(0xAB);
    // In order: -2; 0x01020304 with its lowest byte first; -1.0f, which is 0xBF800000; 2.0, which
    // is seven zero bytes and 0x40; true as 01; and the single byte. That is 4 + 4 + 4 + 8 + 1 + 1
    // = 22 bytes with no padding between fields.
    EXPECT_EQ(BytesOf(file), (Bytes{0xFE, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x80, 0xBF, 0, 0, 0,
                                    0, 0, 0, 0x00, 0x40, 0x01, 0xAB}));

    std::int32_t i = 0;
    std::uint32_t u = 0;
    float f = 0;
    double d = 0;
    bool b = false;
    std::uint8_t byte = 0;
    // The && operators run the reads from left to right, in the order the fields were written, and
    // stop at the first that fails.
    EXPECT_TRUE(file.ReadInt32(i) && file.ReadUInt32(u) && file.ReadFloat(f) && file.ReadDouble(d) &&
                file.ReadBool(b) && file.ReadByte(byte));
    EXPECT_EQ(i, -2);
    EXPECT_EQ(u, 0x01020304u);
    EXPECT_EQ(f, -1.0f);
    EXPECT_EQ(d, 2.0);
    EXPECT_TRUE(b);
    EXPECT_EQ(byte, 0xAB);
}

TEST(File, ObjectIdsArePerFile)
{
    Core::Ptr<Leaf> leaf(static_cast<Leaf*>(Leaf::Create()));
    leaf->value = 9;
    // The first mention of an object is its reference followed by its fields; a later mention in
    // the same file is the reference alone. The chain works on a temporary writer, and bytes is
    // copied out before that writer goes.
    const Bytes expectedFirst = ByteWriter().Ref("FileTest::Leaf", 1).I32(9).bytes;
    const Bytes expectedAgain = ByteWriter().Ref("FileTest::Leaf", 1).bytes;

    Core::MemoryFile first;
    first.WriteObject(leaf.Get());
    EXPECT_EQ(BytesOf(first), expectedFirst);
    first.WriteObject(leaf.Get());
    Bytes both = expectedFirst;
    both.insert(both.end(), expectedAgain.begin(), expectedAgain.end());
    EXPECT_EQ(BytesOf(first), both);

    // A new file starts its own table: id 1 and the fields in full again.
    Core::MemoryFile second;
    second.WriteObject(leaf.Get());
    EXPECT_EQ(BytesOf(second), expectedFirst);

    // The same file is now read from its start, because writing does not move the place reading
    // begins at.
    Core::Ptr<Leaf> a(first.ReadObject<Leaf>());
    Core::Ptr<Leaf> b(first.ReadObject<Leaf>());
    EXPECT_EQ(a.Get(), b.Get());
    // Reading makes a new object even in the file that wrote the original: the ids given out while
    // writing do not lead back to the writer's objects.
    EXPECT_NE(a.Get(), leaf.Get());
    EXPECT_EQ(a->value, 9);
}

TEST(File, StringsAreCutAtTheFirstZeroByte)
{
    Core::MemoryFile file;
    // The length is passed explicitly because a view made from the bare literal would already end
    // at the zero. The test fixes the result of writing and reading together, and does not tell
    // which of the two makes the cut.
    Core::WriteString(file, std::string_view("ab\0cd", 5));
    Core::String target("old");
    Core::ReadString(file, target);
    EXPECT_EQ(target, "ab");
    EXPECT_FALSE(file.HasFailed());
}

TEST(MemoryFile, ReadPastTheEndFailsAndStaysFailed)
{
    const std::uint8_t bytes[] = {1, 2, 3};
    Core::MemoryFile file(bytes, 3);
    std::int32_t value = 77;
    // Four bytes are asked for and three are left: nothing is copied and nothing is consumed, as
    // the checks below show.
    EXPECT_FALSE(file.ReadInt32(value));
    EXPECT_EQ(value, 77);
    EXPECT_TRUE(file.HasFailed());
    EXPECT_FALSE(file.GetError().empty());
    // The three bytes are still there, but the file has failed.
    std::uint8_t byte = 0;
    EXPECT_FALSE(file.ReadByte(byte));
    EXPECT_EQ(byte, 0);
    EXPECT_EQ(file.GetBytesLeft(), 3);
}

namespace {

// A stream that must make reading a Node reference fail, with a name for the test output.
struct MalformedCase {
    const char* name;
    Bytes bytes;
};

// Each stream is well formed up to the field its name describes, so the reader gets that far
// before it meets the bad value.
std::vector<MalformedCase> MalformedInputs()
{
    // Writes the fields that come before Node's name, so the next I32 in a chain is the name's
    // length. After an empty name, the two U8(0) are null left and right references, and the I32
    // after them is the child count.
    auto node = [](ByteWriter& w) -> ByteWriter& { return w.I32(1).I32(0).U8(0); }; // number, weight, flag
    std::vector<MalformedCase> cases;
    cases.push_back({"presence byte 2", ByteWriter().U8(2).Str("FileTest::Node").I32(1).bytes});
    cases.push_back({"negative class name length", ByteWriter().U8(1).I32(-1).bytes});
    cases.push_back({"huge class name length", ByteWriter().U8(1).I32(0x7FFFFFFF).Raw({'F', 'i'}).bytes});
    cases.push_back({"class name longer than the bytes left", ByteWriter().U8(1).I32(200).Raw({'F', 'i'}).bytes});
    cases.push_back({"empty class name", ByteWriter().U8(1).I32(0).I32(1).bytes});
    cases.push_back({"unknown class", ByteWriter().Ref("FileTest::Missing", 1).I32(0).bytes});
    // A complete, valid Leaf; it is wrong only because the test asks for a Node.
    cases.push_back({"wrong class", ByteWriter().Ref("FileTest::Leaf", 1).I32(5).bytes});
    cases.push_back({"negative string length", node(ByteWriter().Ref("FileTest::Node", 1)).I32(-5).bytes});
    cases.push_back({"huge string length", node(ByteWriter().Ref("FileTest::Node", 1)).I32(0x40000000).bytes});
    cases.push_back({"string longer than the bytes left",
                     node(ByteWriter().Ref("FileTest::Node", 1)).I32(10).Raw({'a', 'b'}).bytes});
    cases.push_back({"negative child count", node(ByteWriter().Ref("FileTest::Node", 1)).I32(0).U8(0).U8(0).I32(-1).bytes});
    cases.push_back({"huge child count",
                     node(ByteWriter().Ref("FileTest::Node", 1)).I32(0).U8(0).U8(0).I32(0x7FFFFFFF).bytes});
    cases.push_back({"wrong class as a child reference",
                     node(ByteWriter().Ref("FileTest::Node", 1)).I32(0).Ref("FileTest::Leaf", 2).I32(3).bytes});
    // Id 1 is the root itself, still being loaded, and is named here as a Leaf. An id found in the
    // table must not get round the class check.
    cases.push_back({"known id under another class name",
                     node(ByteWriter().Ref("FileTest::Node", 1)).I32(0).Ref("FileTest::Leaf", 1).bytes});
    // Each level nests the next object as its left reference.
    ByteWriter deep;
    // Each level has a new id and stops after an empty name, so the next reference is read as its
    // left. Loading recurses once a level, and the depth limit is what keeps a long chain from
    // using up the stack.
    for (int i = 0; i < Core::File::kMaxObjectDepth + 10; ++i)
        node(deep.Ref("FileTest::Node", i + 1)).I32(0);
    cases.push_back({"objects nested too deeply", deep.bytes});
    return cases;
}

} // namespace

TEST(File, MalformedInputsFailCleanly)
{
    // Taken before the loop, because a lookup of an unknown class name must not leave an entry
    // behind.
    const std::size_t registered = Core::ClassRegistry::GetInstance().GetCount();
    for (const MalformedCase& c : MalformedInputs()) {
        Core::MemoryFile file(c.bytes.data(), static_cast<int>(c.bytes.size()));
        Node* kept = nullptr;
        Core::ReadObjectPointer(file, kept);
        EXPECT_TRUE(file.HasFailed()) << c.name;
        EXPECT_FALSE(file.GetError().empty()) << c.name;
        EXPECT_EQ(kept, nullptr) << c.name;
        // Has to run before the file goes out of scope: the file's references keep the nodes alive
        // while their links are cleared one after another.
        Node::BreakAllLinks();
    }
    // Unknown names were not entered into the registry.
    EXPECT_EQ(Core::ClassRegistry::GetInstance().GetCount(), registered);
    EXPECT_EQ(Core::ClassRegistry::GetInstance().Find("FileTest::Missing"), nullptr);
}

TEST(File, ExpectedClassAcceptsDerivedAndRefusesOthers)
{
    const Bytes leaf = ByteWriter().Ref("FileTest::Leaf", 1).I32(5).bytes;
    {
        Core::MemoryFile file(leaf.data(), static_cast<int>(leaf.size()));
        Core::Ptr<Core::Object> object(file.ReadObject<Core::Object>());
        EXPECT_FALSE(file.HasFailed());
        EXPECT_STREQ(object->GetClassName(), "FileTest::Leaf");
    }
    {
        Core::MemoryFile file(leaf.data(), static_cast<int>(leaf.size()));
        // The class is checked once the 23 bytes of the reference are read, which leaves the four
        // bytes of value.
        EXPECT_EQ(file.ReadObject<Node>(), nullptr);
        EXPECT_TRUE(file.HasFailed());
        // Refused before its fields were read.
        EXPECT_EQ(file.GetBytesLeft(), 4);
    }
}

TEST(File, AFailedReadLeavesTheCallersObjectAsItWas)
{
    const Bytes graph = GraphBytes();
    Core::Ptr<Node> previous(static_cast<Node*>(Node::Create()));
    Node* pointer = previous.Get();
    // Without the last byte the child count of 1 has no byte left for its element, so the count is
    // refused. By then both nodes have been built and almost filled, yet the caller's pointer must
    // not change.
    Core::MemoryFile file(graph.data(), static_cast<int>(graph.size()) - 1);
    Core::ReadObjectPointer(file, pointer);
    EXPECT_TRUE(file.HasFailed());
    EXPECT_EQ(pointer, previous.Get());

    Core::String text("before");
    Core::ReadString(file, text);
    EXPECT_EQ(text, "before");
}

TEST(File, GraphCutAtEveryByteFailsCleanly)
{
    const Bytes graph = GraphBytes();
    // Stops one short of the full length, since the complete graph would load. Each cut falls at a
    // different place within a field or between two of them.
    for (std::size_t length = 0; length < graph.size(); ++length) {
        Core::MemoryFile file(graph.data(), static_cast<int>(length));
        Node* root = file.ReadObject<Node>();
        // Even the empty input fails: a reference was expected.
        EXPECT_EQ(root, nullptr) << length;
        EXPECT_EQ(file.HasFailed(), true) << length;
        Node::BreakAllLinks();
    }
}

TEST_F(TempDirectory, DiskGraphCutAtEveryByteFailsCleanly)
{
    const Bytes graph = GraphBytes();
    const std::string path = PathOf("cut.sav");
    for (std::size_t length = 0; length < graph.size(); ++length) {
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(graph.data()), static_cast<std::streamsize>(length));
        }
        Core::DiskFile file(path.c_str(), Core::DiskFile::ModeRead);
        // A file cut short, even to nothing, opens without failure; the failure comes from the
        // read that finds too few bytes.
        ASSERT_FALSE(file.HasFailed());
        EXPECT_EQ(file.ReadObject<Node>(), nullptr) << length;
        EXPECT_TRUE(file.HasFailed()) << length;
        Node::BreakAllLinks();
    }
}

TEST(File, ObjectsReadAreHeldUntilTheFileGoes)
{
    // Objects read stay alive while the file can still hand them out by id, even when the
    // reader drops every reference of its own.
    Bytes bytes = GraphBytes();
    Core::MemoryFile file(bytes.data(), static_cast<int>(bytes.size()));
    Node* root = file.ReadObject<Node>();
    ASSERT_NE(root, nullptr);
    // Taken before the links are cut, as it is the only way left to reach the shared node
    // afterwards. The plain pointers stay valid because the file holds both objects.
    Node* shared = root->left.Get();
    root->left = nullptr;
    root->right = nullptr;
    // Only the file holds them now.
    EXPECT_EQ(shared->GetReferenceCount(), 1);
    EXPECT_EQ(root->GetReferenceCount(), 1);
}

namespace {

struct SeekCase {
    const char* name;
    // Counted from the start of the file, not from the current position.
    std::int64_t position;
    bool accepted;
    int nextByte; // the byte a read after the seek gives, or -1 when nothing is left
};

// Each case starts two bytes into {10, 11, ..., 17}.
const SeekCase kSeekCases[] = {
    {"back to the start", 0, true, 10},
    {"forward within", 5, true, 15},
    {"last byte", 7, true, 17},
    {"to the end", 8, true, -1},
    {"one past the end", 9, false, -1},
    {"far past the end", INT64_MAX, false, -1},
    {"negative", -1, false, -1},
};

} // namespace

TEST_F(TempDirectory, FileSeekMovesWithinTheBytesAndRefusesAnythingElse)
{
    const Bytes bytes = {10, 11, 12, 13, 14, 15, 16, 17};
    const std::string path = PathOf("seek.bin");
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    for (const bool onDisk : {false, true}) {
        for (const SeekCase& c : kSeekCases) {
            SCOPED_TRACE(std::string(onDisk ? "disk: " : "memory: ") + c.name);
            // Both files are made anew for each case, since a refused seek leaves a file failed
            // for good.
            Core::MemoryFile memory(bytes.data(), static_cast<int>(bytes.size()));
            Core::DiskFile disk(path.c_str(), Core::DiskFile::ModeRead);
            // The cast gives both branches the type File&, so the reference is bound to the file
            // itself and no copy is made.
            Core::File& file = onDisk ? static_cast<Core::File&>(disk) : memory;
            ASSERT_FALSE(file.HasFailed());
            std::uint8_t skipped[2];
            // Starting at 2 tells an absolute seek from a relative one: Seek(5) must lead to the
            // byte 15, where a move of five from here would lead to 17. It also shows that a
            // refused seek does not fall back to the start.
            ASSERT_TRUE(file.Read(skipped, 2));
            ASSERT_EQ(file.GetPosition(), 2);

            EXPECT_EQ(file.Seek(c.position), c.accepted);
            std::uint8_t byte = 99;
            if (!c.accepted) {
                // Refused like any other bad read: the file fails, stays failed, and stays put.
                EXPECT_TRUE(file.HasFailed());
                EXPECT_NE(file.GetError().find("seek"), std::string::npos) << file.GetError();
                EXPECT_EQ(file.GetPosition(), 2);
                // Position 0 would be accepted in a file that had not failed.
                EXPECT_FALSE(file.Seek(0));
                EXPECT_FALSE(file.ReadByte(byte));
                EXPECT_EQ(byte, 99);
                continue;
            }
            EXPECT_FALSE(file.HasFailed()) << file.GetError();
            EXPECT_EQ(file.GetPosition(), c.position);
            EXPECT_EQ(file.GetBytesLeft(), 8 - c.position);
            // The end itself is a valid position with no bytes left, so the seek succeeds and only
            // the read after it fails.
            if (c.nextByte < 0) {
                EXPECT_FALSE(file.ReadByte(byte));
                EXPECT_TRUE(file.HasFailed());
                continue;
            }
            ASSERT_TRUE(file.ReadByte(byte));
            EXPECT_EQ(byte, c.nextByte);
            EXPECT_EQ(file.GetPosition(), c.position + 1);
            EXPECT_EQ(file.GetBytesLeft(), 8 - c.position - 1);
        }
    }
}

TEST_F(TempDirectory, FileSeekBackReadsTheSameBytesAgain)
{
    // A stream that rewinds: the whole file, back to an offset, the rest once more.
    const Bytes bytes = {1, 2, 3, 4, 5, 6};
    const std::string path = PathOf("rewind.bin");
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    Core::MemoryFile memory(bytes.data(), static_cast<int>(bytes.size()));
    Core::DiskFile disk(path.c_str(), Core::DiskFile::ModeRead);
    // The casts give the list a single element type, so the same steps can run on both kinds of
    // file.
    for (Core::File* file : {static_cast<Core::File*>(&memory), static_cast<Core::File*>(&disk)}) {
        std::uint8_t all[6] = {};
        // Reading exactly to the end is no failure, so the seek back is still allowed.
        ASSERT_TRUE(file->Read(all, 6));
        ASSERT_TRUE(file->Seek(2));
        std::uint8_t rest[4] = {};
        ASSERT_TRUE(file->Read(rest, 4));
        EXPECT_EQ(Bytes(rest, rest + 4), Bytes({3, 4, 5, 6}));
        // The bytes left follow the position: a read longer than the rest is still refused.
        ASSERT_TRUE(file->Seek(4));
        // From position 4 of 6 only two bytes are left. The read of three is refused whole: not
        // even the two that exist are copied.
        std::uint8_t three[3] = {7, 7, 7};
        EXPECT_FALSE(file->Read(three, 3));
        EXPECT_EQ(Bytes(three, three + 3), Bytes({7, 7, 7}));
        EXPECT_TRUE(file->HasFailed());
    }
}

TEST_F(TempDirectory, DiskFileOpenedForWritingCountsBytesAndCannotSeek)
{
    Core::DiskFile out(PathOf("out.bin").c_str(), Core::DiskFile::ModeWrite);
    ASSERT_FALSE(out.HasFailed());
    out.WriteInt32(1);
    out.WriteByte(2);
    // Four bytes for the integer and one for the byte.
    EXPECT_EQ(out.GetPosition(), 5);
    // Even a move to the start, valid in a file being read, is refused here and fails the file.
    EXPECT_FALSE(out.Seek(0));
    EXPECT_TRUE(out.HasFailed());
}

// A count sizes nothing until it is known to be at most its cap and to fit the bytes left at its
// records' smallest size; ReadCount and CheckCount hold every count to the same rule.
TEST(File, CountsAreCheckedAgainstTheirCapAndTheBytesLeftBeforeAnythingIsSized)
{
    // The count and its limits are 64 bits wide so that a case can go beyond what ReadCount's
    // 32-bit count can hold.
    struct Case {
        const char* what;
        std::int64_t count;
        std::int64_t recordBytes;
        std::int64_t cap;
        bool accepted;
    };
    // Four bytes of count, then 40 bytes.
    const Case cases[] = {
        {"none", 0, 4, 100, true},
        {"exactly the bytes left", 10, 4, 100, true},
        {"one record beyond the bytes left", 11, 4, 100, false},
        {"exactly the cap", 5, 1, 5, true},
        {"above the cap though the bytes would hold it", 6, 1, 5, false},
        {"negative", -1, 4, 100, false},
        {"records of no bytes are held to the cap only", 100, 0, 100, true},
        {"a product past any int64", std::int64_t{1} << 40, std::int64_t{1} << 40, std::int64_t{1} << 41, false},
    };
    for (const Case& c : cases) {
        Bytes bytes = ByteWriter().I32(static_cast<std::int32_t>(c.count)).bytes;
        // Pads the stream to 44 bytes. Once ReadCount has taken its four, 40 are left, the same
        // number CheckCount sees in the file that starts past the count. Records of 4 bytes then
        // fit ten times, and an eleventh would need 44.
        bytes.resize(4 + 40, 0);
        Core::MemoryFile read(bytes.data(), static_cast<int>(bytes.size()));
        Core::MemoryFile check(bytes.data() + 4, static_cast<int>(bytes.size() - 4));
        EXPECT_EQ(check.CheckCount(c.count, c.recordBytes, c.cap, "test count"), c.accepted) << c.what;
        EXPECT_EQ(check.HasFailed(), !c.accepted) << c.what;
        if (!c.accepted) {
            EXPECT_NE(check.GetError().find("test count"), std::string::npos) << c.what << ": " << check.GetError();
        }
        // ReadCount takes its count and cap as 32-bit values, so the case of 2^40 records is tried
        // with CheckCount only. Its product would be 2^80, so a plain 64-bit multiplication could
        // not be used to refuse it.
        if (c.count != static_cast<std::int32_t>(c.count) || c.cap > Core::File::kMaxCount)
            continue;
        std::int32_t count = -7;
        EXPECT_EQ(read.ReadCount(count, c.recordBytes, static_cast<std::int32_t>(c.cap), "test count"), c.accepted)
            << c.what;
        // -7 is not the count of any case, so it shows whether the target was written to.
        EXPECT_EQ(count, c.accepted ? c.count : -7) << c.what << ": a refused count leaves its target alone";
    }
    Core::MemoryFile failed;
    failed.Fail("earlier");
    // A count of zero would otherwise pass, so the refusal comes from the earlier failure, whose
    // reason is kept.
    EXPECT_FALSE(failed.CheckCount(0, 1, 1, "after a failure"));
    EXPECT_EQ(failed.GetError(), "earlier");
}

// Each object a file makes is drawn from the file's allowance at its own size: references of a few
// bytes each can make no more objects than the allowance pays for.
TEST(File, EveryObjectReadIsDrawnFromTheLoadAllowance)
{
    const Bytes leaf = ByteWriter().Ref("FileTest::Leaf", 1).I32(5).bytes;
    {
        Core::MemoryFile file(leaf.data(), static_cast<int>(leaf.size()));
        ASSERT_NE(file.ReadObject<Leaf>(), nullptr) << file.GetError();
        // The charge is the size of the object in memory, not the 27 bytes it takes in the stream.
        EXPECT_EQ(file.GetAllowanceLeft(), Core::File::kDefaultAllowance - static_cast<std::int64_t>(sizeof(Leaf)));
    }
    {
        Core::MemoryFile file(leaf.data(), static_cast<int>(leaf.size()));
        // Leaves an allowance of one byte, less than a Leaf needs, while the stream itself is
        // complete and valid.
        ASSERT_TRUE(file.TakeAllowance(Core::File::kDefaultAllowance - 1, 1, "everything but a byte"));
        EXPECT_EQ(file.ReadObject<Leaf>(), nullptr);
        EXPECT_TRUE(file.HasFailed());
        // The message shows that the allowance stopped the read and not some fault in the bytes.
        EXPECT_NE(file.GetError().find("objects"), std::string::npos) << file.GetError();
    }
}
