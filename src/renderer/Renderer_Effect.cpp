/*
 * Brackets draws with render-state changes and builds the stock effects. A draw binds the texture,
 * lets technique 0 capture the current states, applies its pass 0, runs the caller's drawing code
 * and restores what was captured. The small factory helpers each make one preset state, and Build
 * assembles them into a pass, a technique and an effect. Particle effects also keep a link to the
 * blending state inside their pass, so its factors can change between draws.
 */
#include "renderer/Renderer_Effect.h"

#include "renderer/Renderer_AlphaTestingState.h"
#include "renderer/Renderer_CullingState.h"
#include "renderer/Renderer_CurrentColorState.h"
#include "renderer/Renderer_DepthBufferState.h"
#include "renderer/Renderer_IRenderer.h"
#include "renderer/Renderer_LightingState.h"
#include "renderer/Renderer_TexturingState.h"

namespace Renderer {

// ---------------------------------------------------------------------------------------------
// Effect

Effect::~Effect()
{
    // The textures go before the techniques.
    for (Core::Ptr<ITexture>& texture : m_textures)
        texture.Reset();
    m_techniques.clear();
}

// Shared by both Clone methods. Techniques are appended, so the target must start without any.
void Effect::CopyInto(Effect& copy) const
{
    copy.m_transparent = m_transparent;
    for (int i = 0; i < 32; ++i)
        copy.m_textures[i] = m_textures[i];
    for (const Core::Ptr<Technique>& technique : m_techniques)
        copy.m_techniques.emplace_back(static_cast<Technique*>(technique->Clone()));
}

Core::Object* Effect::Clone()
{
    auto* copy = VW_NEW(Renderer_Effect) Effect();
    CopyInto(*copy);
    return copy;
}

void Effect::SetTexture(int slot, ITexture* texture)
{
    // Valid slots are 0 to 31; a texture for slot 32 or -1 is silently dropped, and GetTexture
    // returns null for the same slots.
    if (slot >= 0 && slot < 32)
        m_textures[slot] = texture;
}

Core::Ptr<ITexture> Effect::GetTexture(int slot) const
{
    return slot >= 0 && slot < 32 ? m_textures[slot] : nullptr;
}

void Effect::AddTechnique(Technique* technique)
{
    m_techniques.emplace_back(technique);
}

// The index is not checked; it must be at least 0 and below GetTechniqueCount().
Core::Ptr<Technique> Effect::GetTechnique(int index) const
{
    return m_techniques[index];
}

void Effect::BeginDraw()
{
    if (Core::Ptr<IRenderer> renderer = GetRenderer())
        renderer->SetTexture(0, m_textures[1].Get());
    // Without a technique the texture is still bound, but no state changes and EndDraw has nothing
    // to restore.
    if (m_techniques.empty())
        return;
    Technique* technique = m_techniques[0].Get();
    // Must come before the pass is applied, or the restore would bring back the pass's own values.
    technique->CaptureStates();
    if (technique->GetPassCount() > 0)
        technique->GetPass(0)->Apply();
}

void Effect::EndDraw()
{
    if (!m_techniques.empty())
        m_techniques[0]->RestoreStates();
}

// ---------------------------------------------------------------------------------------------
// ParticleEffect

ParticleEffect::~ParticleEffect() = default;

Core::Object* ParticleEffect::Clone()
{
    // Built as a ParticleEffect, since the base Clone would lose the two factor codes.
    auto* copy = VW_NEW(Renderer_Effect) ParticleEffect();
    CopyInto(*copy);
    copy->sourceFactor = sourceFactor;
    copy->destinationFactor = destinationFactor;
    return copy;
}

// BeginDraw does not call this, so new factors must be written before Draw to take part in it.
void ParticleEffect::ApplyParameters()
{
    if (!m_blendLink)
        return;
    m_blendLink->sourceFactor = sourceFactor;
    m_blendLink->destinationFactor = destinationFactor;
}

// The link shares the very object held by the pass, so writing through it changes what the pass
// applies.
void ParticleEffect::SetBlendLink(AlphaBlendingState* state)
{
    m_blendLink = state;
}

// ---------------------------------------------------------------------------------------------
// Built-in effects

namespace {

template <typename S>
S* Make()
{
    return VW_NEW(Renderer_Effect) S();
}

DepthBufferState* DepthReadOnly()
{
    auto* s = Make<DepthBufferState>();
    s->comparison = 1;
    s->testEnabled = true;
    s->writeEnabled = false;
    return s;
}

AlphaBlendingState* Blend()
{
    auto* s = Make<AlphaBlendingState>();
    s->sourceFactor = 6;
    s->destinationFactor = 7;
    s->enabled = true;
    return s;
}

// Code 6 against 0 discards texels of alpha 0 and keeps, say, 0.01.
AlphaTestingState* AlphaTest()
{
    auto* s = Make<AlphaTestingState>();
    s->comparison = 6;
    s->referenceValue = 0.0f;
    s->enabled = true;
    return s;
}

// Relies on a default LightingState being off.
LightingState* LightingOff()
{
    return Make<LightingState>();
}

CullingState* CullingOff()
{
    auto* s = Make<CullingState>();
    s->face = 0;
    s->enabled = false;
    return s;
}

CurrentColorState* White()
{
    return Make<CurrentColorState>();
}

// One wrap code serves both S and T.
TextureUnit0State* Unit0(int filter, int environment, int wrap)
{
    auto* s = Make<TextureUnit0State>();
    s->enabled = true;
    s->filter = filter;
    s->environmentMode = environment;
    s->wrapS = wrap;
    s->wrapT = wrap;
    return s;
}

template <typename E>
Core::Ptr<E> Build(std::initializer_list<State*> states, bool transparent, AlphaBlendingState* blendLink = nullptr)
{
    Core::Ptr<E> effect(Make<E>());
    Core::Ptr<Technique> technique(Make<Technique>());
    Core::Ptr<Pass> pass(Make<Pass>());
    for (State* state : states) {
        // Resolved at compile time because plain Effect has no SetBlendLink; a run-time test would
        // not compile.
        if constexpr (std::is_same_v<E, ParticleEffect>) {
            // Matched by address, so the link is set only if that same object is also in the list.
            if (state == blendLink)
                effect->SetBlendLink(blendLink);
        }
        pass->AddState(state);
    }
    technique->AddPass(pass.Get());
    // Runs once the pass is filled and added, so the technique sees all its states.
    technique->CollectStates();
    effect->AddTechnique(technique.Get());
    effect->SetTransparent(transparent);
    return effect;
}

} // namespace

Core::Ptr<Effect> CreateBlendedEffect()
{
    return Build<Effect>({DepthReadOnly(), Blend(), CullingOff()}, true);
}

Core::Ptr<Effect> CreateTexturedBlendedEffect()
{
    return Build<Effect>({Unit0(1, 2, 0), DepthReadOnly(), Blend(), AlphaTest(), LightingOff(), CullingOff()}, false);
}

Core::Ptr<Effect> CreateTexturedBlendedNoCullEffect()
{
    return Build<Effect>({Unit0(0, 2, 2), DepthReadOnly(), Blend(), AlphaTest(), LightingOff()}, false);
}

// Names no blending, lighting or culling, so those stay as the renderer has them.
Core::Ptr<Effect> CreateTexturedEffect()
{
    return Build<Effect>({Unit0(1, 0, 0), DepthReadOnly()}, false);
}

Core::Ptr<Effect> CreateSpriteEffect()
{
    return Build<Effect>({White(), Unit0(1, 2, 2), DepthReadOnly(), Blend(), AlphaTest(), LightingOff(), CullingOff()},
                         true);
}

Core::Ptr<ParticleEffect> CreateParticleEffect()
{
    // Kept in a variable because the same object must go both into the list and in as the link.
    AlphaBlendingState* blend = Blend();
    return Build<ParticleEffect>(
        {White(), Unit0(1, 2, 0), DepthReadOnly(), blend, AlphaTest(), LightingOff(), CullingOff()}, true, blend);
}

Core::Ptr<Effect> CreateLineEffect()
{
    return Build<Effect>({White(), LightingOff(), DepthReadOnly(), Blend(), AlphaTest()}, false);
}

Core::Ptr<Effect> CreatePointEffect()
{
    return Build<Effect>({White(), LightingOff(), DepthReadOnly(), Blend(), AlphaTest()}, false);
}

} // namespace Renderer
