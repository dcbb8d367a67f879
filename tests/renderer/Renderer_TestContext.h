// A real OpenGL context for the renderer's tests: the display adapter, a 1280 x 768 SDL window
// and the renderer made for it, shared by every test of one suite. Tests run under xvfb-run (or
// SDL's offscreen driver); without any video driver the suite is skipped.
#pragma once

#include "renderer/Internal_OGLRenderer.h"
#include "renderer/Renderer_AdapterInformation.h"

#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>

namespace RendererTest {

struct Context {
    std::unique_ptr<Renderer::AdapterHolder> adapter;
    SDL_Window* window = nullptr;
    Core::Ptr<Renderer::IRenderer> renderer;

    Renderer::OGLRenderer& Ogl() { return static_cast<Renderer::OGLRenderer&>(*renderer); }
};

// The video subsystem stays up until the process ends: the GL driver that the window system
// loads would otherwise be unloaded with it, and what the driver keeps for its whole life would
// show as leaks from an unknown module.
inline bool VideoAvailable()
{
    static const bool available = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    return available;
}

// The adapter comes first, as in the application: it leaves the GL attributes of its pixel format
// set, so the window gets a visual with depth and stencil.
inline std::unique_ptr<Context> MakeContext(int width = 1280, int height = 768)
{
    if (!VideoAvailable())
        return nullptr;
    auto context = std::make_unique<Context>();
    context->adapter = std::make_unique<Renderer::AdapterHolder>();
    context->window = SDL_CreateWindow("renderer test", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                       SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (!context->window)
        return nullptr;
    Renderer::RenderingParameters parameters(width, height);
    parameters.window = context->window;
    context->renderer = Renderer::CreateRenderer(parameters);
    return context;
}

inline void DestroyContext(std::unique_ptr<Context>& context)
{
    if (!context)
        return;
    context->renderer.Reset();
    if (context->window)
        SDL_DestroyWindow(context->window);
    context->adapter.reset();
    context.reset();
}

// A fixture whose suite shares one context.
class GLTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_context = MakeContext(); }
    static void TearDownTestSuite() { DestroyContext(s_context); }
    void SetUp() override
    {
        if (!s_context)
            GTEST_SKIP() << "no video driver with OpenGL";
    }
    Renderer::IRenderer& R() { return *s_context->renderer; }
    Renderer::OGLRenderer& Ogl() { return s_context->Ogl(); }
    SDL_Window* Window() { return s_context->window; }

    static inline std::unique_ptr<Context> s_context;
};

inline GLint GetInt(GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

inline GLfloat GetFloat(GLenum name)
{
    GLfloat value = 0;
    glGetFloatv(name, &value);
    return value;
}

inline bool IsOn(GLenum capability)
{
    return glIsEnabled(capability) == GL_TRUE;
}

} // namespace RendererTest
