// The game's resource files beside the executable: every file the levels, the game and the GUI
// name, under its exact name, readable by the loader that uses it. The tables here are written
// from what the levels and the GUI load (names, sheet grids, frame counts, collision rectangles,
// skin states), independently of the program that makes the files.
#include "app/App_AssetsTable.h"

#include "audio/Sound_Engine.h"
#include "audio/Sound_TestSounds.h"
#include "core/Core_File.h"
#include "core/Core_ProcessState.h"
#include "core/Core_System.h"
#include "engine/Engine_BitmapFont.h"
#include "gui/Gui_GuiImage.h"
#include "platform/PAL_Icon.h"
#include "renderer/Renderer_Surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

using namespace AssetsTest;

namespace {

bool IsPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

// Alpha of picture pixel (x, y) counted from the top-left.
int Alpha(const Renderer::Surface::Image& image, int x, int y)
{
    return image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4 + 3];
}

// Alpha at a point given in frame coordinates (origin at the cell's centre, y upwards) of frame k.
int FrameAlpha(const Renderer::Surface::Image& image, const SheetSpec& sheet, int k, float x, float y)
{
    const int fw = image.width / sheet.columns, fh = image.height / sheet.rows;
    const int column = k % sheet.columns, row = k / sheet.columns;
    const int left = column * fw, top = image.height - (row + 1) * fh;
    const int px = left + static_cast<int>(std::floor(fw / 2.0f + x));
    const int py = top + static_cast<int>(std::floor(fh / 2.0f - y));
    return Alpha(image, std::clamp(px, left, left + fw - 1), std::clamp(py, top, top + fh - 1));
}

TEST(GameAssets, EveryNamedFileExistsUnderItsExactName)
{
    std::vector<std::string> missing;
    for (const std::string& relative : AllResourceFiles()) {
        if (!std::filesystem::is_regular_file(SystemPath(relative)))
            missing.push_back(relative);
    }
    EXPECT_TRUE(missing.empty()) << "missing: " << ::testing::PrintToString(missing);
    // Names keep their spaces and case exactly.
    EXPECT_TRUE(std::filesystem::is_regular_file(SystemPath("\\Resources\\Animations\\E Bullet.png")));
    EXPECT_FALSE(std::filesystem::exists(SystemPath("\\Resources\\Animations\\E_Bullet.png")));
    EXPECT_FALSE(std::filesystem::exists(SystemPath("\\Resources\\Animations\\btn fs.png")));
}

TEST(GameAssets, SheetsHoldTheirGridsFramesAndActorRectangles)
{
    ASSERT_EQ(Sheets().size(), 70u);
    for (const SheetSpec& sheet : Sheets()) {
        SCOPED_TRACE(sheet.file);
        Renderer::Surface::Image image;
        ASSERT_TRUE(Renderer::Surface::DecodeFile(GamePath("\\Resources\\Animations\\" + sheet.file), image));
        EXPECT_EQ(image.width % sheet.columns, 0);
        EXPECT_EQ(image.height % sheet.rows, 0);
        EXPECT_GE(sheet.columns * sheet.rows, sheet.frames);
        const int fw = image.width / sheet.columns, fh = image.height / sheet.rows;
        for (const Rect& rect : sheet.rects) {
            EXPECT_GE(fw, 2 * std::max(std::abs(rect.left), std::abs(rect.right)));
            EXPECT_GE(fh, 2 * std::max(std::abs(rect.top), std::abs(rect.bottom)));
        }
        // Every frame has art inside its collision rectangle.
        const Rect& r = sheet.rects.front();
        for (int k = 0; k < sheet.frames; ++k) {
            int inked = 0;
            for (float y = r.bottom + 0.5f; y < r.top; y += 1.0f)
                for (float x = r.left + 0.5f; x < r.right; x += 1.0f)
                    inked += FrameAlpha(image, sheet, k, x, y) > 0;
            EXPECT_GT(inked, 0) << "frame " << k;
        }
        // Whole-screen pictures cover the scene in every frame (spare cells do not count).
        if (sheet.opaque) {
            for (int k = 0; k < sheet.frames; ++k) {
                bool allOpaque = true;
                for (float y = -fh / 2.0f + 0.5f; y < fh / 2.0f && allOpaque; y += 1.0f)
                    for (float x = -fw / 2.0f + 0.5f; x < fw / 2.0f && allOpaque; x += 1.0f)
                        allOpaque = FrameAlpha(image, sheet, k, x, y) == 255;
                EXPECT_TRUE(allOpaque) << "frame " << k;
            }
        }
    }
}

TEST(GameAssets, ArtLiesWhereTheLevelsExpectIt)
{
    auto decode = [](const std::string& file) {
        Renderer::Surface::Image image;
        EXPECT_TRUE(Renderer::Surface::DecodeFile(GamePath("\\Resources\\Animations\\" + file), image)) << file;
        return image;
    };
    // The transition cover is black and opaque.
    const auto cover = decode("Animation0.png");
    for (std::size_t i = 0; i < cover.pixels.size(); i += 4)
        ASSERT_EQ(std::vector<int>({cover.pixels[i], cover.pixels[i + 1], cover.pixels[i + 2], cover.pixels[i + 3]}),
                  std::vector<int>({0, 0, 0, 255}));
    // The cursor's tip is its picture's top-left pixel; its lower right is empty.
    const auto cursor = decode("CURSOR.png");
    EXPECT_GT(Alpha(cursor, 0, 0), 128);
    EXPECT_EQ(Alpha(cursor, cursor.width - 1, cursor.height - 1), 0);
    // The enemy's shot lies below the sprite's centre.
    const auto bullet = decode("E Bullet.png");
    const SheetSpec bulletSheet{"E Bullet.png", 3, 2, 5, {{-10, -8, 8, -24}}, false};
    for (int k = 0; k < 5; ++k) {
        EXPECT_GT(FrameAlpha(bullet, bulletSheet, k, 0, -17), 128) << k;
        EXPECT_EQ(FrameAlpha(bullet, bulletSheet, k, 0, 5), 0) << k;
    }
    // The side display and the selection pictures are open where the special-point bar and the
    // health bars show through: display at (-500, 40), "spbar" at (-500, 245), the bars at
    // (-554, 209), (-500, 300), (-446, 209).
    const SheetSpec one{"", 1, 1, 1, {{284, -87, 87, -284}}, false};
    for (const char* file : {"DISPLAY2.png", "SELHAL2.png", "SELMAUL2.png", "SELCHAK2.png"}) {
        const auto picture = decode(file);
        for (const auto& [x, y] : std::vector<std::pair<float, float>>{{0, 205}, {-54, 169}, {0, 260}, {54, 169}, {40, 220}})
            EXPECT_EQ(FrameAlpha(picture, one, 0, x, y), 0) << file << " at " << x << ", " << y;
    }
    const auto display = decode("DISPLAY2.png");
    EXPECT_GT(FrameAlpha(display, one, 0, 0, -150), 128);
    // The GUI arrow: 32 x 32 with its tip at the top left (hot spot (0, 32) from the bottom left).
    Renderer::Surface::Image arrow;
    ASSERT_TRUE(Renderer::Surface::DecodeFile(GamePath("\\Resources\\Cursors\\Arrow.png"), arrow));
    EXPECT_EQ(arrow.width, 32);
    EXPECT_EQ(arrow.height, 32);
    EXPECT_GT(Alpha(arrow, 0, 0), 128);
    EXPECT_EQ(Alpha(arrow, 31, 31), 0);
    // The particles' dot: white, opaque in the middle, clear at the corners.
    Renderer::Surface::Image dot;
    ASSERT_TRUE(Renderer::Surface::DecodeFile(GamePath("\\Resources\\ParticleSystems\\Particle_Texture.png"), dot));
    EXPECT_GT(Alpha(dot, dot.width / 2, dot.height / 2), 200);
    EXPECT_EQ(Alpha(dot, 0, 0), 0);
    EXPECT_EQ(dot.pixels[(static_cast<std::size_t>(dot.height / 2) * dot.width + dot.width / 2) * 4], 255);
}

// Each skin read by the GUI's own ".gui" reader: the layout is taken whole with its state count,
// and every state's frame (y from the picture's bottom) lies inside the power-of-two picture and
// holds some of it.
TEST(GameAssets, SkinsHoldTheirStatesInsidePowerOfTwoPictures)
{
    for (const SkinSpec& skin : Skins()) {
        SCOPED_TRACE(skin.name);
        const std::string base = "\\Resources\\Skins\\" + skin.name + "\\" + skin.name;
        std::vector<GUI::SkinState> states;
        std::string error;
        ASSERT_TRUE(GUI::ReadSkinLayout(Core::String(GamePath(base)), states, error)) << error;
        Core::Ptr<GUI::GuiImage> image(VW_NEW(Test) GUI::GuiImage(Core::String(GamePath(base)), Math::Point2D(64, 64)));
        ASSERT_EQ(image->GetStateCount(), skin.states);
        // Nothing after the last state either.
        EXPECT_EQ(std::filesystem::file_size(SystemPath(base + ".gui")), 4u + 32u * static_cast<std::uintmax_t>(skin.states));

        ASSERT_EQ(static_cast<int>(states.size()), skin.states);
        Renderer::Surface::Image picture;
        ASSERT_TRUE(Renderer::Surface::DecodeFile(GamePath(base + ".png"), picture));
        EXPECT_TRUE(IsPowerOfTwo(picture.width) && IsPowerOfTwo(picture.height)) << picture.width << " x " << picture.height;
        for (int k = 0; k < skin.states; ++k) {
            const float* v = states[static_cast<std::size_t>(k)].values;
            EXPECT_TRUE(v[0] >= 0 && v[1] >= 0 && v[2] >= 1 && v[3] >= 1) << "state " << k;
            EXPECT_LE(v[0] + v[2], static_cast<float>(picture.width)) << "state " << k;
            EXPECT_LE(v[1] + v[3], static_cast<float>(picture.height)) << "state " << k;
            EXPECT_TRUE(0 <= v[4] && v[4] <= v[5] && v[5] <= v[2]) << "state " << k;
            EXPECT_TRUE(0 <= v[6] && v[6] <= v[7] && v[7] <= v[3]) << "state " << k;
            // The state's frame holds some picture (rows counted from the bottom).
            int inked = 0;
            for (int y = static_cast<int>(v[1]); y < static_cast<int>(v[1] + v[3]); ++y)
                for (int x = static_cast<int>(v[0]); x < static_cast<int>(v[0] + v[2]); ++x)
                    inked += Alpha(picture, x, picture.height - 1 - y) > 0;
            EXPECT_GT(inked, 0) << "state " << k;
        }
    }
    for (const char* file : {"\\Resources\\Skins\\Gray.png", "\\Resources\\Skins\\Overlays\\ComboDown.png",
                             "\\Resources\\Skins\\Overlays\\ComboDownDisabled.png"}) {
        Renderer::Surface::Image picture;
        EXPECT_TRUE(Renderer::Surface::DecodeFile(GamePath(file), picture)) << file;
    }
}

TEST(GameAssets, Font0HasMetricsAndLevelWordsFitTheirButtons)
{
    Core::DiskFile file(SystemPath("\\Resources\\Fonts\\Font0\\Font0.fbf").c_str(), Core::DiskFile::ModeRead);
    ASSERT_FALSE(file.HasFailed());
    Engine::FontMetrics metrics;
    ASSERT_TRUE(Engine::ReadFontMetrics(file, metrics)) << file.GetError();
    EXPECT_GT(metrics.GetLineHeight(), 0);
    EXPECT_GT(metrics.GetCellSize(), 0);
    for (const char* text : {"Level 1", "Level 2", "Level 3", "Level 4"}) {
        float width = 0, height = 0;
        Engine::MeasureString(metrics, text, width, height);
        EXPECT_GT(width, 40.0f) << text;
        EXPECT_LE(width, 188.0f) << text;
        EXPECT_LE(static_cast<float>(metrics.GetLineHeight()), 66.0f) << text;
    }
    Renderer::Surface::Image atlas;
    EXPECT_TRUE(Renderer::Surface::DecodeFile(GamePath("\\Resources\\Fonts\\Font0\\Font0.png"), atlas));
    // The default font that GUI controls name is there as well.
    Core::DiskFile defaultFont(SystemPath("\\Resources\\Fonts\\DefaultFont\\DefaultFont.fbf").c_str(), Core::DiskFile::ModeRead);
    Engine::FontMetrics defaultMetrics;
    EXPECT_TRUE(!defaultFont.HasFailed() && Engine::ReadFontMetrics(defaultFont, defaultMetrics));
}

// Read by the grammar of static collision files: a title word, a segment count and its records, a
// title word, a circle count and its records. The game's files hold no shapes.
TEST(GameAssets, StaticCollisionFilesParseAndHoldNoShapes)
{
    int files = 0;
    for (int level = 0; level < 6; ++level)
        for (int layer = 0; layer < 3; ++layer) {
            const std::string name = "level" + std::to_string(level) + "_layer" + std::to_string(layer) + ".txt";
            SCOPED_TRACE(name);
            std::ifstream in(SystemPath("\\Resources\\Layers Collisions\\" + name));
            ASSERT_TRUE(in.good());
            std::string title1, title2, rest;
            long segments = -1, circles = -1;
            ASSERT_TRUE(static_cast<bool>(in >> title1 >> segments));
            EXPECT_EQ(segments, 0);
            ASSERT_TRUE(static_cast<bool>(in >> title2 >> circles));
            EXPECT_EQ(circles, 0);
            EXPECT_FALSE(static_cast<bool>(in >> rest)) << "trailing " << rest;
            ++files;
        }
    EXPECT_EQ(files, 18);
}

TEST(GameAssets, WindowIconReads)
{
    PAL::IconImage icon;
    std::string error;
    EXPECT_TRUE(PAL::LoadIconFile(Core::String(GamePath("\\Resources\\GameIcon\\GameIcon.ico")), icon, error)) << error;
    EXPECT_GT(icon.width, 0);
}

class GameSounds : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_loopback.IsOpen());
        ASSERT_TRUE(m_engine.InitializeWithContext(m_loopback.GetDevice(), m_loopback.GetContext(), 30, false));
        m_loopback.Release();
    }
    void TearDown() override { m_engine.Shutdown(); }

    SoundTest::Loopback m_loopback;
    SoundEngine m_engine;
};

// Effects load whole (below the 262,144-byte limit the sounds and the jukebox use), tracks
// stream, and no two files hold the same sound.
TEST_F(GameSounds, EffectsLoadWholeTracksStreamAndNoTwoAreAlike)
{
    constexpr std::uint32_t kStaticLimit = 262144;
    const int fallbacksBefore = Core::GetFallbackLoadCount();
    std::map<std::vector<std::uint8_t>, std::string> seen;
    auto check = [&](const std::string& relative, bool track) {
        SCOPED_TRACE(relative);
        const std::string path = GamePath(relative);
        SoundBuffer* buffer = m_engine.LoadBuffer(path.c_str(), kStaticLimit);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->GetKind(), 0); // WAV
        if (track) {
            EXPECT_GT(buffer->GetChunkSize(), 0u);
            EXPECT_GE(buffer->GetNameCount(), 2u);
            EXPECT_GE(buffer->GetFormat().dataSize, kStaticLimit);
        } else {
            EXPECT_EQ(buffer->GetChunkSize(), 0u);
            EXPECT_EQ(buffer->GetNameCount(), 1u);
        }
        SoundBuffer whole;
        ASSERT_EQ(whole.LoadWhole(path.c_str()), SoundOk);
        const std::vector<std::uint8_t> pcm(whole.GetData(), whole.GetData() + whole.GetFormat().dataSize);
        const auto [it, fresh] = seen.emplace(pcm, relative);
        EXPECT_TRUE(fresh) << "same sound as " << it->second;
    };
    ASSERT_EQ(Sounds().size(), 37u);
    for (const SoundSpec& sound : Sounds())
        check("\\Resources\\Sounds\\" + sound.file, false);
    ASSERT_EQ(Tracks().size(), 4u);
    for (const std::string& track : Tracks())
        check(track, true);
    EXPECT_EQ(Core::GetFallbackLoadCount(), fallbacksBefore);
}

// A missing picture, font or sound still gives something to draw or play; the seam counts each
// such stand-in so that whole-level tests can insist on none.
TEST_F(GameSounds, FallbackLoadsAreCounted)
{
    Core::ResetProcessState();
    Renderer::Surface found(GamePath("\\Resources\\Animations\\BALL.png"));
    EXPECT_EQ(Core::GetFallbackLoadCount(), 0);
    Renderer::Surface pattern(GamePath("\\Resources\\Animations\\NoSuchSheet.png"));
    EXPECT_EQ(pattern.GetWidth(), 256);
    EXPECT_EQ(Core::GetFallbackLoadCount(), 1);
    const std::string missing = GamePath("\\Resources\\Sounds\\NoSuchSound.wav");
    EXPECT_EQ(m_engine.LoadBuffer(missing.c_str(), 262144), nullptr);
    EXPECT_EQ(Core::GetFallbackLoadCount(), 2);
    EXPECT_EQ(m_engine.LoadStaticBuffer(missing.c_str(), 0.0f), nullptr);
    EXPECT_EQ(Core::GetFallbackLoadCount(), 3);
    Core::ResetProcessState();
    EXPECT_EQ(Core::GetFallbackLoadCount(), 0);
}

// Each effect played through the engine on the loopback device lasts its length and sounds at
// its pitch; each track streams and loops on a whole period, so its last sample meets its first.
TEST_F(GameSounds, EffectsPlayTheirLengthAndPitch)
{
    constexpr double kRate = SoundTest::Loopback::kRate;
    for (const SoundSpec& sound : Sounds()) {
        SCOPED_TRACE(sound.file);
        const std::string path = GamePath("\\Resources\\Sounds\\" + sound.file);
        SoundBuffer* buffer = m_engine.LoadStaticBuffer(path.c_str(), 0.0f);
        ASSERT_NE(buffer, nullptr);
        EXPECT_NEAR(buffer->GetDuration(), sound.seconds, 0.01);
        SoundVoice* voice = m_engine.CreateVoice(buffer, true, false);
        ASSERT_NE(voice, nullptr);
        const std::size_t start = m_loopback.GetRecordedFrames();
        ASSERT_TRUE(m_engine.PlayVoice(voice));
        m_loopback.Render(static_cast<int>((sound.seconds + 0.1) * kRate));
        const auto& recording = m_loopback.GetRecording();
        // The middle half of the sound, clear of the attack and the fade.
        const std::size_t from = start + static_cast<std::size_t>(sound.seconds * 0.25 * kRate);
        const std::size_t to = start + static_cast<std::size_t>(sound.seconds * 0.75 * kRate);
        EXPECT_NEAR(SoundTest::MeasureFrequency(recording, from, to, kRate), sound.frequency, sound.frequency * 0.03);
        // Silent after its end.
        const std::size_t after = start + static_cast<std::size_t>((sound.seconds + 0.02) * kRate);
        EXPECT_LT(SoundTest::MeasureLevel(recording, after, after + static_cast<std::size_t>(0.05 * kRate)), 50.0);
        m_engine.ReleaseVoice(voice);
    }
    for (const std::string& track : Tracks()) {
        SCOPED_TRACE(track);
        // Played streamed, with a streaming pass every 30 ms: it keeps sounding past its first
        // two half-second chunks.
        SoundBuffer* streamed = m_engine.LoadBuffer(GamePath(track).c_str(), 262144);
        ASSERT_NE(streamed, nullptr);
        EXPECT_NEAR(streamed->GetDuration(), 8.0, 0.01);
        SoundVoice* voice = m_engine.CreateVoice(streamed, true, true);
        ASSERT_NE(voice, nullptr);
        const std::size_t start = m_loopback.GetRecordedFrames();
        ASSERT_TRUE(m_engine.PlayVoice(voice));
        for (int block = 0; block < 150; ++block) {
            m_loopback.Render(static_cast<int>(kRate / 100));
            if (block % 3 == 2)
                m_engine.RunStreamingPass();
        }
        EXPECT_GT(SoundTest::MeasureLevel(m_loopback.GetRecording(), start + static_cast<std::size_t>(1.1 * kRate),
                                          start + static_cast<std::size_t>(1.45 * kRate)),
                  500.0);
        m_engine.ReleaseVoice(voice);
        SoundBuffer whole;
        ASSERT_EQ(whole.LoadWhole(GamePath(track).c_str()), SoundOk);
        const auto* samples = reinterpret_cast<const std::int16_t*>(whole.GetData());
        const std::size_t count = whole.GetFormat().dataSize / 2;
        ASSERT_GT(count, 2u);
        EXPECT_LT(std::abs(samples[count - 1] - samples[0]), 1200);
        EXPECT_LT(std::abs(samples[0]), 200);
    }
}

} // namespace
