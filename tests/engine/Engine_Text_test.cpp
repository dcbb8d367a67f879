// Texts and fonts against the install and the running application: font names in saves, the one
// font cache and its life, the sprite resource directory, and saves that load and save again to
// the same bytes.
#include "app/Engine_RenderingApplication.h"
#include "core/Core_File.h"
#include "core/Core_ProcessState.h"
#include "core/Core_System.h"
#include "engine/Engine_BitmapFont.h"
#include "engine/Engine_Sprite.h"
#include "engine/Engine_Text.h"
#include "platform/PAL_Platform.h"
#include "platform/PAL_Window.h"
#include "renderer/Internal_TextureOGL.h"

#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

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
