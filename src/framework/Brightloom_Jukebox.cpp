/*
 * Runs a level's music with two voice slots, one for the current track and one for a track fading
 * out. PlayMusic and Advance choose a track by index, in order or by random draw and start its
 * voice at gain 0. Update, given the time step, then moves both gains, replays a track that has
 * repeats left, and hands over to the next one near the end. Playlist tracks copy the buffer
 * pointers of the jukebox's own tracks, so those must be in place before a playlist is filled or
 * loaded. Save and Load pass the same fields in the same order, and the Lua entries work on the
 * same state.
 */
#include "framework/Brightloom_Jukebox.h"

#include "audio/Sound_Engine.h"
#include "core/Core_File.h"
#include "core/Core_Path.h"
#include "core/Core_Random.h"
#include "core/Core_Script.h"
#include "core/Core_ScriptValues.h"
#include "core/Core_String.h"
#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_Sound.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>

namespace Brightloom {

namespace {

Core::Object* CreateJukeBoxObject()
{
    return JukeBox::Create();
}

Core::Object* CreatePlaylistObject()
{
    return Playlist::Create();
}

// The registered names are the same strings that the classes return from GetClassName, so a change
// to one needs the same change to the other.
VW_REGISTER_CLASS_NAMED(s_jukeBoxRegistration, &CreateJukeBoxObject, "Brightloom::JukeBox");
VW_REGISTER_CLASS_NAMED(s_playlistRegistration, &CreatePlaylistObject, "Brightloom::Playlist");

// The count must not be 0, since the remainder would then be undefined; the callers draw only
// after finding a playable track.
int DrawTrack(std::size_t count)
{
    return Core::DrawRandom() % static_cast<int>(count);
}

std::string ToStdString(const Core::String& text)
{
    return std::string(text.data(), text.size());
}

} // namespace

// --- playlist -----------------------------------------------------------------------------------

Core::Object* Playlist::Create()
{
    return VW_NEW(Brightloom_Jukebox) Playlist();
}

bool Playlist::AreAllPlayed() const
{
    return std::all_of(m_tracks.begin(), m_tracks.end(),
                       [](const PlaylistTrack& track) { return track.played || !track.buffer; });
}

// A negative start counts as 0, and a start past the end gives the track count. Callers can
// therefore pass m_currentTrack + 1 unchecked, and compare the result with the count to see
// whether a track was found.
std::int32_t Playlist::FindPlayable(std::int32_t from) const
{
    const std::int32_t count = static_cast<std::int32_t>(m_tracks.size());
    for (std::int32_t i = std::max(from, 0); i < count; ++i) {
        if (m_tracks[i].buffer)
            return i;
    }
    return count;
}

void Playlist::ResetPlayed()
{
    for (PlaylistTrack& track : m_tracks)
        track.played = false;
}

// Neither buffers nor played flags are written: Load finds the buffers again by path, and each
// loaded track starts as not played.
void Playlist::Save(Core::File& file)
{
    Core::WriteString(file, m_name);
    file.WriteObject(m_owner);
    file.WriteInt32(static_cast<std::int32_t>(m_tracks.size()));
    for (const PlaylistTrack& track : m_tracks) {
        Core::WriteString(file, Core::ToSavedResourceName(track.path));
        file.WriteInt32(track.repeatCount);
    }
}

// Everything is read into locals and stored in the members only at the end, so a read that stops
// early leaves the playlist as it was. The owner's tracks must already be loaded, because the
// buffers are taken from them.
void Playlist::Load(Core::File& file)
{
    Core::String name;
    Core::ReadString(file, name);
    JukeBox* owner = nullptr;
    Core::ReadObjectPointer(file, owner);
    std::int32_t count = 0;
    // Each track takes at least its path length and its repeat count.
    if (!file.ReadCount(count, 8, Core::File::kMaxCount, "playlist track count"))
        return;
    std::vector<PlaylistTrack> tracks;
    for (std::int32_t i = 0; i < count; ++i) {
        Core::String path;
        std::int32_t repeatCount = 0;
        Core::ReadString(file, path);
        if (!file.ReadInt32(repeatCount))
            return;
        // Matched by name against the owner's tracks, which its own load has re-rooted the same
        // way; a track saved with another install's folder in front is found all the same. A
        // track the owner holds stays, whether or not it got a buffer.
        Core::String rerooted;
        // The path and repeat count have been read by this point, so skipping a track leaves the
        // file at the start of the next one.
        if (!owner || !Core::FromSavedResourceName(std::string_view(path.data(), path.size()), rerooted))
            continue;
        PlaylistTrack track;
        track.path = ToStdString(rerooted);
        // A negative repeat count is taken as 0, which means the track plays once.
        track.repeatCount = std::max(repeatCount, 0);
        const std::vector<JukeBoxTrack>& owned = owner->GetTracks();
        const auto found = std::find_if(owned.begin(), owned.end(),
                                        [&track](const JukeBoxTrack& held) { return held.path == track.path; });
        if (found == owned.end())
            continue;
        track.buffer = found->buffer;
        tracks.push_back(std::move(track));
    }
    m_name = ToStdString(name);
    m_owner = owner;
    m_tracks = std::move(tracks);
}

// --- jukebox ------------------------------------------------------------------------------------

const char JukeBox::ScriptClassName[] = "JukeBox";

// Scripts call these entries by the names given here, so renaming one breaks the scripts that use
// it. The null pair marks the end of the table.
const Core::ScriptMethodRecord<JukeBox> kJukeBoxScriptMethods[] = {
    {"PlayMusic", &JukeBox::ScriptPlayMusic},
    {"SetCurrentPlaylist", &JukeBox::ScriptSetCurrentPlaylist},
    {"StopMusic", &JukeBox::ScriptStopMusic},
    {"PauseMusic", &JukeBox::ScriptPauseMusic},
    {"RewindMusic", &JukeBox::ScriptRewindMusic},
    {"IsPlaying", &JukeBox::ScriptIsPlaying},
    {"SetMusicVolume", &JukeBox::ScriptSetMusicVolume},
    {"GetMusicVolume", &JukeBox::ScriptGetMusicVolume},
    {"SetRepeat", &JukeBox::ScriptSetRepeat},
    {"GetRepeat", &JukeBox::ScriptGetRepeat},
    {"SetShuffle", &JukeBox::ScriptSetShuffle},
    {"GetShuffle", &JukeBox::ScriptGetShuffle},
    {"SetFadeTime", &JukeBox::ScriptSetFadeTime},
    {"GetFadeTime", &JukeBox::ScriptGetFadeTime},
    {"GetCurrentTrack", &JukeBox::ScriptGetCurrentTrack},
    {"NextTrack", &JukeBox::ScriptNextTrack},
    {"PreviousTrack", &JukeBox::ScriptPreviousTrack},
    {nullptr, nullptr},
};

static const Core::ScriptClass<JukeBox> s_jukeBoxScript(JukeBox::ScriptClassName, kJukeBoxScriptMethods);

JukeBox::JukeBox(const std::vector<std::string>& paths)
{
    SetTracks(paths);
}

JukeBox::~JukeBox() = default;

Core::Object* JukeBox::Create()
{
    return VW_NEW(Brightloom_Jukebox) JukeBox();
}

void JukeBox::PushToScript(lua_State* state)
{
    Core::PushScriptObject(state, this, ScriptClassName);
}

Playlist* JukeBox::GetPlaylist(std::size_t index) const
{
    return index < m_playlists.size() ? m_playlists[index].Get() : nullptr;
}

// New tracks are added behind those already held, and the new playlist gets only the new ones:
// with 3 tracks held and 2 paths given, first is 3 and the playlist takes tracks 3 and 4.
void JukeBox::SetTracks(const std::vector<std::string>& paths)
{
    const std::size_t first = m_tracks.size();
    LoadTrackBuffers(paths);
    // CreatePlaylist makes its playlist current only when there is none, so the pointer has to be
    // cleared before that call.
    m_currentPlaylist = nullptr;
    m_currentTrack = -1;
    m_repeatCounter = 0;
    Playlist* playlist = CreatePlaylist("Default");
    for (std::size_t i = first; i < m_tracks.size(); ++i)
        playlist->GetTracks().push_back(PlaylistTrack{m_tracks[i].path, m_tracks[i].buffer, 0, false});
    SetSilent();
}

void JukeBox::LoadTrackBuffers(const std::vector<std::string>& paths)
{
    SoundEngine* engine = GetFrameworkSoundEngine();
    for (const std::string& path : paths)
        m_tracks.push_back(JukeBoxTrack{path, engine ? engine->LoadBuffer(path.c_str(), kStaticLimit) : nullptr});
}

void JukeBox::SetSilent()
{
    m_musicVolume = 1.0f;
    m_fadingVoice = nullptr;
    m_currentVoice = nullptr;
    m_fadeTime = 0.0f;
    m_playing = false;
    m_waitingToPlay = false;
    m_fadeInSpeed = 0.0f;
    m_repeat = false;
    m_shuffle = false;
    m_playTime = 0.0f;
}

// m_playlists holds the counted reference, while m_currentPlaylist and the returned pointer are
// plain ones that rely on it to keep the playlist alive.
Playlist* JukeBox::CreatePlaylist(const std::string& name)
{
    Core::Ptr<Playlist> playlist(VW_NEW(Brightloom_Jukebox) Playlist(name, this));
    m_playlists.push_back(playlist);
    if (!m_currentPlaylist)
        m_currentPlaylist = playlist.Get();
    return playlist.Get();
}

// Names need not be unique; of several playlists with the same name, the one added first is
// returned.
Playlist* JukeBox::FindPlaylist(const std::string& name) const
{
    for (const Core::Ptr<Playlist>& playlist : m_playlists) {
        if (playlist->GetName() == name)
            return playlist.Get();
    }
    return nullptr;
}

// An unknown name returns before anything is touched, so the music goes on. A known one, even the
// current playlist, stops the music with the usual fade and starts nothing; PlayMusic has to
// follow.
bool JukeBox::SetCurrentPlaylist(const std::string& name)
{
    Playlist* found = FindPlaylist(name);
    if (!found)
        return false;
    StopMusic();
    m_currentTrack = -1;
    m_repeatCounter = 0;
    // The flags are cleared while the pointer still names the old playlist, so that it starts
    // afresh when chosen again.
    if (m_currentPlaylist)
        m_currentPlaylist->ResetPlayed();
    m_currentPlaylist = found;
    return true;
}

// Takes the pointer by reference so that the member passed in is null afterwards, even without an
// engine. Calling it on a null voice does nothing.
void JukeBox::Release(SoundVoice*& voice)
{
    if (!voice)
        return;
    if (SoundEngine* engine = GetFrameworkSoundEngine())
        engine->ReleaseVoice(voice);
    voice = nullptr;
}

// Needs a current voice, and the fading slot must have been released first, because it is
// overwritten here. A gain of 0.8 over 2 seconds gives a speed of -0.4 per second.
void JukeBox::StartFadeOut(float seconds)
{
    m_fadingVoice = m_currentVoice;
    m_currentVoice = nullptr;
    // No time left: a speed that is not negative has the next update release the voice.
    m_fadeOutSpeed = seconds > 0.0f ? -m_fadingVoice->GetGain() / seconds : 0.0f;
}

bool JukeBox::KeepWishToPlay(std::int32_t track)
{
    // A jukebox with a voice (playing, paused, or just ended) goes on as it was.
    if (m_currentVoice)
        return false;
    m_waitingToPlay = true;
    m_playing = true;
    m_currentTrack = track;
    return false;
}

bool JukeBox::PlayMusic(std::int32_t index)
{
    if (!m_currentPlaylist || m_currentPlaylist->GetTracks().empty())
        return false;
    SoundEngine* engine = GetFrameworkSoundEngine();
    std::vector<PlaylistTrack>& tracks = m_currentPlaylist->GetTracks();
    const std::int32_t count = static_cast<std::int32_t>(tracks.size());
    const bool inPlaylist = index >= 0 && index < count;
    const std::int32_t firstPlayable = m_currentPlaylist->FindPlayable(0);
    if (!engine || firstPlayable >= count || (inPlaylist && !tracks[index].buffer))
        return KeepWishToPlay(inPlaylist ? index : -1);
    // The shuffle loop below draws until it hits an unplayed track with a buffer, so one must
    // exist or it would never end. firstPlayable has shown that some track has a buffer, and
    // clearing the flags makes it unplayed again.
    if (m_currentPlaylist->AreAllPlayed())
        m_currentPlaylist->ResetPlayed();
    std::int32_t chosen = index;
    if (!inPlaylist) {
        chosen = firstPlayable;
        if (m_shuffle) {
            do
                chosen = DrawTrack(tracks.size());
            while (tracks[chosen].played || !tracks[chosen].buffer);
        }
    }
    PlaylistTrack& track = tracks[chosen];
    // Advance sets this flag when it moves on from a track, so a track cut short by another
    // PlayMusic is not marked as played.
    track.played = false;
    // Only one voice can fade at a time: an older fade is cut off here to make room for the
    // current voice.
    Release(m_fadingVoice);
    if (m_currentVoice) {
        // A voice on the same buffer is dropped at once instead of faded, as Update would release
        // it in any case when both voices share a buffer.
        if (m_currentVoice->GetBuffer() == track.buffer)
            Release(m_currentVoice);
        else
            StartFadeOut(m_fadeTime);
    }
    m_currentVoice = engine->CreateVoice(track.buffer, true, false);
    if (!engine->PlayVoice(m_currentVoice))
        return false;
    // The gain must be 0 before SetMusicVolume works out the speed from it: volume 0.5 with a fade
    // time of 2 gives 0.25 per second. With fade time 0 the speed is 0, and the next Update sets
    // the full volume.
    m_currentVoice->SetGain(0.0f);
    SetMusicVolume(m_musicVolume, m_fadeTime);
    m_currentTrack = chosen;
    m_playTime = 0.0f;
    m_repeatCounter = 0;
    m_playing = true;
    m_waitingToPlay = false;
    return true;
}

// The voice is not silenced here but moved to the fading slot, and Update brings it down and
// releases it. With fade time 0 that happens at the next Update.
void JukeBox::StopMusic()
{
    Release(m_fadingVoice);
    if (m_currentVoice)
        StartFadeOut(m_fadeTime);
    if (m_currentPlaylist)
        m_currentPlaylist->ResetPlayed();
    m_repeatCounter = 0;
    m_playing = false;
    m_waitingToPlay = false;
    m_playTime = 0.0f;
    m_currentTrack = -1;
}

// Bad values are dropped whole, leaving volume and speed as they were; there is no upper limit on
// the volume. The speed starts from the gain of the moment, so a change during a fade has no jump:
// from 0.2 to 0.8 in 3 seconds is 0.2 per second.
void JukeBox::SetMusicVolume(float volume, float time)
{
    if ((!m_currentVoice && !m_waitingToPlay) || !std::isfinite(volume) || volume < 0.0f || !std::isfinite(time) ||
        time < 0.0f)
        return;
    m_musicVolume = volume;
    // Music that waits to play starts at its volume where it can play.
    if (!m_currentVoice)
        return;
    m_fadeInSpeed = time == 0.0f ? 0.0f : (volume - m_currentVoice->GetGain()) / time;
}

void JukeBox::SetFadeTime(float seconds)
{
    // NaN must be turned away before std::max, which would hand it back because it compares false
    // with 0.
    if (std::isnan(seconds))
        return;
    m_fadeTime = std::max(seconds, 0.0f);
}

// Whether the music is on, not whether OpenAL is sounding it this instant: a streamed track whose
// queue ran dry on a busy machine stands stopped until the streaming thread refills it, and music
// that is on must not read as off then (the options' music button would start it instead of
// stopping it).
bool JukeBox::IsPlaying() const
{
    // A voice that is paused, or one already moved to the fading slot by StopMusic, does not count
    // as playing.
    SoundEngine* engine = GetFrameworkSoundEngine();
    return engine && m_currentVoice && engine->IsVoiceActive(m_currentVoice) && !engine->IsVoicePaused(m_currentVoice);
}

// Called by Update once the current slot is empty, the old voice having been released or moved to
// the fading slot. When no track follows, it returns with the slot still empty and the music ends.
void JukeBox::Advance()
{
    if (!m_currentPlaylist)
        return;
    std::vector<PlaylistTrack>& tracks = m_currentPlaylist->GetTracks();
    const std::int32_t count = static_cast<std::int32_t>(tracks.size());
    // No track can follow in a playlist none of whose tracks can play.
    if (m_currentPlaylist->FindPlayable(0) >= count)
        return;
    // Marked before the AreAllPlayed test, so that the track just finished counts towards the end
    // of the playlist.
    if (m_currentTrack >= 0 && m_currentTrack < count)
        tracks[m_currentTrack].played = true;
    if (m_currentPlaylist->AreAllPlayed()) {
        if (!m_repeat)
            return;
        m_currentPlaylist->ResetPlayed();
    }
    // In order, played flags are not looked at: with 3 tracks started at index 1, track 2 follows,
    // then next becomes 3. That ends the music, or with repeat wraps to the first playable track,
    // even though track 0 has not played.
    std::int32_t next = m_currentPlaylist->FindPlayable(m_currentTrack + 1);
    if (m_shuffle) {
        // This ends because an unplayed track with a buffer is left, either from before or through
        // the reset above. After a reset, the track that just finished can be drawn again.
        do
            next = DrawTrack(tracks.size());
        while (tracks[next].played || !tracks[next].buffer);
    }
    if (m_repeat && next >= count)
        next = m_currentPlaylist->FindPlayable(0);
    if (next < 0 || next >= count)
        return;
    if (m_fadingVoice && m_fadingVoice->GetBuffer() == tracks[next].buffer)
        Release(m_fadingVoice);
    SoundEngine* engine = GetFrameworkSoundEngine();
    if (!engine)
        return;
    m_currentVoice = engine->CreateVoice(tracks[next].buffer, true, false);
    if (engine->PlayVoice(m_currentVoice)) {
        m_currentVoice->SetGain(0.0f);
        SetMusicVolume(m_musicVolume, m_fadeTime);
        m_playTime = 0.0f;
        m_currentTrack = next;
    }
}

// Works in three steps: see whether the current track has ended or is about to, move the current
// voice towards the music volume, then move the fading voice towards 0. A voice started in the
// first step gets its first gain in the second.
void JukeBox::Update(float dt)
{
    SoundEngine* engine = GetFrameworkSoundEngine();
    if (!engine)
        return;
    // repeatCount is the number of extra plays: with 2, the counter goes 0, 1, 2 as the track
    // ends, and the third end moves on.
    const auto willRepeat = [this] {
        return m_currentPlaylist && m_currentTrack >= 0 &&
               m_currentTrack < static_cast<std::int32_t>(m_currentPlaylist->GetTracks().size()) &&
               m_currentPlaylist->GetTracks()[m_currentTrack].repeatCount > m_repeatCounter;
    };
    if (!m_currentVoice) {
        m_playTime = 0.0f;
    } else if (!engine->IsVoiceActive(m_currentVoice)) {
        // With m_playing off, an ended voice is only released and no track follows.
        if (!m_playing) {
            Release(m_currentVoice);
            return;
        }
        if (willRepeat()) {
            ++m_repeatCounter;
            // A repeat restarts the same voice at full volume, without a fade. The cross-fade
            // below is held back while repeats are left, so the track plays to its end first.
            engine->PlayVoice(m_currentVoice);
            m_currentVoice->SetGain(m_musicVolume);
            m_playTime = 0.0f;
            return;
        }
        m_repeatCounter = 0;
        Release(m_currentVoice);
        m_playTime = 0.0f;
        Advance();
    } else if (engine->IsVoicePlaying(m_currentVoice) && m_playing) {
        // Time counts only while the voice is really sounding, so a pause or a stream waiting for
        // data does not bring the cross-fade forward.
        m_playTime += dt;
        const float remaining = static_cast<float>(m_currentVoice->GetBuffer()->GetDuration()) - m_playTime;
        // With a 180 second track and fade time 5, the change starts at play time 175 and the old
        // voice fades over the 5 seconds left. StartFadeOut must come before Advance, which puts
        // the new voice in the current slot.
        if (!willRepeat() && m_fadeTime >= remaining) {
            Release(m_fadingVoice);
            StartFadeOut(remaining);
            m_playTime = 0.0f;
            m_repeatCounter = 0;
            Advance();
        }
    }

    if (m_currentVoice) {
        float gain = m_musicVolume;
        if (m_fadeInSpeed != 0.0f) {
            gain = m_currentVoice->GetGain() + m_fadeInSpeed * dt;
            // The limit depends on the direction, so that a large step cannot overshoot: gain 0.9
            // with speed 0.5 and dt 0.4 gives 1.1, held at volume 1. The speed stays set
            // afterwards, and this limit keeps the gain in place.
            gain = m_fadeInSpeed > 0.0f ? std::min(gain, m_musicVolume) : std::max(gain, m_musicVolume);
        }
        m_currentVoice->SetGain(gain);
    }

    if (m_fadingVoice) {
        if (m_currentVoice && m_currentVoice->GetBuffer() == m_fadingVoice->GetBuffer()) {
            Release(m_fadingVoice);
            return;
        }
        // Written as a negated test so that a NaN speed also releases the voice.
        if (!(m_fadeOutSpeed < 0.0f)) {
            Release(m_fadingVoice);
            return;
        }
        const float gain = m_fadingVoice->GetGain() + m_fadeOutSpeed * dt;
        // The last step can fall below 0, as 0.1 - 0.4 * 0.5 = -0.1 does, so the gain is held at 0
        // and the voice released right after.
        m_fadingVoice->SetGain(std::max(gain, 0.0f));
        if (gain <= 0.0f) {
            m_fadeOutSpeed = 0.0f;
            Release(m_fadingVoice);
        }
    }
}

// Tracks go before the playlists because a playlist's load looks its tracks up in the jukebox.
// Voices are not saved, only the settings and the wish to play.
void JukeBox::Save(Core::File& file)
{
    file.WriteInt32(static_cast<std::int32_t>(m_tracks.size()));
    for (const JukeBoxTrack& track : m_tracks)
        Core::WriteString(file, Core::ToSavedResourceName(track.path));
    file.WriteInt32(static_cast<std::int32_t>(m_playlists.size()));
    for (const Core::Ptr<Playlist>& playlist : m_playlists)
        file.WriteObject(playlist.Get());
    file.WriteObject(m_currentPlaylist);
    file.WriteInt32(m_currentTrack);
    file.WriteInt32(m_repeatCounter);
    file.WriteBool(m_playing);
    file.WriteBool(m_repeat);
    file.WriteBool(m_shuffle);
    file.WriteFloat(m_musicVolume);
    file.WriteFloat(m_fadeTime);
    file.WriteFloat(m_fadeInSpeed);
    file.WriteFloat(m_fadeOutSpeed);
    file.WriteFloat(m_playTime);
    // Whether the music is on: the wish to play, not what OpenAL sounds this instant (a stream
    // that has run dry stands stopped until its refill), and music that could not start here
    // (no device) is on all the same.
    file.WriteBool(m_waitingToPlay || IsPlaying());
}

// A failure while the track paths are read leaves the jukebox unchanged. Later ones leave it
// silent, with the new tracks and whatever playlists were taken so far.
void JukeBox::Load(Core::File& file)
{
    std::int32_t trackCount = 0;
    if (!file.ReadCount(trackCount, 4, Core::File::kMaxCount, "jukebox track count"))
        return;
    std::vector<std::string> paths;
    for (std::int32_t i = 0; i < trackCount; ++i) {
        Core::String saved;
        if (Core::ReadString(file, saved).HasFailed())
            return;
        // A path saved empty had no resources folder in it and loads nothing.
        if (saved.empty())
            continue;
        Core::String path;
        Core::String systemPath;
        // The system path serves only as a check; the track keeps the path from
        // FromSavedResourceName, which the playlists compare against.
        if (!Core::FromSavedResourceName(std::string_view(saved.data(), saved.size()), path) ||
            !Core::ToSystemPath(path, systemPath)) {
            file.Fail("jukebox: a track path leads out of the game's folder");
            return;
        }
        paths.push_back(ToStdString(path));
    }
    // The saved playlists, "Default" among them, are all the playlists a loaded jukebox has: a
    // fresh "Default" here would make every save and load add one more.
    m_tracks.clear();
    m_playlists.clear();
    m_currentPlaylist = nullptr;
    m_currentTrack = -1;
    m_repeatCounter = 0;
    // Must come before the playlists are read, since their load copies buffers from these tracks.
    LoadTrackBuffers(paths);
    // Sets the defaults that remain when a saved volume or time is refused further down.
    SetSilent();

    std::int32_t playlistCount = 0;
    if (!file.ReadCount(playlistCount, 1, Core::File::kMaxCount, "jukebox playlist count"))
        return;
    for (std::int32_t i = 0; i < playlistCount; ++i) {
        Playlist* playlist = file.ReadObject<Playlist>();
        if (file.HasFailed())
            return;
        // A null entry is refused along with a foreign one, so the later loops can use each held
        // playlist without a null check.
        if (!playlist || playlist->GetOwner() != this) {
            file.Fail("jukebox: a playlist belongs to another jukebox");
            return;
        }
        if (std::any_of(m_playlists.begin(), m_playlists.end(),
                        [playlist](const Core::Ptr<Playlist>& held) { return held.Get() == playlist; })) {
            file.Fail("jukebox: a playlist is listed twice");
            return;
        }
        m_playlists.push_back(Core::Ptr<Playlist>(playlist));
    }
    Playlist* current = file.ReadObject<Playlist>();
    if (file.HasFailed())
        return;
    // A null current playlist is accepted; the track check below then lets only -1 through.
    if (current && std::none_of(m_playlists.begin(), m_playlists.end(),
                                [current](const Core::Ptr<Playlist>& held) { return held.Get() == current; })) {
        file.Fail("jukebox: the current playlist is not one of the jukebox's");
        return;
    }
    // The remaining values are read into locals and checked once, so a file that breaks off here
    // changes none of the matching members.
    std::int32_t currentTrack = -1;
    std::int32_t repeatCounter = 0;
    bool playing = false;
    bool repeat = false;
    bool shuffle = false;
    float musicVolume = 1.0f;
    float fadeTime = 0.0f;
    float fadeInSpeed = 0.0f;
    float fadeOutSpeed = 0.0f;
    float playTime = 0.0f;
    bool voicePlaying = false;
    file.ReadInt32(currentTrack);
    file.ReadInt32(repeatCounter);
    file.ReadBool(playing);
    file.ReadBool(repeat);
    file.ReadBool(shuffle);
    file.ReadFloat(musicVolume);
    file.ReadFloat(fadeTime);
    file.ReadFloat(fadeInSpeed);
    file.ReadFloat(fadeOutSpeed);
    file.ReadFloat(playTime);
    file.ReadBool(voicePlaying);
    if (file.HasFailed())
        return;
    // With 3 tracks, indices -1 to 2 pass, where -1 means no track. The count is that of the
    // loaded playlist, without the tracks its load passed over.
    const std::int32_t limit = current ? static_cast<std::int32_t>(current->GetTracks().size()) : 0;
    if (currentTrack < -1 || currentTrack >= limit) {
        file.Fail("jukebox: the current track is not a track of the current playlist");
        return;
    }
    m_currentPlaylist = current;
    m_currentTrack = currentTrack;
    // A negative counter would give extra repeats: at -1, even a track with repeat count 0 would
    // play again.
    m_repeatCounter = std::max(repeatCounter, 0);
    m_playing = playing;
    m_repeat = repeat;
    m_shuffle = shuffle;
    // Values that are not finite, and negative volumes and times, are not taken.
    if (std::isfinite(musicVolume) && musicVolume >= 0.0f)
        m_musicVolume = musicVolume;
    // Set before PlayMusic below, which uses the fade time for the start of the music.
    if (std::isfinite(fadeTime) && fadeTime >= 0.0f)
        m_fadeTime = fadeTime;
    if (std::isfinite(fadeInSpeed))
        m_fadeInSpeed = fadeInSpeed;
    if (std::isfinite(fadeOutSpeed))
        m_fadeOutSpeed = fadeOutSpeed;
    // When PlayMusic below starts the music, it sets this and the repeat counter back to 0, so the
    // track begins from its start and not at the saved time.
    if (std::isfinite(playTime) && playTime >= 0.0f)
        m_playTime = playTime;
    // Music that cannot start here (no audio device, a track without a buffer) is kept as the wish
    // to play (PlayMusic), and is still on in the save this game writes.
    if (voicePlaying)
        PlayMusic(m_currentTrack);
}

// --- script entries -----------------------------------------------------------------------------

int JukeBox::ScriptPlayMusic(lua_State* state)
{
    // Without an argument, -1 lets PlayMusic choose the track. Indices count from 0 here, unlike
    // Lua's own tables, and the script is not told whether the music started.
    PlayMusic(Core::HasScriptArguments(state) ? Core::CheckScriptInteger(state, 1) : -1);
    return 0;
}

// Returns nothing when called without a name, otherwise whether a playlist of that name was found.
int JukeBox::ScriptSetCurrentPlaylist(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    return Core::PushScriptBoolean(state, SetCurrentPlaylist(Core::CheckScriptString(state, 1)));
}

int JukeBox::ScriptStopMusic(lua_State* state)
{
    (void)state;
    StopMusic();
    return 0;
}

// Acts on the current voice alone; a voice that is fading out is not touched.
int JukeBox::ScriptPauseMusic(lua_State* state)
{
    (void)state;
    if (SoundEngine* engine = GetFrameworkSoundEngine(); engine && m_currentVoice)
        engine->PauseVoice(m_currentVoice);
    return 0;
}

int JukeBox::ScriptRewindMusic(lua_State* state)
{
    (void)state;
    if (SoundEngine* engine = GetFrameworkSoundEngine(); engine && m_currentVoice) {
        engine->RewindVoice(m_currentVoice);
        // The play time has to go back with the voice. If a 180 second track with fade time 5 were
        // rewound at 170 without this, the cross-fade would start 5 seconds into the replay.
        m_playTime = 0.0f;
    }
    return 0;
}

int JukeBox::ScriptIsPlaying(lua_State* state)
{
    return Core::PushScriptBoolean(state, IsPlaying());
}

int JukeBox::ScriptSetMusicVolume(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    SetMusicVolume(Core::CheckScriptFloat(state, 1),
                   Core::HasScriptArguments(state, 2) ? Core::CheckScriptFloat(state, 2) : 0.0f);
    return 0;
}

// Gives the gain of the current voice at this moment, not the volume that was set: during a
// fade-in it is still rising, and without a voice it is 0.
int JukeBox::ScriptGetMusicVolume(lua_State* state)
{
    lua_pushnumber(state, m_currentVoice ? m_currentVoice->GetGain() : 0.0f);
    return 1;
}

int JukeBox::ScriptSetRepeat(lua_State* state)
{
    // By Lua's rules only nil and false turn this off; the number 0 counts as true.
    if (Core::HasScriptArguments(state))
        SetRepeat(lua_toboolean(state, 1) != 0);
    return 0;
}

int JukeBox::ScriptGetRepeat(lua_State* state)
{
    return Core::PushScriptBoolean(state, m_repeat);
}

int JukeBox::ScriptSetShuffle(lua_State* state)
{
    // The current track plays on; the setting matters the next time a track is chosen.
    if (Core::HasScriptArguments(state))
        SetShuffle(lua_toboolean(state, 1) != 0);
    return 0;
}

int JukeBox::ScriptGetShuffle(lua_State* state)
{
    return Core::PushScriptBoolean(state, m_shuffle);
}

int JukeBox::ScriptSetFadeTime(lua_State* state)
{
    if (Core::HasScriptArguments(state))
        SetFadeTime(Core::CheckScriptFloat(state, 1));
    return 0;
}

int JukeBox::ScriptGetFadeTime(lua_State* state)
{
    lua_pushnumber(state, m_fadeTime);
    return 1;
}

// Gives -1 after a stop. When a playlist has run out, the index of its last track stays.
int JukeBox::ScriptGetCurrentTrack(lua_State* state)
{
    lua_pushinteger(state, m_currentTrack);
    return 1;
}

// Follows list order whatever shuffle and repeat say, and does not wrap: on the last playable
// track the call does nothing and the music goes on. After a stop the index is -1, so the search
// begins at track 0.
int JukeBox::ScriptNextTrack(lua_State* state)
{
    (void)state;
    if (!m_currentPlaylist)
        return 0;
    const std::int32_t next = m_currentPlaylist->FindPlayable(m_currentTrack + 1);
    if (next < static_cast<std::int32_t>(m_currentPlaylist->GetTracks().size()))
        PlayMusic(next);
    return 0;
}

int JukeBox::ScriptPreviousTrack(lua_State* state)
{
    (void)state;
    if (!m_currentPlaylist)
        return 0;
    const std::vector<PlaylistTrack>& tracks = m_currentPlaylist->GetTracks();
    // Starts one below the current track and passes over those without a buffer. With no current
    // track, i begins at -2 and the loop does not run.
    for (std::int32_t i = std::min(m_currentTrack, static_cast<std::int32_t>(tracks.size())) - 1; i >= 0; --i) {
        if (tracks[i].buffer) {
            PlayMusic(i);
            break;
        }
    }
    return 0;
}

} // namespace Brightloom
