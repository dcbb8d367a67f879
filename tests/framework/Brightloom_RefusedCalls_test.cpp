// A script's call that memory refuses part way leaves the engine as it was: the names objects are
// found by, the objects a layer holds and queues, the lists of managed objects, the scripts and the
// blocks charged for a copy. Each case refuses every block of the call in turn (RefusedBlocks.h).
#include "Brightloom_RefusedBlocks.h"
#include "Brightloom_ScriptTableTest.h"

#include "framework/Brightloom_ParticleEmitter.h"
#include "framework/Brightloom_Sprite.h"

#include <lua.hpp>

#include <string>
#include <vector>

using namespace GameTest;

namespace {

bool IsMemoryRefusal(const std::string& error)
{
    return error.find("not enough memory") != std::string::npos;
}

std::size_t CountByName(Brightloom::Layer& layer, const std::string& name)
{
    std::vector<Brightloom::GameObject*> objects;
    layer.GetGameObjectsByName(name, objects);
    return objects.size();
}

// A level script that, at its first update, renames the object "before" of its level to a name of
// 45 MiB (past what the default script memory lets the engine copy twice more), then to "after",
// and reports through the level's name: the error, the name the object answers, and how many
// objects each name finds.
constexpr const char* kRenamingLevelScript = R"(
function Update(dt)
    if done then return end
    done = true
    local o = self:GetGameObjectsByName('before')[1]
    local ok, refused = pcall(o.SetName, o, string.rep('n', 45 * 1048576))
    local answered = o:GetName()
    local byOldName = #self:GetGameObjectsByName('before')
    o:SetName('after')
    self:SetName(table.concat({'script:', tostring(refused), answered, byOldName,
                               #self:GetGameObjectsByName('after')}, '|'))
end
)";

// At the default limit, a level script's rename that memory refuses leaves the object found by
// the name it answers, and a later rename that fits moves it. (Before, the refused rename had
// taken it out of the index for good: found by neither name, then or after.)
TEST_F(ScriptFileTest, ARefusedRenameLeavesTheObjectFoundByItsName)
{
    const std::string script = WriteScript("vw_refused_rename", kRenamingLevelScript);
    MakeGame(1);
    Core::Ptr<Brightloom::Sprite> object(VW_NEW(Test) Brightloom::Sprite());
    object->SetName("before");
    m_factory->build = [&](Brightloom::Level& level) {
        m_layer = VW_NEW(Test) Brightloom::Layer(0.0f);
        level.AddLayer(m_layer);
        m_layer->AddGameObject(object.Get());
        level.SetScriptName(script);
        level.LoadScript();
    };
    Start();
    Pass();
    const std::string report = m_game->GetCurrentLevel()->GetName();
    EXPECT_NE(report.find("SetName: not enough memory"), std::string::npos) << report;
    EXPECT_NE(report.find("|before|1|1"), std::string::npos) << report;
    EXPECT_EQ(object->GetName(), "after");
    EXPECT_EQ(CountByName(*m_layer, "after"), 1u);
    EXPECT_EQ(CountByName(*m_layer, "before"), 0u);
}

// The names scripts set, each refused at every block in turn: afterwards the object answers one
// name, and that is the name it is found by (a layer's index; an animation's own name and its
// engine animation's).
TEST_F(ScriptTableTest, EveryRefusedRenameLeavesOneNameFoundByIt)
{
    const std::string kFirst = "first name of the sprite";
    const std::string kRenamed = "the sprite renamed, a name too long to keep in place";
    StartWithLayer();
    Core::Ptr<Brightloom::Sprite> sprite(VW_NEW(Test) Brightloom::Sprite());
    sprite->SetName(kFirst);
    m_layer->AddGameObject(sprite.Get());
    Pass();
    SetGlobal("o", sprite.Get());
    Core::Ptr<Brightloom::SpriteAnimation> animation(
        VW_NEW(Test) Brightloom::SpriteAnimation("", 1, 1, std::vector<float>{0.1f}));
    animation->SetName("first name of the animation");
    Core::PushScriptObject(m_state, animation.Get(), Brightloom::SpriteAnimation::ScriptClassName);
    lua_setglobal(m_state, "a");

    std::string error;
    const long runs = WalkRefusedBlocks(
        [&] { error = ErrorOf("o:SetName('" + kRenamed + "') a:SetName('the animation renamed, a longer name')"); },
        [&](long k, bool refused) {
            SCOPED_TRACE("block " + std::to_string(k));
            EXPECT_TRUE(refused ? IsMemoryRefusal(error) || error.empty() : error.empty()) << error;
            const std::string name = sprite->GetName();
            ASSERT_EQ(CountByName(*m_layer, name), 1u) << name;
            ASSERT_EQ(CountByName(*m_layer, kFirst) + CountByName(*m_layer, kRenamed), 1u);
            ASSERT_EQ(Run("result = a:GetName()"), animation->GetName());
            // The next run starts from the first names again.
            sprite->SetName(kFirst);
            animation->SetName("first name of the animation");
        });
    EXPECT_GT(runs, 2);
    Run("o = nil a = nil collectgarbage()");
}

} // namespace
