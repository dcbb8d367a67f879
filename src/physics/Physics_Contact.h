// A contact: a joint that keeps two bodies from interpenetrating at one point found by the
// collision pass. Row 0 lies along the normal (it can only push the bodies apart and carries
// restitution in the velocity half, the penetration depth in the post-collision half); row 1 is a
// friction row whose bounds follow row 0's multiplier.
#pragma once

#include <cstddef>
#include <cstdint>

#include "physics/Physics_Joint.h"

namespace Physics2D {

class Contact : public Joint {
public:
    static constexpr std::int32_t kKind = 7;

    Contact();
    // normal: from body 2 towards body 1 (normalised here); position1, position2: where the two
    // objects stood when the contact was found ((0, 0) against static geometry).
    Contact(const Math::Vector2D& point, const Math::Vector2D& normal, const Math::Vector2D& position1,
            const Math::Vector2D& position2, float depth, float restitution, float friction, bool dynamicPair);

    void Initialize() override;
    void BuildConstraints() override;
    // The depth between the bodies as they now stand; the engine stores it with SetDepth.
    float UpdateDepth();

    void SetPosition1(const Math::Vector2D& position) { m_position1 = position; }
    void SetPosition2(const Math::Vector2D& position) { m_position2 = position; }
    const Math::Vector2D& GetPosition1() const { return m_position1; }
    const Math::Vector2D& GetPosition2() const { return m_position2; }
    const Math::Vector2D& GetPoint() const { return m_point; }
    const Math::Vector2D& GetNormal() const { return m_normal; }
    const Math::Vector2D& GetTangent() const { return m_tangent; }
    float GetDepth() const { return m_depth; }
    void SetDepth(float depth) { m_depth = depth; }
    float GetRestitution() const { return m_restitution; }
    float GetFriction() const { return m_friction; }
    bool IsDynamicPair() const { return m_dynamicPair; }

    void Save(Core::File& file) override;
    void Load(Core::File& file) override;
    const char* GetClassName() const override;
    const char* GetScriptClassName() const override { return "Contact"; }
    std::size_t GetSize() const override { return sizeof(*this); }

protected:
    std::uint32_t GetKindRowCount() const override { return 2; }

private:
    Math::Vector2D m_point;
    Math::Vector2D m_normal;
    Math::Vector2D m_tangent;
    Math::Vector2D m_position1;
    Math::Vector2D m_position2;
    Math::Vector2D m_offset1;
    Math::Vector2D m_offset2;
    Math::Vector2D m_displacement;
    Math::Vector2D m_separation;
    Math::Vector2D m_reservedVector;
    std::int32_t m_reserved1 = 0;
    std::int32_t m_reserved2 = 0;
    Math::Vector2D m_localPoint1;
    Math::Vector2D m_localPoint2;
    Math::Vector2D m_contactPoint1;
    Math::Vector2D m_contactPoint2;
    Math::Vector2D m_trackedPoint1;
    Math::Vector2D m_trackedPoint2;
    Math::Vector2D m_arm1;
    Math::Vector2D m_arm2;
    float m_depth = 0.0f;
    float m_restitution = 0.0f;
    float m_friction = 0.0f;
    bool m_dynamicPair = false;
};

} // namespace Physics2D
