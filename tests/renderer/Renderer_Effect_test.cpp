// Effects, techniques and passes; the built-in effects drawing on real Mesa; draws, surface copies
// and presentation.
#include "Renderer_TestContext.h"
#include "Renderer_TestImages.h"

#include "renderer/Internal_TextureOGL.h"
#include "renderer/Renderer_CurrentColorState.h"
#include "renderer/Renderer_Effect.h"
#include "renderer/Renderer_Surface.h"
#include "TestPixel.h"


using namespace Renderer;
using TestSupport::Rgb;

namespace {

// Every state kind of the renderer, captured at once.
struct AllStates {
    Material material;
    NormalizeNormalsState normalize;
    LightingState lighting;
    TextureUnit0State unit0;
    TextureUnit1State unit1;
    LineState line;
    PointState point;
    DitheringState dithering;
    TriangleOffsetState offset;
    StencilBufferState stencil;
    DepthBufferState depth;
    ShadingState shading;
    FillingState filling;
    FogState fog;
    CullingState culling;
    AlphaTestingState alphaTest;
    AlphaBlendingState blending;
    ScissorState scissor;
    ColorMaskState colorMask;
    Math::Color color;

    // Fills every member from the renderer, not from OpenGL. The current colour is read on its own
    // because it is kept here as a plain colour and not as a state object.
    void Capture(IRenderer& r)
    {
        // The element type is written out because the addresses belong to different classes, from
        // which the compiler could not deduce a common one.
        for (State* s : std::initializer_list<State*>{&material, &normalize, &lighting, &unit0, &unit1, &line, &point,
                                                       &dithering, &offset, &stencil, &depth, &shading, &filling, &fog,
                                                       &culling, &alphaTest, &blending, &scissor, &colorMask})
            s->Capture(r);
        color = r.GetCurrentColor();
    }
    // A state kind added to the struct must also go into the list in Capture and into this
    // comparison. Left out of either, a draw that fails to restore it would go unnoticed or be
    // compared on values never captured.
    bool operator==(const AllStates& o) const
    {
        return material == o.material && normalize == o.normalize && lighting == o.lighting && unit0 == o.unit0 &&
               unit1 == o.unit1 && line == o.line && point == o.point && dithering == o.dithering &&
               offset == o.offset && stencil == o.stencil && depth == o.depth && shading == o.shading &&
               filling == o.filling && fog == o.fog && culling == o.culling && alphaTest == o.alphaTest &&
               blending == o.blending && scissor == o.scissor && colorMask == o.colorMask && color == o.color;
    }
};

// Reads one pixel, counted from the bottom left corner, and drops its alpha. The chosen read
// buffer stays selected afterwards.
Rgb ReadPixel(int x, int y, GLenum buffer = GL_BACK)
{
    glReadBuffer(buffer);
    std::uint8_t p[4] = {};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2]};
}

// A 64 x 64 quad at (x, y) in window pixels, two triangles with texture coordinates 0..1.
struct Quad {
    // Six vertices of three floats, and below six pairs of texture coordinates; the two shared
    // corners are stored twice because no indices are used.
    float vertices[18];
    float texCoords[12];
    Quad(float x, float y, float size)
    {
        // Both triangles run counter-clockwise with y pointing up: bottom left, bottom right, top
        // right, then bottom left, top right, top left. Another order would turn a triangle's back
        // to the viewer and expose it to culling.
        const float v[18] = {x, y, 0, x + size, y, 0, x + size, y + size, 0, x, y, 0, x + size, y + size, 0, x, y + size, 0};
        const float t[12] = {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1};
        std::copy(v, v + 18, vertices);
        std::copy(t, t + 12, texCoords);
    }
};

} // namespace

TEST(Passes, AddStateReplacesByExactClass)
{
    Core::Ptr<Pass> pass(VW_NEW(Renderer_Effect_test) Pass);
    // AddState returns the slot the state ended up in, counted from 0.
    EXPECT_EQ(0, pass->AddState(VW_NEW(Renderer_Effect_test) CullingState));
    EXPECT_EQ(1, pass->AddState(VW_NEW(Renderer_Effect_test) DepthBufferState));
    Core::Ptr<DepthBufferState> replacement(VW_NEW(Renderer_Effect_test) DepthBufferState);
    // A second depth state takes over slot 1 instead of going to slot 2, so a pass never holds two
    // states of one class.
    EXPECT_EQ(1, pass->AddState(replacement.Get()));
    EXPECT_EQ(replacement.Get(), pass->GetState(1).Get());
    // The texture unit states are separate classes, one for each unit, so they get slots of their
    // own and do not replace each other.
    EXPECT_EQ(2, pass->AddState(VW_NEW(Renderer_Effect_test) TextureUnit0State));
    EXPECT_EQ(3, pass->AddState(VW_NEW(Renderer_Effect_test) TextureUnit1State));
    EXPECT_EQ(4, pass->GetStateCount());

    Core::Ptr<Technique> technique(VW_NEW(Renderer_Effect_test) Technique);
    Core::Ptr<Pass> second(VW_NEW(Renderer_Effect_test) Pass);
    second->AddState(VW_NEW(Renderer_Effect_test) DepthBufferState);
    technique->AddPass(pass.Get());
    technique->AddPass(second.Get());
    // The passes hold four states and one, but both have a depth state, so only four different
    // classes need saving. Collecting a second time must start over and not add to the list.
    technique->CollectStates();
    EXPECT_EQ(4, technique->GetSavedStateCount());
    technique->CollectStates();
    EXPECT_EQ(4, technique->GetSavedStateCount());
}

TEST(BuiltInEffects, ShapesAndClones)
{
    // States is the number of states in the effect's single pass. Changing what a built-in effect
    // sets means changing its row here.
    struct Case {
        const char* name;
        Core::Ptr<Effect> effect;
        int states;
        bool transparent;
    } cases[] = {
        {"blended", CreateBlendedEffect(), 3, true},
        {"textured blended", CreateTexturedBlendedEffect(), 6, false},
        {"textured blended no cull", CreateTexturedBlendedNoCullEffect(), 5, false},
        {"textured", CreateTexturedEffect(), 2, false},
        {"sprite", CreateSpriteEffect(), 7, true},
        {"particle", CreateParticleEffect(), 7, true},
        {"line", CreateLineEffect(), 5, false},
        {"point", CreatePointEffect(), 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fatal on purpose, because the lines below index technique 0. It ends the whole test, not
        // just this case.
        ASSERT_EQ(1, c.effect->GetTechniqueCount());
        EXPECT_EQ(1, c.effect->GetTechnique(0)->GetPassCount());
        EXPECT_EQ(c.states, c.effect->GetTechnique(0)->GetPass(0)->GetStateCount());
        // No two states in one pass share a class, so the number to save equals the number in the
        // pass.
        EXPECT_EQ(c.states, c.effect->GetTechnique(0)->GetSavedStateCount());
        EXPECT_EQ(c.transparent, c.effect->IsTransparent());
    }

    // A clone shares textures but owns its states.
    Core::Ptr<Effect> sprite = CreateSpriteEffect();
    Core::Ptr<ITexture> texture; // the slot test needs no GL texture: use the effect's own slot rules
    Core::Ptr<Effect> clone(static_cast<Effect*>(sprite->Clone()));
    // Slot 2 of the sprite effect must be its depth state, since the casts below are unchecked.
    // Reordering the states of that effect requires changing this index.
    Core::Ptr<State> original = sprite->GetTechnique(0)->GetPass(0)->GetState(2);
    Core::Ptr<State> copied = clone->GetTechnique(0)->GetPass(0)->GetState(2);
    EXPECT_NE(original.Get(), copied.Get());
    // Writing 5 into the copy and still finding 1 in the original shows that the clone has its own
    // state object.
    static_cast<DepthBufferState*>(copied.Get())->comparison = 5;
    EXPECT_EQ(1, static_cast<DepthBufferState*>(original.Get())->comparison);
    EXPECT_TRUE(clone->IsTransparent());

    // The particle effect drives its linked blending state; a clone keeps the codes, not the link.
    Core::Ptr<ParticleEffect> particle = CreateParticleEffect();
    // The factors are first set on the effect alone; they reach the blending state when
    // ApplyParameters copies them over.
    particle->sourceFactor = 1;
    particle->destinationFactor = 1;
    particle->ApplyParameters();
    EXPECT_EQ(1, particle->GetBlendLink()->sourceFactor);
    // The link points at the very object in slot 3 of the pass, not at a copy, so a change made
    // through it is seen by the next draw.
    EXPECT_EQ(particle->GetBlendLink(), particle->GetTechnique(0)->GetPass(0)->GetState(3).Get());
    Core::Ptr<ParticleEffect> particleClone(static_cast<ParticleEffect*>(particle->Clone()));
    EXPECT_EQ(1, particleClone->sourceFactor);
    EXPECT_EQ(nullptr, particleClone->GetBlendLink());
    particleClone->ApplyParameters(); // without a link: nothing
}

class EffectDrawTest : public RendererTest::GLTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first because it may skip the test, and in that case the renderer
        // is not touched below.
        RendererTest::GLTest::SetUp();
        if (IsSkipped())
            return;
        R().SetViewport({0, 0, 1280, 768, 0.0f, 1.0f});
        // One unit is one window pixel with the origin at the bottom left, so a vertex at 100
        // lands at pixel 100 and the tests can name pixels directly.
        R().SetProjectionMatrix(Math::Matrix4x4::Orthographic2D(0.0f, 1280.0f, 0.0f, 768.0f));
        R().SetViewMatrix(Math::Matrix4x4::Identity());
        R().SetWorldMatrix(Math::Matrix4x4::Identity());
        // Blue is what the tests below read wherever nothing was drawn.
        R().Clear(Math::Color(0.0f, 0.0f, 1.0f, 1.0f), 1.0f, 0);
    }
};

TEST_F(EffectDrawTest, SpriteEffectShowsTexelsInPlaceAndLeavesTheStateAsFound)
{
    // 2 x 2 texture, top row first: blue, transparent white; red, green.
    const RendererTest::Pixels image{2, 2, {0, 0, 255, 255, 255, 255, 255, 0, 255, 0, 0, 255, 0, 255, 0, 255}};
    Core::Ptr<ITexture> texture = GetTexture(RendererTest::WriteImage("sprite.png", image), false);
    Core::Ptr<Effect> effect = CreateSpriteEffect();
    effect->SetTexture(1, texture.Get());

    // Something to restore: a depth state that writes, blending off, a grey current colour.
    DepthBufferState depth;
    depth.testEnabled = false;
    depth.Apply(R());
    R().SetCurrentColor(Math::Color(0.5f, 0.5f, 0.5f, 1.0f));
    // Taken after the changes above, so the comparison shows whether the effect puts back the
    // values it found and not merely the defaults.
    AllStates before;
    before.Capture(R());

    // The renderer is given pointers into this object, so it must outlive the draw; both arrays
    // are unset again below.
    Quad quad(100.0f, 100.0f, 64.0f);
    // The drawing is passed in as a callback, so the effect can apply its states before it and
    // restore the old ones after it.
    effect->Draw([&] {
        R().SetVertexArray(quad.vertices);
        R().SetTexCoordArray(0, quad.texCoords);
        R().SetPrimitiveKind(kTriangles);
        R().Draw(6);
    });
    R().SetTexCoordArray(0, nullptr);
    R().SetVertexArray(nullptr);

    AllStates after;
    after.Capture(R());
    EXPECT_TRUE(before == after);
    // The comparison above uses the renderer's own records, so OpenGL itself is asked as well.
    EXPECT_FALSE(RendererTest::IsOn(GL_DEPTH_TEST));
    EXPECT_FALSE(RendererTest::IsOn(GL_BLEND));

    // Linear filtering mixes a little of the neighbouring texels.
    constexpr int kFilterSlack = 12;
    // The quad covers 100 to 164, which makes each texel 32 pixels wide with centres at 116 and
    // 148. A pixel is sampled at its middle, 116.5, so 1/64 of the neighbour mixes in along each
    // axis, about 4 out of 255, well inside the slack.
    EXPECT_TRUE(Near(Rgb{255, 0, 0}, ReadPixel(116, 116), kFilterSlack)); // bottom left texel
    EXPECT_TRUE(Near(Rgb{0, 255, 0}, ReadPixel(148, 116), kFilterSlack)); // bottom right
    EXPECT_TRUE(Near(Rgb{0, 0, 255}, ReadPixel(116, 148), kFilterSlack)); // top left: blue texel
    // This point lies beyond the texel centre at 148, on the side away from the other texels, so
    // nothing mixes in and the match can be exact.
    EXPECT_EQ((Rgb{0, 0, 255}), ReadPixel(150, 150)); // alpha 0: the background
    EXPECT_EQ((Rgb{0, 0, 255}), ReadPixel(90, 90));   // outside the quad

    R().SetTexture(0, nullptr);
    R().SetCurrentColor(Math::Color(0.0f, 0.0f, 0.0f, 1.0f));
}

TEST_F(EffectDrawTest, DrawsSkipWhatTheyShould)
{
    // A right triangle with legs of 50 pixels; (20, 20) is well inside, so that pixel shows
    // whether anything was drawn.
    const float vertices[9] = {10, 10, 0, 60, 10, 0, 10, 60, 0};
    R().SetCurrentColor(Math::Color(1.0f, 1.0f, 1.0f, 1.0f));
    R().SetVertexArray(vertices);
    // Three draws that must leave the background alone: one without a primitive kind, one with no
    // vertices, and one whose first index, 3, lies past its last, 2.
    R().SetPrimitiveKind(kNoPrimitive);
    R().Draw(3);
    R().SetPrimitiveKind(kTriangles);
    R().Draw(0);
    R().DrawRange(3, 2);
    EXPECT_EQ((Rgb{0, 0, 255}), ReadPixel(20, 20));
    const std::uint16_t indices[3] = {0, 1, 2};
    R().SetIndexArray16(indices);
    // Both ends are included: 0 to 2 means three indices, one whole triangle.
    R().DrawRange(0, 2);
    EXPECT_EQ((Rgb{255, 255, 255}), ReadPixel(20, 20));
    // Both arrays are local to this test, so the renderer must let go of their addresses before it
    // ends. Unsetting the vertex array also switches it off in OpenGL, as checked next.
    R().SetIndexArray16(nullptr);
    R().SetVertexArray(nullptr);
    EXPECT_FALSE(RendererTest::IsOn(GL_VERTEX_ARRAY));
    R().SetCurrentColor(Math::Color(0.0f, 0.0f, 0.0f, 1.0f));
}

TEST_F(EffectDrawTest, DrawSurfaceClipsAndFlipsAtPresent)
{
    // 4 x 2 surface, bottom row first: row 0 = 10, 20, 30, 40 in red; row 1 = 50, 60, 70, 80.
    Core::Ptr<Surface> surface(VW_NEW(Renderer_Effect_test) Surface(4, 2));
    // Red is ten times the pixel's position counted from 1, so a value names its source: row 1,
    // column 2 is position 7 and holds 70.
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 4; ++column) {
            std::uint8_t* p = surface->GetPixels() + (row * 4 + column) * 4;
            p[0] = static_cast<std::uint8_t>(10 * (row * 4 + column + 1));
            p[3] = 255;
        }
    // Gives Present a known depth state, which is compared with a fresh capture afterwards.
    DepthBufferState depth;
    depth.Apply(R());
    // Drawn at (-1, 0), 3 wide: surface columns 1 and 2 land on window columns 0 and 1.
    R().DrawSurface(surface.Get(), -1, 0, 0, 0, 3, 2, false, false);
    // Flipped vertically at (200, 200): the bottom row is drawn as the top row.
    R().DrawSurface(surface.Get(), 200, 200, 0, 0, 4, 2, false, true);
    // Wholly outside: nothing.
    R().DrawSurface(surface.Get(), 5000, 5000, 0, 0, 4, 2, false, false);
    R().Present();
    glFinish();

    // Source column 0 falls on window column -1 and is cut off, so window column 0 shows column 1,
    // which is 20. Clipping must move the source start along with the target.
    EXPECT_EQ(20, ReadPixel(0, 0, GL_BACK).r);
    EXPECT_EQ(30, ReadPixel(1, 0, GL_BACK).r);
    EXPECT_EQ(70, ReadPixel(1, 1, GL_BACK).r);
    // Source column 3 would land here, but only three columns were asked for, so the background
    // with red 0 remains.
    EXPECT_EQ(0, ReadPixel(2, 0, GL_BACK).r);
    // Flipping swaps the rows and not the columns: row 1 starts at the bottom with 50 and row 0
    // lies above it with 10.
    EXPECT_EQ(50, ReadPixel(200, 200, GL_BACK).r);
    EXPECT_EQ(10, ReadPixel(200, 201, GL_BACK).r);

    // The depth state after Present equals the one before it.
    DepthBufferState after;
    after.Capture(R());
    EXPECT_TRUE(after == depth);
    EXPECT_TRUE(RendererTest::IsOn(GL_DEPTH_TEST));
    EXPECT_EQ(GL_MODELVIEW, RendererTest::GetInt(GL_MATRIX_MODE));
    // Only the local pointer is left, so the renderer keeps no reference to a surface once it has
    // been presented.
    EXPECT_EQ(1, surface->GetReferenceCount());
}
