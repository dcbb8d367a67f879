// A string in a bitmap font as a game object: titles, labels and counters of the levels.
//
// A string a script sets holds at most Engine::kMaxTextBytes, and what showing it takes (its
// bytes, its glyph cells and the driver's copies of them, Engine::TextChargedBytes) is charged to
// the scripts' ledger (ChargeScriptEngineMemory) until the string changes or the text is
// destroyed; a string past the bound, or one the ledger has no room for, is a script error and the
// text keeps what it had. Strings the engine or the game sets, and those of saves and hosts, are
// not charged.
#pragma once

#include "core/Core_File.h"
#include "framework/Brightloom_GameObject.h"

#include <string>

namespace Engine {
class Text;
}

namespace Brightloom {

class Text : public GameObject {
public:
    static const char ScriptClassName[];

    Text(const std::string& text, const std::string& fontPath);
    Text(const Text& source);
    ~Text() override;

    static Core::Object* Create();

    void PushToScript(lua_State* state) override;
    Core::Object* Clone() override;
    void Save(Core::File& file) override;
    void Load(Core::File& file) override;
    const char* GetClassName() const override { return "Brightloom::Text"; }
    std::size_t GetSize() const override { return sizeof(Text); }
    const char* GetScriptClassName() const override { return ScriptClassName; }
    // A new replica takes the text as sent (the network facade leaves a host whose text is past
    // kMaxReplicaTextBytes); an update's text past it is refused, and the text and HUD flag kept.
    void NetworkSave(Core::File& file) override;
    void NetworkLoad(Core::File& file) override;
    void NetworkSyncSend(Core::File& file) override;
    void NetworkSyncReceive(Core::File& file) override;
    void Update(float dt) override { GameObject::Update(dt); }
    void ApplyColor(float dt) override;

    // The text's own parts of the saved and network forms, after the game object's parts.
    void SaveTextFields(Core::File& file);
    void LoadTextFields(Core::File& file);

    // The engine's and the game's own setter: the string is not charged, and what a script's
    // string held is given back.
    void SetText(const std::string& text);
    std::string GetText() const;
    void SetHUDObject(bool hud);
    bool IsHUDObject() const;
    Engine::Text* GetEngineText() const { return m_engineText.Get(); }

    // Script entries of the text's own records of the "Text" table.
    int ScriptSetText(lua_State* state);
    int ScriptGetText(lua_State* state);
    int ScriptSetHUDObject(lua_State* state);
    int ScriptIsHUDObject(lua_State* state);

private:
    Core::Ptr<Engine::Text> m_engineText;
    // What this text holds in the scripts' ledger for the string a script set (0 for any other).
    ScriptEngineCharge m_scriptCharge;
};

// Network strings: an int32 length, then the bytes. A length outside what the file still holds,
// or past maximumLength, fails the file.
void WriteTextNetworkString(Core::File& file, const std::string& text);
bool ReadTextNetworkString(Core::File& file, std::string& text, std::int32_t maximumLength = Core::File::kMaxCount);

} // namespace Brightloom
