// Outline objects: a circle of a radius and one line segment. They make collision shapes visible
// (a layer's static shapes, a sprite's current shapes) and are coloured through the game object's
// modulation colour and opacity at every ApplyColor.
#pragma once

#include "framework/Brightloom_GameObject.h"

namespace Engine {
class Circle;
}

namespace Brightloom {

class Circle : public GameObject {
public:
    // The registry's form: no engine circle until Load reads the radius.
    Circle() = default;
    explicit Circle(float radius);
    Circle(const Circle& source);
    ~Circle() override;

    static Core::Object* Create();

    Core::Object* Clone() override;
    void Save(Core::File& file) override;
    void Load(Core::File& file) override;
    const char* GetClassName() const override { return "Brightloom::Circle"; }
    std::size_t GetSize() const override { return sizeof(Circle); }
    void ApplyColor(float dt) override;

    void SaveCircleFields(Core::File& file);
    void LoadCircleFields(Core::File& file);

    void SetRadius(float radius);
    float GetRadius() const { return m_radius; }
    Engine::Circle* GetEngineCircle() const { return m_engineCircle.Get(); }

private:
    void CreateEngineCircle();

    Core::Ptr<Engine::Circle> m_engineCircle;
    float m_radius = 0.0f;
};

} // namespace Brightloom
