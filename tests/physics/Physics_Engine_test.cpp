/*
 * Tests the engine through its public interface: handles, stepping, what a removal does to joints
 * and contacts, which contacts outlive a frame, and saving and loading. The fixture gives each
 * test a new engine on reset process state, because scale, step, infinity and the published static
 * body belong to the class and would carry over. Contacts come from callbacks that
 * PostCollisionUpdate runs, so a frame is Update followed by PostCollisionUpdate. Two golden tests
 * hash the saved bytes of a long run, and the load tests build a save by hand and spoil one thing
 * at a time.
 */
#include "physics/Physics_Engine.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <set>
#include <vector>

#include "core/Core_File.h"
#include "core/Core_Hash.h"
#include "core/Core_ProcessState.h"
#include "core/Core_String.h"
#include "physics/Physics_TestOwner.h"

namespace {

using namespace Physics2D;

class PhysicsEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Core::ResetProcessState();
        engine = VW_NEW(test) PhysicsEngine();
    }
    void TearDown() override
    {
        // The engine goes first, while the process state it was created under is still in place.
        engine = nullptr;
        Core::ResetProcessState();
    }

    // Returns a body that nothing owns yet, so the caller has to hand it to an engine or a
    // Core::Ptr.
    static RigidBody* NewBody(float mass = 1.0f, float inertia = 0.0f, int kind = 0)
    {
        return VW_NEW(test) RigidBody(MassProperties(mass, inertia, Math::Point2D()), kind, nullptr, nullptr, nullptr);
    }

    // The golden scene: nine bodies of three kinds, each with gravity and drag (and, when `pushed`,
    // a constant force of its own), and a joint of every kind between them; the slider binds body 5
    // to body `sliderTo` (-1: the static body). Returns the bodies' handles.
    std::vector<std::uint32_t> AddGoldenScene(bool pushed, int sliderTo)
    {
        // The handles are in order of kind, then i: body 5 is kind 1, i 2, with mass 3 at (4.5,
        // 3). Both golden tests hash a run of this scene, so a changed number or a different order
        // of bodies, forces or joints changes their hashes.
        std::vector<std::uint32_t> handles;
        for (int kind = 0; kind < 3; ++kind) {
            for (int i = 0; i < 3; ++i) {
                RigidBody* body = NewBody(1.0f + i, 0.25f * (i + 1), kind);
                body->SetPosition(Math::Point2D(2.0f * i + 0.5f * kind, 3.0f * kind));
                body->SetOrientation(15.0f * i);
                body->AddForce(VW_NEW(test) GravityForce());
                body->AddForce(VW_NEW(test) DragForce(0.05f, 0.01f));
                if (pushed)
                    body->AddForce(VW_NEW(test) ConstantForce(Math::Vector2D(2.0f * i, 3.0f * kind + 0.5f),
                                                              Math::Vector2D(0.3f, 0.1f), 1.0f, 2));
                handles.push_back(engine->AddRigidBody(body));
            }
        }
        // Both anchors are the same world point, so the nail starts closed and has no gap to pull
        // together.
        auto nail = [](const Math::Vector2D& at, float limit) {
            return VW_NEW(test) JointNail(at, at, Math::Vector2D(1.0f, 0.0f), 0.2f, 0.0f, 0.0f, limit);
        };
        engine->AddJoint(handles[0], 0, nail(Math::Vector2D(0.0f, 1.0f), 360.0f));
        engine->AddJoint(handles[1], handles[0], nail(Math::Vector2D(1.0f, 0.0f), 20.0f));
        engine->AddJoint(handles[2], handles[1], VW_NEW(test) JointSpring(Math::Vector2D(2.0f, 0.0f),
                                                                          Math::Vector2D(4.0f, 0.0f),
                                                                          Math::Vector2D(1.0f, 0.0f), 0.2f, 20.0f, 0.5f));
        engine->AddJoint(handles[3], handles[4], VW_NEW(test) JointFixed(0.3f));
        // Handle 0 stands for the static body. With sliderTo 4 the slider hangs on body 4, which
        // the test with removals takes away during the run.
        engine->AddJoint(handles[5], sliderTo < 0 ? 0 : handles[static_cast<std::size_t>(sliderTo)],
                         VW_NEW(test) JointSlider(Math::Vector2D(1.0f, 1.0f), 0.3f));
        engine->AddJoint(handles[6], handles[7], VW_NEW(test) JointAngularMotor(2.0f, 10.0f));
        engine->AddJoint(handles[8], handles[7],
                         VW_NEW(test) JointHinge(Math::Vector2D(4.0f, 6.0f), Math::Vector2D(4.0f, 6.0f), 0.2f, 0.0f));
        return handles;
    }

    Core::Ptr<PhysicsEngine> engine;
};

// The class values before, during and after the life of an engine. Until the first engine exists,
// infinity is 0 and there is no static body, so code that uses either needs an engine first. The
// longest step is set from the start.
TEST(PhysicsClassValues, StartUpValuesAndScale)
{
    Core::ResetProcessState();
    EXPECT_EQ(PhysicsEngine::GetPlusInfinity(), 0.0f);
    EXPECT_EQ(PhysicsEngine::GetStaticBody(), nullptr);
    EXPECT_EQ(PhysicsEngine::GetMaximumSimulationStep(), 0.02f);
    {
        Core::Ptr<PhysicsEngine> engine = VW_NEW(test) PhysicsEngine();
        EXPECT_EQ(PhysicsEngine::GetPlusInfinity(), FLT_MAX);
        EXPECT_EQ(PhysicsEngine::GetMinusInfinity(), -FLT_MAX);
        EXPECT_EQ(PhysicsEngine::GetStaticBody(), engine->GetOwnStaticBody());
        // A scale of 0 is refused and the old value of 1 stays.
        PhysicsEngine::SetScale(0.0f);
        EXPECT_EQ(PhysicsEngine::GetScale(), 1.0f);
        PhysicsEngine::SetScale(15.0f);
        EXPECT_EQ(PhysicsEngine::GetScale(), 15.0f);
    }
    EXPECT_EQ(PhysicsEngine::GetStaticBody(), nullptr) << "a destroyed engine's static body is not left published";
    Core::ResetProcessState();
}

// Freed handles work as a stack. After 1 and then 3 are removed, new bodies get 3, then 1, and
// then 4, the first handle not yet given out. Handle 0 is what a failed add returns, so it can't
// name an added body.
TEST_F(PhysicsEngineTest, HandlesAreReusedMostRecentlyFreedFirst)
{
    EXPECT_EQ(engine->AddRigidBody(nullptr), 0u);
    for (std::uint32_t expected = 1; expected <= 3; ++expected)
        EXPECT_EQ(engine->AddRigidBody(NewBody()), expected);
    EXPECT_TRUE(engine->RemoveRigidBody(1));
    EXPECT_TRUE(engine->RemoveRigidBody(3));
    EXPECT_FALSE(engine->RemoveRigidBody(3));
    EXPECT_EQ(engine->GetRigidBody(3), nullptr);
    // The static body's handle, the first one past the three slots, and one far outside.
    for (std::uint32_t invalid : {0u, 4u, 1000u}) {
        EXPECT_EQ(engine->GetRigidBody(invalid), nullptr);
        EXPECT_FALSE(engine->SetRigidBodyPosition(invalid, Math::Point2D()));
        EXPECT_FALSE(engine->RemoveAllRigidBodyForces(invalid));
    }
    EXPECT_EQ(engine->AddRigidBody(NewBody()), 3u);
    EXPECT_EQ(engine->AddRigidBody(NewBody()), 1u);
    EXPECT_EQ(engine->AddRigidBody(NewBody()), 4u);
}

TEST_F(PhysicsEngineTest, StepIsClampedToTheLongestStep)
{
    PhysicsTest::TestOwner owner;
    owner.Attach(*engine, MassProperties(1.0f, 0.0f, Math::Point2D()), 0, Math::Point2D());
    engine->SetRigidBodyVelocity(owner.handle, Math::Vector2D(1.0f, 0.0f));
    // Attaching the owner and setting the velocity may already have reported, so the count is
    // taken as a difference.
    const int reportsBefore = owner.transformReports;

    // 0.05 is cut to 0.02, so at speed 1 the body moves 0.02 and the rest of the time is dropped,
    // not made up in further steps.
    engine->Update(0.05f);
    EXPECT_EQ(PhysicsEngine::GetSimulationStep(), 0.02f);
    EXPECT_EQ(PhysicsEngine::GetSimulationInverseStep(), 50.0f);
    EXPECT_FLOAT_EQ(owner.position.x, 0.02f);

    engine->Update(0.0f);
    EXPECT_EQ(PhysicsEngine::GetSimulationStep(), 0.0f);
    // The inverse of a step of 0 is set to 0 instead of dividing, so terms multiplied by it
    // vanish.
    EXPECT_EQ(PhysicsEngine::GetSimulationInverseStep(), 0.0f);
    EXPECT_FLOAT_EQ(owner.position.x, 0.02f);
    EXPECT_EQ(owner.transformReports, reportsBefore + 2) << "a step of 0 still reports the pose";
}

// The handle interface multiplies by the scale on the way in and divides on the way out: 1 becomes
// 15 on the body and reads back as 1. Code that goes to the RigidBody directly sees the scaled
// value.
TEST_F(PhysicsEngineTest, VelocitiesAtTheHandleInterfaceAreInPhysicsUnits)
{
    PhysicsEngine::SetScale(15.0f);
    const std::uint32_t handle = engine->AddRigidBody(NewBody());
    engine->SetRigidBodyVelocity(handle, Math::Vector2D(1.0f, 0.0f));
    EXPECT_EQ(engine->GetRigidBody(handle)->GetVelocity().x, 15.0f);
    Math::Vector2D velocity;
    ASSERT_TRUE(engine->GetRigidBodyVelocity(handle, velocity));
    EXPECT_EQ(velocity, Math::Vector2D(1.0f, 0.0f));
}

TEST_F(PhysicsEngineTest, RemovingABodyMovesItsJointsToTheStaticBodyAndDropsItsContacts)
{
    const std::uint32_t a = engine->AddRigidBody(NewBody(1.0f, 1.0f));
    const std::uint32_t b = engine->AddRigidBody(NewBody(1.0f, 1.0f));
    Joint* nail = engine->AddJoint(a, b, VW_NEW(test) JointNail(Math::Vector2D(), Math::Vector2D(),
                                                              Math::Vector2D(1.0f, 0.0f), 0.2f, 0.0f, 0.0f, 360.0f));
    // Here the body to be removed is the contact's second, which shows that a contact goes
    // whichever side the body is on.
    engine->AddContact(b, a, VW_NEW(test) Contact(Math::Vector2D(), Math::Vector2D(0.0f, 1.0f), Math::Vector2D(),
                                                  Math::Vector2D(), 0.0f, 0.3f, 0.5f, true));
    // Kept for comparing addresses; the body may be destroyed by the removal, so it must not be
    // read afterwards.
    RigidBody* removed = engine->GetRigidBody(a);
    ASSERT_TRUE(engine->RemoveRigidBody(a));
    ASSERT_EQ(engine->GetJoints().size(), 1u);
    EXPECT_EQ(nail->GetBody1(), PhysicsEngine::GetStaticBody());
    EXPECT_NE(nail->GetBody1(), removed);
    EXPECT_TRUE(engine->GetContacts().empty());

    // Reset drops the freed slot along with the live one, so the count goes from 2 to 0, but keeps
    // the engine's own static body published.
    engine->Reset();
    EXPECT_TRUE(engine->GetJoints().empty());
    EXPECT_EQ(engine->GetBodySlotCount(), 0u);
    EXPECT_EQ(PhysicsEngine::GetStaticBody(), engine->GetOwnStaticBody());
}

// A contact of depth 0 at the origin with its normal along y. It is unowned until the engine takes
// it, so a new one is made for each add.
Contact* NewContact()
{
    return VW_NEW(test) Contact(Math::Vector2D(), Math::Vector2D(0.0f, 1.0f), Math::Vector2D(), Math::Vector2D(),
                                0.0f, 0.3f, 0.5f, true);
}

Joint* NewNail()
{
    return VW_NEW(test) JointNail(Math::Vector2D(), Math::Vector2D(), Math::Vector2D(1.0f, 0.0f), 0.2f, 0.0f, 0.0f,
                                  360.0f);
}

// Joints, contacts and active constraints sit in lists of different pointer types; as plain Joint
// pointers they can be compared with one another, order included. The result holds no references.
template <typename T>
std::vector<Joint*> Raw(const std::vector<Core::Ptr<T>>& list)
{
    std::vector<Joint*> out;
    for (const auto& element : list)
        out.push_back(element.Get());
    return out;
}

// Bodies removed one after another: each joint on a removed body moves its side to the static body,
// and the contacts of removed bodies are neither listed nor solved, the others keeping their order.
TEST_F(PhysicsEngineTest, RemovedBodiesLeaveTheirJointsOnTheStaticBodyAndTheirContactsNowhere)
{
    const std::uint32_t a = engine->AddRigidBody(NewBody(1.0f, 1.0f));
    const std::uint32_t b = engine->AddRigidBody(NewBody(1.0f, 1.0f));
    const std::uint32_t c = engine->AddRigidBody(NewBody(1.0f, 1.0f));
    const std::uint32_t d = engine->AddRigidBody(NewBody(1.0f, 1.0f));
    RigidBody* const s = engine->GetOwnStaticBody();
    // These serve as addresses to compare with. A body may be gone once it has been removed and
    // its joints have moved to the static body.
    RigidBody* const bodyA = engine->GetRigidBody(a);
    RigidBody* const bodyC = engine->GetRigidBody(c);
    RigidBody* const bodyD = engine->GetRigidBody(d);
    Joint* const ab = engine->AddJoint(a, b, NewNail());
    Joint* const bc = engine->AddJoint(b, c, NewNail());
    // Keeps the joint alive after the engine has let go of it, so the end of the test can still
    // ask for its body.
    const Core::Ptr<Joint> holdBC(bc);
    Joint* const cs = engine->AddJoint(c, 0, NewNail());
    // A joint with the same body on both sides. Removing d moves just the first side, so the joint
    // still holds d on its second.
    Joint* const dd = engine->AddJoint(d, d, NewNail());
    Joint* const ca = engine->AddJoint(c, a, NewNail());
    engine->AddContact(a, b, NewContact());
    engine->AddContact(b, c, NewContact());
    Joint* const contactCS = engine->AddContact(c, 0, NewContact());
    Joint* const contactDA = engine->AddContact(d, a, NewContact());
    Joint* const contactCD = engine->AddContact(c, d, NewContact());

    using Sides = std::pair<RigidBody*, RigidBody*>;
    // One removal and what must be left after it: the joints in list order with their two bodies,
    // and the contacts in list order.
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::pair<Joint*, Sides>> joints;
        std::vector<Joint*> contacts;
    };
    // The steps build on each other and must run in this order. Removing b, for example, turns
    // joint (a, b) into (a, static), and removing a then turns that into (static, static); the
    // joint itself stays in the world.
    const Step steps[] = {
        {"b", [&] { engine->RemoveRigidBody(b); },
         {{ab, {bodyA, s}}, {bc, {s, bodyC}}, {cs, {bodyC, s}}, {dd, {bodyD, bodyD}}, {ca, {bodyC, bodyA}}},
         {contactCS, contactDA, contactCD}},
        {"a", [&] { engine->RemoveRigidBody(a); },
         {{ab, {s, s}}, {bc, {s, bodyC}}, {cs, {bodyC, s}}, {dd, {bodyD, bodyD}}, {ca, {bodyC, s}}},
         {contactCS, contactCD}},
        {"d, whose joint binds it twice: its first side moves", [&] { engine->RemoveRigidBody(d); },
         {{ab, {s, s}}, {bc, {s, bodyC}}, {cs, {bodyC, s}}, {dd, {s, bodyD}}, {ca, {bodyC, s}}},
         {contactCS}},
        {"c, after one of its joints left the world",
         [&] {
             // Once the joint has left the engine, removing c no longer reaches it, so its second
             // side stays on c while the sides still in the world move.
             engine->RemoveJoint(bc);
             engine->RemoveRigidBody(c);
         },
         {{ab, {s, s}}, {cs, {s, s}}, {dd, {s, bodyD}}, {ca, {s, s}}},
         {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        std::vector<Joint*> joints;
        for (const auto& [joint, sides] : step.joints) {
            joints.push_back(joint);
            EXPECT_EQ(joint->GetBody1(), sides.first);
            EXPECT_EQ(joint->GetBody2(), sides.second);
        }
        EXPECT_EQ(Raw(engine->GetJoints()), joints);
        EXPECT_EQ(Raw(engine->GetContacts()), step.contacts);
        // A step solves the joints and the contacts left, nothing else.
        engine->Update(0.02f);
        // Joints come before contacts in the list that is solved, and both keep their own order.
        std::vector<Joint*> solved = joints;
        solved.insert(solved.end(), step.contacts.begin(), step.contacts.end());
        EXPECT_EQ(Raw(engine->GetActiveConstraints()), solved);
    }
    // The joint that left the world before its body did keeps the body.
    EXPECT_EQ(bc->GetBody2(), bodyC);

    // A removed body added back before anything read the list: its old contacts go, the new stay.
    Core::Ptr<RigidBody> again(NewBody());
    // The removals above freed c's handle last, so the body gets that one, and it gets the same
    // one again after the next removal. Body and handle are then equal for the old and the new
    // contact, so neither can tell them apart.
    const std::uint32_t first = engine->AddRigidBody(again.Get());
    engine->AddContact(first, 0, NewContact());
    ASSERT_TRUE(engine->RemoveRigidBody(first));
    const std::uint32_t second = engine->AddRigidBody(again.Get());
    Joint* const kept = engine->AddContact(second, 0, NewContact());
    EXPECT_EQ(Raw(engine->GetContacts()), std::vector<Joint*>{kept});
}

// A body that the contact-list function removes keeps none of its contacts of the previous frame.
TEST_F(PhysicsEngineTest, ABodyRemovedByTheContactFunctionKeepsNoContact)
{
    // The callback's data: a contact between x and z each frame, with z removed first once removeZ
    // is set.
    struct Script {
        std::uint32_t x = 0;
        std::uint32_t z = 0;
        bool removeZ = false;
        static void Update(PhysicsEngine* engine, void* data)
        {
            auto* self = static_cast<Script*>(data);
            // The removal has to come before the contact is added. z's handle then names no body,
            // and the new contact is made against the static body.
            if (self->removeZ)
                engine->RemoveRigidBody(self->z);
            engine->AddContact(self->x, self->z, NewContact());
        }
    };
    Script script;
    script.x = engine->AddRigidBody(NewBody());
    script.z = engine->AddRigidBody(NewBody());
    engine->SetContactListUpdate(&Script::Update);
    engine->SetContactListUpdateData(&script);
    engine->PostCollisionUpdate(0.02f);
    ASSERT_EQ(engine->GetContacts().size(), 1u);
    // An address for the comparisons below; the body itself is gone after the next call.
    RigidBody* const removed = engine->GetRigidBody(script.z);

    // The new contact (x, static) would keep the previous (x, z) by its first body.
    script.removeZ = true;
    // The list must hold the new contact alone. Without the removal, the old (x, z) would be
    // carried over for sharing x.
    engine->PostCollisionUpdate(0.02f);
    const auto& contacts = engine->GetContacts();
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0]->GetBody2(), engine->GetOwnStaticBody());
    // The solver's list is checked too, since a contact dropped from one list could still be
    // solved from the other.
    for (const auto& constraint : engine->GetActiveConstraints())
        EXPECT_TRUE(constraint->GetBody1() != removed && constraint->GetBody2() != removed);
}

// Adds, in the contact callback, the contacts a test asks for.
struct ContactScript {
    // Pairs of handles, added in this order on every post-collision half until the test changes
    // them; 0 is the static body.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    static void Update(PhysicsEngine* engine, void* data)
    {
        for (const auto& [first, second] : static_cast<ContactScript*>(data)->pairs) {
            engine->AddContact(first, second, VW_NEW(test) Contact(Math::Vector2D(), Math::Vector2D(0.0f, 1.0f),
                                                                   Math::Vector2D(), Math::Vector2D(), 0.0f, 0.3f,
                                                                   0.5f, true));
        }
    }
};

// A new contact carries over contacts of the previous frame that share its body, up to 25 of them.
// This keeps a contact alive when the callback doesn't report it again in a frame.
TEST_F(PhysicsEngineTest, NewContactsKeepPreviousContactsOfTheirBodies)
{
    const std::uint32_t x = engine->AddRigidBody(NewBody());
    const std::uint32_t y = engine->AddRigidBody(NewBody());
    const std::uint32_t z = engine->AddRigidBody(NewBody());
    ContactScript script;
    engine->SetContactListUpdate(&ContactScript::Update);
    engine->SetContactListUpdateData(&script);

    // Frame 1: 30 contacts (X, Z), one (Z, X) and one (X, static).
    for (int i = 0; i < 30; ++i)
        script.pairs.emplace_back(x, z);
    script.pairs.emplace_back(z, x);
    script.pairs.emplace_back(x, 0);
    engine->PostCollisionUpdate(0.02f);
    // A copy that holds references: the old contacts stay alive, so a new one can't turn up at the
    // address of an old one and pass for it.
    const std::vector<Core::Ptr<Contact>> previous = engine->GetContacts();
    ASSERT_EQ(previous.size(), 32u);

    // Frame 2: one new contact (X, Y) keeps the first 25 previous contacts whose first body is X.
    script.pairs = {{x, y}};
    engine->PostCollisionUpdate(0.02f);
    const auto& contacts = engine->GetContacts();
    // One new contact comes first and 25 old ones follow in their old order. 31 of the 32 old
    // contacts have X first, so the limit is what stops the copying.
    ASSERT_EQ(contacts.size(), 26u);
    for (std::size_t i = 1; i < contacts.size(); ++i)
        EXPECT_EQ(contacts[i], previous[i - 1]);

    // The static body matches no side: (Y, static) does not keep (X, static); (X, Y) does.
    script.pairs = {{x, 0}};
    engine->PostCollisionUpdate(0.02f);
    // (Y, static) has just the static body in common with (X, static), so it is left alone in the
    // list.
    script.pairs = {{y, 0}};
    engine->PostCollisionUpdate(0.02f);
    EXPECT_EQ(engine->GetContacts().size(), 1u);
    // Puts (X, static) back as the previous contact; (X, Y) then shares X with it and keeps it,
    // which makes two.
    script.pairs = {{x, 0}};
    engine->PostCollisionUpdate(0.02f);
    script.pairs = {{x, y}};
    engine->PostCollisionUpdate(0.02f);
    EXPECT_EQ(engine->GetContacts().size(), 2u);
}

// The contact touches c and the static body, and the joints c-b, b-a and a-static link up with it
// through shared bodies. The joint between loose and other shares no body with that group and must
// stay out.
TEST_F(PhysicsEngineTest, OneStaticContactBringsJointsOnTheStaticBodyIntoThePostCollisionSolve)
{
    const std::uint32_t a = engine->AddRigidBody(NewBody());
    const std::uint32_t b = engine->AddRigidBody(NewBody());
    const std::uint32_t c = engine->AddRigidBody(NewBody());
    const std::uint32_t loose = engine->AddRigidBody(NewBody());
    const std::uint32_t other = engine->AddRigidBody(NewBody());
    auto nail = [] {
        return VW_NEW(test) JointNail(Math::Vector2D(), Math::Vector2D(), Math::Vector2D(1.0f, 0.0f), 0.2f, 0.0f,
                                      0.0f, 360.0f);
    };
    engine->AddJoint(a, 0, nail());
    engine->AddJoint(b, a, nail());
    engine->AddJoint(c, b, nail());
    engine->AddJoint(loose, other, nail());
    ContactScript script;
    script.pairs = {{c, 0}};
    engine->SetContactListUpdate(&ContactScript::Update);
    engine->SetContactListUpdateData(&script);
    engine->PostCollisionUpdate(0.02f);
    // The contact and the three chained joints; not the joint between the two loose bodies.
    EXPECT_EQ(engine->GetActiveConstraints().size(), 4u);
}

// --- saving and loading -----------------------------------------------------------------------------

std::vector<std::uint8_t> SaveToBytes(Core::Object* object)
{
    Core::MemoryFile file;
    file.WriteObject(object);
    const auto& buffer = file.GetBuffer();
    // Copies the bytes out, because the buffer goes away with the file.
    return std::vector<std::uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

// Builds an engine with something in each part of the save: freed bodies and forces, six joints,
// class values that differ from the defaults, and five frames of motion. Saving, loading and
// saving again must give the same bytes, which shows that no saved value is lost or altered by the
// load.
TEST_F(PhysicsEngineTest, SaveLoadSaveGivesIdenticalBytes)
{
    PhysicsEngine::SetScale(15.0f);
    engine->SetAccuracy(150);
    std::vector<std::uint32_t> handles;
    for (int kind = 0; kind < 4; ++kind) {
        RigidBody* body = NewBody(1.0f + kind, 0.5f, kind);
        body->SetPosition(Math::Point2D(3.0f * kind, 1.0f));
        body->SetOrientation(10.0f * kind);
        body->AddForce(VW_NEW(test) GravityForce());
        body->AddForce(VW_NEW(test) ConstantForce(Math::Vector2D(1.0f, 2.0f), Math::Vector2D(0.5f, 0.0f), 0.0f, 1));
        body->AddForce(VW_NEW(test) DragForce(0.1f, 0.01f));
        // Takes out the constant force in the middle, leaving an empty slot between two forces and
        // a freed force id to be saved.
        body->RemoveForce(1);
        handles.push_back(engine->AddRigidBody(body));
    }
    handles.push_back(engine->AddRigidBody(NewBody()));
    handles.push_back(engine->AddRigidBody(NewBody()));
    // Frees handle 6 and then 5, so the next adds must give 5 and then 6. The loaded engine is
    // asked for that same order below, which fails if the save keeps the free handles in another
    // order.
    engine->RemoveRigidBody(handles[5]);
    engine->RemoveRigidBody(handles[4]);
    engine->AddJoint(handles[0], handles[1], VW_NEW(test) JointNail(Math::Vector2D(1.0f, 1.0f),
                                                                    Math::Vector2D(1.0f, 1.0f),
                                                                    Math::Vector2D(0.0f, 1.0f), 0.2f, 5.0f, 0.1f, 45.0f));
    engine->AddJoint(handles[1], 0, VW_NEW(test) JointHinge(Math::Vector2D(), Math::Vector2D(), 0.2f, 90.0f));
    engine->AddJoint(handles[2], handles[3], VW_NEW(test) JointSpring(Math::Vector2D(), Math::Vector2D(6.0f, 1.0f),
                                                                      Math::Vector2D(1.0f, 0.0f), 0.2f, 3.0f, 0.2f));
    engine->AddJoint(handles[3], 0, VW_NEW(test) JointSlider(Math::Vector2D(1.0f, 0.0f), 0.3f));
    engine->AddJoint(handles[2], 0, VW_NEW(test) JointFixed(0.5f));
    engine->AddJoint(handles[0], 0, VW_NEW(test) JointAngularMotor(1.0f, 5.0f));
    ContactScript script;
    script.pairs = {{handles[0], 0}};
    engine->SetContactListUpdate(&ContactScript::Update);
    engine->SetContactListUpdateData(&script);
    for (int frame = 0; frame < 5; ++frame) {
        engine->Update(1.0f / 60.0f);
        engine->PostCollisionUpdate(1.0f / 60.0f);
    }

    const std::vector<std::uint8_t> first = SaveToBytes(engine.Get());
    Core::MemoryFile reader(first.data(), static_cast<int>(first.size()));
    Core::Ptr<PhysicsEngine> loaded = reader.ReadObject<PhysicsEngine>();
    ASSERT_FALSE(reader.HasFailed()) << reader.GetError();
    ASSERT_TRUE(loaded);
    // The load has to read exactly what the save wrote; leftover bytes would mean that the two
    // disagree on the layout.
    EXPECT_EQ(reader.GetBytesLeft(), 0);
    // Loading publishes the loaded engine's static body in place of the original's, although both
    // engines are alive.
    EXPECT_EQ(PhysicsEngine::GetStaticBody(), loaded->GetOwnStaticBody());
    const std::vector<std::uint8_t> second = SaveToBytes(loaded.Get());
    EXPECT_EQ(first, second);

    // Handles stay valid, freed ones are reused in the same order, joints come back.
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(loaded->GetRigidBody(handles[i]), nullptr);
    EXPECT_EQ(loaded->GetJoints().size(), 6u);
    EXPECT_TRUE(loaded->GetContacts().empty());
    EXPECT_EQ(loaded->GetAccuracy(), 150u);
    EXPECT_EQ(loaded->AddRigidBody(NewBody()), handles[4]);
    EXPECT_EQ(loaded->AddRigidBody(NewBody()), handles[5]);

    // The loaded world steps like the original one.
    // The loaded engine has no contacts until its next post-collision half: drop the original's.
    const std::vector<Core::Ptr<Contact>> contacts = engine->GetContacts();
    for (const auto& contact : contacts)
        engine->RemoveContact(contact.Get());
    engine->Update(1.0f / 60.0f);
    // Both engines take the same step, and the positions must match exactly, not just closely.
    loaded->Update(1.0f / 60.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(loaded->GetRigidBody(handles[i])->GetPosition(), engine->GetRigidBody(handles[i])->GetPosition());
}

// The golden scene's bodies, joints and contacts, with bodies removed between steps and between
// the halves of a step, one of them holding contacts of the previous frame: joints move to the
// static body and are re-initialized at the removal, and the hash pins the whole run down.
TEST_F(PhysicsEngineTest, GoldenSceneWithRemovals)
{
    engine->SetAccuracy(40);
    const std::vector<std::uint32_t> handles = AddGoldenScene(false, 4);
    ContactScript script;
    // The pairs name bodies that are removed later. From then on the static body takes their
    // place, so (4, 1) becomes (4, static) after frame 30.
    script.pairs = {{handles[6], 0}, {handles[8], handles[3]}, {handles[4], handles[1]}, {handles[7], handles[2]}};
    engine->SetContactListUpdate(&ContactScript::Update);
    engine->SetContactListUpdateData(&script);
    for (int frame = 0; frame < 120; ++frame) {
        // Body 1 holds a nail to body 0 and a spring to body 2, and it has a contact with body 4
        // from the frame before.
        if (frame == 30)
            engine->RemoveRigidBody(handles[1]);
        engine->Update(1.0f / 60.0f);
        // Between the halves: Update has solved with bodies 7 and 4, and the post-collision half
        // has to do without them.
        if (frame == 50) {
            engine->RemoveRigidBody(handles[7]);
            engine->RemoveRigidBody(handles[4]);
        }
        engine->PostCollisionUpdate(1.0f / 60.0f);
        if (frame == 80)
            engine->RemoveRigidBody(handles[3]);
    }
    // The five bodies that are left. Checking them first reports a run that blew up by its handle,
    // where the hash would just differ.
    for (std::uint32_t handle : {handles[0], handles[2], handles[5], handles[6], handles[8]}) {
        const Math::Point2D p = engine->GetRigidBody(handle)->GetPosition();
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << handle;
    }
    const auto bytes = SaveToBytes(engine.Get());
    // The hash covers the whole save, so a deliberate change of the save layout moves it just as a
    // change of the arithmetic does. Both call for a new number.
    EXPECT_EQ(Core::Fnv1a64(bytes.data(), bytes.size()), 3910851573625339882ull);
}

// One scene of every joint kind, a contact and all force kinds, stepped for two seconds: the hash of
// its saved bytes pins down the whole simulation, so any change to the arithmetic shows here.
TEST_F(PhysicsEngineTest, GoldenScene)
{
    engine->SetAccuracy(40);
    const std::vector<std::uint32_t> handles = AddGoldenScene(true, -1);
    ContactScript script;
    script.pairs = {{handles[6], 0}, {handles[8], handles[3]}};
    engine->SetContactListUpdate(&ContactScript::Update);
    engine->SetContactListUpdateData(&script);
    for (int frame = 0; frame < 120; ++frame) {
        engine->Update(1.0f / 60.0f);
        engine->PostCollisionUpdate(1.0f / 60.0f);
    }
    for (std::uint32_t handle : handles) {
        const Math::Point2D p = engine->GetRigidBody(handle)->GetPosition();
        // The limit of 100 catches a scene that flies apart while its numbers are still finite.
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) < 100.0f && std::fabs(p.y) < 100.0f)
            << handle;
    }
    const auto bytes = SaveToBytes(engine.Get());
    EXPECT_EQ(Core::Fnv1a64(bytes.data(), bytes.size()), 5859898422768849926ull);
}

// A saved engine written field by field, so a test can put in what no Save would write.
struct EngineImage {
    // Handles count from 1 and emptySlots from 0, so slot 1 goes with handle 2. A valid image
    // names an empty slot in both.
    std::vector<std::int32_t> freeHandles;
    int slots = 2;
    std::set<int> emptySlots;
    // The class name written for the bodies in slots; the static body keeps the right one.
    std::string slotClass = "Physics2D::RigidBody";
    std::uint32_t jointBaseRows = 2;
    std::uint32_t jointRows = 2;
    bool jointWithoutBody = false;
    // Force ids count from 0: each body has a drag force at 0 and an empty slot at 1, so 1 is the
    // id that may be free.
    std::vector<std::int32_t> freeForceIds;
    // The number of values in each of an integrator's two vectors; the loader takes 3 and refuses
    // 2 and 4.
    std::int32_t integratorLength = 3;
    bool oneIntegrator = false;
    bool sharedIntegrator = false;
    std::uint32_t iterations = 75;
    float plusInfinity = FLT_MAX;
    float maximumStep = 0.02f;
    float scale = 1.0f;
    float epsilon = 1e-10f;
    float maxAngularSpeed = 6.2831855f;
};

// Byte 1 says that an object follows, then come its class and id; a single byte 0 stands for no
// object. A header whose id has been written before refers to that object, and no fields follow
// it.
void WriteHeader(Core::File& file, const char* className, std::int32_t id)
{
    file.WriteByte(1);
    Core::WriteString(file, className);
    file.WriteInt32(id);
}

void WriteFloats(Core::File& file, int count, float value = 0.0f)
{
    for (int i = 0; i < count; ++i)
        file.WriteFloat(value);
}

// A 3 by 3 matrix: the indices 0, 4 and 8 are the diagonal.
void WriteIdentity(Core::File& file)
{
    for (int i = 0; i < 9; ++i)
        file.WriteFloat(i % 4 == 0 ? 1.0f : 0.0f);
}

// Two vectors, each preceded by its length, and one more value.
void WriteIntegrator(Core::File& file, std::int32_t id, std::int32_t length)
{
    WriteHeader(file, "Physics2D::ODESolverEuler", id);
    for (int vector = 0; vector < 2; ++vector) {
        file.WriteInt32(length);
        WriteFloats(file, length);
    }
    file.WriteFloat(0.0f);
}

// Ids must differ between objects, so a body's force gets the body's id + 100 and its integrators
// + 200 and + 300. Body 10, for example, has 110, 210 and 310. The free force ids and the
// integrator length go into the static body as well.
void WriteBody(Core::File& file, const EngineImage& image, std::int32_t id, bool isSlot)
{
    WriteHeader(file, isSlot ? image.slotClass.c_str() : "Physics2D::RigidBody", id);
    WriteFloats(file, 6); // mass properties
    file.WriteInt32(static_cast<std::int32_t>(image.freeForceIds.size()));
    for (std::int32_t forceId : image.freeForceIds)
        file.WriteInt32(forceId);
    file.WriteInt32(2); // a drag force and an empty slot
    WriteHeader(file, "Physics2D::DragForce", id + 100);
    WriteFloats(file, 15);
    file.WriteByte(0);
    WriteFloats(file, 9); // force, torque, velocity, angular velocity, position, orientation
    WriteIdentity(file);
    WriteIdentity(file);
    WriteIdentity(file);
    WriteFloats(file, 2);
    // A value of the RigidBody class, yet written with each body.
    file.WriteFloat(image.maxAngularSpeed);
    file.WriteInt32(0);
    WriteIntegrator(file, id + 200, image.integratorLength);
    // The second integrator: missing, the first one over again, or one of its own. The loader
    // accepts just the last of these.
    if (image.oneIntegrator)
        file.WriteByte(0);
    else if (image.sharedIntegrator)
        WriteHeader(file, "Physics2D::ODESolverEuler", id + 200);
    else
        WriteIntegrator(file, id + 300, image.integratorLength);
}

// Writes the fields in the order in which the loader reads them: static body, free handles, slots,
// joints, then settings and class values. One field too many or too few shifts all that follow,
// and the image that should load fails first.
std::vector<std::uint8_t> WriteEngine(const EngineImage& image)
{
    Core::MemoryFile file;
    WriteHeader(file, "Physics2D::PhysicsEngine", 1);
    file.WriteInt32(PhysicsEngine::kSaveMarker);
    // The static body has id 2, and the nail below refers back to it by that id.
    WriteBody(file, image, 2, false);
    file.WriteInt32(static_cast<std::int32_t>(image.freeHandles.size()));
    for (std::int32_t handle : image.freeHandles)
        file.WriteInt32(handle);
    file.WriteInt32(image.slots);
    for (int slot = 0; slot < image.slots; ++slot) {
        if (image.emptySlots.count(slot))
            file.WriteByte(0);
        else
            WriteBody(file, image, 10 + slot, true);
    }
    file.WriteInt32(0); // solve bodies
    file.WriteInt32(1);
    WriteHeader(file, "Physics2D::JointNail", 50);
    file.WriteInt32(1);
    file.WriteUInt32(image.jointBaseRows);
    file.WriteUInt32(image.jointRows);
    file.WriteBool(true);
    file.WriteFloat(0.2f);
    file.WriteBool(false);
    file.WriteBool(false);
    // Both sides of the nail are the static body, so the joint doesn't depend on which slots are
    // empty.
    WriteHeader(file, "Physics2D::RigidBody", 2);
    if (image.jointWithoutBody)
        file.WriteByte(0);
    else
        WriteHeader(file, "Physics2D::RigidBody", 2);
    WriteFloats(file, 8);
    file.WriteFloat(0.0f);
    file.WriteFloat(0.0f);
    file.WriteFloat(360.0f);
    WriteFloats(file, 13);
    file.WriteUInt32(image.iterations);
    file.WriteBool(false);
    file.WriteFloat(1.0f);
    file.WriteInt32(500);
    file.WriteInt32(25);
    // The class values come last, so a file refused over one of them has already had its bodies
    // and joints read.
    file.WriteFloat(image.plusInfinity);
    file.WriteFloat(0.0f);
    file.WriteFloat(0.0f);
    file.WriteFloat(image.maximumStep);
    file.WriteFloat(image.scale);
    file.WriteFloat(image.epsilon);
    const auto& buffer = file.GetBuffer();
    return std::vector<std::uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

// Loads a well-formed image and copies of it with something changed. The loader must refuse the
// spoiled ones with an error and no object, and leave the class values and the published static
// body alone.
TEST_F(PhysicsEngineTest, LoadRefusesWhatNoSaveWrites)
{
    struct Case {
        const char* name;
        // Gets an image with default values and changes it for this case.
        std::function<void(EngineImage&)> change;
        bool loads;
    };
    // Some cases that load sit next to ones that don't, to show where the line runs: free handle 2
    // is right for empty slot 1, while 0, 3 and a second 2 are refused. A nail may have two or
    // three rows but not five.
    const Case cases[] = {
        {"a well-formed image", [](EngineImage&) {}, true},
        {"a freed slot", [](EngineImage& i) { i.emptySlots = {1}; i.freeHandles = {2}; }, true},
        {"free handle 0", [](EngineImage& i) { i.emptySlots = {1}; i.freeHandles = {0}; }, false},
        {"free handle past the slots", [](EngineImage& i) { i.emptySlots = {1}; i.freeHandles = {3}; }, false},
        {"free handle twice", [](EngineImage& i) { i.emptySlots = {1}; i.freeHandles = {2, 2}; }, false},
        {"free handle of a live body", [](EngineImage& i) { i.freeHandles = {1}; }, false},
        {"nail with three base rows", [](EngineImage& i) { i.jointBaseRows = 3; i.jointRows = 3; }, false},
        {"nail with five rows", [](EngineImage& i) { i.jointRows = 5; }, false},
        {"nail limited (three rows)", [](EngineImage& i) { i.jointRows = 3; }, true},
        {"joint without its second body", [](EngineImage& i) { i.jointWithoutBody = true; }, false},
        {"free force id in use", [](EngineImage& i) { i.freeForceIds = {0}; }, false},
        {"free force id out of range", [](EngineImage& i) { i.freeForceIds = {2}; }, false},
        {"free force id of the empty slot", [](EngineImage& i) { i.freeForceIds = {1}; }, true},
        {"integrator state of two values", [](EngineImage& i) { i.integratorLength = 2; }, false},
        {"integrator state of four values", [](EngineImage& i) { i.integratorLength = 4; }, false},
        {"one integrator only", [](EngineImage& i) { i.oneIntegrator = true; }, false},
        {"one integrator for both states", [](EngineImage& i) { i.sharedIntegrator = true; }, false},
        {"a force where a body belongs", [](EngineImage& i) { i.slotClass = "Physics2D::DragForce"; }, false},
        {"an unknown class", [](EngineImage& i) { i.slotClass = "Physics2D::Nothing"; }, false},
        {"scale 0", [](EngineImage& i) { i.scale = 0.0f; }, false},
        {"negative scale", [](EngineImage& i) { i.scale = -15.0f; }, false},
        {"scale NaN", [](EngineImage& i) { i.scale = NAN; }, false},
        {"maximum step 0", [](EngineImage& i) { i.maximumStep = 0.0f; }, false},
        {"maximum step infinite", [](EngineImage& i) { i.maximumStep = INFINITY; }, false},
        {"plus infinity negative", [](EngineImage& i) { i.plusInfinity = -1.0f; }, false},
        {"epsilon NaN", [](EngineImage& i) { i.epsilon = NAN; }, false},
        {"angular speed limit NaN", [](EngineImage& i) { i.maxAngularSpeed = NAN; }, false},
        {"four billion sweeps", [](EngineImage& i) { i.iterations = 4000000000u; }, false},
    };
    // The images carry a scale of 1, so a refused file that still changed the class would show as
    // something other than 15.
    PhysicsEngine::SetScale(15.0f);
    RigidBody* published = PhysicsEngine::GetStaticBody();
    for (const Case& c : cases) {
        EngineImage image;
        c.change(image);
        const std::vector<std::uint8_t> bytes = WriteEngine(image);
        {
            // The inner scope ends the loaded engine's life before the static body is checked
            // below. An image that loads publishes its own static body, and with that engine gone
            // the fixture's must be the published one again.
            Core::MemoryFile reader(bytes.data(), static_cast<int>(bytes.size()));
            Core::Ptr<PhysicsEngine> loaded = reader.ReadObject<PhysicsEngine>();
            EXPECT_EQ(!reader.HasFailed(), c.loads) << c.name << ": " << reader.GetError();
            EXPECT_EQ(loaded != nullptr, c.loads) << c.name;
            if (!c.loads) {
                EXPECT_FALSE(reader.GetError().empty()) << c.name;
                EXPECT_EQ(PhysicsEngine::GetScale(), 15.0f) << c.name << ": a refused file changes no class value";
                EXPECT_EQ(RigidBody::GetMaxAngularSpeed(), 6.2831855f) << c.name;
            }
        }
        EXPECT_EQ(PhysicsEngine::GetStaticBody(), published) << c.name;
        // An image that loads sets the scale to its own, so it is put back for the next case.
        PhysicsEngine::SetScale(15.0f);
    }
}

// Cuts a real save at each length short of the full one. The cuts fall inside numbers, names and
// nested objects, and none may yield an engine.
TEST_F(PhysicsEngineTest, EveryTruncationOfASaveIsRefused)
{
    for (int i = 0; i < 3; ++i) {
        RigidBody* body = NewBody();
        body->AddForce(VW_NEW(test) GravityForce());
        engine->AddRigidBody(body);
    }
    // Leaves a freed slot between two live bodies, so the cuts also run through a free handle and
    // an empty slot. The scene is small because each length is loaded from the start again.
    engine->RemoveRigidBody(2);
    engine->AddJoint(1, 3, VW_NEW(test) JointFixed(0.5f));
    const std::vector<std::uint8_t> bytes = SaveToBytes(engine.Get());
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        Core::MemoryFile reader(bytes.data(), static_cast<int>(length));
        Core::Ptr<PhysicsEngine> loaded = reader.ReadObject<PhysicsEngine>();
        // No failure is asked for with an empty input, but no engine may come out of it either.
        ASSERT_TRUE(length == 0 || reader.HasFailed()) << length;
        ASSERT_FALSE(loaded) << length;
    }
}

} // namespace
