#include "core/Core_Hash.h"

#include <gtest/gtest.h>

#include <string_view>

#include "core/Core_FileTestObjects.h"

using FileTest::Leaf;
using FileTest::Node;

namespace {

std::uint64_t HashOf(std::string_view text)
{
    return Core::Fnv1a64(text.data(), text.size());
}

// The hash of an object graph's saved form, through the sink and through a kept buffer.
struct Hashed {
    std::uint64_t sink;
    std::uint64_t buffer;
    std::int64_t size;
};

Hashed HashSaved(Node* root)
{
    Core::HashFile sink;
    sink.WriteObject(root);
    Core::MemoryFile kept;
    kept.WriteObject(root);
    EXPECT_FALSE(sink.HasFailed());
    const Core::ByteBuffer& bytes = kept.GetBuffer();
    return {sink.GetHash(), Core::Fnv1a64(bytes.GetData(), static_cast<std::size_t>(bytes.GetSize())),
            sink.GetPosition()};
}

} // namespace

TEST(CoreHash, Fnv1a64GivesThePublishedValuesAndContinuesAcrossPieces)
{
    EXPECT_EQ(HashOf(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(HashOf("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(HashOf("foobar"), 0x85944171f73967e8ull);
    EXPECT_EQ(Core::Fnv1a64("bar", 3, HashOf("foo")), HashOf("foobar"));
}

// A save run into the sink hashes the bytes a kept save holds; one changed value, however small,
// changes the hash, and the same state saved again keeps it.
TEST(CoreHash, HashFileHashesTheSavedBytesAndCatchesOneChangedValue)
{
    Core::Ptr<Node> root(static_cast<Node*>(Node::Create()));
    root->number = 7;
    root->weight = 0.5f;
    root->name = "root";
    Core::Ptr<Node> child(static_cast<Node*>(Node::Create()));
    child->number = 3;
    root->left = child;
    root->right = child;  // written once, then by reference
    root->children.emplace_back(Leaf::Create());

    const Hashed first = HashSaved(root.Get());
    EXPECT_EQ(first.sink, first.buffer);
    EXPECT_GT(first.size, 0);
    EXPECT_EQ(HashSaved(root.Get()).sink, first.sink) << "an unchanged state keeps its hash";

    child->weight = 1e-30f;
    const Hashed changed = HashSaved(root.Get());
    EXPECT_EQ(changed.sink, changed.buffer);
    EXPECT_EQ(changed.size, first.size);
    EXPECT_NE(changed.sink, first.sink) << "one value deep in the graph changed";
    child->weight = 0.0f;
    EXPECT_EQ(HashSaved(root.Get()).sink, first.sink);
}

TEST(CoreHash, HashFileCannotBeReadOrSeeked)
{
    Core::HashFile sink;
    sink.WriteInt32(1);
    EXPECT_EQ(sink.GetPosition(), 4);
    EXPECT_EQ(sink.GetBytesLeft(), 0);
    std::int32_t value = 5;
    EXPECT_FALSE(sink.ReadInt32(value));
    EXPECT_EQ(value, 5);
    EXPECT_TRUE(sink.HasFailed());
    Core::HashFile other;
    EXPECT_FALSE(other.Seek(0));
    EXPECT_TRUE(other.HasFailed());
}
