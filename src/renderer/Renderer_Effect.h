// Effects say how a drawable is drawn: techniques of passes of render states, and 32 texture
// slots. Drawers use technique 0, pass 0, bind slot 1 to texture unit 0, and bracket the pass with
// the technique's capture and restore, so a draw leaves the renderer as it found it.
//
// The eight built-in effects encode the drawing policy: depth is tested but never written, all
// but the textured effect blend with source alpha, lighting and culling are off wherever a pass
// names them, and the blended textured effects discard texels whose alpha is exactly 0.
#pragma once

#include "renderer/Renderer_AlphaBlendingState.h"
#include "renderer/Renderer_ITexture.h"
#include "renderer/Renderer_Technique.h"

#include <vector>

namespace Renderer {

class Effect : public Core::Object {
public:
    Effect() = default;
    ~Effect() override;

    const char* GetClassName() const override { return "Renderer::Effect"; }
    std::size_t GetSize() const override { return sizeof(Effect); }
    // A deep copy: techniques cloned, textures shared.
    Core::Object* Clone() override;

    virtual void ApplyParameters() {}

    void SetTexture(int slot, ITexture* texture);
    Core::Ptr<ITexture> GetTexture(int slot) const;
    void AddTechnique(Technique* technique);
    Core::Ptr<Technique> GetTechnique(int index) const;
    int GetTechniqueCount() const { return static_cast<int>(m_techniques.size()); }
    bool IsTransparent() const { return m_transparent; }
    void SetTransparent(bool transparent) { m_transparent = transparent; }

    // Draws with technique 0 and pass 0 as the render queue does: slot 1 bound to unit 0, capture,
    // apply, `draw`, restore.
    template <typename DrawFunction>
    void Draw(DrawFunction&& draw);

protected:
    void CopyInto(Effect& copy) const;

private:
    void BeginDraw();
    void EndDraw();

    std::vector<Core::Ptr<Technique>> m_techniques;
    Core::Ptr<ITexture> m_textures[32];
    bool m_transparent = false;
};

// An effect whose blending factors are set per draw through its linked blending state.
class ParticleEffect : public Effect {
public:
    ParticleEffect() = default;
    ~ParticleEffect() override;

    const char* GetClassName() const override { return "Renderer::ParticleEffect"; }
    std::size_t GetSize() const override { return sizeof(ParticleEffect); }
    // Copies the effect and the two codes; the copy has no blend link.
    Core::Object* Clone() override;

    // Writes the two codes into the linked blending state (nothing without a link).
    void ApplyParameters() override;
    void SetBlendLink(AlphaBlendingState* state);
    AlphaBlendingState* GetBlendLink() const { return m_blendLink.Get(); }

    int sourceFactor = 6;
    int destinationFactor = 7;

private:
    Core::Ptr<AlphaBlendingState> m_blendLink;
};

Core::Ptr<Effect> CreateBlendedEffect();
Core::Ptr<Effect> CreateTexturedBlendedEffect();
Core::Ptr<Effect> CreateTexturedBlendedNoCullEffect();
Core::Ptr<Effect> CreateTexturedEffect();
Core::Ptr<Effect> CreateSpriteEffect();
Core::Ptr<ParticleEffect> CreateParticleEffect();
Core::Ptr<Effect> CreateLineEffect();
Core::Ptr<Effect> CreatePointEffect();

template <typename DrawFunction>
void Effect::Draw(DrawFunction&& draw)
{
    BeginDraw();
    draw();
    EndDraw();
}

} // namespace Renderer
