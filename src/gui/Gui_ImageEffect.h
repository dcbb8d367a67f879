// The effect every GUI picture and text is drawn with: one technique, one pass that modulates
// texture unit 0 by the record's colour, clamps to the edge, blends by source alpha, drops texels
// whose alpha is exactly 0, and tests depth ("less") without writing it, so GUI pictures never
// hide each other through the depth buffer. Lighting is off.
//
// The one parameter is the texture filter (0 nearest, 1 linear). It reaches the pass only through
// ApplyParameters, which the image record calls just before it is drawn.
#pragma once

#include "renderer/Renderer_Effect.h"
#include "renderer/Renderer_TexturingState.h"

namespace GUI {

class ImageEffect : public Renderer::Effect {
public:
    ImageEffect();
    ~ImageEffect() override;
    ImageEffect(const ImageEffect&) = delete;
    ImageEffect& operator=(const ImageEffect&) = delete;

    const char* GetClassName() const override { return "GUI::ImageEffect"; }
    std::size_t GetSize() const override { return sizeof(ImageEffect); }

    // Copies the filter into the pass's texture state.
    void ApplyParameters() override;

    int filter = 0;

    Renderer::TextureUnit0State* GetTextureState() const { return m_textureState.Get(); }

private:
    Core::Ptr<Renderer::TextureUnit0State> m_textureState;
};

} // namespace GUI
