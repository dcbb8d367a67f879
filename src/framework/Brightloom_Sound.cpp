/*
 * Plays one audio file as a game object, by way of a voice and a buffer that belong to the sound
 * engine. LoadSound takes the buffer and notes the engine's generation; Play makes a voice from it
 * on first use, and FrameUpdate moves that voice and gives it back once the engine calls it
 * inactive. Each use of either handle first compares generations, so handles from an engine that
 * has been replaced are dropped instead of used. Volume, pitch and looping are kept in the object
 * as well as on the voice, and so outlive it. Saving, network sync and the script entries at the
 * end go through these same methods.
 */
#include "framework/Brightloom_Sound.h"

#include "audio/Sound_Engine.h"
#include "core/Core_File.h"
#include "core/Core_Script.h"
#include "core/Core_ScriptValues.h"
#include "core/Core_String.h"
#include "framework/Brightloom_Camera.h"
#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_GameObjectScriptTables.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_ScriptClones.h"
#include "framework/Lua_ScriptEngine.h"

#include <lua.hpp>

#include <cmath>

namespace Brightloom {

namespace {

// Not owned: nothing here deletes it. While set, it wins over the running game's engine.
SoundEngine* g_engineOverride = nullptr;

Core::Object* CreateSoundObject()
{
    return Sound::Create();
}

VW_REGISTER_CLASS_NAMED(s_soundRegistration, &CreateSoundObject, "Brightloom::Sound");

// Zero passes, as silence; a negative, infinite or NaN volume does not.
bool UsableVolume(float volume)
{
    return std::isfinite(volume) && volume >= 0.0f;
}

// Unlike a volume, a pitch of zero is refused too.
bool UsablePitch(float pitch)
{
    return std::isfinite(pitch) && pitch > 0.0f;
}

// A saved sound names a file directly inside the sounds folder: anything that could lead out of
// it is refused.
bool IsBareFileName(const std::string& name)
{
    // The names "." and ".." hold no separator, so they need tests of their own: "step.wav"
    // passes, "..\step.wav" and ".." do not. An empty name passes.
    return name.find('\\') == std::string::npos && name.find('/') == std::string::npos && name != "." &&
           name != "..";
}

} // namespace

// Asked afresh on each use and never stored by a sound, so a change of engine shows at the next
// call. Null when there is neither an override nor a game.
SoundEngine* GetFrameworkSoundEngine()
{
    if (g_engineOverride)
        return g_engineOverride;
    Game* game = Game::GetInstance();
    return game ? game->GetSoundEngine() : nullptr;
}

// Null goes back to the game's engine. Sounds already loaded are not told; they find out when the
// generations are compared.
void SetFrameworkSoundEngine(SoundEngine* engine)
{
    g_engineOverride = engine;
}

const char Sound::ScriptClassName[] = "Sound";

// The sound's own records; the table puts the shared game-object records (1 to 108) in front of
// them and "Clone" after them.
const Core::ScriptMethodRecord<Sound> kSoundScriptMethods[] = {
    {"GetFileName", &Sound::ScriptGetFileName},
    {"Play", &Sound::ScriptPlay},
    {"Stop", &Sound::ScriptStop},
    {"Pause", &Sound::ScriptPause},
    {"Rewind", &Sound::ScriptRewind},
    {"IsPlaying", &Sound::ScriptIsPlaying},
    {"SetVolume", &Sound::ScriptSetVolume},
    {"GetVolume", &Sound::ScriptGetVolume},
    {"SetPitch", &Sound::ScriptSetPitch},
    {"GetPitch", &Sound::ScriptGetPitch},
    {"SetIntensity", &Sound::ScriptSetIntensity},
    {"GetIntensity", &Sound::ScriptGetIntensity},
    {"SetLooping", &Sound::ScriptSetLooping},
    {"GetLooping", &Sound::ScriptGetLooping},
    {nullptr, nullptr},
};

static const Core::ScriptClass<Sound, GameObject> s_soundScript(
    Sound::ScriptClassName,
    ScriptTableBuilder<Sound>()
        .Shared("ObjectFunction")
        .Shared("AddManagedObject")
        .SharedRange("Mount", "RunScript",
                     {"ChangeNetworkOwner", "GetCollidedCircleData", "GetCollidedLineSegmentData", "GetCollidedTileMapData",
                                       "GetCollidedSpriteData"})
        .Shared("SaveNetworkData")
        .Shared("LoadNetworkData")
        .Own(kSoundScriptMethods)
        .Shared("Clone")
        .Build(),
    nullptr, GameObject::ScriptClassName, true);

Sound::Sound() = default;

// Takes the same path as a later LoadSound. The default constructor loads nothing and leaves that
// to Clone or Load.
Sound::Sound(const std::string& fileName, std::int32_t positionalMode, float intensity, bool loop, float loopPoint,
             bool forceStatic)
{
    LoadSound(fileName, positionalMode, intensity, loop, loopPoint, forceStatic);
}

// After Cleanup the voice is already null and this does nothing; it covers a sound deleted without
// one.
Sound::~Sound()
{
    ReleaseVoice();
}

Core::Object* Sound::Create()
{
    return VW_NEW(Brightloom_Sound) Sound();
}

void Sound::PushToScript(lua_State* state)
{
    Core::PushScriptObject(state, this, ScriptClassName);
}

// False for a null engine, so a caller that gets true may use the engine without a further test.
bool Sound::HoldsLiveHandles(const SoundEngine* engine) const
{
    return engine && engine->GetGeneration() == m_generation;
}

// The non-const way in: stale handles are cleared, not released, because the engine that made them
// is not the current one. The result may still be null. The const getters below make the same test
// but leave the fields as they are.
SoundEngine* Sound::LiveEngine()
{
    SoundEngine* engine = GetFrameworkSoundEngine();
    if (!HoldsLiveHandles(engine)) {
        m_voice = nullptr;
        m_buffer = nullptr;
    }
    return engine;
}

SoundBuffer* Sound::GetBuffer() const
{
    return HoldsLiveHandles(GetFrameworkSoundEngine()) ? m_buffer : nullptr;
}

SoundVoice* Sound::GetVoice() const
{
    return HoldsLiveHandles(GetFrameworkSoundEngine()) ? m_voice : nullptr;
}

// Stops before releasing. Afterwards the sound has no voice, and the next Play makes one; the
// buffer stays.
void Sound::ReleaseVoice()
{
    SoundEngine* engine = LiveEngine();
    if (!engine || !m_voice)
        return;
    engine->StopVoice(m_voice);
    engine->ReleaseVoice(m_voice);
    m_voice = nullptr;
}

// Forgets the current voice without stopping it, so a caller that may have one playing must call
// ReleaseVoice first, as Load does. Volume and pitch go back to 1, so they have to be set after
// this call, not before.
void Sound::LoadSound(const std::string& fileName, std::int32_t positionalMode, float intensity, bool loop,
                      float loopPoint, bool forceStatic)
{
    m_forceStatic = forceStatic;
    SoundEngine* engine = GetFrameworkSoundEngine();
    SoundBuffer* buffer = nullptr;
    if (engine) {
        buffer = engine->FindCachedBuffer(fileName.c_str(), loopPoint);
        if (!buffer) {
            // A loop point or forceStatic asks for a static buffer: a loop point of 2.5 takes this
            // branch, while 0 without forceStatic goes to LoadBuffer with kStaticLimit.
            if (loopPoint != 0.0f || forceStatic)
                buffer = engine->LoadStaticBuffer(fileName.c_str(), loopPoint);
            else
                buffer = engine->LoadBuffer(fileName.c_str(), kStaticLimit);
        }
    }
    m_buffer = buffer;
    // Stamped together with the buffer; the two must change together, or the handle checks would
    // judge the wrong engine's handles.
    m_generation = engine ? engine->GetGeneration() : 0;
    // With no buffer the requested name is kept, so the sound can still be saved or copied under
    // it.
    m_fileName = buffer ? buffer->GetFileName() : fileName;
    m_loopPoint = loopPoint;
    m_intensity = intensity;
    m_loop = loop;
    m_positionalMode = positionalMode;
    m_volume = 1.0f;
    m_pitch = 1.0f;
    // The voice was the engine's and went with the old buffer.
    m_voice = nullptr;
}

// `restart` matters only when a voice already exists: it is stopped first, so that it starts over.
// Without it the voice goes to PlayVoice in the state it is in. False means nothing was started.
bool Sound::Play(bool restart)
{
    SoundEngine* engine = LiveEngine();
    if (!engine)
        return false;
    if (!m_voice)
        m_voice = engine->CreateVoice(m_buffer, m_positionalMode == 0, m_loop);
    else if (restart)
        engine->StopVoice(m_voice);
    if (!m_voice)
        return false;
    // A new voice knows nothing of values set while there was none, so the stored ones are applied
    // on every play.
    if (UsableVolume(m_volume))
        m_voice->SetGain(m_volume);
    if (UsablePitch(m_pitch))
        m_voice->SetPitch(m_pitch);
    m_voice->SetLoop(m_loop);
    return engine->PlayVoice(m_voice);
}

// The voice is kept, so a Play soon after can use it again; FrameUpdate gives it back once it is
// inactive.
void Sound::Stop()
{
    if (SoundEngine* engine = LiveEngine(); engine && m_voice)
        engine->StopVoice(m_voice);
}

void Sound::Pause()
{
    if (SoundEngine* engine = LiveEngine(); engine && m_voice)
        engine->PauseVoice(m_voice);
}

void Sound::Rewind()
{
    if (SoundEngine* engine = LiveEngine(); engine && m_voice)
        engine->RewindVoice(m_voice);
}

bool Sound::IsPlaying() const
{
    SoundEngine* engine = GetFrameworkSoundEngine();
    SoundVoice* voice = GetVoice();
    // A voice that is not null implies a live engine, so `engine` needs no test of its own.
    return voice && engine->IsVoicePlaying(voice);
}

// An unusable value is ignored and the old one stays: after SetVolume(0.5), SetVolume(-1) leaves
// 0.5. With no voice the value waits for the next Play.
void Sound::SetVolume(float volume)
{
    if (!UsableVolume(volume))
        return;
    m_volume = volume;
    if (SoundVoice* voice = GetVoice())
        voice->SetGain(volume);
}

float Sound::GetVolume() const
{
    // The voice's own gain is the answer while there is one; the stored value stands in otherwise.
    const SoundVoice* voice = GetVoice();
    return voice ? voice->GetGain() : m_volume;
}

void Sound::SetPitch(float pitch)
{
    if (!UsablePitch(pitch))
        return;
    m_pitch = pitch;
    if (SoundVoice* voice = GetVoice())
        voice->SetPitch(pitch);
}

float Sound::GetPitch() const
{
    const SoundVoice* voice = GetVoice();
    return voice ? voice->GetPitch() : m_pitch;
}

// Negative values are kept. Nothing reaches the voice here: FrameUpdate hands the intensity over
// as the reference distance.
void Sound::SetIntensity(float intensity)
{
    if (std::isfinite(intensity))
        m_intensity = intensity;
}

void Sound::SetLooping(bool loop)
{
    m_loop = loop;
    if (SoundVoice* voice = GetVoice())
        voice->SetLoop(loop);
}

void Sound::FrameUpdate(float dt)
{
    GameObject::FrameUpdate(dt);
    SoundEngine* engine = LiveEngine();
    if (!engine || !m_voice)
        return;
    m_voice->SetReferenceDistance(m_intensity);
    // Mode 1 takes its depth from the active listener's layer, mode 2 from the sound's own layer.
    // A sound at (3, 4) in a layer of z order 5, heard from a layer of z order 2, is placed at (3,
    // 4, 2) in mode 1 and (3, 4, 5) in mode 2. In other modes the position is never set.
    if (m_positionalMode == 1) {
        float z = 0.0f;
        if (Camera* listener = Camera::GetActiveListener(); listener && listener->GetLayer())
            z = listener->GetLayer()->GetZOrder();
        m_voice->SetPosition(Math::Vector3D(GetPositionX(), GetPositionY(), z));
    } else if (m_positionalMode == 2) {
        const float z = GetLayer() ? GetLayer()->GetZOrder() : 0.0f;
        m_voice->SetPosition(Math::Vector3D(GetPositionX(), GetPositionY(), z));
    }
    // Last in the update, since the voice must not be touched once released. A later Play makes a
    // new one.
    if (!engine->IsVoiceActive(m_voice)) {
        engine->ReleaseVoice(m_voice);
        m_voice = nullptr;
    }
}

void Sound::Destroy()
{
    // Only silences the sound; the voice itself goes in Cleanup or the destructor.
    GameObject::Destroy();
    Stop();
}

void Sound::Cleanup()
{
    ReleaseVoice();
    GameObject::Cleanup();
}

// The copy starts with no voice, so it is silent even while the original plays. LoadSound comes
// first because it resets volume and pitch. If a step throws, FinishCopy drops the half-made copy,
// and outside a script's call a memory refusal becomes null.
Core::Object* Sound::Clone()
{
    return CopyUnlessRefused([this] {
        return FinishCopy(VW_NEW(Brightloom_Sound) Sound(), [this](Sound& copy) {
            copy.LoadSound(m_fileName, m_positionalMode, m_intensity, m_loop, m_loopPoint, m_forceStatic);
            copy.SetVolume(m_volume);
            copy.SetPitch(m_pitch);
            copy.SetName(GetName());
            copy.SetPosition(GetPosition());
            // "OnClone" runs in the sound's own script, with the sound as its argument.
            CallOnCloneHook(*this, *this);
        });
    });
}

// Load reads these fields back in exactly this order. Only the file name is written, without its
// folder, which Load puts back in front.
void Sound::Save(Core::File& file)
{
    GameObject::Save(file);
    Core::WriteString(file, std::string_view(Core::GetFileName(m_fileName)));
    file.WriteInt32(m_positionalMode);
    file.WriteFloat(m_loopPoint);
    file.WriteBool(m_forceStatic);
    file.WriteFloat(GetVolume());
    file.WriteFloat(GetPitch());
    file.WriteFloat(m_intensity);
    file.WriteBool(m_loop);
    file.WriteBool(IsPlaying());
}

void Sound::Load(Core::File& file)
{
    GameObject::Load(file);
    Core::String name;
    Core::ReadString(file, name);
    std::int32_t mode = 0;
    float loopPoint = 0.0f;
    bool forceStatic = false;
    float volume = 1.0f;
    float pitch = 1.0f;
    float intensity = 10.0f;
    bool loop = false;
    bool playing = false;
    file.ReadInt32(mode);
    file.ReadFloat(loopPoint);
    file.ReadBool(forceStatic);
    file.ReadFloat(volume);
    file.ReadFloat(pitch);
    file.ReadFloat(intensity);
    file.ReadBool(loop);
    file.ReadBool(playing);
    // Everything was read into locals, so a short or damaged file leaves the sound's own fields as
    // they were; only the base part has been loaded by then.
    if (file.HasFailed())
        return;
    const std::string bare(name.data(), name.size());
    if (!IsBareFileName(bare)) {
        file.Fail("sound: the file name is not a bare file name");
        return;
    }
    if (!std::isfinite(loopPoint) || loopPoint < 0.0f) {
        file.Fail("sound: the loop point is not a time");
        return;
    }
    if (!std::isfinite(intensity))
        intensity = 10.0f;
    // Must come before LoadSound, which would forget a playing voice without stopping it.
    ReleaseVoice();
    LoadSound(Game::GetDirectory() + "\\Resources\\Sounds\\" + bare, mode, intensity, loop, loopPoint, forceStatic);
    // A bad saved volume or pitch is ignored by the setters and stays at the 1 LoadSound has just
    // set.
    SetVolume(volume);
    SetPitch(pitch);
    if (playing)
        Play(false);
}

// Sends only what changes during play. File name, mode and loop point are left out, so the
// receiving sound must already be loaded.
void Sound::NetworkSyncSend(Core::File& file)
{
    GameObject::NetworkSyncSend(file);
    file.WriteFloat(GetVolume());
    file.WriteFloat(GetPitch());
    file.WriteFloat(m_intensity);
    file.WriteBool(m_loop);
    file.WriteBool(IsPlaying());
}

void Sound::NetworkSyncReceive(Core::File& file)
{
    GameObject::NetworkSyncReceive(file);
    float volume = 1.0f;
    float pitch = 1.0f;
    float intensity = 10.0f;
    bool loop = false;
    bool playing = false;
    file.ReadFloat(volume);
    file.ReadFloat(pitch);
    file.ReadFloat(intensity);
    file.ReadBool(loop);
    file.ReadBool(playing);
    if (file.HasFailed())
        return;
    SetLooping(loop);
    SetIntensity(intensity);
    SetVolume(volume);
    SetPitch(pitch);
    // The settings above are in place before Play applies them. A sound already playing is left to
    // run on, so repeated syncs do not start it over each time.
    if (playing) {
        if (!GetVoice() || !IsPlaying())
            Play(true);
    } else {
        Stop();
    }
}

// --- script entries -----------------------------------------------------------------------------

int Sound::ScriptGetFileName(lua_State* state)
{
    // The text is a member, not a local, so a Lua error raised by this push skips no destructor.
    // It is the stored name, with any folder it was loaded from.
    lua_pushlstring(state, m_fileName.data(), m_fileName.size());
    return 1;
}

int Sound::ScriptPlay(lua_State* state)
{
    // No argument means no restart. In Lua only nil and false are false, so Play(0) restarts.
    Play(Core::HasScriptArguments(state) && lua_toboolean(state, 1) != 0);
    return 0;
}

int Sound::ScriptStop(lua_State* state)
{
    (void)state;
    Stop();
    return 0;
}

int Sound::ScriptPause(lua_State* state)
{
    (void)state;
    Pause();
    return 0;
}

int Sound::ScriptRewind(lua_State* state)
{
    (void)state;
    Rewind();
    return 0;
}

int Sound::ScriptIsPlaying(lua_State* state)
{
    return Core::PushScriptBoolean(state, IsPlaying());
}

// Without an argument nothing changes, and an unusable number is dropped without a script error;
// the other number setters treat a missing argument alike.
int Sound::ScriptSetVolume(lua_State* state)
{
    if (Core::HasScriptArguments(state))
        SetVolume(Core::CheckScriptFloat(state, 1));
    return 0;
}

int Sound::ScriptGetVolume(lua_State* state)
{
    lua_pushnumber(state, GetVolume());
    return 1;
}

int Sound::ScriptSetPitch(lua_State* state)
{
    if (Core::HasScriptArguments(state))
        SetPitch(Core::CheckScriptFloat(state, 1));
    return 0;
}

int Sound::ScriptGetPitch(lua_State* state)
{
    lua_pushnumber(state, GetPitch());
    return 1;
}

int Sound::ScriptSetIntensity(lua_State* state)
{
    if (Core::HasScriptArguments(state))
        SetIntensity(Core::CheckScriptFloat(state, 1));
    return 0;
}

int Sound::ScriptGetIntensity(lua_State* state)
{
    // The stored value is the only source, as the voice is never asked for its distance.
    lua_pushnumber(state, m_intensity);
    return 1;
}

int Sound::ScriptSetLooping(lua_State* state)
{
    if (Core::HasScriptArguments(state))
        SetLooping(lua_toboolean(state, 1) != 0);
    return 0;
}

int Sound::ScriptGetLooping(lua_State* state)
{
    return Core::PushScriptBoolean(state, m_loop);
}

} // namespace Brightloom
