// A technique: passes plus one saved state per state class any pass uses. Capturing before a pass
// and restoring after it leaves the renderer as it was for every class the technique touches.
#pragma once

#include "renderer/Renderer_Pass.h"

#include <vector>

namespace Renderer {

class Technique : public Core::Object {
public:
    Technique() = default;
    ~Technique() override;

    const char* GetClassName() const override { return "Renderer::Technique"; }
    std::size_t GetSize() const override { return sizeof(Technique); }
    // A deep copy: passes and saved states cloned.
    Core::Object* Clone() override;

    void AddPass(Pass* pass);
    Core::Ptr<Pass> GetPass(int index) const;
    int GetPassCount() const { return static_cast<int>(m_passes.size()); }
    int GetSavedStateCount() const { return static_cast<int>(m_savedStates.size()); }

    // One saved state for every state class of every pass; call once the passes are in place.
    void CollectStates();
    void CaptureStates();
    void RestoreStates();

private:
    std::vector<Core::Ptr<Pass>> m_passes;
    std::vector<Core::Ptr<State>> m_savedStates;
};

} // namespace Renderer
