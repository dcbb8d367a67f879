// A level's music: track files grouped into named playlists, played one after another or
// shuffled, with an optional repeat of the whole playlist, a music volume that tracks fade in to
// and a cross-fade that starts a fade time before the current track ends.
//
// The level steps the jukebox once per frame (Update), right after it has placed the listener;
// the track voices are never positioned. Buffers and voices belong to the sound engine.
//
// Design notes:
// - Shuffle draws from the process's generator (Core::DrawRandom), never the C library's.
// - Load loads the saved tracks and takes exactly the saved playlists: only SetTracks makes a
//   "Default" playlist, so saving and loading again writes the same playlists.
// - A one-track playlist with repeat starts the same track again where the cross-fade would begin:
//   the old voice plays the same buffer and is released at once, so the track's last fade time is
//   not heard.
// - Loading checks what the file claims: the current playlist must be one of the jukebox's, every
//   playlist must belong to it, the current track must name a track of the current playlist, and
//   volumes, times and speeds that are not finite or negative are not taken.
// - A track whose file gives no buffer (no audio device, a file that does not load) is kept by
//   name, in the jukebox and in its playlists, so that a save loads and is written back the same
//   with sound or without. Such a track is passed over when a track is chosen.
// - Music asked for that cannot play (no audio device, no track that plays) is kept as the wish to
//   play, with the volume asked for: nothing sounds, but the save says the music is on, so that it
//   plays where the save loads with sound. What a save says is the wish, never what OpenAL sounds
//   that instant: a stream whose queue ran dry on a busy machine is on.
#pragma once

#include "core/Core_Object.h"

#include <cstdint>
#include <string>
#include <vector>

class SoundBuffer;
class SoundVoice;

namespace Brightloom {

class JukeBox;

// A track of the jukebox.
struct JukeBoxTrack {
    // The track file's full path, as the jukebox was built with it.
    std::string path;
    // Null when the sound engine made none: the track is kept by name and cannot play.
    SoundBuffer* buffer = nullptr;
};

struct PlaylistTrack {
    // The track file's full path, as the jukebox was built with it.
    std::string path;
    // The jukebox track's buffer, null as there.
    SoundBuffer* buffer = nullptr;
    // Extra times the track plays in a row.
    std::int32_t repeatCount = 0;
    bool played = false;
};

class Playlist : public Core::Object {
public:
    Playlist() = default;
    Playlist(const std::string& name, JukeBox* owner) : m_name(name), m_owner(owner) {}

    static Core::Object* Create();

    void Save(Core::File& file) override;
    void Load(Core::File& file) override;
    const char* GetClassName() const override { return "Brightloom::Playlist"; }
    std::size_t GetSize() const override { return sizeof(Playlist); }

    const std::string& GetName() const { return m_name; }
    JukeBox* GetOwner() const { return m_owner; }
    std::vector<PlaylistTrack>& GetTracks() { return m_tracks; }
    const std::vector<PlaylistTrack>& GetTracks() const { return m_tracks; }
    // True when no track is left to play: each has played or has no buffer (true for no tracks).
    bool AreAllPlayed() const;
    void ResetPlayed();
    // The first track at or after index `from` that has a buffer; the track count when none has.
    std::int32_t FindPlayable(std::int32_t from) const;

private:
    std::vector<PlaylistTrack> m_tracks;
    std::string m_name;
    JukeBox* m_owner = nullptr;
};

class JukeBox : public Core::Object {
public:
    static const char ScriptClassName[];
    static constexpr std::uint32_t kStaticLimit = 262144;

    // No tracks and no playlists (what Load fills).
    JukeBox() = default;
    explicit JukeBox(const std::vector<std::string>& paths);
    ~JukeBox() override;

    static Core::Object* Create();

    void PushToScript(lua_State* state) override;
    void Save(Core::File& file) override;
    void Load(Core::File& file) override;
    const char* GetClassName() const override { return "Brightloom::JukeBox"; }
    std::size_t GetSize() const override { return sizeof(JukeBox); }
    const char* GetScriptClassName() const override { return ScriptClassName; }

    // Takes the tracks, loading the buffers that load, makes a fresh "Default" playlist of them all
    // (current) and sets the jukebox silent with volume 1, fade time 0, no repeat, no shuffle.
    void SetTracks(const std::vector<std::string>& paths);
    // Appended; becomes current when there is none.
    Playlist* CreatePlaylist(const std::string& name);
    Playlist* FindPlaylist(const std::string& name) const;
    bool SetCurrentPlaylist(const std::string& name);
    // An index outside the playlist picks the first track that can play, or with shuffle one not
    // yet played. False for a track without a buffer, and when nothing can play (no device): a
    // jukebox with a voice goes on, changing nothing; one without keeps the wish to play (the track
    // asked for, or -1 for any), and its music is saved as on.
    bool PlayMusic(std::int32_t index);
    void StopMusic();
    // Nothing at all without a current voice or a wish to play; time 0 sets the gain at the next
    // update. A wish to play keeps the volume for when its music starts.
    void SetMusicVolume(float volume, float time);
    void SetRepeat(bool repeat) { m_repeat = repeat; }
    bool GetRepeat() const { return m_repeat; }
    void SetShuffle(bool shuffle) { m_shuffle = shuffle; }
    bool GetShuffle() const { return m_shuffle; }
    void SetFadeTime(float seconds);
    float GetFadeTime() const { return m_fadeTime; }
    bool IsPlaying() const;
    void Update(float dt);

    const std::vector<JukeBoxTrack>& GetTracks() const { return m_tracks; }
    std::size_t GetPlaylistsCount() const { return m_playlists.size(); }
    Playlist* GetPlaylist(std::size_t index) const;
    Playlist* GetCurrentPlaylist() const { return m_currentPlaylist; }
    std::int32_t GetCurrentTrack() const { return m_currentTrack; }
    SoundVoice* GetCurrentVoice() const { return m_currentVoice; }
    SoundVoice* GetFadingVoice() const { return m_fadingVoice; }
    bool GetPlayingFlag() const { return m_playing; }
    float GetMusicVolume() const { return m_musicVolume; }
    float GetFadeInSpeed() const { return m_fadeInSpeed; }
    float GetFadeOutSpeed() const { return m_fadeOutSpeed; }
    float GetPlayTime() const { return m_playTime; }

    // Script entries of the "JukeBox" table.
    int ScriptPlayMusic(lua_State* state);
    int ScriptSetCurrentPlaylist(lua_State* state);
    int ScriptStopMusic(lua_State* state);
    int ScriptPauseMusic(lua_State* state);
    int ScriptRewindMusic(lua_State* state);
    int ScriptIsPlaying(lua_State* state);
    int ScriptSetMusicVolume(lua_State* state);
    int ScriptGetMusicVolume(lua_State* state);
    int ScriptSetRepeat(lua_State* state);
    int ScriptGetRepeat(lua_State* state);
    int ScriptSetShuffle(lua_State* state);
    int ScriptGetShuffle(lua_State* state);
    int ScriptSetFadeTime(lua_State* state);
    int ScriptGetFadeTime(lua_State* state);
    int ScriptGetCurrentTrack(lua_State* state);
    int ScriptNextTrack(lua_State* state);
    int ScriptPreviousTrack(lua_State* state);

private:
    // Appends a track for each path, with its buffer when it loads.
    void LoadTrackBuffers(const std::vector<std::string>& paths);
    // Volume 1, fade time 0, no voices, not playing, no repeat, no shuffle, play time 0.
    void SetSilent();
    void Release(SoundVoice*& voice);
    // PlayMusic that cannot start `track`: keeps the wish to play when there is no voice. False.
    bool KeepWishToPlay(std::int32_t track);
    // The current voice becomes the fading voice, fading to 0 over `seconds`.
    void StartFadeOut(float seconds);
    void Advance();

    std::vector<JukeBoxTrack> m_tracks;
    std::vector<Core::Ptr<Playlist>> m_playlists;
    Playlist* m_currentPlaylist = nullptr;
    std::int32_t m_currentTrack = -1;
    std::int32_t m_repeatCounter = 0;
    SoundVoice* m_currentVoice = nullptr;
    SoundVoice* m_fadingVoice = nullptr;
    bool m_playing = false;
    // Music asked for (by PlayMusic or a save's load) that could not start here: saved as playing.
    bool m_waitingToPlay = false;
    bool m_repeat = false;
    bool m_shuffle = false;
    float m_musicVolume = 1.0f;
    float m_fadeTime = 0.0f;
    float m_fadeInSpeed = 0.0f;
    float m_fadeOutSpeed = 0.0f;
    float m_playTime = 0.0f;
};

} // namespace Brightloom
