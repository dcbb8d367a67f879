// A real OpenGL context for the renderer's tests: the display adapter, a 1280 x 768 SDL window
// and the renderer made for it, shared by every test of one suite. Tests run under xvfb-run (or
// SDL's offscreen driver); without any video driver the suite is skipped.
#pragma once

#include "renderer/Internal_OGLRenderer.h"
#include "renderer/Renderer_AdapterInformation.h"

#include <GL/gl.h>
#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

// Marks every loaded OpenGL driver (Mesa's "*_dri.so") as never to be unloaded. When the last
// context goes the window system unloads the driver, and LeakSanitizer's exit-time scan then reads
// the thread-local blocks the driver left behind and crashes ("Tracer caught signal 11").
inline void KeepGLDriversLoaded()
{
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* found) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "_dri.so"))
                static_cast<std::vector<std::string>*>(found)->push_back(info->dlpi_name);
            return 0;
        },
        &drivers);
    for (const std::string& driver : drivers)
        dlopen(driver.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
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
    KeepGLDriversLoaded();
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

// Readers of OpenGL state. A query writes every value it gives (GL_VIEWPORT four integers,
// GL_CURRENT_COLOR four floats, a matrix sixteen) wherever it is pointed, however little room the
// caller made. These read into room for the largest fixed-size answer, a matrix, and fail the test
// when the query gave more values than the caller takes.
constexpr std::size_t kMostValuesOfAQuery = 16;

template <typename T, std::size_t N, typename Query>
std::array<T, N> ReadState(GLenum name, Query query, T unwritten)
{
    static_assert(N >= 1 && N <= kMostValuesOfAQuery);
    std::array<T, kMostValuesOfAQuery> room;
    room.fill(unwritten);
    query(name, room.data());
    if (std::any_of(room.begin() + N, room.end(), [&](T value) { return value != unwritten; }))
        ADD_FAILURE() << "OpenGL query 0x" << std::hex << name << " gives more than " << std::dec << N
                      << " value(s)";
    std::array<T, N> values;
    std::copy_n(room.begin(), N, values.begin());
    return values;
}

template <std::size_t N>
std::array<GLint, N> GetInts(GLenum name)
{
    return ReadState<GLint, N>(name, glGetIntegerv, GLint{-0x5A5A5A5A});
}

template <std::size_t N>
std::array<GLfloat, N> GetFloats(GLenum name)
{
    return ReadState<GLfloat, N>(name, glGetFloatv, -1.5e38f);
}

inline GLint GetInt(GLenum name)
{
    return GetInts<1>(name)[0];
}

inline GLfloat GetFloat(GLenum name)
{
    return GetFloats<1>(name)[0];
}

inline bool IsOn(GLenum capability)
{
    return glIsEnabled(capability) == GL_TRUE;
}

} // namespace RendererTest
