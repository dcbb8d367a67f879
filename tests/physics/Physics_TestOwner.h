// Stand-ins for the game framework's body callbacks: an owner that, like a game object, keeps its
// body only by handle, mirrors every pose the body reports, and writes it back through the
// engine's handle operations as the framework's setters do.
#pragma once

#include <cstdint>
#include <vector>

#include "physics/Physics_Engine.h"

namespace PhysicsTest {

struct TestOwner {
    Physics2D::PhysicsEngine* engine = nullptr;
    std::uint32_t handle = 0;
    Math::Point2D position;
    float rotation = 0.0f;
    int transformReports = 0;
    int postCollisionReports = 0;

    void Mirror(Physics2D::RigidBody* body)
    {
        position = body->GetPosition();
        rotation = body->GetOrientation();
        if (engine) {
            engine->SetRigidBodyPosition(handle, position);
            engine->SetRigidBodyOrientation(handle, rotation);
        }
    }

    static int OnTransform(Physics2D::RigidBody* body, void* data)
    {
        auto* owner = static_cast<TestOwner*>(data);
        ++owner->transformReports;
        owner->Mirror(body);
        return 0;
    }

    static int OnPostCollision(Physics2D::RigidBody* body, void* data)
    {
        auto* owner = static_cast<TestOwner*>(data);
        ++owner->postCollisionReports;
        owner->Mirror(body);
        return 0;
    }

    // Builds the body as the framework's AddPhysicalProperties does and adds it to the engine.
    std::uint32_t Attach(Physics2D::PhysicsEngine& physics, const Physics2D::MassProperties& mass, int kind,
                         const Math::Point2D& start, float degrees = 0.0f)
    {
        engine = &physics;
        position = start;
        rotation = degrees;
        auto* body = VW_NEW(Physics_TestOwner) Physics2D::RigidBody(mass, kind, &OnTransform, &OnPostCollision, this);
        body->SetPosition(start);
        body->SetOrientation(degrees);
        handle = physics.AddRigidBody(body);
        return handle;
    }
};

} // namespace PhysicsTest
