/*
 * Shows when counted objects are destroyed and how class names lead to factories. A new object has
 * a count of zero, Ptr and AssignReference add references, and the release that returns the count
 * to zero destroys it. Probe and Witness make that moment visible, through a counter in the test
 * and through the shared g_events list. The registry tests share one process-wide table, so they
 * measure its growth or filter its names rather than expect fixed contents.
 */
#include "core/Core_Object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Counts destructions so tests can see exactly when an object goes.
class Probe : public Core::Object {
public:
    // The counter belongs to the test and must outlive the probe, whose destructor writes through
    // this pointer.
    explicit Probe(int* destroyed) : m_destroyed(destroyed) {}
    ~Probe() override { ++*m_destroyed; }
    const char* GetClassName() const override { return "Probe"; }

private:
    int* m_destroyed;
};

// Records the order in which references are taken and dropped.
std::vector<std::string> g_events;
class Witness : public Core::Object {
public:
    explicit Witness(const char* name) : m_name(name) {}
    ~Witness() override { g_events.push_back(std::string("destroy ") + m_name); }
    const char* m_name;
};

TEST(ObjectModel, NewObjectIsUncountedAndLastReleaseDestroysOnce)
{
    int destroyed = 0;
    auto* probe = VW_NEW(Core_Object_test) Probe(&destroyed);
    EXPECT_EQ(probe->GetReferenceCount(), 0);
    {
        Core::Ptr<Probe> first(probe);
        EXPECT_EQ(probe->GetReferenceCount(), 1);
        // The count goes from 1 to 2 and back to 1 at Reset, so only the end of the block destroys
        // the probe.
        Core::Ptr<Probe> second = first;
        EXPECT_EQ(probe->GetReferenceCount(), 2);
        second.Reset();
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(ObjectModel, AssigningTheHeldPointerChangesNothing)
{
    int destroyed = 0;
    Core::Ptr<Probe> pointer(VW_NEW(Core_Object_test) Probe(&destroyed));
    Probe* raw = pointer.Get();
    // The pointer holds the sole reference, so releasing before taking the new one would drop the
    // count to 0 and destroy the probe being assigned.
    pointer = raw;
    Core::Ptr<Probe>& alias = pointer;
    pointer = alias;
    EXPECT_EQ(raw->GetReferenceCount(), 1);
    EXPECT_EQ(destroyed, 0);
}

TEST(ObjectModel, AssignReferenceTakesTheNewBeforeReleasingTheOld)
{
    // The new object is only reachable through the old one: releasing the old first would destroy
    // the new one before it is referenced.
    class Holder : public Core::Object {
    public:
        ~Holder() override { Core::ReleaseReference(next); }
        Witness* next = nullptr;
    };
    g_events.clear();
    Holder* holder = VW_NEW(Core_Object_test) Holder();
    Witness* child = VW_NEW(Core_Object_test) Witness("child");
    Core::AssignReference(holder->next, child);
    Core::Object* slot = nullptr;
    Core::AssignReference(slot, holder);
    // Replace the holder by the child that only the holder keeps alive.
    Core::AssignReference(slot, static_cast<Core::Object*>(holder->next));
    // The child went from 1 to 2 before the holder was released, and the holder's destructor took
    // it back to 1. Holder records no event, so an empty list means the child survived.
    ASSERT_TRUE(g_events.empty());
    EXPECT_EQ(slot, child);
    EXPECT_EQ(child->GetReferenceCount(), 1);
    Core::ReleaseReference(slot);
    EXPECT_EQ(g_events, std::vector<std::string>{"destroy child"});
}

TEST(ObjectModel, CopiesStartUncounted)
{
    Core::Ptr<Core::Object> original(Core::Object::Create());
    // A second reference raises the count to 2, so a copy that took the count along would not show
    // 0 below.
    Core::Ptr<Core::Object> other = original;
    Core::Object copy(*original);
    EXPECT_EQ(copy.GetReferenceCount(), 0);
    Core::Ptr<Core::Object> clone(original->Clone());
    EXPECT_EQ(clone->GetReferenceCount(), 1);
    EXPECT_NE(clone.Get(), original.Get());
}

TEST(ObjectModel, ReleasingNullIsHarmless)
{
    Core::Object* none = nullptr;
    Core::ReleaseReference(none);
    Core::Ptr<Core::Object> empty;
    empty.Reset();
    EXPECT_FALSE(empty);
}

Core::Object* MakeFirst() { return Core::Object::Create(); }
// The null result tells the factories apart: had the later registration won, CreateObject would
// give null.
Core::Object* MakeSecond() { return nullptr; }

TEST(ClassRegistry, CreatesByNameAndTheFirstRegistrationWins)
{
    Core::ClassRegistration first("Test::Duplicate", &MakeFirst);
    Core::ClassRegistration second("Test::Duplicate", &MakeSecond);
    Core::Ptr<Core::Object> made(Core::ClassRegistry::GetInstance().CreateObject("Test::Duplicate"));
    EXPECT_NE(made.Get(), nullptr);

    Core::Ptr<Core::Object> root(Core::ClassRegistry::GetInstance().CreateObject("Object"));
    ASSERT_TRUE(root);
    EXPECT_STREQ(root->GetClassName(), "Object");
    EXPECT_EQ(root->GetScript(), nullptr);
}

TEST(ClassRegistry, UnknownNameGivesNullAndIsRemembered)
{
    auto& registry = Core::ClassRegistry::GetInstance();
    const std::size_t before = registry.GetCount();
    EXPECT_EQ(registry.Find("Test::NoSuchClass"), nullptr);
    EXPECT_EQ(registry.GetCount(), before);
    // Find leaves the table alone, but CreateObject stores the unknown name once: the count grows
    // by 1 here and not again on the second request.
    EXPECT_EQ(registry.CreateObject("Test::NoSuchClass"), nullptr);
    EXPECT_EQ(registry.GetCount(), before + 1);
    EXPECT_EQ(registry.CreateObject("Test::NoSuchClass"), nullptr);
    EXPECT_EQ(registry.GetCount(), before + 1);
    EXPECT_EQ(registry.Find("Test::NoSuchClass"), nullptr);
}

TEST(ClassRegistry, NamesAreOrderedBytewise)
{
    Core::ClassRegistration gem("GemClass", &MakeFirst);
    Core::ClassRegistration form("GUI::Form", &MakeFirst);
    Core::ClassRegistration high("\xC3\xA9tude", &MakeFirst); // bytes above 127 sort last
    std::vector<std::string> order;
    Core::ClassRegistry::GetInstance().ForEach([&](const char* name, const Core::ClassRegistration&) {
        const std::string text(name);
        if (text == "GemClass" || text == "GUI::Form" || text == "\xC3\xA9tude")
            order.push_back(text);
    });
    // 'U' (0x55) sorts before 'e' (0x65); ignoring case would put GemClass first. 0xC3 must
    // compare as 195, since as a signed char it is -61 and would lead.
    EXPECT_EQ(order, (std::vector<std::string>{"GUI::Form", "GemClass", "\xC3\xA9tude"}));
}

TEST(ObjectModel, ThrowingConstructorGivesItsBlockBack)
{
    struct Throws : Core::Object {
        Throws() { throw 42; }
        char payload[40];
    };
    // The tagged delete runs and must return the block; under the sanitizer build a lost block
    // would be reported as a leak.
    for (int i = 0; i < 1000; ++i)
        EXPECT_THROW(VW_NEW(Core_Object_test) Throws(), int);
}

} // namespace
