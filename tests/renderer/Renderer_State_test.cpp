// Every render-state kind reaches OpenGL (read back with glGet) and captures back into its shadow.
#include "Renderer_TestContext.h"

#include "renderer/Renderer_CurrentColorState.h"
#include "renderer/Renderer_ITexture.h"

#include <functional>
#include <string>

using namespace Renderer;
using RendererTest::GetFloat;
using RendererTest::GetInt;
using RendererTest::IsOn;

namespace {

// A texture the test owns, so the texture-unit states have something bound.
class FakeTexture : public ITexture {
public:
    // A single 1 x 1 level is already a full mipmap chain, so the texture is usable with mipmapped
    // filters too, and the flag changes only what HasMipmaps answers. The binding made here
    // bypasses the renderer's record.
    explicit FakeTexture(bool mipmaps) : m_mipmaps(mipmaps)
    {
        glGenTextures(1, &m_handle);
        glBindTexture(GL_TEXTURE_2D, m_handle);
        const unsigned char texel[4] = {255, 255, 255, 255};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    }
    // Needs the OpenGL context to be current, so the last reference must be dropped before the
    // context goes away.
    ~FakeTexture() override { glDeleteTextures(1, &m_handle); }
    int GetWidth() override { return 1; }
    int GetHeight() override { return 1; }
    int GetFormat() override { return 0; }
    int GetType() override { return 1; }
    unsigned GetHandle() override { return m_handle; }
    // Reload and Release do nothing, so the handle stays valid for the whole life of the object.
    void Reload() override {}
    void Release() override {}
    bool HasMipmaps() override { return m_mipmaps; }
    const std::string& GetName() override { return m_name; }

private:
    GLuint m_handle = 0;
    bool m_mipmaps;
    std::string m_name = "fake";
};

// Compares what the renderer remembers with what was applied. Capture fills a new object that
// starts with defaults, so the check means something only if the applied values differ from them.
// It says nothing about OpenGL, which is why the callers also use glGet.
template <typename S>
void ExpectCapturedEqual(IRenderer& renderer, const S& applied)
{
    S captured;
    captured.Capture(renderer);
    EXPECT_TRUE(captured == applied);
}

} // namespace

TEST(RenderStateCodes, OutOfTableCodesTakeTheFallback)
{
    // The functions only translate codes, so this runs without an OpenGL context. Rows come in
    // pairs where possible, the last valid code beside the first one outside: blend factor 10 and
    // 11, stencil operation 5 and 6, wrap 3 and 4. Each function has its own fallback. An unknown
    // filter drops to plain nearest, even for a mipmapped texture.
    struct Case {
        const char* what;
        unsigned got;
        unsigned expected;
    } cases[] = {
        {"comparison 8", GlComparison(8), GL_NEVER},
        {"comparison -1", GlComparison(-1), GL_NEVER},
        {"comparison 6", GlComparison(6), GL_NOTEQUAL},
        {"blend 11", GlBlendFactor(11), GL_ZERO},
        {"blend 10", GlBlendFactor(10), GL_SRC_ALPHA_SATURATE},
        {"stencil 6", GlStencilOperation(6), GL_KEEP},
        {"stencil 5", GlStencilOperation(5), GL_INVERT},
        {"wrap 4", GlTextureWrap(4), GL_CLAMP},
        {"wrap 3", GlTextureWrap(3), GL_CLAMP_TO_BORDER},
        {"filter 2 mag", GlMagnificationFilter(2), GL_NEAREST},
        {"filter 2 min mipmapped", GlMinificationFilter(2, true), GL_NEAREST},
        {"filter 1 min plain", GlMinificationFilter(1, false), GL_LINEAR},
        {"filter 1 min mipmapped", GlMinificationFilter(1, true), GL_LINEAR_MIPMAP_LINEAR},
        {"filter 0 min mipmapped", GlMinificationFilter(0, true), GL_NEAREST_MIPMAP_NEAREST},
        {"cull 7", GlCullFace(7), GL_FRONT},
        {"shade 0", GlShadeModel(0), GL_FLAT},
        {"fill 9", GlPolygonMode(9), GL_FILL},
        {"fog 5", GlFogMode(5), GL_EXP2},
        {"env 9", GlTextureEnvironment(9), GL_BLEND},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, c.got) << c.what;
}

TEST(RenderStateDefaults, ResetRestoresTheTableAndCloneCopies)
{
    StencilBufferState stencil;
    EXPECT_EQ(0xFFFFFFFFu, stencil.comparisonMask);
    EXPECT_EQ(0xFFFFFFFFu, stencil.writeMask);
    stencil.comparison = 3;
    stencil.writeMask = 1;
    // The clone takes the values as they are now, 3 and 1, not the defaults, and the later Reset
    // of the original does not reach it.
    Core::Ptr<StencilBufferState> clone(static_cast<StencilBufferState*>(stencil.Clone()));
    EXPECT_EQ(3, clone->comparison);
    EXPECT_EQ(1u, clone->writeMask);
    // The pointer here holds the only reference, so the clone is destroyed with it.
    EXPECT_EQ(1, clone->GetReferenceCount());
    stencil.Reset();
    EXPECT_EQ(7, stencil.comparison);
    EXPECT_EQ(0xFFFFFFFFu, stencil.writeMask);

    // Every component starts at 1, so each value found after Reset must have been written by it.
    Material material(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 5);
    material.Reset();
    EXPECT_EQ(Math::Color(0.2f, 0.2f, 0.2f, 1.0f), material.ambient);
    // Reset does not lead back to a newly built material: it gives black diffuse, while the
    // constructor default checked further down is 0.8.
    EXPECT_EQ(Math::Color(0.0f, 0.0f, 0.0f, 1.0f), material.diffuse);

    TextureUnit3State unit;
    unit.filter = 1;
    unit.Reset();
    EXPECT_EQ(0, unit.filter);
    EXPECT_EQ(1, unit.environmentMode);
    // Each unit's class reports its own name, although the units share the same fields.
    EXPECT_STREQ("Renderer::TextureUnit3State", unit.GetClassName());
}

class RenderStateTest : public RendererTest::GLTest {};

TEST_F(RenderStateTest, NeverSetKindsReportTheConstructorDefaults)
{
    // This holds only as long as nothing has applied a material or a depth state to the fixture's
    // renderer before.
    Material material;
    material.Capture(R());
    EXPECT_EQ(Math::Color(0.8f, 0.8f, 0.8f, 1.0f), material.diffuse);
    DepthBufferState depth;
    // Set to the opposite of the default first, so the capture has to overwrite it for the check
    // to pass.
    depth.testEnabled = false;
    depth.Capture(R());
    EXPECT_TRUE(depth.testEnabled);
}

// Each case applies non-default values, checks OpenGL with glGet and checks that a capture into a
// fresh state gives the applied values.
TEST_F(RenderStateTest, EveryKindReachesOpenGLAndCapturesBack)
{
    // The cases run one after another on the same renderer, so what one leaves behind is what the
    // next one finds. Several therefore end by applying a default state. A new case should do the
    // same if its values could disturb others.
    struct Case {
        const char* kind;
        std::function<void(IRenderer&)> applyAndCheck;
    };
    const std::vector<Case> cases = {
        {"Material",
         [](IRenderer& r) {
             // Four colours of four components, then the shininess. Ambient takes the first four
             // numbers and diffuse the next four, so diffuse green is the sixth, 0.6. Emission is
             // the last colour, and its blue is 0.75.
             Material s(0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 0.0f, 1.0f, 0.25f, 0.5f, 0.75f,
                        1.0f, 12.0f);
             s.Apply(r);
             GLfloat v[4];
             glGetMaterialfv(GL_FRONT, GL_DIFFUSE, v);
             EXPECT_FLOAT_EQ(0.6f, v[1]);
             // Diffuse is read from the front and emission from the back, which shows that the
             // material goes to both faces.
             glGetMaterialfv(GL_BACK, GL_EMISSION, v);
             EXPECT_FLOAT_EQ(0.75f, v[2]);
             glGetMaterialfv(GL_FRONT, GL_SHININESS, v);
             EXPECT_FLOAT_EQ(12.0f, v[0]);
             ExpectCapturedEqual(r, s);
         }},
        {"LightingState",
         [](IRenderer& r) {
             LightingState s;
             s.enabled = true;
             s.localViewer = false;
             s.ambient = Math::Color(0.5f, 0.25f, 0.125f, 1.0f);
             s.Apply(r);
             EXPECT_TRUE(IsOn(GL_LIGHTING));
             EXPECT_EQ(0, GetInt(GL_LIGHT_MODEL_LOCAL_VIEWER));
             GLfloat v[4];
             glGetFloatv(GL_LIGHT_MODEL_AMBIENT, v);
             EXPECT_FLOAT_EQ(0.25f, v[1]);
             ExpectCapturedEqual(r, s);
             // Switched off again, because lighting left on would replace the current colour in
             // later draws.
             s.enabled = false;
             s.Apply(r);
             EXPECT_FALSE(IsOn(GL_LIGHTING));
         }},
        {"DepthBufferState",
         [](IRenderer& r) {
             DepthBufferState s;
             // Code 3 is less-or-equal. The test itself is on by default and so is not set here.
             s.comparison = 3;
             s.writeEnabled = false;
             s.Apply(r);
             EXPECT_TRUE(IsOn(GL_DEPTH_TEST));
             EXPECT_EQ(GL_FALSE, GetInt(GL_DEPTH_WRITEMASK));
             EXPECT_EQ(GL_LEQUAL, GetInt(GL_DEPTH_FUNC));
             ExpectCapturedEqual(r, s);
             // Code 8 lies outside the table and becomes GL_NEVER. It must arrive although the
             // test is switched off in the same Apply, so the function is sent either way.
             s.comparison = 8;
             s.testEnabled = false;
             // Writing has to come back on, since a closed depth mask also stops glClear from
             // clearing the depth buffer.
             s.writeEnabled = true;
             s.Apply(r);
             EXPECT_EQ(GL_NEVER, GetInt(GL_DEPTH_FUNC));
             EXPECT_FALSE(IsOn(GL_DEPTH_TEST));
         }},
        {"CullingState",
         [](IRenderer& r) {
             CullingState s;
             // Face 1 culls front faces and 0 culls back faces. Culling is on by default, so only
             // the face is set.
             s.face = 1;
             s.Apply(r);
             EXPECT_TRUE(IsOn(GL_CULL_FACE));
             EXPECT_EQ(GL_FRONT, GetInt(GL_CULL_FACE_MODE));
             ExpectCapturedEqual(r, s);
             s.enabled = false;
             // The face is still sent with culling off, as the GL_BACK read back below shows.
             s.face = 0;
             s.Apply(r);
             EXPECT_FALSE(IsOn(GL_CULL_FACE));
             EXPECT_EQ(GL_BACK, GetInt(GL_CULL_FACE_MODE));
         }},
        {"AlphaBlendingState",
         [](IRenderer& r) {
             AlphaBlendingState s;
             s.enabled = true;
             s.sourceFactor = 1;
             // 11 is one past the last valid factor, so OpenGL receives GL_ZERO.
             s.destinationFactor = 11;
             s.Apply(r);
             EXPECT_TRUE(IsOn(GL_BLEND));
             EXPECT_EQ(GL_ONE, GetInt(GL_BLEND_SRC));
             EXPECT_EQ(GL_ZERO, GetInt(GL_BLEND_DST));
             // The renderer remembers the code 11 itself and not the fallback, so a captured state
             // can be applied again unchanged.
             ExpectCapturedEqual(r, s);
             // A newly built state has blending off, which makes it the shortest way to clean up.
             AlphaBlendingState().Apply(r);
             EXPECT_FALSE(IsOn(GL_BLEND));
         }},
        {"NormalizeNormalsState",
         [](IRenderer& r) {
             NormalizeNormalsState s;
             s.enabled = true;
             s.Apply(r);
             EXPECT_TRUE(IsOn(GL_NORMALIZE));
             ExpectCapturedEqual(r, s);
             NormalizeNormalsState().Apply(r);
             EXPECT_FALSE(IsOn(GL_NORMALIZE));
         }},
        {"ScissorState (off still sets the box)",
         [](IRenderer& r) {
             // Enabled stays at its default, off, yet the box must arrive in OpenGL all the same.
             ScissorState s;
             s.x = 3;
             s.y = 4;
             s.width = 50;
             s.height = 60;
             s.Apply(r);
             EXPECT_FALSE(IsOn(GL_SCISSOR_TEST));
             GLint box[4];
             glGetIntegerv(GL_SCISSOR_BOX, box);
             // The box comes back as x, y, width and height, so the first and last entries cover a
             // position and a size.
             EXPECT_EQ(3, box[0]);
             EXPECT_EQ(60, box[3]);
             ExpectCapturedEqual(r, s);
         }},
        {"LineState",
         [](IRenderer& r) {
             LineState s;
             s.width = 2.0f;
             s.Apply(r);
             EXPECT_FLOAT_EQ(2.0f, GetFloat(GL_LINE_WIDTH));
             ExpectCapturedEqual(r, s);
             // A later line draw would otherwise be two pixels wide.
             LineState().Apply(r);
         }},
        {"PointState",
         [](IRenderer& r) {
             PointState s;
             s.size = 3.0f;
             s.Apply(r);
             EXPECT_FLOAT_EQ(3.0f, GetFloat(GL_POINT_SIZE));
             ExpectCapturedEqual(r, s);
             PointState().Apply(r);
         }},
        {"DitheringState",
         [](IRenderer& r) {
             // Dithering is on by default, so this case switches it off and then checks that the
             // default turns it back on.
             DitheringState s;
             s.enabled = false;
             s.Apply(r);
             EXPECT_FALSE(IsOn(GL_DITHER));
             ExpectCapturedEqual(r, s);
             DitheringState().Apply(r);
             EXPECT_TRUE(IsOn(GL_DITHER));
         }},
        {"TriangleOffsetState",
         [](IRenderer& r) {
             TriangleOffsetState s;
             // This drives the offset for filled polygons, and the factor and units differ so that
             // a mix-up would show.
             s.enabled = true;
             s.factor = 1.5f;
             s.units = 2.5f;
             s.Apply(r);
             EXPECT_TRUE(IsOn(GL_POLYGON_OFFSET_FILL));
             EXPECT_FLOAT_EQ(1.5f, GetFloat(GL_POLYGON_OFFSET_FACTOR));
             EXPECT_FLOAT_EQ(2.5f, GetFloat(GL_POLYGON_OFFSET_UNITS));
             ExpectCapturedEqual(r, s);
             TriangleOffsetState().Apply(r);
         }},
        {"StencilBufferState",
         [](IRenderer& r) {
             StencilBufferState s;
             s.enabled = true;
             s.comparison = 2;
             s.referenceValue = 5;
             // The two masks have no bit in common, so a compare mask sent as the write mask would
             // be noticed.
             s.comparisonMask = 0x0F;
             s.writeMask = 0xF0;
             // Three different outcomes reveal a wrong argument order: 2 replaces, 6 is past the
             // table and keeps, 5 inverts.
             s.stencilFailOperation = 2;
             s.depthFailOperation = 6;
             s.depthPassOperation = 5;
             s.Apply(r);
             EXPECT_TRUE(IsOn(GL_STENCIL_TEST));
             EXPECT_EQ(GL_EQUAL, GetInt(GL_STENCIL_FUNC));
             EXPECT_EQ(5, GetInt(GL_STENCIL_REF));
             EXPECT_EQ(0x0F, GetInt(GL_STENCIL_VALUE_MASK));
             EXPECT_EQ(0xF0, GetInt(GL_STENCIL_WRITEMASK));
             EXPECT_EQ(GL_REPLACE, GetInt(GL_STENCIL_FAIL));
             EXPECT_EQ(GL_KEEP, GetInt(GL_STENCIL_PASS_DEPTH_FAIL));
             EXPECT_EQ(GL_INVERT, GetInt(GL_STENCIL_PASS_DEPTH_PASS));
             ExpectCapturedEqual(r, s);
             // A write mask left at 0xF0 would let later stencil clears reach only those four
             // bits.
             StencilBufferState().Apply(r);
             // All 32 bits; glGetIntegerv clamps what does not fit a signed int.
             const GLint mask = GetInt(GL_STENCIL_WRITEMASK);
             EXPECT_TRUE(mask == -1 || mask == 0x7FFFFFFF) << mask;
         }},
        {"ShadingState",
         [](IRenderer& r) {
             ShadingState s;
             // Mode 0 is flat, the opposite of the smooth default, so the change is visible in
             // both directions.
             s.mode = 0;
             s.Apply(r);
             EXPECT_EQ(GL_FLAT, GetInt(GL_SHADE_MODEL));
             ExpectCapturedEqual(r, s);
             ShadingState().Apply(r);
             EXPECT_EQ(GL_SMOOTH, GetInt(GL_SHADE_MODEL));
         }},
        {"FillingState",
         [](IRenderer& r) {
             FillingState s;
             s.mode = 1;
             s.Apply(r);
             GLint modes[2];
             glGetIntegerv(GL_POLYGON_MODE, modes);
             // OpenGL returns one mode for the front and one for the back; both must be lines,
             // since the state has a single mode for the two.
             EXPECT_EQ(GL_LINE, modes[0]);
             EXPECT_EQ(GL_LINE, modes[1]);
             ExpectCapturedEqual(r, s);
             FillingState().Apply(r);
             glGetIntegerv(GL_POLYGON_MODE, modes);
             EXPECT_EQ(GL_FILL, modes[0]);
         }},
        {"ColorMaskState",
         [](IRenderer& r) {
             ColorMaskState s;
             // Red stays on while green is off, so a shifted channel order would be caught. The
             // mask is read in the order red, green, blue, alpha.
             s.green = false;
             s.alpha = false;
             s.Apply(r);
             GLboolean mask[4];
             glGetBooleanv(GL_COLOR_WRITEMASK, mask);
             EXPECT_EQ(GL_TRUE, mask[0]);
             EXPECT_EQ(GL_FALSE, mask[1]);
             EXPECT_EQ(GL_FALSE, mask[3]);
             ExpectCapturedEqual(r, s);
             // A mask left behind would also keep later clears from writing green and alpha.
             ColorMaskState().Apply(r);
         }},
        {"FogState",
         [](IRenderer& r) {
             FogState s;
             s.enabled = true;
             // Mode 1 is GL_EXP, which differs from GL_EXP2, the fallback for unknown codes, so a
             // wrong lookup cannot pass by chance.
             s.mode = 1;
             s.color = Math::Color(0.5f, 0.5f, 0.25f, 1.0f);
             s.start = 2.0f;
             s.end = 40.0f;
             s.density = 0.5f;
             s.Apply(r);
             EXPECT_TRUE(IsOn(GL_FOG));
             EXPECT_EQ(GL_EXP, GetInt(GL_FOG_MODE));
             EXPECT_FLOAT_EQ(40.0f, GetFloat(GL_FOG_END));
             EXPECT_FLOAT_EQ(0.5f, GetFloat(GL_FOG_DENSITY));
             GLfloat color[4];
             glGetFloatv(GL_FOG_COLOR, color);
             EXPECT_FLOAT_EQ(0.25f, color[2]);
             ExpectCapturedEqual(r, s);
             FogState().Apply(r);
             EXPECT_FALSE(IsOn(GL_FOG));
         }},
        {"AlphaTestingState",
         [](IRenderer& r) {
             AlphaTestingState s;
             s.enabled = true;
             // Code 4 is greater, from the same comparison numbering the depth and stencil states
             // use: 2 equal, 3 less-or-equal, 4 greater.
             s.comparison = 4;
             s.referenceValue = 0.5f;
             s.Apply(r);
             EXPECT_TRUE(IsOn(GL_ALPHA_TEST));
             EXPECT_EQ(GL_GREATER, GetInt(GL_ALPHA_TEST_FUNC));
             EXPECT_FLOAT_EQ(0.5f, GetFloat(GL_ALPHA_TEST_REF));
             ExpectCapturedEqual(r, s);
             AlphaTestingState().Apply(r);
             EXPECT_FALSE(IsOn(GL_ALPHA_TEST));
         }},
        {"CurrentColorState",
         [](IRenderer& r) {
             CurrentColorState s;
             s.color = Math::Color(0.25f, 0.5f, 0.75f, 1.0f);
             s.Apply(r);
             GLfloat color[4];
             glGetFloatv(GL_CURRENT_COLOR, color);
             EXPECT_FLOAT_EQ(0.5f, color[1]);
             // Compares the colour itself instead of going through the helper, which needs an
             // equality operator on the whole state.
             CurrentColorState captured;
             captured.Capture(r);
             EXPECT_EQ(s.color, captured.color);
         }},
    };
    for (const Case& c : cases) {
        // Names the kind in failure messages. The checks in the cases do not stop the test, so a
        // failing kind does not hide the ones after it.
        SCOPED_TRACE(c.kind);
        c.applyAndCheck(R());
    }
}

TEST_F(RenderStateTest, TextureUnitStatesProgramTheBoundTexture)
{
    // The two textures differ only in the answer of HasMipmaps, so any difference in the filters
    // must come from that.
    Core::Ptr<FakeTexture> plain(VW_NEW(Renderer_State_test) FakeTexture(false));
    Core::Ptr<FakeTexture> mipmapped(VW_NEW(Renderer_State_test) FakeTexture(true));

    // Without a texture on the unit nothing reaches OpenGL, yet Capture returns the values.
    R().SetTexture(0, nullptr);
    // Switched off behind the renderer's back, so its record has to be forgotten afterwards; done
    // the other way round, the record could be wrong again.
    glDisable(GL_TEXTURE_2D);
    Ogl().ForgetSentState();
    TextureUnit0State unit;
    unit.enabled = true;
    unit.filter = 1;
    unit.Apply(R());
    EXPECT_FALSE(IsOn(GL_TEXTURE_2D));
    TextureUnit0State captured;
    captured.Capture(R());
    EXPECT_TRUE(captured.enabled);
    EXPECT_EQ(1, captured.filter);

    // The codes to apply come first, then what OpenGL should report. Filter 1 gives plain linear
    // on the first texture but a mipmapped linear filter on the second. In the last row filter 2
    // and environment 7 are outside their tables and become nearest without mipmaps and GL_BLEND.
    // Wrap 4 in the second row becomes GL_CLAMP.
    struct Case {
        bool mipmaps;
        int filter, environment, wrapS, wrapT;
        GLint mag, min, env, glWrapS, glWrapT;
    } cases[] = {
        {false, 1, 2, 2, 0, GL_LINEAR, GL_LINEAR, GL_MODULATE, GL_CLAMP_TO_EDGE, GL_REPEAT},
        {true, 1, 0, 4, 3, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, GL_REPLACE, GL_CLAMP, GL_CLAMP_TO_BORDER},
        {true, 0, 1, 1, 1, GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST, GL_DECAL, GL_CLAMP, GL_CLAMP},
        {true, 2, 7, 0, 2, GL_NEAREST, GL_NEAREST, GL_BLEND, GL_REPEAT, GL_CLAMP_TO_EDGE},
    };
    for (const Case& c : cases) {
        // Gives every row its own number: 10, 11, 1 and 21.
        SCOPED_TRACE(c.filter * 10 + c.mipmaps);
        ITexture* texture = c.mipmaps ? static_cast<ITexture*>(mipmapped.Get()) : plain.Get();
        // The texture has to be on the unit before Apply, because filters and wraps are stored in
        // the bound texture and its mipmap answer picks the minification filter.
        R().SetTexture(0, texture);
        TextureUnit0State s;
        s.enabled = true;
        s.filter = c.filter;
        s.environmentMode = c.environment;
        s.wrapS = c.wrapS;
        s.wrapT = c.wrapT;
        s.Apply(R());
        EXPECT_TRUE(IsOn(GL_TEXTURE_2D));
        GLint value = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &value);
        EXPECT_EQ(c.mag, value);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
        EXPECT_EQ(c.min, value);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &value);
        EXPECT_EQ(c.glWrapS, value);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &value);
        EXPECT_EQ(c.glWrapT, value);
        // The environment mode belongs to the texture unit and not to the texture, so it is read
        // with a different call.
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &value);
        EXPECT_EQ(c.env, value);
        // Codes outside the tables must come back as given here too, such as environment 7 in the
        // last row.
        ExpectCapturedEqual(R(), s);
    }

    // Coordinate generation: eye-linear on S, T, R and Q, and off again.
    TextureUnit0State generated;
    // The last texture of the loop is still on unit 0. Without one, Apply would not reach OpenGL,
    // as shown at the start of this test.
    generated.textureCoordinateGeneration = true;
    generated.Apply(R());
    EXPECT_TRUE(IsOn(GL_TEXTURE_GEN_S));
    EXPECT_TRUE(IsOn(GL_TEXTURE_GEN_Q));
    GLint mode = 0;
    glGetTexGeniv(GL_T, GL_TEXTURE_GEN_MODE, &mode);
    EXPECT_EQ(GL_EYE_LINEAR, mode);
    // The default state must switch off both the coordinate generation and the texturing left on
    // by the loop.
    TextureUnit0State().Apply(R());
    EXPECT_FALSE(IsOn(GL_TEXTURE_GEN_S));
    EXPECT_FALSE(IsOn(GL_TEXTURE_GEN_Q));
    EXPECT_FALSE(IsOn(GL_TEXTURE_2D));

    // Another unit selects itself in OpenGL when multitexturing reaches it.
    if (Ogl().IsMultitextureSupported() && Ogl().GetTextureUnitCount() > 1) {
        R().SetTexture(1, plain.Get());
        TextureUnit1State second;
        second.enabled = true;
        second.Apply(R());
        // The renderer's own record and OpenGL must name the same unit; if they drifted apart,
        // later texture calls would go to the wrong one.
        EXPECT_EQ(1, Ogl().GetActiveTextureUnit());
        EXPECT_EQ(GL_TEXTURE1, GetInt(GL_ACTIVE_TEXTURE));
        EXPECT_TRUE(IsOn(GL_TEXTURE_2D));
        // The defaults go in while the texture is still set. With the unit emptied first, the
        // Apply would not reach OpenGL and texturing would stay on for unit 1.
        TextureUnit1State().Apply(R());
        R().SetTexture(1, nullptr);
        R().SetTexture(0, nullptr);
    }
    // Runs also where the block above was not entered, so unit 0 does not carry a texture of this
    // test into the next one.
    R().SetTexture(0, nullptr);
}
