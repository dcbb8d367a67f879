// The OpenGL renderer on real Mesa: construction, shadow state against OpenGL, matrices, lights,
// viewport, clears and read-back, vertical sync and the full-screen switch.
#include "Renderer_TestContext.h"

#include "core/Core_ProcessState.h"
#include "renderer/Renderer_ITexture.h"
#include "renderer/Renderer_Light.h"
#include "renderer/Renderer_Measures.h"
#include "renderer/Renderer_TextureCache.h"

#include <gtest/gtest-spi.h>

#include <array>
#include <functional>
#include <vector>

using namespace Renderer;
using RendererTest::GetInt;
using RendererTest::IsOn;

namespace {

// Runs the renderer on a live OpenGL context and checks it from outside: a test sets something
// through R(), then reads OpenGL's own state or the pixels back and compares. The first group
// covers what each setting does to OpenGL and to the window. The second, built on SentStateTest,
// covers what the renderer remembers: settings it need not send again, buffers known to hold one
// value, kept pictures, fill counts and frame stamps. That memory goes stale when a test calls
// OpenGL directly, so such tests call ForgetSentState where the next setting must go out. Switches
// that are process-wide are put back by Core::ResetProcessState in the teardown.
Math::Matrix4x4 Sample(float base)
{
    Math::Matrix4x4 m;
    // Sixteen different values, so a transposed or shifted matrix cannot compare equal.
    // Sample(0.5f) runs from 0.5 to 15.5, all exact in a float.
    for (int i = 0; i < 16; ++i)
        m.m[i] = base + static_cast<float>(i);
    return m;
}

// Compares element by element in the order glGetFloatv returns, which is column by column. The m
// array must therefore have OpenGL's layout, with the translation in elements 12 to 14; a matrix
// stored by rows would fail here.
void ExpectGLMatrix(GLenum which, const Math::Matrix4x4& expected)
{
    GLfloat got[16];
    glGetFloatv(which, got);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(expected.m[i], got[i]) << "element " << i;
}

} // namespace

class OGLRendererTest : public RendererTest::GLTest {};

TEST_F(OGLRendererTest, ConstructionLeavesTheDesignedState)
{
    const RenderingParameters p = R().GetRenderingParameters();
    EXPECT_EQ(1280, p.width);
    EXPECT_EQ(768, p.height);
    EXPECT_EQ(24, p.depthBits);
    EXPECT_EQ(8, p.stencilBits);
    EXPECT_FALSE(p.fullScreen);
    EXPECT_NE(0, Ogl().GetPixelFormat());
    EXPECT_FALSE(Ogl().GetGLExtensions().empty());
    // The process-wide renderer pointer must name the same object that the fixture hands out.
    EXPECT_EQ(GetRenderer().Get(), &R());

    const RendererVersion version = R().GetVersion();
    EXPECT_EQ(0, version.major);
    EXPECT_EQ(1, version.minor);
    EXPECT_EQ(0, version.revision);
    EXPECT_EQ(kTriangles, R().GetPrimitiveKind());
    EXPECT_EQ(0xAAAA, R().GetLineStipplePattern());
    EXPECT_EQ(1, R().GetLineStippleFactor());
    EXPECT_EQ(Math::Color(0.0f, 0.0f, 0.0f, 1.0f), R().GetCurrentColor());
    const Math::Vector4D plane = R().GetTextureGenerationPlane();
    EXPECT_EQ(0.0f, plane.x + plane.y + plane.z + plane.w);

    EXPECT_TRUE(IsOn(GL_LINE_SMOOTH));
    EXPECT_TRUE(IsOn(GL_POINT_SMOOTH));
    EXPECT_EQ(1, GetInt(GL_LIGHT_MODEL_TWO_SIDE));
    EXPECT_EQ(GL_SEPARATE_SPECULAR_COLOR, GetInt(GL_LIGHT_MODEL_COLOR_CONTROL));
    EXPECT_EQ(GL_NICEST, GetInt(GL_PERSPECTIVE_CORRECTION_HINT));

    // Multitexturing reaches the driver's unit count, and the GL list rules extension queries.
    EXPECT_EQ(Ogl().IsMultitextureSupported(), IsExtensionSupported("GL_ARB_multitexture"));
    // GL_ARB_multi is the start of GL_ARB_multitexture. A plain substring search of the extension
    // list would find it, so this holds the query to whole names.
    EXPECT_FALSE(IsExtensionSupported("GL_ARB_multi"));
    if (Ogl().IsMultitextureSupported()) {
        EXPECT_EQ(GetInt(GL_MAX_TEXTURE_UNITS_ARB), Ogl().GetTextureUnitCount());
    }
}

// The state readers take every value a query gives; one that takes fewer reports it instead of
// letting OpenGL write past its variable.
TEST_F(OGLRendererTest, StateReadersTakeEveryValueAQueryGives)
{
    // Known values are set first so that the four-value reads can be compared exactly; 0.25, 0.5
    // and 0.75 have no rounding in a float.
    R().SetViewport({0, 0, 1280, 768, 0.0f, 1.0f});
    R().SetCurrentColor(Math::Color(0.25f, 0.5f, 0.75f, 1.0f));
    EXPECT_EQ(RendererTest::GetInts<4>(GL_VIEWPORT), (std::array<GLint, 4>{0, 0, 1280, 768}));
    EXPECT_EQ(RendererTest::GetFloats<4>(GL_CURRENT_COLOR), (std::array<GLfloat, 4>{0.25f, 0.5f, 0.75f, 1.0f}));
    // The macro passes when the statement inside reports exactly one non-fatal failure containing
    // the text. The viewport has four values and GetInt has room for one, so the reader must
    // report it, and this test still succeeds.
    EXPECT_NONFATAL_FAILURE(GetInt(GL_VIEWPORT), "gives more than 1 value");
    EXPECT_NONFATAL_FAILURE(RendererTest::GetFloat(GL_CURRENT_COLOR), "gives more than 1 value");
    EXPECT_NONFATAL_FAILURE(RendererTest::GetInts<2>(GL_VIEWPORT), "gives more than 2 value");
}

// OpenGL has a single model-view matrix, so the renderer must keep view and world apart and
// multiply them again when either changes. The samples do not commute: one order keeps the
// translation 1, 2, 3 and the other scales it to 2, 6, 12, so a swapped product fails.
TEST_F(OGLRendererTest, ModelViewIsViewTimesWorldWhicheverComesFirst)
{
    const Math::Matrix4x4 view = Math::Matrix4x4::Translation(1.0f, 2.0f, 3.0f);
    const Math::Matrix4x4 world = Math::Matrix4x4::Scaling(2.0f, 3.0f, 4.0f);
    R().SetWorldMatrix(world);
    R().SetViewMatrix(view);
    ExpectGLMatrix(GL_MODELVIEW_MATRIX, view * world);
    // Both go back to the identity before the second order is tried. Otherwise the product left
    // from the first half could hide a setter that sends nothing.
    R().SetViewMatrix(Math::Matrix4x4::Identity());
    R().SetWorldMatrix(Math::Matrix4x4::Identity());
    R().SetViewMatrix(view);
    R().SetWorldMatrix(world);
    ExpectGLMatrix(GL_MODELVIEW_MATRIX, view * world);
    EXPECT_TRUE(R().GetWorldMatrix() == world);
    EXPECT_TRUE(R().GetViewMatrix() == view);

    const Math::Matrix4x4 projection = Sample(0.5f);
    R().SetProjectionMatrix(projection);
    ExpectGLMatrix(GL_PROJECTION_MATRIX, projection);
    R().SetTextureMatrix(0, Sample(2.0f));
    // OpenGL answers this query for the active texture unit, so the check needs unit 0 to be
    // active after SetTextureMatrix(0, ...).
    ExpectGLMatrix(GL_TEXTURE_MATRIX, Sample(2.0f));
    EXPECT_TRUE(R().GetTextureMatrix(0) == Sample(2.0f));

    // The identities are put back because other checks, such as the projection of the origin and
    // the light positions, count on them.
    R().SetWorldMatrix(Math::Matrix4x4::Identity());
    R().SetViewMatrix(Math::Matrix4x4::Identity());
    R().SetProjectionMatrix(Math::Matrix4x4::Identity());
    R().SetTextureMatrix(0, Math::Matrix4x4::Identity());
}

TEST_F(OGLRendererTest, ProjectUsesTheStoredViewportEvenAfterADirectGlViewport)
{
    R().SetViewport({0, 0, 1280, 768, 0.0f, 1.0f});
    glViewport(10, 20, 30, 40);
    const ViewportParameters read = R().GetViewport();
    // GetViewport reports the rectangle set directly in OpenGL, so it reads OpenGL. The projection
    // below still uses the 1280 x 768 rectangle last given to SetViewport. The two sources differ
    // on purpose here.
    EXPECT_EQ((ViewportParameters{10, 20, 30, 40, 0.0f, 1.0f}), read);
    // OpenGL changed behind the renderer, which would otherwise leave out a viewport it believes set.
    Ogl().ForgetSentState();

    // Identity matrices: object (0, 0, 0) is the centre of the stored 1280 x 768 viewport.
    Math::Vector3D window;
    // Worked through: x = (0 + 1) / 2 * 1280 = 640, y = (0 + 1) / 2 * 768 = 384, and depth 0 lands
    // halfway through the range 0 to 1.
    ASSERT_TRUE(R().Project(window, Math::Vector3D(0.0f, 0.0f, 0.0f)));
    EXPECT_FLOAT_EQ(640.0f, window.x);
    EXPECT_FLOAT_EQ(384.0f, window.y);
    EXPECT_FLOAT_EQ(0.5f, window.z);
    Math::Vector3D object;
    // The way back: 2 * 1280 / 1280 - 1 = 1, and the same for y with 768. Had the direct viewport
    // been used, x would be 2 * (1280 - 10) / 30 - 1, about 83.7, far outside the tolerance.
    ASSERT_TRUE(R().UnProject(object, Math::Vector3D(1280.0f, 768.0f, 0.5f)));
    EXPECT_NEAR(1.0f, object.x, 1e-5);
    EXPECT_NEAR(1.0f, object.y, 1e-5);

    // A depth range other than 0 to 1 shows that near and far travel with the viewport. The full
    // range is set again at the end because it would shift every later depth.
    R().SetViewport({0, 0, 1280, 768, 0.25f, 0.75f});
    const ViewportParameters set = R().GetViewport();
    EXPECT_EQ(1280, set.width);
    EXPECT_FLOAT_EQ(0.25f, set.nearValue);
    EXPECT_FLOAT_EQ(0.75f, set.farValue);
    R().SetViewport({0, 0, 1280, 768, 0.0f, 1.0f});
}

TEST_F(OGLRendererTest, LightsProgramOpenGL)
{
    Core::Ptr<DirectionalLight> sun(VW_NEW(Internal_OGLRenderer_test) DirectionalLight);
    sun->direction = Math::Vector3D(0.0f, -1.0f, 0.0f);
    sun->enabled = true;
    sun->diffuse = Math::Color(0.5f, 0.5f, 0.5f, 1.0f);
    R().SetLight(1, sun.Get());
    EXPECT_TRUE(IsOn(GL_LIGHT1));
    GLfloat v[4];
    // Positions are stored in eye space; the model-view is the identity here.
    glGetLightfv(GL_LIGHT1, GL_POSITION, v);
    EXPECT_FLOAT_EQ(0.0f, v[0]);
    // OpenGL wants the vector towards the light, so the direction (0, -1, 0) arrives negated as
    // (0, 1, 0). The fourth component 0 marks a light at infinity; the spot light below has 1
    // there because it has a real position.
    EXPECT_FLOAT_EQ(1.0f, v[1]);
    EXPECT_FLOAT_EQ(0.0f, v[3]);
    EXPECT_EQ(sun.Get(), R().GetLight(1).Get());

    Core::Ptr<SpotLight> spot(VW_NEW(Internal_OGLRenderer_test) SpotLight);
    spot->position = Math::Vector3D(1.0f, 2.0f, 3.0f);
    spot->cutOff = 30.0f;
    spot->linearAttenuation = 0.5f;
    R().SetLight(3, spot.Get());
    // The spot light was never enabled, so its OpenGL light stays off, yet its parameters are
    // still sent, as the next reads show.
    EXPECT_FALSE(IsOn(GL_LIGHT3));
    glGetLightfv(GL_LIGHT3, GL_POSITION, v);
    EXPECT_FLOAT_EQ(3.0f, v[2]);
    EXPECT_FLOAT_EQ(1.0f, v[3]);
    // This query and the attenuation one write a single value, so v[0] alone is new; the other
    // elements still hold the position.
    glGetLightfv(GL_LIGHT3, GL_SPOT_CUTOFF, v);
    EXPECT_FLOAT_EQ(30.0f, v[0]);
    glGetLightfv(GL_LIGHT3, GL_LINEAR_ATTENUATION, v);
    EXPECT_FLOAT_EQ(0.5f, v[0]);

    // A null light switches the slot off and also writes default parameters. The white diffuse
    // below proves it: OpenGL's own default for every light but number 0 is black.
    R().SetLight(2, nullptr);
    EXPECT_FALSE(IsOn(GL_LIGHT2));
    glGetLightfv(GL_LIGHT2, GL_POSITION, v);
    EXPECT_FLOAT_EQ(1.0f, v[2]);
    EXPECT_FLOAT_EQ(0.0f, v[3]);
    glGetLightfv(GL_LIGHT2, GL_DIFFUSE, v);
    EXPECT_FLOAT_EQ(1.0f, v[0]);

    R().SetLight(1, nullptr);
    R().SetLight(3, nullptr);
    // The renderer holds a reference to a light while it is set. Emptying the slot must drop it,
    // leaving the one held by the local pointer.
    EXPECT_EQ(1, sun->GetReferenceCount());
}

TEST_F(OGLRendererTest, UnbindingATextureClearsBothTargets)
{
    // A name takes its target from its first bind and cannot change it afterwards, so each target
    // needs a texture of its own.
    GLuint names[2];
    glGenTextures(2, names);
    glBindTexture(GL_TEXTURE_1D, names[0]);
    glBindTexture(GL_TEXTURE_2D, names[1]);
    // The binds above went straight to OpenGL. Without this, the renderer could take unit 0 for
    // empty already and leave out the unbinding under test.
    Ogl().ForgetSentState();
    R().SetTexture(0, nullptr);
    // Binding queries answer for the active unit, so these reads count as unit 0 because that unit
    // is checked to be active below.
    EXPECT_EQ(0, GetInt(GL_TEXTURE_BINDING_1D));
    EXPECT_EQ(0, GetInt(GL_TEXTURE_BINDING_2D));
    EXPECT_EQ(0, Ogl().GetActiveTextureUnit());
    glDeleteTextures(2, names);
}

TEST_F(OGLRendererTest, ClearsAndReadPixels)
{
    R().SetViewport({0, 0, 1280, 768, 0.0f, 1.0f});
    R().Clear(Math::Color(1.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0);
    std::vector<std::uint8_t> pixels;
    R().ReadPixels(pixels);
    // Three bytes a pixel with no padding: 1280 * 3 = 3840 bytes a row, times 768 rows gives
    // 2,949,120.
    ASSERT_EQ(std::size_t(1280 * 3 * 768), pixels.size());
    EXPECT_EQ(255, pixels[0]);
    EXPECT_EQ(0, pixels[1]);
    R().ClearColorBuffer(Math::Color(0.0f, 0.0f, 1.0f, 1.0f));
    R().ReadPixels(pixels);
    // Pixel 100 of the first row starts at byte 300: red is at 300 and blue at 302. After the red
    // clear above, both values must have changed.
    EXPECT_EQ(0, pixels[3 * 100]);
    EXPECT_EQ(255, pixels[3 * 100 + 2]);
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_FLOAT_EQ(1.0f, clear[2]);
    R().ClearDepthBuffer(0.5f);
    EXPECT_FLOAT_EQ(0.5f, RendererTest::GetFloat(GL_DEPTH_CLEAR_VALUE));
    R().ClearStencilBuffer(3);
    EXPECT_EQ(3, GetInt(GL_STENCIL_CLEAR_VALUE));
}

TEST_F(OGLRendererTest, SettingRenderingParametersChangesNothingElse)
{
    RenderingParameters p = R().GetRenderingParameters();
    RenderingParameters changed = p;
    changed.fullScreen = true;
    // SetRenderingParameters records the values and does not act on them. The flag reads back as
    // full screen while the adapter and the SDL window stay windowed; the switch itself is
    // ToggleFullScreen's work.
    R().SetRenderingParameters(changed);
    EXPECT_TRUE(R().GetRenderingParameters().fullScreen);
    EXPECT_FALSE(Adapter::GetInstance()->IsFullScreen());
    EXPECT_EQ(0u, SDL_GetWindowFlags(Window()) & SDL_WINDOW_FULLSCREEN);
    // Puts the record back in step with the window, which never left windowed mode.
    R().SetRenderingParameters(p);
}

TEST_F(OGLRendererTest, VerticalSyncIsStoredAndApplied)
{
    // Xvfb's GLX has no swap control: the flag is still stored and nothing fails.
    const bool applied = Ogl().IsSwapControlSupported();
    R().EnableVSync(true);
    EXPECT_TRUE(R().IsVSyncEnabled());
    // The interval is compared only where the driver can set one; elsewhere the stored flag is all
    // there is to check.
    if (applied) {
        EXPECT_EQ(1, SDL_GL_GetSwapInterval());
    }
    R().EnableVSync(false);
    EXPECT_FALSE(R().IsVSyncEnabled());
    if (applied) {
        EXPECT_EQ(0, SDL_GL_GetSwapInterval());
    }
}

TEST_F(OGLRendererTest, ToggleFullScreenTwiceRestoresTheWindow)
{
    // Moved off the origin, so that a window put back at 0, 0 by default would be noticed.
    SDL_SetWindowPosition(Window(), 40, 30);
    SDL_PumpEvents();
    int x0 = 0, y0 = 0, w0 = 0, h0 = 0;
    // The position is read back and not assumed to be 40, 30, because a window manager may place
    // the window elsewhere. The comparison at the end uses what was really in force.
    SDL_GetWindowPosition(Window(), &x0, &y0);
    SDL_GetWindowSize(Window(), &w0, &h0);

    R().ToggleFullScreen();
    SDL_PumpEvents();
    // A display may refuse full screen. The test then asks only that the renderer and the adapter
    // agree, and looks at the SDL flag if the switch took place.
    const bool entered = R().GetRenderingParameters().fullScreen;
    EXPECT_EQ(entered, Adapter::GetInstance()->IsFullScreen());
    if (entered) {
        EXPECT_NE(0u, SDL_GetWindowFlags(Window()) & SDL_WINDOW_FULLSCREEN);
    }

    R().ToggleFullScreen();
    SDL_PumpEvents();
    EXPECT_FALSE(R().GetRenderingParameters().fullScreen);
    EXPECT_FALSE(Adapter::GetInstance()->IsFullScreen());
    const Uint32 flags = SDL_GetWindowFlags(Window());
    EXPECT_EQ(0u, flags & SDL_WINDOW_FULLSCREEN);
    // The border is checked apart from the full-screen flag, since a window can leave full screen
    // and still lack its frame.
    EXPECT_EQ(0u, flags & SDL_WINDOW_BORDERLESS);
    int x1 = 0, y1 = 0, w1 = 0, h1 = 0;
    SDL_GetWindowPosition(Window(), &x1, &y1);
    SDL_GetWindowSize(Window(), &w1, &h1);
    EXPECT_EQ(w0, w1);
    EXPECT_EQ(h0, h1);
    EXPECT_EQ(x0, x1);
    EXPECT_EQ(y0, y1);
}

TEST(RendererLifetime, AdapterIsSharedByHoldersAndGoesWithTheLast)
{
    if (!RendererTest::VideoAvailable())
        GTEST_SKIP() << "no video driver";
    // Other holders may be alive when this runs, so counts are compared with the starting one and
    // not with zero.
    const int before = AdapterHolder::GetCount();
    {
        AdapterHolder first;
        AdapterHolder second;
        EXPECT_EQ(first.Get(), second.Get());
        EXPECT_EQ(before + 2, AdapterHolder::GetCount());
        EXPECT_FALSE(first.Get()->GetPixelFormats().empty());
        EXPECT_FALSE(first.Get()->GetDisplayModes().IsEmpty());
    }
    EXPECT_EQ(before, AdapterHolder::GetCount());
    // The adapter can be gone only if nobody held it before the block; with an earlier holder it
    // must live on.
    if (before == 0) {
        EXPECT_FALSE(Adapter::GetInstance());
    }
}

// --- what the renderer leaves out while the frame savings are on ---------------------------------

namespace {

class SentStateTest : public RendererTest::GLTest {
protected:
    void TearDown() override
    {
        // Done for skipped tests as well, because a test may have changed the process-wide
        // switches. It comes before the renderer calls, so these run with the switches at their
        // starting values.
        Core::ResetProcessState();
        // GoogleTest runs the teardown even when the setup skipped the test, and there may then be
        // no renderer to call.
        if (!IsSkipped()) {
            R().SetTexture(0, nullptr);
            R().SetVertexArray(nullptr);
            R().SetFilling(FillingState());
            // Comes last, so that the next setting of any kind is sent whatever OpenGL holds by
            // then.
            Ogl().ForgetSentState();
        }
    }

    // Three vertices of one triangle in the middle of the window, drawn as `kind`.
    void DrawTriangle(int kind)
    {
        // Static, so the pointer handed to SetVertexArray stays valid after this helper returns
        // and until the teardown sets it to null.
        static const float vertices[9] = {-0.5f, -0.5f, 0.0f, 0.5f, -0.5f, 0.0f, 0.0f, 0.5f, 0.0f};
        R().SetVertexArray(vertices);
        R().SetIndexArray32(nullptr);
        R().SetPrimitiveKind(kind);
        // A line needs two vertices, so a count of 3 would leave one over; points and triangles
        // use all three.
        R().Draw(kind == kLines ? 2 : 3);
    }
};

} // namespace

// A setting OpenGL already holds is left out, so a change made behind the renderer stays until the
// renderer forgets what it sent; with the savings off every setting goes out.
TEST_F(SentStateTest, ASettingOpenGLHoldsIsLeftOutUntilForgotten)
{
    // To add a setting, give a change that moves the very value isSet reads. If it does not, isSet
    // stays true and the check that the setting was left out fails.
    struct Case {
        const char* what;
        std::function<void()> set;     // through the renderer
        std::function<void()> change;  // behind it
        std::function<bool()> isSet;   // OpenGL holds what the renderer set
    } cases[] = {
        {"depth test",
         [&] {
             DepthBufferState s;
             s.testEnabled = true;
             R().SetDepthBuffer(s);
         },
         [] { glDisable(GL_DEPTH_TEST); }, [] { return IsOn(GL_DEPTH_TEST); }},
        {"blend factors",
         [&] {
             AlphaBlendingState s;
             s.sourceFactor = 6;
             s.destinationFactor = 7;
             R().SetAlphaBlending(s);
         },
         [] { glBlendFunc(GL_ONE, GL_ZERO); }, [] { return GetInt(GL_BLEND_SRC) == GL_SRC_ALPHA; }},
        {"viewport", [&] { R().SetViewport({0, 0, 1280, 768, 0.0f, 1.0f}); }, [] { glViewport(1, 2, 3, 4); },
         [] { return RendererTest::GetInts<4>(GL_VIEWPORT) == std::array<GLint, 4>{0, 0, 1280, 768}; }},
        {"current colour", [&] { R().SetCurrentColor(Math::Color(0.25f, 0.5f, 0.75f, 1.0f)); },
         [] { glColor4f(1.0f, 1.0f, 1.0f, 1.0f); },
         [] { return RendererTest::GetFloats<4>(GL_CURRENT_COLOR) == std::array<GLfloat, 4>{0.25f, 0.5f, 0.75f, 1.0f}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetFrameSavings(true);
        c.set();
        EXPECT_TRUE(c.isSet());
        c.change();
        c.set();
        // A false result is the success here: the second set sent nothing, so the value put in
        // behind the renderer is still in OpenGL.
        EXPECT_FALSE(c.isSet()) << "left out: OpenGL holds it as far as the renderer knows";
        Ogl().ForgetSentState();
        c.set();
        EXPECT_TRUE(c.isSet());
        c.change();
        // The renderer is not told to forget this time. With the savings off, its stale belief
        // must not matter and the setting must go out.
        SetFrameSavings(false);
        c.set();
        EXPECT_TRUE(c.isSet());
    }
}

// Loading a texture binds its new OpenGL name behind the renderer, and releasing one unbinds it:
// the texture the renderer had bound is bound again when set, not taken for bound still.
TEST_F(SentStateTest, TexturesLoadedOrReleasedBehindTheRendererAreBoundAgain)
{
    Core::Ptr<ITexture> first = GetTexture("no such picture, the first test pattern", false);
    R().SetTexture(0, first.Get());
    // Loading leaves the second texture bound in OpenGL while the renderer last set the first. If
    // the load did not correct that record, the next call would be left out and the wrong texture
    // would stay bound.
    Core::Ptr<ITexture> second = GetTexture("no such picture, the second test pattern", false);
    R().SetTexture(0, first.Get());
    EXPECT_EQ(static_cast<GLint>(first->GetHandle()), GetInt(GL_TEXTURE_BINDING_2D));
    first->Release();
    // Reloading may give the texture a new OpenGL name, so the handle is asked for again in the
    // comparison below and not kept from before.
    first->Reload();
    R().SetTexture(0, first.Get());
    EXPECT_EQ(static_cast<GLint>(first->GetHandle()), GetInt(GL_TEXTURE_BINDING_2D));
    R().SetTexture(0, nullptr);
}

// Line and point smoothing change nothing in a filled triangle, so with the savings on each is on
// only for the primitives it smooths (and for every primitive while polygons are outlined).
TEST_F(SentStateTest, SmoothingIsOnForTheLinesAndPointsItSmooths)
{
    FillingState outlined;
    outlined.mode = 1;
    struct Case {
        const char* what;
        bool savings;
        int kind;
        bool outline;
        bool lineSmooth, pointSmooth;
    } cases[] = {
        {"triangles", true, kTriangles, false, false, false}, {"lines", true, kLines, false, true, false},
        {"points", true, kPoints, false, false, true},        {"outlined triangles", true, kTriangles, true, true, true},
        {"savings off", false, kTriangles, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetFrameSavings(c.savings);
        R().SetFilling(c.outline ? outlined : FillingState());
        DrawTriangle(c.kind);
        // Read after the draw, because the primitive kind and the filling mode together decide the
        // smoothing and the kind is set just before drawing.
        EXPECT_EQ(IsOn(GL_LINE_SMOOTH), c.lineSmooth);
        EXPECT_EQ(IsOn(GL_POINT_SMOOTH), c.pointSmooth);
    }
}

// The answer may be true only when every depth in the window is known to be 1. Clearing a part to
// 1 keeps that true but cannot make it true, and a draw ends it if it writes depth. The steps run
// in order, each starting from the buffer the one before left.
TEST_F(SentStateTest, TheDepthBufferIsFarFromAWholeClearToTheFirstDepthWrite)
{
    DepthBufferState writing;
    writing.testEnabled = true;
    writing.writeEnabled = true;
    DepthBufferState readOnly = writing;
    readOnly.writeEnabled = false;
    ScissorState whole;
    ScissorState part;
    part.enabled = true;
    part.width = 100;
    part.height = 100;
    struct Step {
        const char* what;
        std::function<void()> run;
        bool far;
    } steps[] = {
        {"a whole clear to 1", [&] { R().SetScissor(whole); R().SetDepthBuffer(writing); R().ClearDepthBuffer(1.0f); },
         true},
        {"a draw that only tests", [&] { R().SetDepthBuffer(readOnly); DrawTriangle(kTriangles); }, true},
        {"a part cleared to 1", [&] { R().SetScissor(part); R().SetDepthBuffer(writing); R().Clear(Math::Color(), 1.0f, 0); },
         true},
        {"a draw that writes", [&] { R().SetScissor(whole); DrawTriangle(kTriangles); }, false},
        {"a part cleared to 1 again", [&] { R().SetScissor(part); R().ClearDepthBuffer(1.0f); }, false},
        {"the whole cleared to 1", [&] { R().SetScissor(whole); R().ClearDepthBuffer(1.0f); }, true},
        {"a clear to 0.5", [&] { R().ClearDepthBuffer(0.5f); }, false},
        {"a clear to 1 with writing off", [&] { R().SetDepthBuffer(readOnly); R().ClearDepthBuffer(1.0f); }, false},
    };
    // The order matters. The second clear of a part gives false because the triangle was drawn
    // before it and may have left other depths outside the 100 x 100 rectangle.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.run();
        EXPECT_EQ(R().IsDepthBufferFar(), step.far);
    }
    R().SetDepthBuffer(DepthBufferState());
}

// The colour buffer holds one colour from a clear of the whole window, every channel written, to
// the next draw or Present.
TEST_F(SentStateTest, TheColorBufferIsClearFromAWholeClearToTheFirstDraw)
{
    ScissorState whole;
    ScissorState part;
    part.enabled = true;
    part.width = 100;
    part.height = 100;
    ColorMaskState noAlpha;
    // With alpha masked, a clear leaves the old alpha in place, so the buffer cannot be said to
    // hold the one colour asked for.
    noAlpha.alpha = false;
    const Math::Color blue(0.0f, 0.0f, 1.0f, 1.0f);
    struct Step {
        const char* what;
        std::function<void()> run;
        bool clear;
    } steps[] = {
        {"a whole colour clear", [&] { R().SetScissor(whole); R().ClearColorBuffer(blue); }, true},
        {"a draw", [&] { DrawTriangle(kTriangles); }, false},
        {"a whole clear of every buffer", [&] { R().Clear(blue, 1.0f, 0); }, true},
        {"a depth clear", [&] { R().ClearDepthBuffer(1.0f); }, true},
        {"Present", [&] { R().Present(); }, false},
        {"a part cleared", [&] { R().SetScissor(part); R().ClearColorBuffer(blue); }, false},
        {"the whole cleared with alpha masked",
         [&] { R().SetScissor(whole); R().SetColorMask(noAlpha); R().ClearColorBuffer(blue); }, false},
        {"the whole cleared again", [&] { R().SetColorMask(ColorMaskState()); R().ClearColorBuffer(blue); }, true},
    };
    // The steps build on each other. The depth clear gives true because it leaves the colour of
    // the step before, while Present gives false because the back buffer's contents are undefined
    // after a swap.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.run();
        Math::Color color;
        EXPECT_EQ(R().IsColorBufferClear(color), step.clear);
        // The colour is compared only when the buffer is reported clear; otherwise the variable
        // has no meaning.
        if (step.clear) {
            EXPECT_EQ(color, blue);
        }
    }
}

// A kept picture drawn back gives every pixel its kept colour, whatever the settings, and leaves
// every setting as it was; a picture is drawn only under the owner and index it was kept under,
// and not after its owner forgot it.
TEST_F(SentStateTest, AKeptPictureComesBackPixelForPixelAndLeavesTheSettingsAlone)
{
    // The variable's address is the owner's identity and its value is not used. The fixture's own
    // address serves later as a different owner.
    const int owner = 0;
    const ViewportParameters viewport = R().GetViewport();
    const Math::Matrix4x4 projection = R().GetProjectionMatrix();
    R().SetScissor(ScissorState());
    R().Clear(Math::Color(0.2f, 0.4f, 0.6f, 1.0f), 1.0f, 0);
    R().SetCurrentColor(Math::Color(0.9f, 0.3f, 0.1f, 1.0f));
    DrawTriangle(kTriangles);
    ASSERT_TRUE(R().KeepPicture(&owner, 3));
    std::vector<std::uint8_t> kept;
    // Read before any setting changes: these bytes are the reference the drawn picture must match.
    R().ReadPixels(kept);

    // Settings that would each change a drawn pixel.
    auto on = [](auto state) {
        // Works on its own copy, so each state keeps its defaults apart from being enabled.
        state.enabled = true;
        return state;
    };
    R().SetAlphaBlending(on(AlphaBlendingState()));
    R().SetAlphaTesting(on(AlphaTestingState()));
    R().SetFog(on(FogState()));
    ScissorState part;
    part.enabled = true;
    part.x = 10;
    part.y = 20;
    part.width = 100;
    part.height = 50;
    R().SetViewport(ViewportParameters{5, 6, 70, 80, 0.0f, 1.0f});
    R().SetProjectionMatrix(Math::Matrix4x4::Scaling(0.5f, 2.0f, 1.0f));
    R().SetCurrentColor(Math::Color(0.5f, 0.5f, 0.5f, 0.5f));
    Core::Ptr<ITexture> texture = GetTexture("no such picture", false);
    R().SetTexture(0, texture.Get());
    TextureUnit0State modulate;
    modulate.enabled = true;
    modulate.environmentMode = 2;
    modulate.Apply(R());
    // The whole window turns white before the scissor is set. In the other order only the 100 x 50
    // rectangle would be cleared, and old pixels outside it could pass for a picture drawn back.
    R().Clear(Math::Color(1.0f, 1.0f, 1.0f, 1.0f), 1.0f, 0);
    R().SetScissor(part);

    struct Setting {
        GLenum name;
        // Zero marks a switch read with glIsEnabled; any other count is how many floats the query
        // gives. The buffer in the reader holds 16, a whole matrix, so a larger count would not
        // fit.
        int count;
    };
    const Setting settings[] = {{GL_BLEND, 0},         {GL_ALPHA_TEST, 0},         {GL_FOG, 0},
                                {GL_SCISSOR_TEST, 0},  {GL_TEXTURE_2D, 0},         {GL_DEPTH_TEST, 0},
                                {GL_SCISSOR_BOX, 4},   {GL_VIEWPORT, 4},           {GL_TEXTURE_BINDING_2D, 1},
                                {GL_MATRIX_MODE, 1},   {GL_PROJECTION_MATRIX, 16}, {GL_CURRENT_COLOR, 4},
                                {GL_MODELVIEW_MATRIX, 16}};
    auto read = [&] {
        std::vector<float> values;
        for (const Setting& setting : settings) {
            if (setting.count == 0) {
                values.push_back(IsOn(setting.name) ? 1.0f : 0.0f);
                continue;
            }
            float value[16] = {};
            glGetFloatv(setting.name, value);
            values.insert(values.end(), value, value + setting.count);
        }
        GLint environment = 0;
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &environment);
        values.push_back(static_cast<float>(environment));
        return values;
    };
    const std::vector<float> before = read();
    // The right owner with the wrong index, then the wrong owner with the right index. Both come
    // before the real draw, so the comparison of settings also shows that a refused draw changes
    // nothing.
    EXPECT_FALSE(R().DrawKeptPicture(&owner, 2));
    EXPECT_FALSE(R().DrawKeptPicture(this, 3));
    ASSERT_TRUE(R().DrawKeptPicture(&owner, 3));
    EXPECT_EQ(read(), before);
    Math::Color color;
    // The white clear had left the buffer in one colour. Drawing a picture must end that record
    // just as any other draw does.
    EXPECT_FALSE(R().IsColorBufferClear(color));
    std::vector<std::uint8_t> drawn;
    R().ReadPixels(drawn);
    ASSERT_EQ(drawn.size(), kept.size());
    EXPECT_TRUE(drawn == kept) << "the kept picture came back with other pixels";

    R().ForgetKeptPictures(&owner);
    EXPECT_FALSE(R().DrawKeptPicture(&owner, 3));
    // The teardown does not reset these settings, so the test puts them back itself.
    R().SetAlphaBlending(AlphaBlendingState());
    R().SetAlphaTesting(AlphaTestingState());
    R().SetFog(FogState());
    R().SetScissor(ScissorState());
    R().SetViewport(viewport);
    R().SetProjectionMatrix(projection);
    TextureUnit0State().Apply(R());
}

// A mipmapped texture is sampled without its mipmaps while the drawers say that every texel is at
// least a pixel wide, and with them again after, or with the savings off.
TEST_F(SentStateTest, MagnifiedDrawsLeaveTheMipmapsOut)
{
    Core::Ptr<ITexture> texture = GetTexture("no such picture, mipmapped", true);
    // Without mipmaps there would be no mipmap filter to leave out, and the cases below would
    // prove nothing.
    ASSERT_TRUE(texture->HasMipmaps());
    R().SetTexture(0, texture.Get());
    TextureUnit0State linear;
    linear.enabled = true;
    linear.filter = 1;
    linear.Apply(R());
    struct Case {
        bool savings;
        bool magnified;
        GLint minification;
    } cases[] = {{true, true, GL_LINEAR}, {true, false, GL_LINEAR_MIPMAP_LINEAR}, {false, true, GL_LINEAR_MIPMAP_LINEAR},
                 {true, true, GL_LINEAR}};
    // The last case repeats the first, so the plain filter must also come back after a draw that
    // used the mipmaps.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.savings * 2 + c.magnified);
        SetFrameSavings(c.savings);
        // This is the drawer's word and is not measured: the same triangle is drawn in every case
        // and only the flag differs.
        SetDrawsMagnified(c.magnified);
        DrawTriangle(kTriangles);
        GLint value = 0;
        // The filter belongs to the bound texture, so it is read after the draw, when the renderer
        // has settled it.
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
        EXPECT_EQ(c.minification, value);
    }
    TextureUnit0State().Apply(R());
}

// The fill of a draw: every fragment it covers is shaded, only those passing the tests written.
TEST_F(SentStateTest, FillMeasuresCountShadedAndWrittenFragments)
{
    R().SetViewport({0, 0, 1280, 768, 0.0f, 1.0f});
    R().SetScissor(ScissorState());
    // With identity matrices the rectangle from -1 to 0 covers half of each axis: 640 x 384, or
    // 245,760 pixels.
    R().SetWorldMatrix(Math::Matrix4x4::Identity());
    R().SetViewMatrix(Math::Matrix4x4::Identity());
    R().SetProjectionMatrix(Math::Matrix4x4::Identity());
    R().SetDepthBuffer(DepthBufferState());
    DepthBufferState off;
    // Both rectangles lie at the same depth. With the depth test off, the alpha test alone decides
    // whether the second one is written.
    off.testEnabled = false;
    R().SetDepthBuffer(off);
    AlphaTestingState notZero;
    notZero.enabled = true;
    notZero.comparison = 6;
    R().SetAlphaTesting(notZero);
    SetFillMeasuring(true);
    // Asked back, because a driver without occlusion queries leaves the measuring off.
    if (!IsFillMeasuring())
        GTEST_SKIP() << "the driver has no occlusion queries";
    const double before = StampClock();
    R().SetCurrentColor(Math::Color(1.0f, 1.0f, 1.0f, 1.0f));
    R().DrawRectangle(-1.0f, -1.0f, 0.0f, 0.0f); // the bottom-left quarter: 640 x 384
    R().SetCurrentColor(Math::Color(1.0f, 1.0f, 1.0f, 0.0f));
    R().DrawRectangle(-1.0f, -1.0f, 0.0f, 0.0f); // the same, every fragment dropped by the alpha test
    const double after = StampClock();
    const std::vector<DrawFill> fills = TakeMeasuredFills();
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[0].written, 640u * 384u);
    EXPECT_EQ(fills[1].written, 0u);
    // Each draw's time is its own, taken while the calls ran: the two lie apart within them.
    EXPECT_GT(fills[0].milliseconds, 0.0);
    EXPECT_GT(fills[1].milliseconds, 0.0);
    // The clock counts seconds and the fills milliseconds, hence the 1000. Times that overlapped,
    // or that both covered the whole span, could add up to more than the time that passed.
    EXPECT_LE(fills[0].milliseconds + fills[1].milliseconds, 1000.0 * (after - before));
    if (IsExtensionSupported("GL_ARB_pipeline_statistics_query")) {
        EXPECT_GE(fills[0].shaded, fills[0].written);
        // The alpha test comes after shading, so the dropped rectangle costs as much shading as
        // the written one.
        EXPECT_EQ(fills[1].shaded, fills[0].shaded);
    }
    // Taking the fills also empties the list, so a second call has nothing to give.
    EXPECT_TRUE(TakeMeasuredFills().empty());
    R().SetAlphaTesting(AlphaTestingState());
    R().SetDepthBuffer(DepthBufferState());
}

// The switches, the meter and the stamps are process-wide: one reset puts the savings back on and
// the magnified hint, the measuring and the stamping back off, and drops a draw measured and not
// taken.
TEST_F(SentStateTest, OneResetPutsTheMeasuresBackAsTheProcessStarted)
{
    SetFrameSavings(false);
    SetDrawsMagnified(true);
    SetFrameStamping(true);
    // A complete stamped frame comes first, so that the zeros after the reset are a real change
    // and not values that were never set.
    R().ClearColorBuffer(Math::Color());
    R().Present();
    ASSERT_GT(GetLastFrameStamps().presentEnd, 0.0);
    SetFillMeasuring(true);
    // Kept from before the reset, which turns the measuring off, so that the last part runs only
    // where the driver can measure.
    const bool measuring = IsFillMeasuring();
    R().DrawRectangle(-1.0f, -1.0f, 0.0f, 0.0f);

    Core::ResetProcessState();
    EXPECT_TRUE(AreFrameSavingsOn());
    EXPECT_FALSE(AreDrawsMagnified());
    EXPECT_FALSE(IsFillMeasuring());
    EXPECT_TRUE(TakeMeasuredFills().empty());
    EXPECT_EQ(GetLastFrameStamps().drawingStart, 0.0);
    EXPECT_EQ(GetLastFrameStamps().presentEnd, 0.0);
    R().Present();
    EXPECT_EQ(GetLastFrameStamps().presentEnd, 0.0) << "stamped with the stamping off";
    // Measuring again after the reset counts the new draw alone.
    if (measuring) {
        SetFillMeasuring(true);
        R().DrawRectangle(-1.0f, -1.0f, 0.0f, 0.0f);
        // Exactly one: the rectangle measured before the reset and never taken must not turn up
        // here.
        EXPECT_EQ(TakeMeasuredFills().size(), 1u);
    }
}

TEST_F(SentStateTest, FrameStampsSplitAFrameWhereItsDrawingStarts)
{
    SetFrameStamping(true);
    // Taken on the same clock as the stamps, so the values can be compared directly. The expected
    // order is this moment, the clear that starts the drawing, then the end of Present.
    const double before = StampClock();
    R().ClearColorBuffer(Math::Color());
    R().Present();
    const FrameStamps stamps = GetLastFrameStamps();
    EXPECT_GE(stamps.drawingStart, before);
    EXPECT_GE(stamps.presentEnd, stamps.drawingStart);
    // A frame that draws nothing before its Present starts drawing at the Present.
    const double second = StampClock();
    R().Present();
    // Drawing start must be newer than this frame's beginning; a value left over from the frame
    // before would be smaller and fail.
    EXPECT_GE(GetLastFrameStamps().drawingStart, second);
}
