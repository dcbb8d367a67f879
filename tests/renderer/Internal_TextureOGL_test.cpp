// The texture cache and texture levels, on real Mesa.
#include "Renderer_TestContext.h"
#include "Renderer_TestImages.h"

#include "renderer/Internal_TextureOGL.h"

using namespace Renderer;

TEST(PowersOfTwo, TheFourFunctions)
{
    // Above is strictly greater than v and below strictly smaller, so 8 gives 16 and 4, but
    // nothing goes under 1: both 0 and 1 give 1 for below. Nearest sends a tie upwards: 48 lies 16
    // from both 32 and 64 and gives 64, while 40 gives 32.
    struct Case {
        int v;
        bool isPower;
        int above, below, nearest;
    } cases[] = {
        {0, false, 1, 1, 1},    {1, true, 2, 1, 1},      {3, false, 4, 2, 4},       {5, false, 8, 4, 4},
        {6, false, 8, 4, 8},    {8, true, 16, 4, 8},     {40, false, 64, 32, 32},   {48, false, 64, 32, 64},
        {100, false, 128, 64, 128}, {600, false, 1024, 512, 512}, {800, false, 1024, 512, 1024},
        {1280, false, 2048, 1024, 1024},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.isPower, IsPowerOfTwo(c.v)) << c.v;
        EXPECT_EQ(c.above, NextPowerOfTwoAbove(c.v)) << c.v;
        EXPECT_EQ(c.below, PowerOfTwoBelow(c.v)) << c.v;
        EXPECT_EQ(c.nearest, NearestPowerOfTwo(c.v)) << c.v;
    }
    // 0x40000001 is just past 2^30, so the next power is 2^31. That does not fit a signed int, and
    // the expected result is its bit pattern, which reads as the most negative int.
    EXPECT_EQ(static_cast<int>(0x80000000u), NextPowerOfTwoAbove(0x40000001));
}

TEST(TextureLevels, SizesWithAndWithoutNonPowerOfTwoSupport)
{
    // Takes width and height flattened into one list. The count must be even, since each step
    // reads two numbers.
    auto sizes = [](std::initializer_list<int> sides) {
        std::vector<LevelSize> levels;
        for (auto it = sides.begin(); it != sides.end(); it += 2)
            levels.push_back({*it, *(it + 1)});
        return levels;
    };
    // Without support each side goes to its nearest power on its own: 300 to 256 and 200 also to
    // 256. Halving then runs down to 1 x 1, nine levels in all.
    EXPECT_EQ(sizes({256, 256, 128, 128, 64, 64, 32, 32, 16, 16, 8, 8, 4, 4, 2, 2, 1, 1}),
              ComputeLevelSizes(300, 200, true, false, 2048));
    // With support the sides stay, and each halving rounds down: 75 gives 37 and 25 gives 12. A
    // side that reaches 1 stays there while the other goes on, as in 2 x 1 followed by 1 x 1.
    EXPECT_EQ(sizes({300, 200, 150, 100, 75, 50, 37, 25, 18, 12, 9, 6, 4, 3, 2, 1, 1, 1}),
              ComputeLevelSizes(300, 200, true, true, 2048));
    EXPECT_EQ(sizes({256, 256}), ComputeLevelSizes(300, 200, false, false, 2048));
    EXPECT_EQ(sizes({1, 1}), ComputeLevelSizes(1, 1, true, true, 2048));
    EXPECT_EQ(sizes({64, 1, 32, 1, 16, 1, 8, 1, 4, 1, 2, 1, 1, 1}), ComputeLevelSizes(64, 1, true, true, 2048));
    // The limit applies to each side alone: 2000 is cut to 1024 and 100 stays, so the proportions
    // are not kept.
    EXPECT_EQ(sizes({1024, 100}), ComputeLevelSizes(2000, 100, false, true, 1024));
}

class TextureTest : public RendererTest::GLTest {};

TEST_F(TextureTest, TheCacheSharesByExactNameWhileHeld)
{
    const RendererTest::Pixels pixels{3, 2, std::vector<std::uint8_t>(3 * 2 * 4, 200)};
    const std::string path = RendererTest::WriteImage("cached.png", pixels);
    // Counts are compared with this starting value, so entries already held elsewhere do not
    // disturb the test.
    const std::size_t before = GetTextureCount();
    {
        // These pointers live only in this block. Leaving it drops the last references, which is
        // what lets the count fall back to its starting value below.
        Core::Ptr<ITexture> first = GetTexture(path, false);
        Core::Ptr<ITexture> second = GetTexture(path, true); // the mipmap flag of a hit is ignored
        EXPECT_EQ(first.Get(), second.Get());
        // One reference for each of the two pointers; the cache adds none of its own, or the entry
        // could never go away.
        EXPECT_EQ(2, first->GetReferenceCount());
        EXPECT_FALSE(second->HasMipmaps());
        EXPECT_EQ(3, first->GetWidth());
        EXPECT_EQ(2, first->GetHeight());
        EXPECT_EQ(1, first->GetType());
        EXPECT_EQ(0, first->GetFormat());
        EXPECT_EQ(path, first->GetName());
        EXPECT_EQ(before + 1, GetTextureCount());

        // Letter case makes another entry (the file does not exist under it: the test pattern).
        std::string upper = path;
        upper.replace(upper.size() - 4, 4, ".PNG");
        Core::Ptr<ITexture> other = GetTexture(upper, false);
        EXPECT_NE(first.Get(), other.Get());
        EXPECT_EQ(256, other->GetWidth());

        // The handle is copied first so that OpenGL can still be asked about the old name after
        // Release.
        const unsigned handle = first->GetHandle();
        EXPECT_TRUE(glIsTexture(handle));
        first->Release();
        EXPECT_FALSE(glIsTexture(handle));
        first->Reload();
        // The same object gets a live OpenGL texture again. OpenGL may hand out the old number
        // once more, so only a nonzero, existing name is asked for.
        EXPECT_NE(0u, first->GetHandle());
        EXPECT_TRUE(glIsTexture(first->GetHandle()));
    }
    EXPECT_EQ(before, GetTextureCount());
    // With the old entry gone this is a fresh load, so the mipmap flag counts this time.
    Core::Ptr<ITexture> again = GetTexture(path, true);
    EXPECT_TRUE(again->HasMipmaps());
}

TEST_F(TextureTest, StoredLevelSizes)
{
    // Decoded files: every level from the source; with non-power-of-two support 300 x 200 stays.
    const RendererTest::Pixels image{300, 200, std::vector<std::uint8_t>(300 * 200 * 4, 255)};
    Core::Ptr<ITexture> texture = GetTexture(RendererTest::WriteImage("levels.png", image), true);
    // The object reports the size of the image, even where the stored level 0 is 256 wide.
    EXPECT_EQ(300, texture->GetWidth());
    EXPECT_TRUE(texture->HasMipmaps());
    glBindTexture(GL_TEXTURE_2D, texture->GetHandle());
    GLint w = 0, h = 0;
    const bool npot = IsExtensionSupported("GL_ARB_texture_non_power_of_two");
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    EXPECT_EQ(npot ? 300 : 256, w);
    EXPECT_EQ(npot ? 200 : 256, h);
    // Level 3 is the base halved three times: 300, 150, 75, 37 or 256, 128, 64, 32.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 3, GL_TEXTURE_WIDTH, &w);
    EXPECT_EQ(npot ? 37 : 32, w);

    // Raw surfaces without mipmaps: stored as they are with non-power-of-two support.
    std::vector<std::uint8_t> pixels(300 * 200 * 4, 7);
    Core::Ptr<ITexture> raw =
        GetTexture(RendererTest::WriteBytes("levels.raw", RendererTest::RawSurfaceBytes(0, 300, 200, 1200, pixels)), false);
    EXPECT_EQ(300, raw->GetWidth());
    EXPECT_FALSE(raw->HasMipmaps());
    glBindTexture(GL_TEXTURE_2D, raw->GetHandle());
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    EXPECT_EQ(npot ? 300 : 256, w);
    glBindTexture(GL_TEXTURE_2D, 0);
    // The bindings above went straight to OpenGL, so the renderer's record of what it last sent no
    // longer holds and must be dropped.
    Ogl().ForgetSentState();
}
