// Display-mode choice, pixel-format filters and choice over given lists, extension strings.
#include "renderer/Internal_GLExtensions.h"
#include "renderer/Internal_OGLRenderer.h"
#include "renderer/Renderer_AdapterInformation.h"

#include <gtest/gtest.h>

using namespace Renderer;

TEST(DisplayModes, ClosestModeFollowsDepthThenResolutionThenRate)
{
    // The two depths carry different resolutions, so a case can show that the depth is settled
    // before the size is looked at.
    const DisplayModes modes({
        {1024, 768, 32, 60},
        {1280, 720, 32, 60},
        {1280, 800, 32, 60},
        {1920, 1080, 32, 60},
        {1920, 1080, 32, 60}, // duplicates give one rate entry
        {800, 600, 16, 60},
        {800, 600, 16, 75},
        {640, 480, 16, 60},
    });
    // The numbers are width, height, colour bits and refresh rate. The last case shows the order
    // of the steps: 8 bits leads to depth 16, and only 800 x 600 and 640 x 480 exist there, so 800
    // x 600 wins although 1280 x 720 is in the table at 32 bits. In the first case 1280 x 800 is
    // preferred to 1280 x 720, and its only rate, 60, replaces the 85 asked for.
    struct Case {
        DisplayMode requested;
        DisplayMode expected;
    } cases[] = {
        {{1280, 768, 32, 85}, {1280, 800, 32, 60}},
        {{1280, 768, 24, 85}, {1280, 800, 32, 60}}, // 24 bits where only 16 and 32 exist
        {{1280, 768, 64, 60}, {1280, 800, 32, 60}}, // deeper than all: the largest depth
        {{4000, 100, 32, 60}, {1920, 1080, 32, 60}}, // wider than all: the largest resolution
        {{800, 600, 16, 0}, {800, 600, 16, 60}},     // refresh 0: the lowest rate
        {{800, 600, 16, 70}, {800, 600, 16, 75}},
        {{800, 600, 16, 100}, {800, 600, 16, 75}}, // every rate smaller: the highest
        {{1280, 720, 8, 60}, {800, 600, 16, 60}},
    };
    for (const Case& c : cases) {
        const DisplayMode got = modes.GetClosestMode(c.requested);
        EXPECT_EQ(c.expected, got) << c.requested.width << "x" << c.requested.height << "x" << c.requested.colorBits
                                   << "@" << c.requested.refreshRate << " gave " << got.width << "x" << got.height
                                   << "x" << got.colorBits << "@" << got.refreshRate;
    }
}

TEST(DisplayModes, AnEmptyTableGivesTheRequestBack)
{
    const DisplayModes modes(std::vector<DisplayMode>{});
    EXPECT_TRUE(modes.IsEmpty());
    const DisplayMode request{1280, 768, 32, 85};
    // All four fields must come back untouched, including a size and a rate that no table has
    // confirmed.
    EXPECT_EQ(request, modes.GetClosestMode(request));
}

namespace {

// Builds a configuration that passes both filters as it stands, so a test can spoil one property
// and know what caused a rejection. The swap method defaults to 0, which the choice test uses as
// the unknown method.
FramebufferConfig Config(int number, int color, int alpha, int depth, int stencil, int samples = 0, int swap = 0)
{
    FramebufferConfig c;
    c.number = number;
    c.drawToWindow = true;
    c.fullAcceleration = true;
    c.doubleBuffer = true;
    c.rgba = true;
    c.colorBits = color;
    c.redBits = c.greenBits = c.blueBits = 8;
    c.alphaBits = alpha;
    c.depthBits = depth;
    c.stencilBits = stencil;
    // Derived from the sample count, so the two cannot disagree: 4 samples give one buffer, 0
    // samples none.
    c.sampleBuffers = samples ? 1 : 0;
    c.samples = samples;
    c.swapMethod = swap;
    return c;
}

} // namespace

TEST(PixelFormats, FiltersKeepOnlyUsableFormats)
{
    // Numbers 1 and 2 are usable, and 2 also carries four samples. Each of the four made below
    // lacks something a usable format needs.
    std::vector<FramebufferConfig> configs = {Config(1, 24, 0, 24, 8), Config(2, 32, 8, 24, 8, 4)};
    FramebufferConfig single = Config(3, 24, 0, 24, 8);
    single.doubleBuffer = false;
    FramebufferConfig slow = Config(4, 24, 0, 24, 8);
    slow.fullAcceleration = false;
    slow.generic = true;
    FramebufferConfig offscreen = Config(5, 24, 0, 24, 8);
    offscreen.drawToWindow = false;
    FramebufferConfig indexed = Config(6, 8, 0, 0, 0);
    indexed.rgba = false;
    configs.insert(configs.end(), {single, slow, offscreen, indexed});

    // Reduces a list to its format numbers, so one comparison covers which formats were kept and
    // in what order.
    auto numbers = [](const std::vector<PixelFormat>& formats) {
        std::vector<int> n;
        for (const PixelFormat& f : formats)
            n.push_back(f.number);
        return n;
    };
    // Single-buffered 3, unaccelerated 4, off-screen 5 and indexed 6 all fall out here. The
    // extended filter below lets 5 back in but still drops the other three.
    EXPECT_EQ((std::vector<int>{1, 2}), numbers(FilterNormalPixelFormats(configs)));
    // Drawing to a window is not required by the extended enumeration.
    EXPECT_EQ((std::vector<int>{1, 2, 5}), numbers(FilterExtendedPixelFormats(configs, true)));

    // The normal enumeration and a driver without multisampling record no samples.
    EXPECT_EQ(0, FilterNormalPixelFormats(configs)[1].samples);
    // Index 1 is format 2, the one with four samples. With the flag false its samples must not
    // show up, even though the configuration has them.
    EXPECT_FALSE(FilterExtendedPixelFormats(configs, false)[1].multisample);
    const PixelFormat withSamples = FilterExtendedPixelFormats(configs, true)[1];
    EXPECT_TRUE(withSamples.multisample);
    EXPECT_EQ(4, withSamples.samples);

    EXPECT_TRUE(UsesExtendedPixelFormats({"GLX_ARB_multisample", "GLX_SGIX_fbconfig"}));
    // The framebuffer configuration extension alone is not enough; without multisampling the
    // normal path is used.
    EXPECT_FALSE(UsesExtendedPixelFormats({"GLX_SGIX_fbconfig"}));
}

TEST(PixelFormats, ChoiceOverAGivenList)
{
    // The arguments are number, colour, alpha, depth, stencil, samples and swap method. Formats 3,
    // 4 and 5 agree in all the bit depths and differ in samples, and 5 also in swap method.
    const std::vector<FramebufferConfig> configs = {
        Config(1, 16, 0, 16, 0, 0, 3), Config(2, 24, 0, 24, 8, 0, 3), Config(3, 32, 8, 24, 8, 0, 1),
        Config(4, 32, 8, 24, 8, 4, 1), Config(5, 32, 8, 24, 8, 8, 2),
    };
    const std::vector<PixelFormat> formats = FilterExtendedPixelFormats(configs, true);

    // The common base of the cases; each one changes only samples, swap method and alpha.
    PixelFormat request;
    request.colorBits = 24;
    request.depthBits = 24;
    request.stencilBits = 8;
    request.swapMethod = 1;
    // An expected 0 means that no format was found. In the second case format 5 does offer method
    // 2, but it has eight samples and none were asked for, so the next try settles on 3. For 6
    // samples, format 4 has too few and 5, with eight, is taken. With alpha 8, format 2 has the
    // method asked for but no alpha, so 3 is taken instead.
    struct Case {
        const char* what;
        int samples;
        int swapMethod;
        int alphaBits;
        int expected;
    } cases[] = {
        {"exchange asked and offered", 0, 1, 0, 3},
        {"copy asked, only exchange fits: second try", 0, 2, 0, 3},
        {"4 samples", 4, 1, 0, 4},
        {"6 samples: at least 6", 6, 1, 0, 5},
        {"16 samples: nothing", 16, 1, 0, 0},
        {"alpha 8", 0, 3, 8, 3},
    };
    for (const Case& c : cases) {
        PixelFormat r = request;
        r.samples = c.samples;
        // Kept in step with the sample count, so a request never asks for multisampling with zero
        // samples.
        r.multisample = c.samples != 0;
        r.swapMethod = c.swapMethod;
        r.alphaBits = c.alphaBits;
        EXPECT_EQ(c.expected, ChooseExtendedPixelFormat(formats, r)) << c.what;
    }

    // Formats with an unknown swap method are still found by the last ("undefined") try.
    EXPECT_EQ(2, ChooseExtendedPixelFormat(FilterExtendedPixelFormats({Config(2, 24, 0, 24, 8)}, true), request));
    // An empty list gives 0 as well, so 0 must not be used as the number of a real format.
    EXPECT_EQ(0, ChooseExtendedPixelFormat({}, request));

    // The normal choice ignores samples and takes the closest format.
    const std::vector<PixelFormat> normal = FilterNormalPixelFormats(configs);
    // Format 2 matches the request exactly in colour, depth and stencil.
    EXPECT_EQ(2, ChooseNormalPixelFormat(normal, request));
    request.colorBits = 32;
    request.samples = 4;
    request.multisample = true;
    // At 32 colour bits formats 3 and 4 differ only in samples, which this choice does not look
    // at, and the earlier one in the list is taken.
    EXPECT_EQ(3, ChooseNormalPixelFormat(normal, request));
    request.depthBits = 32; // nothing deep enough: the closest is still chosen
    EXPECT_EQ(3, ChooseNormalPixelFormat(normal, request));
    EXPECT_EQ(0, ChooseNormalPixelFormat({}, request));
}

TEST(Extensions, StringsAreCutAtSingleSpaces)
{
    // A space ends the current piece, so two in a row leave an empty name between them and a
    // leading one leaves an empty first name. A trailing space adds nothing, and both an empty
    // text and a null pointer give an empty list.
    struct Case {
        const char* text;
        std::vector<std::string> expected;
    } cases[] = {
        {"GL_A GL_B", {"GL_A", "GL_B"}},
        {"GL_A  GL_B", {"GL_A", "", "GL_B"}},
        {"GL_A GL_B ", {"GL_A", "GL_B"}},
        {" GL_A", {"", "GL_A"}},
        {"", {}},
        {nullptr, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, SplitExtensionString(c.text)) << (c.text ? c.text : "(null)");
    // A name is cut to 255 characters: 300 in, 255 out.
    EXPECT_EQ(255u, SplitExtensionString(std::string(300, 'x').c_str())[0].size());

    const std::vector<std::string> list = SplitExtensionString("GL_ARB_multitexture GL_EXT_bgra");
    EXPECT_TRUE(ContainsExtension(list, "GL_ARB_multitexture"));
    // Only whole names match, so the start of a listed name is not found, nor is one in other
    // letter case.
    EXPECT_FALSE(ContainsExtension(list, "GL_ARB_multi"));
    EXPECT_FALSE(ContainsExtension(list, "gl_arb_multitexture"));
}

TEST(Extensions, CapabilitiesFromTheLists)
{
    // Swap control can come from a name in either list or from EGL alone with both lists empty.
    // The last case holds longer names that merely begin with known ones, and neither may count.
    struct Case {
        std::vector<std::string> gl;
        std::vector<std::string> windowSystem;
        bool egl;
        bool multitexture;
        bool swapControl;
    } cases[] = {
        {{"GL_ARB_multitexture"}, {}, false, true, false},
        {{"GL_EXT_bgra"}, {"GLX_EXT_swap_control"}, false, false, true},
        {{}, {"GLX_MESA_swap_control"}, false, false, true},
        {{"WGL_EXT_swap_control"}, {}, false, false, true},
        {{}, {}, true, false, true},
        {{"GL_ARB_multitexture_x"}, {"GLX_EXT_swap_control_tear"}, false, false, false},
    };
    for (const Case& c : cases) {
        const Capabilities got = DetectCapabilities(c.gl, c.windowSystem, c.egl);
        EXPECT_EQ(c.multitexture, got.multitexture);
        EXPECT_EQ(c.swapControl, got.swapControl);
    }
}
