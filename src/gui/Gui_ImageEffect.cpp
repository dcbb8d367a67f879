/*
 * Builds the fixed render state for GUI pictures once, in the constructor, and keeps a reference
 * to one piece of it, the texture state. Each state object is filled in and added to the pass, and
 * the pass goes into the technique; afterwards the filter is the one value that still changes.
 */
#include "gui/Gui_ImageEffect.h"

#include "renderer/Renderer_AlphaBlendingState.h"
#include "renderer/Renderer_AlphaTestingState.h"
#include "renderer/Renderer_DepthBufferState.h"
#include "renderer/Renderer_LightingState.h"

namespace GUI {

ImageEffect::ImageEffect()
{
    Core::Ptr<Renderer::Technique> technique(VW_NEW(Gui_ImageEffect) Renderer::Technique());
    Core::Ptr<Renderer::Pass> pass(VW_NEW(Gui_ImageEffect) Renderer::Pass());

    Core::Ptr<Renderer::TextureUnit0State> texture(VW_NEW(Gui_ImageEffect) Renderer::TextureUnit0State());
    texture->enabled = true;
    texture->environmentMode = 2;
    texture->filter = filter;
    texture->wrapS = 2;
    texture->wrapT = 2;
    // The member and the pass share this one object, which is how ApplyParameters can change the
    // filter of a finished pass.
    m_textureState = texture;

    Core::Ptr<Renderer::DepthBufferState> depth(VW_NEW(Gui_ImageEffect) Renderer::DepthBufferState());
    depth->comparison = 1;
    depth->testEnabled = true;
    depth->writeEnabled = false;

    Core::Ptr<Renderer::AlphaBlendingState> blending(VW_NEW(Gui_ImageEffect) Renderer::AlphaBlendingState());
    blending->enabled = true;
    blending->sourceFactor = 6;
    blending->destinationFactor = 7;

    Core::Ptr<Renderer::AlphaTestingState> alphaTest(VW_NEW(Gui_ImageEffect) Renderer::AlphaTestingState());
    alphaTest->enabled = true;
    alphaTest->comparison = 6;
    alphaTest->referenceValue = 0.0f;

    Core::Ptr<Renderer::LightingState> lighting(VW_NEW(Gui_ImageEffect) Renderer::LightingState());
    lighting->ambient = Math::Color(0.2f, 0.2f, 0.2f, 1.0f);
    lighting->localViewer = true;
    lighting->enabled = false;

    pass->AddState(texture.Get());
    pass->AddState(depth.Get());
    pass->AddState(blending.Get());
    pass->AddState(alphaTest.Get());
    pass->AddState(lighting.Get());
    technique->AddPass(pass.Get());
    // Runs after the pass has its five states and has joined the technique; a state added later
    // would come too late for this collection.
    technique->CollectStates();
    AddTechnique(technique.Get());
}

ImageEffect::~ImageEffect() = default;

void ImageEffect::ApplyParameters()
{
    if (m_textureState)
        m_textureState->filter = filter;
}

} // namespace GUI
