// One line segment as a game object (see Brightloom_Circle.h). The segment lies in the object's
// local plane and is white until the first ApplyColor gives it the object's colour.
#pragma once

#include "framework/Brightloom_GameObject.h"

namespace Engine {
class Lines;
}

namespace Brightloom {

class Line : public GameObject {
public:
    // The registry's form: no engine lines until Load reads the points.
    Line() = default;
    Line(const Math::Point2D& start, const Math::Point2D& end);
    Line(const Line& source);
    ~Line() override;

    static Core::Object* Create();

    Core::Object* Clone() override;
    void Save(Core::File& file) override;
    void Load(Core::File& file) override;
    const char* GetClassName() const override { return "Brightloom::Line"; }
    std::size_t GetSize() const override { return sizeof(Line); }
    void ApplyColor(float dt) override;

    void SaveLineFields(Core::File& file);
    void LoadLineFields(Core::File& file);

    void SetStart(const Math::Point2D& point);
    void SetEnd(const Math::Point2D& point);
    Math::Point2D GetStart() const;
    Math::Point2D GetEnd() const;
    Engine::Lines* GetEngineLines() const { return m_engineLines.Get(); }

private:
    void CreateEngineLines(const Math::Point2D& start, const Math::Point2D& end);

    Core::Ptr<Engine::Lines> m_engineLines;
};

} // namespace Brightloom
