// The sound game object on a loopback device: playing, pausing, restarting and stopping, the voice
// given back once it has ended or the object is gone, shared and separate buffers, the volume and
// pitch rules, where each positional mode puts the voice, saving, network ticks and hostile saves.
#include "Brightloom_SoundTestSupport.h"

#include "core/Core_String.h"
#include "framework/Brightloom_Camera.h"
#include "framework/Brightloom_Layer.h"

#include <cmath>
#include <limits>

using namespace SoundObjectTest;

namespace {

using Brightloom::Sound;

// The defaults give a sound that does not loop, in mode 0. The arguments stand in the same order
// as those of LoadSound, which the last test calls with the same values to bring an emptied sound
// back.
Core::Ptr<Sound> MakeSound(const std::string& path, std::int32_t mode = 0, bool loop = false)
{
    // The 10 is the intensity. ModesPlaceTheVoice reads it back as the voice's reference distance,
    // so a change here breaks that test.
    return Core::Ptr<Sound>(VW_NEW(Test) Sound(path, mode, 10.0f, loop, 0.0f, false));
}

class SoundObject : public LoopbackFixture {};

TEST_F(SoundObject, PlayRestartPauseResumeAndStop)
{
    // One second of tone outlasts everything rendered between two starts (at most 0.3 s below), so
    // no check here can be upset by the sound running out.
    Core::Ptr<Sound> sound = MakeSound(WriteTone("Sounds", "tone.wav", 440.0, 1.0));
    ASSERT_NE(sound->GetBuffer(), nullptr);
    EXPECT_EQ(sound->GetVoice(), nullptr);

    EXPECT_TRUE(sound->Play(false));
    EXPECT_TRUE(sound->IsPlaying());
    Render(0.3);
    const ALint advanced = SampleOffset(sound->GetVoice());
    // 0.3 s were rendered and the bound asks for 0.25 s, which leaves room for the device working
    // in whole blocks.
    EXPECT_GT(advanced, static_cast<ALint>(0.25 * kRate));
    // Without restart a playing sound goes on.
    EXPECT_FALSE(sound->Play(false));
    // Nothing is rendered between the two readings, so a smaller offset could only mean that Play
    // had rewound the voice. The false above says that no new start was made.
    EXPECT_GE(SampleOffset(sound->GetVoice()), advanced);
    // With restart it starts again from its beginning.
    EXPECT_TRUE(sound->Play(true));
    // A restarted voice reads close to 0. The bound of 0.02 s is far below the 0.3 s already
    // played, so a voice that merely went on would fail here.
    EXPECT_LT(SampleOffset(sound->GetVoice()), static_cast<ALint>(0.02 * kRate));

    Render(0.2);
    sound->Pause();
    EXPECT_FALSE(sound->IsPlaying());
    const ALint paused = SampleOffset(sound->GetVoice());
    // FrameUpdate is where an ended sound loses its voice, so it has to run once here to show that
    // a pause is not mistaken for an end.
    sound->FrameUpdate(0.016f);
    ASSERT_NE(sound->GetVoice(), nullptr) << "a paused sound keeps its voice";
    Render(0.1);
    EXPECT_EQ(SampleOffset(sound->GetVoice()), paused);
    EXPECT_TRUE(sound->Play(false));
    EXPECT_GE(SampleOffset(sound->GetVoice()), paused) << "resumes where it paused";
    EXPECT_TRUE(sound->IsPlaying());

    sound->Stop();
    EXPECT_FALSE(sound->IsPlaying());
    // The voice is looked for only after a frame update, because Stop promises silence at once but
    // the voice's return only by the next frame.
    sound->FrameUpdate(0.016f);
    EXPECT_EQ(sound->GetVoice(), nullptr);
}

TEST_F(SoundObject, AnEndedOneShotHasNoVoiceOneFrameLaterAndPlaysAgain)
{
    // The click lasts 0.1 s and 0.3 s are rendered, so it has surely ended when IsPlaying is
    // asked.
    Core::Ptr<Sound> sound = MakeSound(WriteTone("Sounds", "click.wav", 880.0, 0.1));
    // Counted after the sound was made but before it plays: the one extra voice below therefore
    // belongs to Play and not to construction.
    const std::size_t idle = m_engine.GetVoices().size();
    ASSERT_TRUE(sound->Play(false));
    EXPECT_EQ(m_engine.GetVoices().size(), idle + 1);
    Render(0.3);
    EXPECT_FALSE(sound->IsPlaying());
    sound->FrameUpdate(0.016f);
    EXPECT_EQ(sound->GetVoice(), nullptr);
    EXPECT_EQ(m_engine.GetVoices().size(), idle) << "the voice went back to the engine";
    EXPECT_TRUE(sound->Play(false));
    EXPECT_TRUE(sound->IsPlaying());
}

TEST_F(SoundObject, SmallFilesShareACachedBufferLargeOnesGetOneEach)
{
    // Each file is opened by two sounds, a and b on the small one, c and d on the large one, so
    // that sharing can be told from owning by comparing pointers.
    const std::string small = WriteTone("Sounds", "small.wav", 440.0, 0.5);
    // Four seconds of 16-bit stereo is well above the static limit: it streams.
    const std::string large = WriteTone("Sounds", "large.wav", 440.0, 4.0, 2);
    Core::Ptr<Sound> a = MakeSound(small);
    Core::Ptr<Sound> b = MakeSound(small);
    Core::Ptr<Sound> c = MakeSound(large);
    Core::Ptr<Sound> d = MakeSound(large);
    // Null has to be ruled out first: two sounds that both failed to load would have equal buffers
    // and pass the sharing check.
    ASSERT_NE(a->GetBuffer(), nullptr);
    ASSERT_NE(c->GetBuffer(), nullptr);
    EXPECT_EQ(a->GetBuffer(), b->GetBuffer());
    EXPECT_NE(c->GetBuffer(), d->GetBuffer());
    // Both large sounds play at the same time. A streamed buffer is refilled as playback moves on,
    // so one shared between two voices could not serve both.
    EXPECT_TRUE(c->Play(false));
    EXPECT_TRUE(d->Play(false));
    Render(0.2);
    EXPECT_TRUE(c->IsPlaying());
    EXPECT_TRUE(d->IsPlaying());
}

TEST_F(SoundObject, VolumeAndPitchIgnoreValuesTheyCannotTake)
{
    Core::Ptr<Sound> sound = MakeSound(WriteTone("Sounds", "v.wav", 440.0, 1.0));
    // These are set before there is a voice, so the sound itself must remember them until Play
    // hands them over.
    sound->SetVolume(0.4f);
    sound->SetPitch(1.5f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float bad : {-0.5f, nan, std::numeric_limits<float>::infinity()})
        sound->SetVolume(bad);
    // Zero is a legal volume but no legal pitch, which is why it stands in this list and not in
    // the one above.
    for (float bad : {0.0f, -1.0f, nan})
        sound->SetPitch(bad);
    EXPECT_FLOAT_EQ(sound->GetVolume(), 0.4f);
    EXPECT_FLOAT_EQ(sound->GetPitch(), 1.5f);
    ASSERT_TRUE(sound->Play(false));
    EXPECT_FLOAT_EQ(sound->GetVoice()->GetGain(), 0.4f);
    EXPECT_FLOAT_EQ(sound->GetVoice()->GetPitch(), 1.5f);
    // The same refusals once more, now with a voice present, as the getters and setters then work
    // on a live voice and not on remembered values.
    sound->SetVolume(-0.5f);
    sound->SetPitch(0.0f);
    EXPECT_FLOAT_EQ(sound->GetVolume(), 0.4f) << "during play the voice's gain";
    EXPECT_FLOAT_EQ(sound->GetPitch(), 1.5f);
    sound->SetVolume(0.7f);
    EXPECT_FLOAT_EQ(sound->GetVoice()->GetGain(), 0.7f);
}

TEST_F(SoundObject, ModesPlaceTheVoice)
{
    const std::string path = WriteTone("Sounds", "pos.wav", 440.0, 1.0);
    // The depths 1 for the listener and 3 for the sounds differ, so that the z of a voice tells
    // whose plane it was put in.
    Core::Ptr<Brightloom::Layer> listenerLayer(VW_NEW(Test) Brightloom::Layer(1.0f));
    Core::Ptr<Brightloom::Layer> soundLayer(VW_NEW(Test) Brightloom::Layer(3.0f));
    Core::Ptr<Brightloom::Camera> camera(VW_NEW(Test) Brightloom::Camera(45.0f));
    listenerLayer->AddGameObject(camera.Get());
    camera->MakeActiveListener();
    m_engine.SetListenerPosition(Math::Vector3D(0.0f, 0.0f, 1.0f));

    Core::Ptr<Sound> sounds[3] = {MakeSound(path, 0), MakeSound(path, 1), MakeSound(path, 2)};
    for (Core::Ptr<Sound>& sound : sounds) {
        sound->SetPositionXY(7.0f, -4.0f);
        soundLayer->AddGameObject(sound.Get());
    }
    // Each layer needs an update before its new objects count as its own. The sounds can be played
    // and placed only after that.
    listenerLayer->Update(0.016f);
    soundLayer->Update(0.016f); // takes the sounds in
    for (Core::Ptr<Sound>& sound : sounds)
        ASSERT_TRUE(sound->Play(false));
    // The first update ran before any voice existed. This one runs with the voices playing, and
    // the positions are read after it.
    soundLayer->Update(0.016f);

    const SoundVoice* relative = sounds[0]->GetVoice();
    EXPECT_TRUE(relative->IsRelative());
    const Math::Vector3D atListener = SourcePosition(relative);
    EXPECT_FLOAT_EQ(atListener.x, 0.0f);
    EXPECT_FLOAT_EQ(atListener.y, 0.0f);
    EXPECT_FLOAT_EQ(atListener.z, 0.0f);

    // Mode 1 takes x and y from the sound but z from the listener: 7, -4 and 1, although the
    // sound's own layer lies at 3.
    const Math::Vector3D inListenerPlane = SourcePosition(sounds[1]->GetVoice());
    EXPECT_FLOAT_EQ(inListenerPlane.x, 7.0f);
    EXPECT_FLOAT_EQ(inListenerPlane.y, -4.0f);
    EXPECT_FLOAT_EQ(inListenerPlane.z, 1.0f);

    const Math::Vector3D atOwnDepth = SourcePosition(sounds[2]->GetVoice());
    // Mode 2 keeps the sound's depth, so the two voices lie 3 - 1 = 2 apart.
    EXPECT_FLOAT_EQ(atOwnDepth.z - inListenerPlane.z, 2.0f);
    EXPECT_FLOAT_EQ(sounds[2]->GetVoice()->GetReferenceDistance(), 10.0f);

    soundLayer->Cleanup();
    listenerLayer->Cleanup();
}

TEST_F(SoundObject, SaveKeepsTheSettingsAndAPlayingSoundStartsAgainFromItsBeginning)
{
    const std::string path = WriteTone("Sounds", "saved.wav", 440.0, 1.0);
    // Mode, looping, volume, pitch and intensity all differ from what MakeSound gives by default,
    // so a field lost in saving cannot pass unnoticed.
    Core::Ptr<Sound> sound = MakeSound(path, 2, true);
    sound->SetVolume(0.6f);
    sound->SetPitch(1.25f);
    sound->SetIntensity(20.0f);
    ASSERT_TRUE(sound->Play(false));
    // The sound is 0.3 s in when saved. Had the position been saved too, the loaded voice would
    // fail the 0.02 s bound below.
    Render(0.3);

    Core::MemoryFile file;
    file.WriteObject(sound.Get());
    Core::Ptr<Sound> loaded(file.ReadObject<Sound>());
    ASSERT_FALSE(file.HasFailed()) << file.GetError();
    ASSERT_NE(loaded.Get(), nullptr);
    EXPECT_EQ(loaded->GetFileName(), path);
    EXPECT_EQ(loaded->GetPositionalMode(), 2);
    EXPECT_TRUE(loaded->GetLooping());
    EXPECT_FLOAT_EQ(loaded->GetIntensity(), 20.0f);
    EXPECT_FLOAT_EQ(loaded->GetVolume(), 0.6f);
    EXPECT_FLOAT_EQ(loaded->GetPitch(), 1.25f);
    ASSERT_TRUE(loaded->IsPlaying());
    EXPECT_LT(SampleOffset(loaded->GetVoice()), static_cast<ALint>(0.02 * kRate));

    // Silent when saved: silent after loading.
    Core::Ptr<Sound> quiet = MakeSound(path);
    Core::MemoryFile second;
    second.WriteObject(quiet.Get());
    Core::Ptr<Sound> reloaded(second.ReadObject<Sound>());
    ASSERT_NE(reloaded.Get(), nullptr);
    EXPECT_EQ(reloaded->GetVoice(), nullptr);
}

TEST_F(SoundObject, NetworkTicksStartAndStopTheReceiversVoice)
{
    const std::string path = WriteTone("Sounds", "net.wav", 440.0, 1.0);
    // The sender loops and the receiver does not, so the looping found on the receiver can only
    // have come with the tick.
    Core::Ptr<Sound> sender = MakeSound(path, 0, true);
    Core::Ptr<Sound> receiver = MakeSound(path);
    sender->SetVolume(0.5f);
    ASSERT_TRUE(sender->Play(false));

    Core::MemoryFile on;
    sender->NetworkSyncSend(on);
    receiver->NetworkSyncReceive(on);
    ASSERT_FALSE(on.HasFailed());
    EXPECT_TRUE(receiver->IsPlaying());
    EXPECT_TRUE(receiver->GetLooping());
    EXPECT_FLOAT_EQ(receiver->GetVolume(), 0.5f);

    sender->Stop();
    Core::MemoryFile off;
    sender->NetworkSyncSend(off);
    receiver->NetworkSyncReceive(off);
    EXPECT_FALSE(receiver->IsPlaying());

    // A tick cut short changes nothing.
    Core::MemoryFile cut;
    // The file ends after this one value. As it is NaN, storing it as the volume before noticing
    // the end would make the comparison below fail.
    cut.WriteFloat(std::numeric_limits<float>::quiet_NaN());
    receiver->NetworkSyncReceive(cut);
    EXPECT_TRUE(cut.HasFailed());
    EXPECT_FLOAT_EQ(receiver->GetVolume(), 0.5f);
}

TEST_F(SoundObject, ThreeHundredSoundsPlayedAndDestroyedLeaveSourcesToPlayWith)
{
    const std::string path = WriteTone("Sounds", "many.wav", 440.0, 2.0);
    Core::Ptr<Brightloom::Layer> layer(VW_NEW(Test) Brightloom::Layer(0.0f));
    const std::size_t idle = m_engine.GetVoices().size();
    // Nothing is rendered in this loop, so no two-second sound ends by itself and each voice comes
    // back only through its object's destruction. Voices that stayed would pile up until the
    // device had no source left.
    for (int i = 0; i < 300; ++i) {
        Core::Ptr<Sound> sound = MakeSound(path);
        layer->AddGameObject(sound.Get());
        layer->Update(0.016f);
        ASSERT_TRUE(sound->Play(false)) << "sound " << i;
        sound->Destroy();
        layer->Update(0.016f); // lets the destroyed sound go
    }
    EXPECT_EQ(m_engine.GetVoices().size(), idle);
    Core::Ptr<Sound> last = MakeSound(path);
    EXPECT_TRUE(last->Play(false));
    layer->Cleanup();
}

TEST_F(SoundObject, FailedFileLeavesASilentSound)
{
    // No test file is written under this name, so loading fails. The calls below then have to cope
    // with a sound that has neither buffer nor voice.
    Core::Ptr<Sound> sound = MakeSound(Brightloom::Game::GetDirectory() + "\\Resources\\Sounds\\missing.wav");
    EXPECT_EQ(sound->GetBuffer(), nullptr);
    EXPECT_FALSE(sound->Play(false));
    EXPECT_FALSE(sound->IsPlaying());
    sound->Stop();
    sound->FrameUpdate(0.016f);
}

// Hostile saves: each case changes one field of a good save; the load is refused, or the value is
// ignored, and nothing crashes.
TEST_F(SoundObject, HostileSavesAreRefused)
{
    const std::string path = WriteTone("Sounds", "h.wav", 440.0, 0.5);
    struct Case {
        const char* what;
        std::string name;
        float loopPoint;
        float volume;
        // True expects the read to fail the file. False expects a playing sound, with a volume
        // that could not be taken replaced by 1.
        bool refused;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"good", Core::GetFileName(path).c_str(), 0.0f, 0.5f, false},
        {"parent folder", "..\\..\\etc\\passwd", 0.0f, 0.5f, true},
        {"slash", "../secret.wav", 0.0f, 0.5f, true},
        {"dot dot", "..", 0.0f, 0.5f, true},
        {"nan loop point", Core::GetFileName(path).c_str(), nan, 0.5f, true},
        {"nan volume", Core::GetFileName(path).c_str(), 0.0f, nan, false},
    };
    // The game object's own fields come first, as a plain sound saves them.
    Core::Ptr<Sound> plain = MakeSound(path);
    for (const Case& c : cases) {
        Core::MemoryFile file;
        // The byte, the class name and the number have to match what WriteObject puts ahead of an
        // object's own fields, since ReadObject reads them back here.
        file.WriteByte(1);
        Core::WriteString(file, "Brightloom::Sound");
        file.WriteInt32(1);
        // The qualified call bypasses Sound's own Save and writes the base part alone, so that the
        // fields after it can be written by hand.
        plain->GameObject::Save(file);
        // From here on the order must follow Sound's loading exactly; a field added there and not
        // here would shift all that follow. The final true makes the loaded sound play.
        Core::WriteString(file, c.name);
        file.WriteInt32(1);
        file.WriteFloat(c.loopPoint);
        file.WriteBool(false);
        file.WriteFloat(c.volume);
        file.WriteFloat(1.0f);
        file.WriteFloat(10.0f);
        file.WriteBool(false);
        file.WriteBool(true);
        Core::Object* read = file.ReadObject<Sound>();
        if (c.refused) {
            EXPECT_TRUE(file.HasFailed()) << c.what;
            continue;
        }
        ASSERT_FALSE(file.HasFailed()) << c.what << ": " << file.GetError();
        Sound* sound = static_cast<Sound*>(read);
        // NaN is the only float unequal to itself, so the comparison picks 1 as the expected
        // volume for the NaN case and the saved 0.5 for the good one.
        EXPECT_FLOAT_EQ(sound->GetVolume(), c.volume == c.volume ? c.volume : 1.0f) << c.what;
        EXPECT_TRUE(sound->IsPlaying()) << c.what;
    }
    // Cut short at every length.
    Core::Ptr<Sound> sound = MakeSound(path);
    Core::MemoryFile whole;
    whole.WriteObject(sound.Get());
    const std::vector<std::uint8_t> bytes = BytesOf(whole);
    // The full length is left out, as that save is good. At length 0 either outcome passes, since
    // there is nothing to read.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        Core::MemoryFile cut(bytes.data(), static_cast<int>(length));
        cut.ReadObject<Sound>();
        EXPECT_TRUE(cut.HasFailed() || length == 0) << length;
    }
}

} // namespace

// A level change frees every voice and buffer of the engine (UnloadAll). A sound kept past it (a
// script holding it, say) is silent from then on and touches nothing the engine freed: not when it
// is stopped, paused, rewound, asked about, updated, set, saved, played or destroyed.
TEST_F(SoundObject, ASoundNeverTouchesAVoiceOrBufferTheEngineFreed)
{
    const std::string path = WriteTone("Sounds", "kept.wav", 440.0, 1.0);
    enum Step { Stop, Pause, Rewind, Ask, Update, Set, Save, Play, Destroy };
    // Every step gets a fresh sound and its own UnloadAll, so a step cannot profit from what an
    // earlier one has already cleared.
    for (Step step : {Stop, Pause, Rewind, Ask, Update, Set, Save, Play, Destroy}) {
        SCOPED_TRACE(step);
        Core::Ptr<Sound> sound = MakeSound(path, 1, true);
        ASSERT_TRUE(sound->Play(false));
        ASSERT_NE(sound->GetVoice(), nullptr);
        Render(0.05);
        m_engine.UnloadAll();
        // Both pointers must read null straight after UnloadAll, before any frame update has had a
        // chance to notice the loss.
        EXPECT_EQ(sound->GetVoice(), nullptr);
        EXPECT_EQ(sound->GetBuffer(), nullptr);
        switch (step) {
        case Stop:
            sound->Stop();
            break;
        case Pause:
            sound->Pause();
            break;
        case Rewind:
            sound->Rewind();
            break;
        case Ask:
            EXPECT_FALSE(sound->IsPlaying());
            EXPECT_FLOAT_EQ(sound->GetVolume(), 1.0f);
            EXPECT_FLOAT_EQ(sound->GetPitch(), 1.0f);
            break;
        case Update:
            sound->FrameUpdate(0.016f);
            break;
        case Set:
            // With no voice to pass them to, the values stay in the sound itself, and GetVolume
            // answers from there.
            sound->SetVolume(0.5f);
            sound->SetPitch(2.0f);
            sound->SetLooping(false);
            EXPECT_FLOAT_EQ(sound->GetVolume(), 0.5f);
            break;
        case Save: {
            Core::MemoryFile file;
            file.WriteObject(sound.Get());
            EXPECT_GT(file.GetBuffer().GetSize(), 0);
            break;
        }
        case Play:
            EXPECT_FALSE(sound->Play(true)) << "its buffer went with the engine's";
            break;
        case Destroy:
            sound->Cleanup();
            break;
        }
        // Whatever the step did, it must not have brought a voice back into the engine.
        EXPECT_TRUE(m_engine.GetVoices().empty());
        // The sound loads its file again and plays on the engine's new buffers.
        if (step == Play) {
            sound->LoadSound(path, 1, 10.0f, true, 0.0f, false);
            EXPECT_TRUE(sound->Play(false));
            EXPECT_TRUE(sound->IsPlaying());
        }
    }
}
