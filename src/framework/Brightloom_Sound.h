// A game object that plays one sound file: the game's button clicks, shots and explosions.
//
// The sound holds a buffer of the game's sound engine and, while it plays or is paused, one voice.
// Its frame step places the voice (mode 0: at the listener; mode 1: at the object in the listener
// camera's plane; mode 2: at the object at its own layer's depth) and hands the voice back to the
// engine once the streaming thread has seen it end. Buffers and voices belong to the engine; a
// level change (UnloadAll) frees them after the game has let the old level's objects go. A sound
// kept past that (by a script, say) keeps the engine's generation with its pointers and drops
// them, untouched, once the engine has begun another: it is silent until it loads a sound again.
//
// Design notes:
// - The voice also goes back to the engine when the object is cleaned up, not only when it has
//   ended: a destroyed sound whose voice stayed listed would hold one of the device's few sources
//   until the next level change.
// - Negative volumes and pitches not above 0 are ignored wherever they come from (setters,
//   scripts, saves, clones, peers); so are values that are not finite.
// - A sound is saved by its bare file name and loaded again from "\Resources\Sounds\".
#pragma once

#include "framework/Brightloom_GameObject.h"

#include <cstdint>
#include <string>

class SoundBuffer;
class SoundEngine;
class SoundVoice;

namespace Brightloom {

// The engine that sounds and jukeboxes play on: the game's, unless a test put another in its place
// (null gives the game's back).
SoundEngine* GetFrameworkSoundEngine();
void SetFrameworkSoundEngine(SoundEngine* engine);

class Sound : public GameObject {
public:
    static const char ScriptClassName[];
    // Sounds below this many bytes of PCM load whole; larger ones stream.
    static constexpr std::uint32_t kStaticLimit = 262144;

    // An empty sound: no file, no buffer, no voice (what Load fills).
    Sound();
    Sound(const std::string& fileName, std::int32_t positionalMode, float intensity, bool loop, float loopPoint,
          bool forceStatic);
    // Gives a voice still held back to the engine.
    ~Sound() override;

    static Core::Object* Create();

    void PushToScript(lua_State* state) override;
    Core::Object* Clone() override;
    void Save(Core::File& file) override;
    void Load(Core::File& file) override;
    const char* GetClassName() const override { return "Brightloom::Sound"; }
    std::size_t GetSize() const override { return sizeof(Sound); }
    const char* GetScriptClassName() const override { return ScriptClassName; }
    void Destroy() override;
    void NetworkSyncSend(Core::File& file) override;
    void NetworkSyncReceive(Core::File& file) override;
    void FrameUpdate(float dt) override;
    void Cleanup() override;

    // Finds a cached static buffer or loads one (static with a loop point or when forced, else
    // static or streamed by size); keeps the settings, volume and pitch 1, no voice.
    void LoadSound(const std::string& fileName, std::int32_t positionalMode, float intensity, bool loop,
                   float loopPoint, bool forceStatic);
    // Without restart a playing sound goes on (false) and a paused one resumes; with restart it
    // starts again from its beginning. False without a buffer or when the voice cannot start.
    bool Play(bool restart);
    void Stop();
    void Pause();
    void Rewind();
    bool IsPlaying() const;
    void SetVolume(float volume);
    // The voice's gain with a voice, else the kept volume.
    float GetVolume() const;
    void SetPitch(float pitch);
    float GetPitch() const;
    // The voice takes it at the next frame step.
    void SetIntensity(float intensity);
    float GetIntensity() const { return m_intensity; }
    void SetLooping(bool loop);
    bool GetLooping() const { return m_loop; }
    const std::string& GetFileName() const { return m_fileName; }
    std::int32_t GetPositionalMode() const { return m_positionalMode; }
    float GetLoopPoint() const { return m_loopPoint; }
    bool GetForceStatic() const { return m_forceStatic; }
    // Null once the engine has freed them.
    SoundBuffer* GetBuffer() const;
    SoundVoice* GetVoice() const;

    // Script entries of the "Sound" table.
    int ScriptGetFileName(lua_State* state);
    int ScriptPlay(lua_State* state);
    int ScriptStop(lua_State* state);
    int ScriptPause(lua_State* state);
    int ScriptRewind(lua_State* state);
    int ScriptIsPlaying(lua_State* state);
    int ScriptSetVolume(lua_State* state);
    int ScriptGetVolume(lua_State* state);
    int ScriptSetPitch(lua_State* state);
    int ScriptGetPitch(lua_State* state);
    int ScriptSetIntensity(lua_State* state);
    int ScriptGetIntensity(lua_State* state);
    int ScriptSetLooping(lua_State* state);
    int ScriptGetLooping(lua_State* state);

private:
    void ReleaseVoice();
    // The engine, after dropping the voice and buffer when it has freed them since they were
    // taken (or is gone); null without an engine.
    SoundEngine* LiveEngine();
    // True when the engine still holds what this sound took from it.
    bool HoldsLiveHandles(const SoundEngine* engine) const;

    SoundBuffer* m_buffer = nullptr;
    SoundVoice* m_voice = nullptr;
    // The engine's generation when the buffer was taken; the voice is made from that buffer.
    std::uint64_t m_generation = 0;
    std::string m_fileName;
    bool m_loop = false;
    float m_loopPoint = 0.0f;
    std::int32_t m_positionalMode = 0;
    float m_volume = 1.0f;
    float m_pitch = 1.0f;
    float m_intensity = 10.0f;
    bool m_forceStatic = false;
};

} // namespace Brightloom
