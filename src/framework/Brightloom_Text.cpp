#include "framework/Brightloom_ScriptHandOver.h"
#include "framework/Brightloom_Text.h"

#include "core/Core_Error.h"
#include "core/Core_File.h"
#include "core/Core_Script.h"
#include "core/Core_ScriptValues.h"
#include "core/Core_String.h"
#include "engine/Engine_BitmapFont.h"
#include "engine/Engine_Text.h"
#include "engine/Engine_TransformationGroup.h"
#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_GameObjectScriptTables.h"
#include "framework/Brightloom_NetworkData.h"
#include "framework/Brightloom_ScriptClones.h"
#include "framework/Lua_ScriptEngine.h"

#include <lua.hpp>

#include <string>
#include <string_view>

namespace Brightloom {

static_assert(static_cast<std::size_t>(kMaxReplicaTextBytes) <= Engine::kMaxTextBytes,
              "a text a host may replicate is one a text may hold");

namespace {

VW_REGISTER_CLASS_NAMED(s_textRegistration, &Text::Create, "Brightloom::Text");

// Fonts lie in a folder of their own name under the game's font folder.
std::string ComposeFontPath(const std::string& fileName)
{
    return Game::GetDirectory() + "\\Resources\\Fonts\\" + fileName + "\\" + fileName;
}

std::string FontFileName(const Engine::Text& text)
{
    Core::Ptr<Engine::BitmapFont> font = text.GetFont();
    if (!font)
        return std::string();
    const std::string name(font->GetName().data(), font->GetName().size());
    const std::size_t slash = name.find_last_of('\\');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

} // namespace

const char Text::ScriptClassName[] = "Text";

Text::Text(const std::string& text, const std::string& fontPath)
{
    m_engineText = VW_NEW(Brightloom_Text) Engine::Text(Core::String(text), false);
    m_engineText->SetFont(Engine::BitmapFont::GetFont(Core::String(fontPath)));
    GetNode()->AddChild(m_engineText);
}

Text::Text(const Text& source) : GameObject(source)
{
    {
        // The charge below is what the engine holds for the copy's text and what showing it takes.
        const Core::ChargeAllocations chargedBelow(nullptr);
        m_engineText = static_cast<Engine::Text*>(source.m_engineText->Clone());
    }
    // A copy of a string a script set holds as much again and is charged the same; when the ledger
    // has no room for it (what scripts dropped freed first) the copy starts with no string, and
    // says so on the log.
    if (!m_scriptCharge.Change(source.m_scriptCharge.GetBytes())) {
        const std::size_t bytes = m_engineText->GetText().size();
        m_engineText->SetText(Core::String());
        // A text a script set: the line is one of scripts (see WriteScriptsDoingLine).
        const std::string& name = source.GetName();
        const std::string what = name.empty() ? std::string("a text") : "\"" + name + "\"";
        Core::FixedLogLine line;
        Core::MakeRefusalLine(line, "the text of a copy of " + what, 0,
                              "the script memory has no room for a text of " + std::to_string(bytes) +
                                  " bytes; the copy starts empty");
        auto& original = const_cast<Text&>(source);
        WriteScriptsDoingLine(original.IsScriptEnabled() ? static_cast<LuaScript*>(original.GetScript()) : nullptr,
                              line.View());
    }
    GetNode()->AddChild(m_engineText);
    CallOnCloneHook(*this, const_cast<Text&>(source));
}

Text::~Text() = default;

Core::Object* Text::Create()
{
    return VW_NEW(Brightloom_Text) Text(std::string(), std::string());
}

void Text::PushToScript(lua_State* state)
{
    Core::PushScriptObject(state, this, ScriptClassName);
}

Core::Object* Text::Clone()
{
    return CopyUnlessRefused([this] { return VW_NEW(Brightloom_Text) Text(*this); });
}

void Text::SetText(const std::string& text)
{
    m_scriptCharge.Hold(0);
    m_engineText->SetText(Core::String(text));
}

std::string Text::GetText() const
{
    const Core::String& text = m_engineText->GetText();
    return std::string(text.data(), text.size());
}

void Text::SetHUDObject(bool hud)
{
    m_engineText->SetOverlay(hud);
}

bool Text::IsHUDObject() const
{
    return m_engineText->GetOverlay();
}

void Text::ApplyColor(float dt)
{
    (void)dt;
    m_engineText->SetModulationColor(GetModulationColor());
    m_engineText->SetOpacity(GetOpacity());
}

void Text::Save(Core::File& file)
{
    GameObject::Save(file);
    SaveTextFields(file);
}

void Text::Load(Core::File& file)
{
    GameObject::Load(file);
    LoadTextFields(file);
}

void Text::SaveTextFields(Core::File& file)
{
    Core::WriteString(file, GetText());
    Core::WriteString(file, FontFileName(*m_engineText));
    file.WriteBool(IsHUDObject());
}

void Text::LoadTextFields(Core::File& file)
{
    Core::String text;
    Core::String fontName;
    bool hud = false;
    if (!Engine::ReadSavedText(file, text, "text length"))
        return;
    Core::ReadString(file, fontName);
    if (!file.ReadBool(hud))
        return;
    m_scriptCharge.Hold(0);
    m_engineText->SetText(text);
    // A saved font is a plain folder name under the game's font folder. Any other name, or a font
    // that does not load, leaves the text with the font it has, so a save of what was loaded loads
    // the same again.
    const std::string fileName(fontName.data(), fontName.size());
    const bool plainName = !fileName.empty() && fileName != "." && fileName.find("..") == std::string::npos &&
                           fileName.find_first_of(std::string("\\/\0", 3)) == std::string::npos;
    if (plainName) {
        if (Core::Ptr<Engine::BitmapFont> font = Engine::BitmapFont::GetFont(Core::String(ComposeFontPath(fileName))))
            m_engineText->SetFont(font);
    }
    SetVisible(GetVisible());
    SetHUDObject(hud);
}

void WriteTextNetworkString(Core::File& file, const std::string& text)
{
    file.WriteInt32(static_cast<std::int32_t>(text.size()));
    if (!text.empty())
        file.Write(text.data(), static_cast<int>(text.size()));
}

bool ReadTextNetworkString(Core::File& file, std::string& text, std::int32_t maximumLength)
{
    std::int32_t length = 0;
    if (!file.ReadCount(length, 1, maximumLength, "network string length"))
        return false;
    std::string value(static_cast<std::size_t>(length), '\0');
    if (length > 0 && !file.Read(value.data(), length))
        return false;
    text = std::move(value);
    return true;
}

void Text::NetworkSave(Core::File& file)
{
    GameObject::NetworkSave(file);
    WriteTextNetworkString(file, GetText());
}

void Text::NetworkLoad(Core::File& file)
{
    GameObject::NetworkLoad(file);
    std::string text;
    // A length of 0 is an empty string like any other: a text the server emptied is empty here too.
    if (ReadTextNetworkString(file, text))
        SetText(text);
}

void Text::NetworkSyncSend(Core::File& file)
{
    GameObject::NetworkSyncSend(file);
    WriteTextNetworkString(file, GetText());
    file.WriteBool(IsHUDObject());
}

void Text::NetworkSyncReceive(Core::File& file)
{
    GameObject::NetworkSyncReceive(file);
    std::string text;
    bool hud = false;
    // Updates come in datagrams anyone may forge: a text past the bound is refused, and the text and
    // HUD flag stay as they were.
    if (!ReadTextNetworkString(file, text, kMaxReplicaTextBytes) || !file.ReadBool(hud))
        return;
    SetText(text);
    SetHUDObject(hud);
}

// --- script entries -----------------------------------------------------------------------------

int Text::ScriptSetText(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    const std::string_view text = Core::CheckScriptText(state, 1, Engine::kMaxTextBytes, "SetText");
    // The ledger holds the new string's cost in place of the old one's. The charge may free copies
    // scripts dropped, and this text may be one of them (its value is off the script's stack).
    bool charged = false;
    {
        const KeptFromRelease kept(*this);
        charged = m_scriptCharge.Change(Engine::TextChargedBytes(text.size()));
    }
    if (!charged)
        return luaL_error(state, "SetText: not enough memory to show a text of %d bytes", static_cast<int>(text.size()));
    // The charge above is what the engine holds for the text and what showing it takes.
    const Core::ChargeAllocations chargedAbove(nullptr);
    m_engineText->SetText(Core::String(text));
    return 0;
}

int Text::ScriptGetText(lua_State* state)
{
    return PushHeldText(state, GetText());
}

int Text::ScriptSetHUDObject(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    SetHUDObject(lua_toboolean(state, 1) != 0);
    return 0;
}

int Text::ScriptIsHUDObject(lua_State* state)
{
    return Core::PushScriptBoolean(state, IsHUDObject());
}

} // namespace Brightloom

namespace Brightloom {

// The text's own records; the table puts the shared game-object records in front of them.
const Core::ScriptMethodRecord<Text> kTextScriptMethods[] = {
    {"SetText", &Text::ScriptSetText},
    {"GetText", &Text::ScriptGetText},
    {"SetHUDObject", &Text::ScriptSetHUDObject},
    {"IsHUDObject", &Text::ScriptIsHUDObject},
    {nullptr, nullptr},
};

static const Core::ScriptClass<Text, GameObject> s_textScript(
    Text::ScriptClassName,
    ScriptTableBuilder<Text>()
        .Shared("ObjectFunction")
        .Shared("AddManagedObject")
        .SharedRange("Mount", "RunScript",
                     {"ChangeNetworkOwner", "GetCollidedCircleData", "GetCollidedLineSegmentData", "GetCollidedTileMapData",
                                       "GetCollidedSpriteData"})
        .Shared("SaveNetworkData")
        .Shared("LoadNetworkData")
        .Own(kTextScriptMethods)
        .Shared("Clone")
        .Build(),
    nullptr, GameObject::ScriptClassName, true);

} // namespace Brightloom
