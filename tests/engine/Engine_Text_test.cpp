// Texts and fonts against the install and the running application: font names in saves, the one
// font cache and its life, the sprite resource directory, saves that load and save again to the
// same bytes, and when a drawn text lays out its glyph cells.
#include "app/Engine_RenderingApplication.h"
#include "core/Core_File.h"
#include "core/Core_ProcessState.h"
#include "core/Core_System.h"
#include "engine/Engine_BitmapFont.h"
#include "engine/Engine_Camera.h"
#include "engine/Engine_SceneGraph.h"
#include "engine/Engine_Sprite.h"
#include "engine/Engine_TestHelpers.h"
#include "engine/Engine_Text.h"
#include "engine/Engine_TransformationGroup.h"
#include "platform/PAL_Platform.h"
#include "platform/PAL_Window.h"
#include "renderer/Internal_TextureOGL.h"
#include "renderer/Renderer_TestContext.h"

#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> SaveObject(Core::Object* object)
{
    Core::MemoryFile out;
    out.WriteObject(object);
    const auto& buffer = out.GetBuffer();
    return std::vector<std::uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

template <typename T>
Core::Ptr<T> LoadObject(const std::vector<std::uint8_t>& bytes)
{
    Core::MemoryFile in(bytes.data(), static_cast<int>(bytes.size()));
    Core::Ptr<T> object(in.ReadObject<T>());
    EXPECT_FALSE(in.HasFailed()) << in.GetError();
    return object;
}

bool Contains(const std::vector<std::uint8_t>& bytes, const std::string& text)
{
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

const std::string kDefaultFont = "\\Resources\\Fonts\\DefaultFont\\DefaultFont";

} // namespace

TEST(TextSaves, FontNamesAreRelativeToTheResourceFolder)
{
    const std::string root = PAL::GetExecutableDirectory();

    // Saved without a font: loads with the default font, and the next save names it relative to
    // the resource folder, not by where this install happens to be.
    Core::Ptr<Engine::Text> bare(VW_NEW(Test) Engine::Text(Core::String("A"), false));
    const std::vector<std::uint8_t> first = SaveObject(bare.Get());
    Core::Ptr<Engine::Text> loaded = LoadObject<Engine::Text>(first);
    ASSERT_TRUE(loaded && loaded->GetFont());
    EXPECT_EQ(std::string(loaded->GetFont()->GetName()), root + kDefaultFont);
    const std::vector<std::uint8_t> second = SaveObject(loaded.Get());
    EXPECT_TRUE(Contains(second, kDefaultFont));
    EXPECT_FALSE(Contains(second, root));

    // From then on save, load and save give the same bytes.
    EXPECT_EQ(SaveObject(LoadObject<Engine::Text>(second).Get()), second);

    // A stored name outside the resource folder is refused: the default font stands in.
    struct Case {
        const char* name;
        std::string stored;
        std::string loadedName;
    };
    const Case cases[] = {
        {"relative to the resource folder", "\\Resources\\Fonts\\Other\\Other",
         root + "\\Resources\\Fonts\\Other\\Other"},
        {"absolute elsewhere", "/elsewhere/Fonts/Other", root + kDefaultFont},
        {"relative, not under the resource folder", "Fonts\\Other", root + kDefaultFont},
        {"the folder alone", "\\Resources\\", root + kDefaultFont},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = second;
        // Replace the stored name: its int32 length sits just before it.
        const auto at = std::search(bytes.begin(), bytes.end(), kDefaultFont.begin(), kDefaultFont.end());
        ASSERT_NE(at, bytes.end());
        const std::size_t offset = static_cast<std::size_t>(at - bytes.begin());
        bytes.erase(at, at + static_cast<long>(kDefaultFont.size()));
        bytes.insert(bytes.begin() + static_cast<long>(offset), c.stored.begin(), c.stored.end());
        const auto length = static_cast<std::int32_t>(c.stored.size());
        std::memcpy(bytes.data() + offset - 4, &length, 4);
        Core::Ptr<Engine::Text> text = LoadObject<Engine::Text>(bytes);
        ASSERT_TRUE(text && text->GetFont());
        EXPECT_EQ(std::string(text->GetFont()->GetName()), c.loadedName);
    }
}

TEST(SpriteSaves, SaveLoadAndSaveAgainGiveTheSameBytes)
{
    std::vector<Engine::SpriteFrame> walk{{0, 0, 0.5f}, {1, 0, 0.25f}, {2, 1, 0.125f}};
    std::vector<Engine::SpriteFrame> jump{{3, 2, 1.0f}};
    Core::Ptr<Engine::SpriteAnimation> first(VW_NEW(Test) Engine::SpriteAnimation(nullptr, 8, 16, walk));
    first->SetName(Core::String("walk"));
    first->SetLoopStartingFrame(1);
    Core::Ptr<Engine::SpriteAnimation> second(VW_NEW(Test) Engine::SpriteAnimation(nullptr, 4, 4, jump));
    second->SetName(Core::String("jump"));
    Core::Ptr<Engine::Sprite> sprite(VW_NEW(Test) Engine::Sprite({first, second}));
    sprite->SetName(Core::String("hero"));
    sprite->SetAnimationSpeed(1.5f);
    sprite->SetFlipHorizontal(true);
    sprite->SetOpacity(0.25f);
    sprite->SetModulationColor(Math::Color(0.5f, 0.25f, 1.0f, 0.75f));
    sprite->SetCurrentFrameIndex(2, true);
    const std::vector<std::uint8_t> bytes = SaveObject(sprite.Get());
    Core::Ptr<Engine::Sprite> loaded = LoadObject<Engine::Sprite>(bytes);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(SaveObject(loaded.Get()), bytes);
    EXPECT_EQ(SaveObject(loaded->GetAnimation(1).Get()), SaveObject(second.Get()));
}

namespace {

bool VideoAvailable()
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    return std::getenv("DISPLAY") != nullptr || (driver && std::strcmp(driver, "offscreen") == 0);
}

class ApplicationResources : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!VideoAvailable())
            GTEST_SKIP() << "no video driver with OpenGL";
        directory = std::filesystem::temp_directory_path() / ("vw_engine_text_" + std::to_string(::getpid()));
        std::filesystem::create_directories(directory);
    }
    void TearDown() override
    {
        application.Reset();
        Core::ResetProcessState();
        std::error_code error;
        std::filesystem::remove_all(directory, error);
    }

    void Start()
    {
        application = VW_NEW(Test) Engine::RenderingApplication(Engine::ApplicationSettings());
    }

    std::filesystem::path directory;
    Core::Ptr<Engine::RenderingApplication> application;
};

} // namespace

TEST_F(ApplicationResources, OneFontCacheEmptiedBeforeTheRendererGoes)
{
    const Core::String name = Engine::BitmapFont::GetDefaultFontName();
    const std::string atlas = std::string(name.data(), name.size()) + ".png";

    Start();
    Core::Ptr<Engine::BitmapFont> font = Engine::BitmapFont::GetFont(name);
    ASSERT_TRUE(font->GetTexture());
    EXPECT_EQ(Engine::BitmapFont::GetFont(name).Get(), font.Get());
    EXPECT_EQ(Engine::RenderingApplication::GetFontCache()->size(), 1u);
    // A text still holding the font when the application ends.
    Core::Ptr<Engine::Text> text(VW_NEW(Test) Engine::Text(Core::String("AB"), false));
    text->SetFont(font);
    font.Reset();
    application.Reset();
    text.Reset();

    // A second application gets a font whose atlas lives in its own renderer.
    Start();
    Core::Ptr<Engine::BitmapFont> again = Engine::BitmapFont::GetFont(name);
    ASSERT_TRUE(again->GetTexture());
    EXPECT_EQ(Renderer::GetTexture(atlas, true).Get(), again->GetTexture().Get());
    again.Reset();
    application.Reset();

    // Without an application nothing is cached.
    EXPECT_NE(Engine::BitmapFont::GetFont(name).Get(), Engine::BitmapFont::GetFont(name).Get());
}

TEST_F(ApplicationResources, SpritesFindTheirSheetsInTheApplicationsResourceDirectory)
{
    Start();
    const std::string sheet = (directory / "sheet.png").string();
    const std::vector<std::uint8_t> white(8 * 8 * 4, 255);
    ASSERT_NE(stbi_write_png(sheet.c_str(), 8, 8, 4, white.data(), 8 * 4), 0);
    application->SetResourceDirectory(directory.string());
    EXPECT_EQ(std::string(Engine::SpriteAnimation::GetResourcePathPrefix()), directory.string());

    const std::string name = directory.string() + "\\sheet.png";
    Core::Ptr<Renderer::ITexture> texture = Renderer::GetTexture(name, true);
    std::vector<Engine::SpriteFrame> frames{{0, 0, 0.5f}};
    Core::Ptr<Engine::SpriteAnimation> animation(VW_NEW(Test) Engine::SpriteAnimation(texture.Get(), 4, 4, frames));
    Core::Ptr<Engine::Sprite> sprite(VW_NEW(Test) Engine::Sprite({animation}));
    const std::vector<std::uint8_t> saved = SaveObject(sprite.Get());
    Core::Ptr<Engine::Sprite> loaded = LoadObject<Engine::Sprite>(saved);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->GetAnimationsCount(), 1);
    EXPECT_EQ(loaded->GetAnimation(0)->GetTexture().Get(), texture.Get());
    EXPECT_EQ(SaveObject(loaded.Get()), saved);

    // Setting the prefix sets the application's directory: the same value.
    Engine::SpriteAnimation::SetResourcePathPrefix(Core::String("elsewhere"));
    EXPECT_EQ(application->GetResourceDirectory(), "elsewhere");
    loaded.Reset();
    sprite.Reset();
    animation.Reset();
    texture.Reset();
}

namespace {

// A scene graph on the test context's renderer, a 1280 x 768 viewport and a camera that sees about
// 1280 x 768 units around the origin at z = 0, with one text under a holder that places it, in a
// font of 32-unit cells; a second font has cells of 16.
// A saved text holds no more than kMaxTextBytes: the bound loads, a byte more fails the file with
// the reason, and the text loaded into keeps what it had.
TEST(TextSaves, ATextPastTheBoundIsRefused)
{
    for (const std::size_t bytes : {Engine::kMaxTextBytes, Engine::kMaxTextBytes + 1}) {
        SCOPED_TRACE(bytes);
        Core::Ptr<Engine::Text> saved(VW_NEW(Test) Engine::Text(Core::String(std::string(bytes, 'q')), false));
        const std::vector<std::uint8_t> saveBytes = SaveObject(saved.Get());
        Core::MemoryFile in(saveBytes.data(), static_cast<int>(saveBytes.size()));
        Core::Ptr<Engine::Text> loaded(in.ReadObject<Engine::Text>());
        if (bytes <= Engine::kMaxTextBytes) {
            EXPECT_FALSE(in.HasFailed()) << in.GetError();
            ASSERT_NE(loaded, nullptr);
            EXPECT_EQ(loaded->GetText().size(), bytes);
            continue;
        }
        EXPECT_EQ(loaded, nullptr);
        EXPECT_EQ(in.GetError(), "text length " + std::to_string(bytes) + " exceeds the limit of " +
                                     std::to_string(Engine::kMaxTextBytes));

        // Read into a text that exists: it keeps its own.
        Core::Ptr<Engine::Text> target(VW_NEW(Test) Engine::Text(Core::String("kept"), false));
        Core::MemoryFile direct;
        saved->Save(direct);
        Core::MemoryFile directIn(direct.GetBuffer().GetData(), direct.GetBuffer().GetSize());
        target->Load(directIn);
        EXPECT_TRUE(directIn.HasFailed());
        EXPECT_EQ(std::string(target->GetText()), "kept");
    }
}

class DrawnText : public RendererTest::GLTest {
protected:
    void SetUp() override
    {
        RendererTest::GLTest::SetUp();
        if (IsSkipped())
            return;
        directory = std::filesystem::temp_directory_path() / ("vw_engine_text_layout_" + std::to_string(::getpid()));
        std::filesystem::create_directories(directory);
        Math::CreateBoxMergeBuffer();
        sceneGraph = VW_NEW(Test) Engine::SceneGraph(&R());
        cameraHolder = VW_NEW(Test) Engine::TransformationGroup();
        camera = VW_NEW(Test) Engine::Camera(45.0f, 0.1f, 10000.0f);
        cameraHolder->SetTransformation(Math::Matrix4x4::Translation(0.0f, 0.0f, 927.0f));
        cameraHolder->AddChild(camera);
        sceneGraph->AddChild(cameraHolder);
        viewport = VW_NEW(Test) Engine::Viewport(0, 0, 1280, 768, 0);
        R().SetViewport(Renderer::ViewportParameters{0, 0, 1280, 768, 0.0f, 1.0f});
        font = WriteFont("large", 32);
        smallFont = WriteFont("small", 16);
        holder = VW_NEW(Test) Engine::TransformationGroup();
        text = VW_NEW(Test) Engine::Text(Core::String("AB"), false);
        text->SetFont(font);
        holder->AddChild(text);
        sceneGraph->AddChild(holder);
    }

    void TearDown() override
    {
        if (sceneGraph)
            sceneGraph->RemoveAllChildren();
        text.Reset();
        holder.Reset();
        font.Reset();
        smallFont.Reset();
        camera.Reset();
        cameraHolder.Reset();
        viewport.Reset();
        sceneGraph.Reset();
        Core::ResetProcessState();
        std::error_code error;
        std::filesystem::remove_all(directory, error);
    }

    // A font of the given cell size (every glyph a full white cell) written to the directory.
    Core::Ptr<Engine::BitmapFont> WriteFont(const char* name, int cell)
    {
        EngineTest::FontImage image;
        image.header[3] = cell;
        const std::string base = (directory / name).string();
        const std::vector<std::uint8_t> bytes = image.Bytes();
        std::FILE* file = std::fopen((base + ".fbf").c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        const int atlas = cell * 10;
        const std::vector<std::uint8_t> white(static_cast<std::size_t>(atlas) * static_cast<std::size_t>(atlas) * 4, 255);
        stbi_write_png((base + ".png").c_str(), atlas, atlas, 4, white.data(), atlas * 4);
        Core::Ptr<Engine::BitmapFont> made = Engine::BitmapFont::GetFont(Core::String(base));
        EXPECT_EQ(made->GetCellSize(), cell);
        return made;
    }

    void DrawFrame()
    {
        sceneGraph->UpdateScene(0.0f);
        sceneGraph->SetViewportCount(1);
        sceneGraph->SetCurrentViewport(0);
        sceneGraph->RenderViewport(camera, viewport);
    }

    void PlaceText(float x) { holder->SetTransformation(Math::Matrix4x4::Translation(x, 0.0f, 0.0f)); }

    const std::vector<Math::Vector3D>& Cells() const { return text->GetGlyphMesh()->GetPositions(); }

    // Overwrites the first laid-out position: it stays while the text is not laid out again.
    void MarkCells() { text->GetGlyphMesh()->SetPosition(0, kMark); }
    bool Marked() const { return !Cells().empty() && Cells()[0] == kMark; }

    static inline const Math::Vector3D kMark{-12345.0f, 678.0f, 9.0f};

    Core::Ptr<Engine::SceneGraph> sceneGraph;
    Core::Ptr<Engine::TransformationGroup> cameraHolder;
    Core::Ptr<Engine::Camera> camera;
    Core::Ptr<Engine::Viewport> viewport;
    std::filesystem::path directory;
    Core::Ptr<Engine::BitmapFont> font;
    Core::Ptr<Engine::BitmapFont> smallFont;
    Core::Ptr<Engine::TransformationGroup> holder;
    Core::Ptr<Engine::Text> text;
};

} // namespace

TEST_F(DrawnText, LaidOutOnceForEachTextAndFontItIsDrawnWith)
{
    DrawFrame();
    ASSERT_EQ(Cells().size(), 12u);
    MarkCells();
    DrawFrame();
    DrawFrame();
    EXPECT_TRUE(Marked()) << "the same text was laid out again";
    text->SetText(Core::String("AB"));
    DrawFrame();
    EXPECT_TRUE(Marked()) << "setting the text it had laid it out again";

    text->SetText(Core::String("ABC"));
    DrawFrame();
    EXPECT_EQ(Cells().size(), 18u);
    EXPECT_FALSE(Marked()) << "a new text kept the old layout";

    // Another font lays it out in its own cells; the first font again, as before.
    const std::vector<Math::Vector3D> large = Cells();
    text->SetFont(smallFont);
    DrawFrame();
    ASSERT_EQ(Cells().size(), 18u);
    EXPECT_NE(Cells(), large);
    text->SetFont(font);
    DrawFrame();
    EXPECT_EQ(Cells(), large);
}

TEST_F(DrawnText, ATextOutsideTheViewIsNotLaidOut)
{
    DrawFrame();
    ASSERT_EQ(Cells().size(), 12u);
    MarkCells();
    PlaceText(100000.0f);
    text->SetText(Core::String("far away"));
    DrawFrame();
    DrawFrame();
    EXPECT_EQ(Cells().size(), 12u);
    EXPECT_TRUE(Marked()) << "a text outside the view was laid out";

    // Back in view, it is laid out with the text it has now.
    PlaceText(0.0f);
    DrawFrame();
    EXPECT_EQ(Cells().size(), 48u);
    EXPECT_FALSE(Marked());
}

TEST_F(DrawnText, TheMeshHoldsNoMoreThanItsTextNeeds)
{
    text->SetText(Core::String(std::string(4000, 'x')));
    DrawFrame();
    ASSERT_EQ(Cells().size(), 24000u);
    text->SetText(Core::String("A"));
    DrawFrame();
    const Engine::Mesh& mesh = *text->GetGlyphMesh();
    EXPECT_EQ(mesh.GetPositions().size(), 6u);
    EXPECT_LE(mesh.GetPositions().capacity(), 6u);
    EXPECT_LE(mesh.GetTexCoords().capacity(), 6u);

    // A shorter text gives the cells back at once, though it is not drawn again: empty, or out of
    // view.
    text->SetText(Core::String(std::string(4000, 'x')));
    DrawFrame();
    text->SetText(Core::String());
    DrawFrame();
    EXPECT_EQ(mesh.GetPositions().capacity(), 0u);
    EXPECT_EQ(mesh.GetTexCoords().capacity(), 0u);
    text->SetText(Core::String(std::string(4000, 'x')));
    DrawFrame();
    PlaceText(100000.0f);
    text->SetText(Core::String("far"));
    DrawFrame();
    EXPECT_LE(mesh.GetPositions().capacity(), 18u);
    EXPECT_LE(mesh.GetTexCoords().capacity(), 18u);
}
