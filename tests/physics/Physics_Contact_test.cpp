/*
 * Checks what a contact writes into the solver and how a body rests on contacts over many frames.
 * The fixture holds two bodies of mass 1, and Build hands a contact two solver rows, the normal
 * one first and then friction, without solving them. A class-wide flag chooses whether the rows
 * are built for the velocity half or the post-collision half. The resting test runs the whole
 * engine instead, with Ground::Update supplying the contacts.
 */
#include "physics/Physics_Contact.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/Core_ProcessState.h"
#include "physics/Physics_Engine.h"
#include "physics/Physics_TestOwner.h"

namespace {

using namespace Physics2D;

// Bodies `first` at the origin and `second` two units below it, with a solver that is used just to
// receive rows.
class PhysicsContactRows : public ::testing::Test {
protected:
    void SetUp() override
    {
        Core::ResetProcessState();
        engine = VW_NEW(test) PhysicsEngine();
        for (std::uint32_t* handle : {&first, &second}) {
            *handle = engine->AddRigidBody(
                VW_NEW(test) RigidBody(MassProperties(1.0f, 1.0f, Math::Point2D()), 0, nullptr, nullptr, nullptr));
        }
        engine->SetRigidBodyPosition(second, Math::Point2D(0.0f, -2.0f));
        // Sets the step to 0.02, by which the post-collision half divides the depth. No force
        // acts, so both bodies stay where they are.
        engine->Update(0.02f);
    }
    void TearDown() override
    {
        // The flag belongs to the class, not to a solver, and the first test leaves it on; the
        // next test has to start in the velocity half.
        ConstraintSolver::SetClassPostCollisionPass(false);
        engine = nullptr;
        Core::ResetProcessState();
    }

    void Build(Contact& contact)
    {
        // Two rows and no body results, since nothing is solved. The rows have to exist before the
        // contact gets access to them, and the access before it builds.
        solver.Prepare(2, 0);
        contact.SetConstraintAccess(solver.GetRowAccess(0));
        contact.BuildConstraints();
    }

    Core::Ptr<PhysicsEngine> engine;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    ConstraintSolver solver;
};

TEST_F(PhysicsContactRows, RestitutionInTheVelocityHalfAndDepthInThePostCollisionHalf)
{
    // Body 1 comes down onto body 2 at 2 units per second along the normal (0, 1).
    engine->GetRigidBody(first)->SetVelocity(Math::Vector2D(0.0f, -2.0f));
    // The normal is given with length 3, and the contact brings it to length 1. Depth and
    // restitution are both 0.3 here, friction is 0.5.
    Core::Ptr<Contact> contact = VW_NEW(test) Contact(Math::Vector2D(0.0f, -1.0f), Math::Vector2D(0.0f, 3.0f),
                                                      Math::Vector2D(0.0f, 0.0f), Math::Vector2D(0.0f, -2.0f), 0.3f,
                                                      0.3f, 0.5f, true);
    EXPECT_EQ(contact->GetNormal(), Math::Vector2D(0.0f, 1.0f));
    engine->AddContact(first, second, contact.Get());
    Build(*contact);
    // Restitution 0.3 times the closing speed of 2 gives 0.6. The bounds from 0 to infinity let
    // the contact push but not pull.
    EXPECT_FLOAT_EQ(solver.GetTarget(0), 0.6f);
    EXPECT_EQ(solver.GetLowerBound(0), 0.0f);
    EXPECT_EQ(solver.GetUpperBound(0), PhysicsEngine::GetPlusInfinity());
    EXPECT_EQ(solver.GetTarget(1), 0.0f);
    // The friction row takes its bound from row 0, the normal row, times the friction of 0.5.
    EXPECT_EQ(solver.GetRowRecord(1).link, 0);
    EXPECT_EQ(solver.GetRowRecord(1).linkCoefficient, 0.5f);

    ConstraintSolver::SetClassPostCollisionPass(true);
    Build(*contact);
    // The depth of 0.3 is to be made up in one step of 0.02, a target of 15.
    EXPECT_FLOAT_EQ(solver.GetTarget(0), 0.3f / 0.02f);
}

TEST_F(PhysicsContactRows, StaticSideAndDepthUpdate)
{
    Core::Ptr<Contact> none = VW_NEW(test) Contact(Math::Vector2D(), Math::Vector2D(0.0f, 1.0f), Math::Vector2D(),
                                                   Math::Vector2D(), 0.1f, 0.3f, 0.5f, false);
    // Handle 0 is the static body, and a contact between it and itself is refused.
    EXPECT_EQ(engine->AddContact(0, 0, none.Get()), nullptr);

    Core::Ptr<Contact> contact = VW_NEW(test) Contact(Math::Vector2D(0.0f, -1.0f), Math::Vector2D(0.0f, 1.0f),
                                                      Math::Vector2D(0.0f, 0.0f), Math::Vector2D(5.0f, 5.0f), 0.1f,
                                                      0.3f, 0.5f, false);
    ASSERT_EQ(engine->AddContact(first, 0, contact.Get()), contact.Get());
    EXPECT_EQ(contact->GetBody2(), PhysicsEngine::GetStaticBody());
    // The position (5, 5) passed for the static side is replaced by the origin.
    EXPECT_EQ(contact->GetPosition2(), Math::Vector2D());
    Build(*contact);
    // Nothing moved: the tracked points still coincide, so there is no depth along the normal.
    EXPECT_EQ(contact->UpdateDepth(), 0.0f);
}

// A ball resting on the ground: the contact callback stands in for the framework's, turning
// penetration of the line y = 0 into a contact against the static body each frame.
struct Ground {
    std::uint32_t ball = 0;
    float radius = 1.0f;
    int contacts = 0;

    static void Update(PhysicsEngine* engine, void* data)
    {
        auto* ground = static_cast<Ground*>(data);
        RigidBody* body = engine->GetRigidBody(ground->ball);
        const Math::Point2D p = body->GetPosition();
        // A ball at y = 0.98 is 0.02 deep, and one at y = 1 just touches with depth 0, which still
        // counts as a contact.
        const float depth = ground->radius - p.y;
        if (depth < 0.0f)
            return;
        ++ground->contacts;
        engine->AddContact(ground->ball, 0,
                           VW_NEW(test) Contact(Math::Vector2D(p.x, 0.0f), Math::Vector2D(0.0f, 1.0f), p,
                                                Math::Vector2D(), depth, 0.3f, 0.5f, false));
    }
};

TEST(PhysicsContactResting, BallOnStaticGroundDoesNotDrift)
{
    Core::ResetProcessState();
    {
        Core::Ptr<PhysicsEngine> engine = VW_NEW(test) PhysicsEngine();
        engine->SetAccuracy(150);
        PhysicsTest::TestOwner owner;
        Ground ground;
        ground.ball = owner.Attach(*engine, MassProperties(1.0f, 0.0f, Math::Point2D()), 0, Math::Point2D(4.0f, 1.0f));
        engine->GetRigidBody(ground.ball)->AddForce(VW_NEW(test) GravityForce());
        engine->SetContactListUpdate(&Ground::Update);
        engine->SetContactListUpdateData(&ground);

        const float dt = 1.0f / 60.0f;
        float worst = 0.0f;
        // Ten seconds of frames. Contacts are found in the post-collision half, so Update works
        // with those of the frame before.
        for (int frame = 0; frame < 600; ++frame) {
            engine->Update(dt);
            engine->PostCollisionUpdate(dt);
            worst = std::max(worst, std::fabs(owner.position.y - 1.0f));
            ASSERT_EQ(owner.position.x, 4.0f) << "frame " << frame;
        }
        EXPECT_LT(worst, 0.01f);
        // Shows that the ball was held by contacts, not that it merely stayed near its height
        // without them.
        EXPECT_GT(ground.contacts, 100);
        EXPECT_GT(owner.postCollisionReports, 0);
        Math::Vector2D velocity;
        engine->GetRigidBodyVelocity(ground.ball, velocity);
        EXPECT_LT(std::fabs(velocity.y), 0.5f);
    }
    Core::ResetProcessState();
}

} // namespace
