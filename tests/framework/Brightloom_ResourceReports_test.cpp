// Every kind of resource file the game loads, missing, corrupt and a named pipe in the file's place:
// the game goes on with its stand-in, and the log names the file once, however often it is asked
// for. A named pipe is refused at once, without waiting for a writer, and the log says why.
#include "Brightloom_GameTestSupport.h"
#include "TestNamedPipe.h"

#include "audio/Sound_Engine.h"
#include "engine/Engine_BitmapFont.h"
#include "framework/Brightloom_Layer.h"
#include "gui/Gui_Cursor.h"
#include "gui/Gui_GuiImage.h"
#include "gui/Gui_TestHelpers.h"
#include "renderer/Renderer_TextureCache.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace {

struct Kind {
    const char* name;
    // The file tested is the resource's base name with this ending.
    const char* ending;
    // A file the resource needs beside it, written whole (a skin's or font's picture), or null.
    const char* companion;
    // One load, as the game asks for the resource by its base name.
    std::function<void(Brightloom::Game& game, const std::string& base)> load;
    // What the report says of a named pipe in the file's place.
    const char* pipeReason = "not a regular file (a named pipe)";
};

std::vector<Kind> Kinds()
{
    return {
        {"sprite sheet", ".png", nullptr,
         [](Brightloom::Game&, const std::string& base) { Renderer::GetTexture(base + ".png", false); }},
        {"cursor", ".png", nullptr,
         [](Brightloom::Game&, const std::string& base) {
             Core::Ptr<GUI::Cursor> cursor(VW_NEW(Test) GUI::Cursor(Core::String(base + ".png")));
         }},
        {"sound", ".wav", nullptr,
         [](Brightloom::Game& game, const std::string& base) {
             game.GetSoundEngine()->LoadBuffer((base + ".wav").c_str(), 262144);
         }},
        {"Ogg Vorbis sound", ".ogg", nullptr,
         [](Brightloom::Game& game, const std::string& base) {
             game.GetSoundEngine()->LoadBuffer((base + ".ogg").c_str(), 262144);
         }},
        {"looping sound", ".wav", nullptr,
         [](Brightloom::Game& game, const std::string& base) {
             game.GetSoundEngine()->LoadStaticBuffer((base + ".wav").c_str(), 0.5f);
         }},
        {"skin layout", ".gui", ".png",
         [](Brightloom::Game&, const std::string& base) {
             Core::Ptr<GUI::GuiImage> image(VW_NEW(Test) GUI::GuiImage(Core::String(base), Math::Point2D(10, 10)));
         }},
        {"font metrics", ".fbf", ".png",
         [](Brightloom::Game&, const std::string& base) {
             Core::Ptr<Engine::BitmapFont> font(VW_NEW(Test) Engine::BitmapFont(Core::String(base)));
         }},
        {"window icon", ".ico", nullptr, [](Brightloom::Game& game, const std::string& base) { game.SetIcon(base + ".ico"); }},
        {"static collision file", ".txt", nullptr,
         [](Brightloom::Game& game, const std::string& base) {
             game.GetCurrentLevel()->GetLayer(0u)->ReadInformation_StaticCollision(base + ".txt");
         }},
    };
}

// The lines of the log that report a refusal.
std::vector<std::string> Refusals(const std::string& log)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < log.size()) {
        const std::size_t end = log.find('\n', start);
        const std::string line = log.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (line.rfind("refused ", 0) == 0)
            lines.push_back(line);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

class ResourceReportTest : public GameTest::GameFixture {};

} // namespace

TEST_F(ResourceReportTest, EveryMissingCorruptOrPipedResourceIsNamedOnceOnTheLog)
{
    MakeGame(1);
    m_factory->build = [](Brightloom::Level& level) { level.AddLayer(VW_NEW(Test) Brightloom::Layer(0.0f)); };
    Start();
    const std::filesystem::path folder = GuiTest::ScratchFolder("resource_reports");
    const std::vector<std::uint8_t> garbage = {'n', 'o', 't', ' ', 'a', ' ', 'r', 'e', 's', 'o', 'u', 'r', 'c', 'e',
                                               0xFF, 0x00, 0x7F, 0x80};
    for (const Kind& kind : Kinds()) {
        for (const std::string state : {"missing", "corrupt", "piped"}) {
            SCOPED_TRACE(std::string(kind.name) + ", " + state);
            std::string name(kind.name);
            std::replace(name.begin(), name.end(), ' ', '_');
            const std::string base = (folder / (name + "_" + state)).string();
            const std::string file = base + kind.ending;
            if (kind.companion)
                GuiTest::WritePng(base + kind.companion, GuiTest::FixturePicture());
            if (state == "corrupt")
                GuiTest::WriteBytes(file, garbage);
            std::optional<TestSupport::NamedPipe> pipe;
            if (state == "piped") {
                ASSERT_TRUE(pipe.emplace(file).IsMade());
            }
            const int fallbacksBefore = Core::GetFallbackLoadCount();
            testing::internal::CaptureStderr();
            // Asked for twice, as a level asks for a picture once per sprite.
            kind.load(*m_game, base);
            kind.load(*m_game, base);
            const std::vector<std::string> refusals = Refusals(testing::internal::GetCapturedStderr());
            ASSERT_EQ(refusals.size(), 1u) << (refusals.empty() ? std::string("no report") : refusals.back());
            EXPECT_EQ(refusals[0].rfind("refused " + file + ": ", 0), 0u) << refusals[0];
            if (state == "piped") {
                EXPECT_NE(refusals[0].find(kind.pipeReason), std::string::npos) << refusals[0];
            }
            EXPECT_GE(Core::GetFallbackLoadCount(), fallbacksBefore + 1) << "the stand-in is counted";
        }
    }
    std::filesystem::remove_all(folder);
}
