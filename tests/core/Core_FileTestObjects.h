// Small registered classes for the file tests and the file fuzz target: a node that uses every
// field kind of the encoding and holds counted references, and a leaf of another class.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "core/Core_File.h"
#include "core/Core_Object.h"
#include "core/Core_String.h"

namespace FileTest {

class Leaf : public Core::Object {
public:
    std::int32_t value = 0;

    static Core::Object* Create() { return VW_NEW(Core_FileTestObjects) Leaf(); }
    const char* GetClassName() const override { return "FileTest::Leaf"; }
    std::size_t GetSize() const override { return sizeof(Leaf); }
    void Save(Core::File& file) override { file.WriteInt32(value); }
    void Load(Core::File& file) override { file.ReadInt32(value); }
};

class Node : public Core::Object {
public:
    std::int32_t number = 0;
    float weight = 0.0f;
    bool flag = false;
    Core::String name;
    Core::Ptr<Node> left;
    Core::Ptr<Node> right;
    std::vector<Core::Ptr<Core::Object>> children;

    Node() { LiveNodes().insert(this); }
    ~Node() override { LiveNodes().erase(this); }

    static Core::Object* Create() { return VW_NEW(Core_FileTestObjects) Node(); }
    const char* GetClassName() const override { return "FileTest::Node"; }
    std::size_t GetSize() const override { return sizeof(Node); }

    void Save(Core::File& file) override
    {
        file.WriteInt32(number);
        file.WriteFloat(weight);
        file.WriteBool(flag);
        Core::WriteString(file, name);
        file.WriteObject(left.Get());
        file.WriteObject(right.Get());
        file.WriteInt32(static_cast<std::int32_t>(children.size()));
        for (const auto& child : children)
            file.WriteObject(child.Get());
    }

    void Load(Core::File& file) override
    {
        file.ReadInt32(number);
        file.ReadFloat(weight);
        file.ReadBool(flag);
        Core::ReadString(file, name);
        left = file.ReadObject<Node>();
        right = file.ReadObject<Node>();
        std::int32_t count = 0;
        // Every element takes at least its presence byte.
        if (!file.ReadCount(count, 1, Core::File::kMaxCount, "child count"))
            return;
        for (std::int32_t i = 0; i < count && !file.HasFailed(); ++i)
            children.emplace_back(file.ReadObject<Core::Object>());
    }

    // Outside bytes can make reference cycles, which counting never frees; tests and the fuzz
    // target cut every link while the file still holds its reads, so nothing leaks.
    static void BreakAllLinks()
    {
        const std::set<Node*> nodes = LiveNodes();
        for (Node* node : nodes) {
            node->left = nullptr;
            node->right = nullptr;
            node->children.clear();
        }
    }

    static std::set<Node*>& LiveNodes()
    {
        static std::set<Node*> nodes;
        return nodes;
    }
};

inline const Core::ClassRegistration kLeafRegistration("FileTest::Leaf", &Leaf::Create);
inline const Core::ClassRegistration kNodeRegistration("FileTest::Node", &Node::Create);

} // namespace FileTest
