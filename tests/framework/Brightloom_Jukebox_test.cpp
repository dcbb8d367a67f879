// The jukebox on a loopback device, driven frame by frame through Update: the order in which
// tracks follow one another, fades, the explicit track choices, saving and loading, hostile saves,
// and the level's hold on its jukebox.
#include "Brightloom_SoundTestSupport.h"

#include "core/Core_Random.h"
#include "core/Core_String.h"
#include "framework/Brightloom_Jukebox.h"
#include "framework/Brightloom_Level.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

using namespace SoundObjectTest;

namespace {

using Brightloom::JukeBox;

class Jukebox : public LoopbackFixture {
protected:
    // Tracks of 0.4 s (unless told), each a tone of its own.
    std::vector<std::string> Tracks(int count, double seconds = 0.4)
    {
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i)
            paths.push_back(WriteTone("JukeBoxes", "track" + std::to_string(i) + ".wav", 300.0 + 200.0 * i, seconds));
        return paths;
    }

    // Frames of 20 ms: render, streaming pass, Update. Each track the jukebox moves to is recorded.
    void Frames(JukeBox& jukeBox, double seconds)
    {
        const int frames = static_cast<int>(seconds / 0.02 + 0.5);
        for (int i = 0; i < frames; ++i) {
            Render(0.02);
            jukeBox.Update(0.02f);
            // A track starting (again) shows as a new track or as a play time that went back.
            const std::int32_t track = jukeBox.GetCurrentTrack();
            const float playTime = jukeBox.GetPlayTime();
            if (jukeBox.GetCurrentVoice() && (track != m_lastTrack || playTime < m_lastPlayTime))
                m_sequence.push_back(track);
            m_lastTrack = jukeBox.GetCurrentVoice() ? track : -2;
            m_lastPlayTime = playTime;
        }
    }

    std::vector<std::int32_t> m_sequence;
    std::int32_t m_lastTrack = -2;
    float m_lastPlayTime = 0.0f;
};

TEST_F(Jukebox, SequencingByUpdate)
{
    struct Case {
        const char* what;
        int tracks;
        bool repeat;
        bool shuffle;
        double seconds;
        // Empty: each track once in any order.
        std::vector<std::int32_t> expected;
        bool endsSilent;
    };
    const Case cases[] = {
        {"repeat off, three tracks", 3, false, false, 2.0, {0, 1, 2}, true},
        {"shuffle, repeat off", 3, false, true, 2.0, {}, true},
        {"one track with repeat", 1, true, false, 1.5, {0, 0, 0}, false},
    };
    Core::SeedRandom(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_sequence.clear();
        m_lastTrack = -2;
        m_lastPlayTime = 0.0f;
        Core::Ptr<JukeBox> jukeBox(VW_NEW(Test) JukeBox(Tracks(c.tracks)));
        ASSERT_EQ(jukeBox->GetTracks().size(), static_cast<std::size_t>(c.tracks));
        jukeBox->SetRepeat(c.repeat);
        jukeBox->SetShuffle(c.shuffle);
        ASSERT_TRUE(jukeBox->PlayMusic(-1));
        m_sequence.push_back(jukeBox->GetCurrentTrack());
        m_lastTrack = jukeBox->GetCurrentTrack();
        Frames(*jukeBox, c.seconds);
        if (c.expected.empty()) {
            std::vector<std::int32_t> sorted = m_sequence;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(sorted, (std::vector<std::int32_t>{0, 1, 2}));
        } else if (c.repeat) {
            ASSERT_GE(m_sequence.size(), c.expected.size());
            EXPECT_TRUE(std::equal(c.expected.begin(), c.expected.end(), m_sequence.begin()));
        } else {
            EXPECT_EQ(m_sequence, c.expected);
        }
        if (c.endsSilent) {
            EXPECT_FALSE(jukeBox->IsPlaying());
            EXPECT_TRUE(jukeBox->GetPlayingFlag()) << "the playing flag stays set";
        } else {
            EXPECT_TRUE(jukeBox->IsPlaying());
        }
        jukeBox->StopMusic();
        Frames(*jukeBox, 0.1);
    }
}

TEST_F(Jukebox, PlayMusicOutsideThePlaylist)
{
    Core::Ptr<JukeBox> jukeBox(VW_NEW(Test) JukeBox(Tracks(2)));
    ASSERT_TRUE(jukeBox->PlayMusic(5));
    EXPECT_EQ(jukeBox->GetCurrentTrack(), 0);
    jukeBox->SetShuffle(true);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(jukeBox->PlayMusic(5));
        EXPECT_GE(jukeBox->GetCurrentTrack(), 0);
        EXPECT_LT(jukeBox->GetCurrentTrack(), 2);
    }
    ASSERT_TRUE(jukeBox->PlayMusic(1));
    EXPECT_EQ(jukeBox->GetCurrentTrack(), 1);
}

// Music that is on reads as playing even while its stream has run dry (a busy machine's streaming
// thread late with the refill: OpenAL stands the source stopped until it comes); a paused track
// does not.
TEST_F(Jukebox, MusicOnReadsAsPlayingThroughAnUnderrunButNotWhilePaused)
{
    // Longer than the jukebox keeps in memory: streamed, one second queued at a time.
    Core::Ptr<JukeBox> jukeBox(VW_NEW(Test) JukeBox(Tracks(1, 6.0)));
    ASSERT_TRUE(jukeBox->PlayMusic(0));
    SoundVoice* voice = jukeBox->GetCurrentVoice();
    ASSERT_NE(voice, nullptr);
    // Two seconds mixed without a streaming pass: the queue runs out.
    for (int i = 0; i < 200; ++i)
        m_loopback.Render(static_cast<int>(kRate / 100));
    ASSERT_FALSE(m_engine.IsVoicePlaying(voice)) << "the stream ran dry";
    EXPECT_TRUE(jukeBox->IsPlaying());
    EXPECT_EQ(jukeBox->GetCurrentTrack(), 0);
    Render(0.02);
    EXPECT_TRUE(m_engine.IsVoicePlaying(voice)) << "the refill plays on";
    EXPECT_TRUE(jukeBox->IsPlaying());

    ASSERT_TRUE(m_engine.PauseVoice(voice));
    EXPECT_FALSE(jukeBox->IsPlaying());
    ASSERT_TRUE(m_engine.PlayVoice(voice));
    EXPECT_TRUE(jukeBox->IsPlaying());
    jukeBox->StopMusic();
    EXPECT_FALSE(jukeBox->IsPlaying());
}

// A save taken while the stream has run dry keeps the music on: the save holds the wish to play,
// not what OpenAL sounds that instant, and the loaded jukebox plays.
TEST_F(Jukebox, ASaveDuringAnUnderrunKeepsTheMusicOn)
{
    Core::Ptr<JukeBox> jukeBox(VW_NEW(Test) JukeBox(Tracks(1, 6.0)));
    ASSERT_TRUE(jukeBox->PlayMusic(0));
    SoundVoice* voice = jukeBox->GetCurrentVoice();
    for (int i = 0; i < 200; ++i)
        m_loopback.Render(static_cast<int>(kRate / 100));
    ASSERT_FALSE(m_engine.IsVoicePlaying(voice)) << "the stream ran dry";
    Core::MemoryFile file;
    file.WriteObject(jukeBox.Get());
    jukeBox->StopMusic();
    Core::Ptr<JukeBox> loaded(file.ReadObject<JukeBox>());
    ASSERT_FALSE(file.HasFailed()) << file.GetError();
    ASSERT_NE(loaded.Get(), nullptr);
    EXPECT_TRUE(loaded->IsPlaying());
    EXPECT_EQ(loaded->GetCurrentTrack(), 0);
    loaded->StopMusic();
}

TEST_F(Jukebox, MusicVolumeFadesAndSettersRefuseWhatTheyCannotTake)
{
    Core::Ptr<JukeBox> jukeBox(VW_NEW(Test) JukeBox(Tracks(1, 5.0)));
    jukeBox->SetMusicVolume(0.3f, 0.0f);
    EXPECT_FLOAT_EQ(jukeBox->GetMusicVolume(), 1.0f) << "no voice yet: nothing at all";
    jukeBox->SetFadeTime(-3.0f);
    EXPECT_FLOAT_EQ(jukeBox->GetFadeTime(), 0.0f);

    ASSERT_TRUE(jukeBox->PlayMusic(-1));
    Frames(*jukeBox, 0.04);
    EXPECT_FLOAT_EQ(jukeBox->GetCurrentVoice()->GetGain(), 1.0f);
    jukeBox->SetMusicVolume(0.5f, 2.0f);
    EXPECT_FLOAT_EQ(jukeBox->GetFadeInSpeed(), -0.25f);
    Frames(*jukeBox, 1.0);
    EXPECT_NEAR(jukeBox->GetCurrentVoice()->GetGain(), 0.75f, 0.01f);
    Frames(*jukeBox, 2.0);
    EXPECT_FLOAT_EQ(jukeBox->GetCurrentVoice()->GetGain(), 0.5f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    jukeBox->SetMusicVolume(nan, 0.0f);
    jukeBox->SetMusicVolume(-1.0f, 0.0f);
    jukeBox->SetMusicVolume(0.9f, nan);
    EXPECT_FLOAT_EQ(jukeBox->GetMusicVolume(), 0.5f);
}

TEST_F(Jukebox, CrossFadeStartsAFadeTimeBeforeTheEnd)
{
    Core::Ptr<JukeBox> jukeBox(VW_NEW(Test) JukeBox(Tracks(2, 1.0)));
    jukeBox->SetFadeTime(0.2f);
    ASSERT_TRUE(jukeBox->PlayMusic(-1));
    Frames(*jukeBox, 0.7);
    EXPECT_EQ(jukeBox->GetCurrentTrack(), 0);
    EXPECT_EQ(jukeBox->GetFadingVoice(), nullptr);
    Frames(*jukeBox, 0.12);
    ASSERT_EQ(jukeBox->GetCurrentTrack(), 1);
    ASSERT_NE(jukeBox->GetFadingVoice(), nullptr);
    const float fadingGain = jukeBox->GetFadingVoice()->GetGain();
    const float risingGain = jukeBox->GetCurrentVoice()->GetGain();
    EXPECT_LT(fadingGain, 1.0f);
    EXPECT_GT(risingGain, 0.0f);
    EXPECT_LT(risingGain, 1.0f);
    Frames(*jukeBox, 0.3);
    EXPECT_EQ(jukeBox->GetFadingVoice(), nullptr);
    EXPECT_FLOAT_EQ(jukeBox->GetCurrentVoice()->GetGain(), 1.0f);
}

TEST_F(Jukebox, NextOnTheLastAndPreviousOnTheFirstDoNothing)
{
    Core::Ptr<JukeBox> jukeBox(VW_NEW(Test) JukeBox(Tracks(2, 2.0)));
    ASSERT_TRUE(jukeBox->PlayMusic(0));
    // A voice started again could take the freed one's address, so the play time tells too: a
    // track that is not started again goes on from where it was.
    Frames(*jukeBox, 0.3);
    SoundVoice* first = jukeBox->GetCurrentVoice();
    const float firstTime = jukeBox->GetPlayTime();
    ASSERT_GT(firstTime, 0.0f);
    jukeBox->ScriptPreviousTrack(nullptr);
    EXPECT_EQ(jukeBox->GetCurrentVoice(), first);
    EXPECT_EQ(jukeBox->GetCurrentTrack(), 0);
    EXPECT_EQ(jukeBox->GetPlayTime(), firstTime);
    jukeBox->ScriptNextTrack(nullptr);
    EXPECT_EQ(jukeBox->GetCurrentTrack(), 1);
    Frames(*jukeBox, 0.3);
    SoundVoice* last = jukeBox->GetCurrentVoice();
    const float lastTime = jukeBox->GetPlayTime();
    ASSERT_GT(lastTime, 0.0f);
    jukeBox->ScriptNextTrack(nullptr);
    EXPECT_EQ(jukeBox->GetCurrentVoice(), last);
    EXPECT_EQ(jukeBox->GetCurrentTrack(), 1);
    EXPECT_EQ(jukeBox->GetPlayTime(), lastTime);
}

TEST_F(Jukebox, SaveAndLoad)
{
    Core::Ptr<JukeBox> jukeBox(VW_NEW(Test) JukeBox(Tracks(2, 2.0)));
    jukeBox->SetRepeat(true);
    jukeBox->SetFadeTime(0.5f);
    ASSERT_TRUE(jukeBox->PlayMusic(1));
    Frames(*jukeBox, 0.3);

    Core::MemoryFile file;
    file.WriteObject(jukeBox.Get());
    Core::Ptr<JukeBox> loaded(file.ReadObject<JukeBox>());
    ASSERT_FALSE(file.HasFailed()) << file.GetError();
    ASSERT_NE(loaded.Get(), nullptr);
    ASSERT_EQ(loaded->GetTracks().size(), 2u);
    ASSERT_EQ(loaded->GetPlaylistsCount(), 1u) << "the saved \"Default\" only";
    EXPECT_EQ(loaded->GetPlaylist(0)->GetName(), "Default");
    EXPECT_EQ(loaded->GetCurrentPlaylist(), loaded->GetPlaylist(0));
    EXPECT_EQ(loaded->GetCurrentTrack(), 1);
    EXPECT_TRUE(loaded->GetRepeat());
    EXPECT_FLOAT_EQ(loaded->GetFadeTime(), 0.5f);
    ASSERT_TRUE(loaded->IsPlaying());
    EXPECT_LT(SampleOffset(loaded->GetCurrentVoice()), static_cast<ALint>(0.02 * kRate)) << "from its beginning";

    jukeBox->StopMusic();
    loaded->StopMusic();
    Frames(*jukeBox, 0.6);
    Core::MemoryFile silent;
    silent.WriteObject(jukeBox.Get());
    Core::Ptr<JukeBox> quiet(silent.ReadObject<JukeBox>());
    ASSERT_NE(quiet.Get(), nullptr);
    EXPECT_EQ(quiet->GetCurrentVoice(), nullptr);
    EXPECT_FALSE(quiet->IsPlaying());
}

// Saving what was loaded writes the same bytes again, however often it is done: the loaded
// jukebox holds the saved playlists, in their order, and nothing else.
TEST_F(Jukebox, SaveLoadSaveKeepsThePlaylists)
{
    const std::vector<std::string> paths = Tracks(2, 2.0);
    Core::Ptr<JukeBox> jukeBox(VW_NEW(Test) JukeBox(paths));
    Brightloom::Playlist* battle = jukeBox->CreatePlaylist("Battle");
    battle->GetTracks().push_back({paths[1], jukeBox->GetTracks()[1].buffer, 2, false});
    battle->GetTracks().push_back({paths[0], jukeBox->GetTracks()[0].buffer, 0, false});
    ASSERT_TRUE(jukeBox->SetCurrentPlaylist("Battle"));
    jukeBox->SetRepeat(true);
    jukeBox->SetFadeTime(0.25f);

    auto file = std::make_unique<Core::MemoryFile>();
    file->WriteObject(jukeBox.Get());
    const std::vector<std::uint8_t> saved = BytesOf(*file);
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        Core::Ptr<JukeBox> loaded(file->ReadObject<JukeBox>());
        ASSERT_FALSE(file->HasFailed()) << file->GetError();
        ASSERT_NE(loaded.Get(), nullptr);
        ASSERT_EQ(loaded->GetPlaylistsCount(), 2u);
        EXPECT_EQ(loaded->GetPlaylist(0)->GetName(), "Default");
        EXPECT_EQ(loaded->GetPlaylist(1)->GetName(), "Battle");
        EXPECT_EQ(loaded->GetCurrentPlaylist(), loaded->GetPlaylist(1));
        EXPECT_EQ(loaded->FindPlaylist("Battle"), loaded->GetPlaylist(1));
        EXPECT_EQ(loaded->GetPlaylist(0)->GetTracks().size(), 2u);
        const std::vector<Brightloom::PlaylistTrack>& tracks = loaded->GetPlaylist(1)->GetTracks();
        ASSERT_EQ(tracks.size(), 2u);
        EXPECT_EQ(tracks[0].buffer, loaded->GetTracks()[1].buffer);
        EXPECT_EQ(tracks[0].repeatCount, 2);
        EXPECT_EQ(tracks[1].buffer, loaded->GetTracks()[0].buffer);
        EXPECT_TRUE(loaded->GetRepeat());
        EXPECT_FLOAT_EQ(loaded->GetFadeTime(), 0.25f);

        file = std::make_unique<Core::MemoryFile>();
        file->WriteObject(loaded.Get());
        EXPECT_EQ(BytesOf(*file), saved);
    }
}

// A track whose file gives no buffer stays in its playlist by name and is passed over: the tracks
// around it play in order, and the choices of a track step over it.
TEST_F(Jukebox, ATrackWithoutABufferIsKeptAndPassedOver)
{
    std::vector<std::string> paths = Tracks(3);
    paths[1] = Brightloom::Game::GetDirectory() + "\\Resources\\JukeBoxes\\" + m_tag + "missing.wav";
    Core::Ptr<JukeBox> jukeBox(VW_NEW(Test) JukeBox(paths));
    EXPECT_EQ(jukeBox->GetTracks().size(), 3u);
    const std::vector<Brightloom::PlaylistTrack>& tracks = jukeBox->GetCurrentPlaylist()->GetTracks();
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[1].path, paths[1]);
    EXPECT_EQ(tracks[1].buffer, nullptr);
    EXPECT_NE(tracks[2].buffer, nullptr);

    EXPECT_FALSE(jukeBox->PlayMusic(1));
    EXPECT_EQ(jukeBox->GetCurrentVoice(), nullptr);
    ASSERT_TRUE(jukeBox->PlayMusic(0));
    jukeBox->ScriptNextTrack(nullptr);
    EXPECT_EQ(jukeBox->GetCurrentTrack(), 2);
    jukeBox->ScriptPreviousTrack(nullptr);
    EXPECT_EQ(jukeBox->GetCurrentTrack(), 0);
    Frames(*jukeBox, 1.5);
    EXPECT_EQ(m_sequence, (std::vector<std::int32_t>{0, 2}));
    EXPECT_EQ(jukeBox->GetCurrentVoice(), nullptr) << "the playlist has ended";

    // Shuffled and repeated, it is never chosen either.
    Core::SeedRandom(11);
    jukeBox->SetShuffle(true);
    jukeBox->SetRepeat(true);
    m_sequence.clear();
    m_lastTrack = -2;
    ASSERT_TRUE(jukeBox->PlayMusic(-1));
    Frames(*jukeBox, 2.0);
    EXPECT_GE(m_sequence.size(), 4u);
    EXPECT_EQ(std::count(m_sequence.begin(), m_sequence.end(), 1), 0);
    jukeBox->StopMusic();
}

// While it lives, the jukeboxes play on an engine that found no device, as a game's does on a
// machine without one: no context is current, so no buffer can be made.
struct NoDevice {
    explicit NoDevice(SoundEngine& withDevice) : m_withDevice(withDevice), m_context(alcGetCurrentContext())
    {
        alcMakeContextCurrent(nullptr);
        Brightloom::SetFrameworkSoundEngine(&engine);
    }
    ~NoDevice()
    {
        Brightloom::SetFrameworkSoundEngine(&m_withDevice);
        alcMakeContextCurrent(m_context);
    }
    NoDevice(const NoDevice&) = delete;
    NoDevice& operator=(const NoDevice&) = delete;

    SoundEngine engine;

private:
    SoundEngine& m_withDevice;
    ALCcontext* m_context;
};

// A game without an audio device gets no buffer for any track. Its jukebox keeps them by name: a
// save made with sound loads without a device, is written back the same, music on, and plays again
// where it loads with sound.
TEST_F(Jukebox, WithoutADeviceTracksAreKeptByNameAndTheSaveRoundTrips)
{
    const std::vector<std::string> paths = Tracks(2, 2.0);
    Core::Ptr<JukeBox> jukeBox(VW_NEW(Test) JukeBox(paths));
    ASSERT_TRUE(jukeBox->PlayMusic(1));
    Core::MemoryFile withSound;
    withSound.WriteObject(jukeBox.Get());
    const std::vector<std::uint8_t> saved = BytesOf(withSound);
    jukeBox->StopMusic();

    Core::MemoryFile writtenBack;
    {
        NoDevice noDevice(m_engine);
        ASSERT_FALSE(noDevice.engine.IsInitialized());
        Core::Ptr<JukeBox> built(VW_NEW(Test) JukeBox(paths));
        EXPECT_EQ(built->GetTracks().size(), 2u);
        const std::vector<Brightloom::PlaylistTrack>& builtTracks = built->GetCurrentPlaylist()->GetTracks();
        ASSERT_EQ(builtTracks.size(), 2u);
        EXPECT_EQ(builtTracks[1].path, paths[1]);
        EXPECT_EQ(builtTracks[1].buffer, nullptr);
        EXPECT_FALSE(built->PlayMusic(-1));

        Core::MemoryFile in(saved.data(), static_cast<int>(saved.size()));
        Core::Ptr<JukeBox> silent(in.ReadObject<JukeBox>());
        ASSERT_FALSE(in.HasFailed()) << in.GetError();
        ASSERT_NE(silent.Get(), nullptr);
        EXPECT_EQ(silent->GetTracks().size(), 2u);
        const std::vector<Brightloom::PlaylistTrack>& silentTracks = silent->GetCurrentPlaylist()->GetTracks();
        ASSERT_EQ(silentTracks.size(), 2u);
        EXPECT_EQ(silentTracks[1].path, paths[1]);
        EXPECT_EQ(silentTracks[1].buffer, nullptr);
        EXPECT_EQ(silent->GetCurrentTrack(), 1);
        EXPECT_EQ(silent->GetCurrentVoice(), nullptr);
        EXPECT_FALSE(silent->IsPlaying());
        silent->Update(0.02f);
        writtenBack.WriteObject(silent.Get());
        EXPECT_EQ(BytesOf(writtenBack), saved) << "the save written back is the one loaded";
    }

    Core::Ptr<JukeBox> loud(writtenBack.ReadObject<JukeBox>());
    ASSERT_FALSE(writtenBack.HasFailed()) << writtenBack.GetError();
    ASSERT_NE(loud.Get(), nullptr);
    ASSERT_EQ(loud->GetCurrentPlaylist()->GetTracks().size(), 2u);
    SoundBuffer* buffer = loud->GetCurrentPlaylist()->GetTracks()[1].buffer;
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(loud->GetCurrentTrack(), 1);
    ASSERT_TRUE(loud->IsPlaying());
    EXPECT_EQ(loud->GetCurrentVoice()->GetBuffer(), buffer);
    loud->StopMusic();
}

// A level started without a device asks for its music all the same: the jukebox keeps the wish to
// play, and the volume it is asked to play at, though nothing can sound. Its save says the music is
// on, and loaded where a device plays it, the music plays, at that volume.
TEST_F(Jukebox, WithoutADeviceTheWishToPlayIsKeptAndPlaysWhereTheSaveLoadsWithSound)
{
    const std::vector<std::string> paths = Tracks(2, 2.0);
    Core::MemoryFile file;
    {
        NoDevice noDevice(m_engine);
        // As the level factory builds a level's jukebox.
        Core::Ptr<JukeBox> built(VW_NEW(Test) JukeBox(paths));
        built->SetFadeTime(0.2f);
        built->SetShuffle(false);
        built->SetRepeat(true);
        EXPECT_FALSE(built->PlayMusic(-1)) << "nothing can sound";
        built->SetMusicVolume(0.8f, 0.0f);
        EXPECT_FALSE(built->IsPlaying());
        EXPECT_EQ(built->GetCurrentVoice(), nullptr);
        built->Update(0.02f);
        file.WriteObject(built.Get());
    }
    Core::Ptr<JukeBox> loaded(file.ReadObject<JukeBox>());
    ASSERT_FALSE(file.HasFailed()) << file.GetError();
    ASSERT_NE(loaded.Get(), nullptr);
    ASSERT_TRUE(loaded->IsPlaying());
    EXPECT_EQ(loaded->GetCurrentTrack(), 0);
    EXPECT_TRUE(loaded->GetRepeat());
    EXPECT_FLOAT_EQ(loaded->GetMusicVolume(), 0.8f);
    Frames(*loaded, 0.3);
    EXPECT_NEAR(loaded->GetCurrentVoice()->GetGain(), 0.8f, 1e-6f);

    // Music stopped without a device is off in the save.
    Core::MemoryFile stopped;
    {
        NoDevice noDevice(m_engine);
        Core::Ptr<JukeBox> built(VW_NEW(Test) JukeBox(paths));
        EXPECT_FALSE(built->PlayMusic(1));
        built->StopMusic();
        stopped.WriteObject(built.Get());
    }
    Core::Ptr<JukeBox> quiet(stopped.ReadObject<JukeBox>());
    ASSERT_NE(quiet.Get(), nullptr);
    EXPECT_FALSE(quiet->IsPlaying());
    EXPECT_EQ(quiet->GetCurrentVoice(), nullptr);
    loaded->StopMusic();
}

// A jukebox save written field by field, so that each case can break one thing.
struct SaveParts {
    std::vector<std::string> paths;
    int foreignOwner = 0;       // 1: the playlist's owner is another jukebox
    bool currentIsForeign = false;
    std::int32_t currentTrack = 0;
    float musicVolume = 1.0f;
    float fadeTime = 0.0f;
};

std::vector<std::uint8_t> BuildSave(const SaveParts& parts, const std::string& trackPath)
{
    Core::MemoryFile file;
    file.WriteByte(1);
    Core::WriteString(file, "Brightloom::JukeBox");
    file.WriteInt32(1);
    file.WriteInt32(static_cast<std::int32_t>(parts.paths.size()));
    for (const std::string& path : parts.paths)
        Core::WriteString(file, path);
    file.WriteInt32(1);
    // The playlist.
    file.WriteByte(1);
    Core::WriteString(file, "Brightloom::Playlist");
    file.WriteInt32(2);
    Core::WriteString(file, "Default");
    if (parts.foreignOwner) {
        file.WriteByte(1);
        Core::WriteString(file, "Brightloom::JukeBox");
        file.WriteInt32(3);
        file.WriteInt32(0);
        file.WriteInt32(0);
        file.WriteByte(0);
        file.WriteInt32(-1);
        file.WriteInt32(0);
        for (int i = 0; i < 3; ++i)
            file.WriteBool(false);
        for (int i = 0; i < 5; ++i)
            file.WriteFloat(0.0f);
        file.WriteBool(false);
    } else {
        file.WriteByte(1);
        Core::WriteString(file, "Brightloom::JukeBox");
        file.WriteInt32(1);
    }
    file.WriteInt32(1);
    Core::WriteString(file, trackPath);
    file.WriteInt32(0);
    // The current playlist.
    if (parts.currentIsForeign) {
        file.WriteByte(1);
        Core::WriteString(file, "Brightloom::Playlist");
        file.WriteInt32(9);
        Core::WriteString(file, "Other");
        file.WriteByte(0);
        file.WriteInt32(0);
    } else {
        file.WriteByte(1);
        Core::WriteString(file, "Brightloom::Playlist");
        file.WriteInt32(2);
    }
    file.WriteInt32(parts.currentTrack);
    file.WriteInt32(0);
    file.WriteBool(true);
    file.WriteBool(false);
    file.WriteBool(false);
    file.WriteFloat(parts.musicVolume);
    file.WriteFloat(parts.fadeTime);
    file.WriteFloat(0.0f);
    file.WriteFloat(0.0f);
    file.WriteFloat(0.0f);
    file.WriteBool(true);
    return BytesOf(file);
}

TEST_F(Jukebox, HostileSavesAreRefused)
{
    const std::string full = Tracks(1)[0];
    const std::string saved = full.substr(full.find("\\Resources"));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        SaveParts parts;
        bool refused;
    };
    const Case cases[] = {
        {"good", {{saved}}, false},
        {"track out of range", {{saved}, 0, false, 1}, true},
        {"track below -1", {{saved}, 0, false, -2}, true},
        {"playlist of another jukebox", {{saved}, 1}, true},
        {"current playlist not listed", {{saved}, 0, true}, true},
        {"path leaving the folder", {{"\\Resources\\..\\..\\x.wav"}}, true},
        {"path without a root", {{"Resources\\x.wav"}}, true},
        {"volume and fade time not finite", {{saved}, 0, false, 0, nan, -nan}, false},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> bytes = BuildSave(c.parts, full);
        Core::MemoryFile file(bytes.data(), static_cast<int>(bytes.size()));
        JukeBox* jukeBox = file.ReadObject<JukeBox>();
        if (c.refused) {
            EXPECT_TRUE(file.HasFailed()) << c.what;
            continue;
        }
        ASSERT_FALSE(file.HasFailed()) << c.what << ": " << file.GetError();
        ASSERT_NE(jukeBox, nullptr);
        EXPECT_EQ(jukeBox->GetPlaylistsCount(), 1u) << c.what;
        EXPECT_FLOAT_EQ(jukeBox->GetMusicVolume(), 1.0f) << c.what;
        EXPECT_FLOAT_EQ(jukeBox->GetFadeTime(), 0.0f) << c.what;
        EXPECT_TRUE(jukeBox->IsPlaying()) << c.what;
        jukeBox->StopMusic();
    }
    // Cut short at every length.
    const std::vector<std::uint8_t> bytes = BuildSave({{saved}}, full);
    for (std::size_t length = 1; length < bytes.size(); ++length) {
        Core::MemoryFile cut(bytes.data(), static_cast<int>(length));
        cut.ReadObject<JukeBox>();
        EXPECT_TRUE(cut.HasFailed()) << length;
    }
}

// A save names the tracks from the resources folder on, in the jukebox and in its playlists, so
// that it loads beside any install. A playlist saved with another install's folder in front of its
// tracks (as saves of older builds were) finds them all the same and keeps its current track.
TEST_F(Jukebox, TracksAreSavedFromTheResourcesFolderOnAndLoadBesideAnyInstall)
{
    const std::string full = Tracks(1, 2.0)[0];
    const std::string relative = full.substr(full.find("\\Resources\\"));
    Core::Ptr<JukeBox> jukeBox(VW_NEW(Test) JukeBox({full}));
    ASSERT_TRUE(jukeBox->PlayMusic(0));
    Core::MemoryFile file;
    file.WriteObject(jukeBox.Get());
    const std::vector<std::uint8_t> bytes = BytesOf(file);
    const std::string install = Brightloom::Game::GetDirectory();
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), install.begin(), install.end()), bytes.end());

    for (const std::string& playlistPath : {relative, "/opt/another/install" + relative}) {
        SCOPED_TRACE(playlistPath);
        const std::vector<std::uint8_t> save = BuildSave({{relative}}, playlistPath);
        Core::MemoryFile in(save.data(), static_cast<int>(save.size()));
        Core::Ptr<JukeBox> loaded(in.ReadObject<JukeBox>());
        ASSERT_FALSE(in.HasFailed()) << in.GetError();
        ASSERT_EQ(loaded->GetCurrentPlaylist()->GetTracks().size(), 1u);
        EXPECT_EQ(loaded->GetCurrentPlaylist()->GetTracks()[0].buffer, loaded->GetTracks()[0].buffer);
        EXPECT_EQ(loaded->GetCurrentTrack(), 0);
        EXPECT_TRUE(loaded->IsPlaying());
        loaded->StopMusic();
    }
    jukeBox->StopMusic();
}

TEST_F(Jukebox, TheLevelStepsItsJukeBoxAndStopsItInCleanup)
{
    Core::Ptr<Brightloom::Level> level(VW_NEW(Test) Brightloom::Level());
    Core::Ptr<JukeBox> jukeBox(VW_NEW(Test) JukeBox(Tracks(1, 2.0)));
    EXPECT_EQ(level->GetJukeBox(), nullptr);
    level->CreateJukeBox(jukeBox.Get());
    level->CreateJukeBox(jukeBox.Get());
    EXPECT_EQ(level->GetJukeBox(), jukeBox.Get());
    ASSERT_TRUE(jukeBox->PlayMusic(-1));
    Render(0.1);
    level->FrameUpdate(0.5f);
    EXPECT_FLOAT_EQ(jukeBox->GetPlayTime(), 0.5f);
    level->Cleanup();
    EXPECT_EQ(level->GetJukeBox(), nullptr);
    EXPECT_FALSE(jukeBox->GetPlayingFlag());
    EXPECT_EQ(jukeBox->GetCurrentVoice(), nullptr);
    EXPECT_EQ(jukeBox->GetCurrentTrack(), -1);
    level->CreateJukeBox(nullptr);
    EXPECT_EQ(level->GetJukeBox(), nullptr);
}

} // namespace
