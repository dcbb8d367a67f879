/*
 * Plays sounds through OpenAL: it opens a device and context, turns sound files into uploaded
 * buffers, attaches these to voices (one OpenAL source each) and keeps streamed and split sounds
 * supplied. A load leaves a SoundBuffer with its OpenAL names, CreateVoice attaches them to a
 * source, and PlayVoice starts it. From then on the streaming pass, run by a background thread or
 * called directly, visits the voices under the voice lock, refills played names and notices sounds
 * that have ended. Start must succeed before a voice can be made. Voices are destroyed before
 * buffers, because a source holds on to the names attached to it.
 */
#include "audio/Sound_Engine.h"

#include "audio/Sound_OpenAL.h"
#include "core/Core_Error.h"
#include "core/Core_Memory.h"
#include "core/Core_System.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The function-local static is built on first use, and C++ makes that construction thread-safe, so
// the mutex exists no matter how early the first call comes.
std::mutex& SoundAL::GetErrorLock()
{
    static std::mutex lock;
    return lock;
}

namespace {

// Indexed by the kind that SetDistanceModel takes and stores, so reordering the rows would change
// what a stored kind means.
const ALenum kDistanceModels[SoundEngine::kDistanceModelCount] = {AL_NONE, AL_INVERSE_DISTANCE,
    AL_INVERSE_DISTANCE_CLAMPED, AL_LINEAR_DISTANCE, AL_LINEAR_DISTANCE_CLAMPED, AL_EXPONENT_DISTANCE,
    AL_EXPONENT_DISTANCE_CLAMPED};

// The engine's untyped device and context handles (see Sound_Engine.h).
ALCdevice* Device(void* handle)
{
    return static_cast<ALCdevice*>(handle);
}

ALCcontext* Context(void* handle)
{
    return static_cast<ALCcontext*>(handle);
}

// More names than this in one streamed ring would only waste memory.
constexpr std::uint32_t kMaxStreamNames = 64;

bool ReadSourceState(ALuint source, ALint& state)
{
    return SoundAL::GetSourceInt(source, AL_SOURCE_STATE, state);
}

// A failed state query counts as not playing.
bool IsSourcePlaying(ALuint source)
{
    ALint state = 0;
    return ReadSourceState(source, state) && state == AL_PLAYING;
}

// Uploads bytes [offset, offset + length) of the buffer's data, whole frames only: OpenAL refuses
// a partial frame, which would leave a file with a stray byte at the end of its data silent.
bool UploadBytes(ALuint name, const SoundBuffer& buffer, std::uint32_t offset, std::uint32_t length)
{
    // With 4-byte frames, a length of 1003 has a remainder of 3, so 1000 bytes are uploaded.
    const std::uint32_t whole = length - length % buffer.GetOpenALFrameSize();
    const std::uint8_t* data = buffer.GetData() ? buffer.GetData() + offset : nullptr;
    const ALsizei size = static_cast<ALsizei>(whole);
    return SoundAL::Checked([&] { alBufferData(name, buffer.GetOpenALFormat(), data, size, buffer.GetFormat().sampleRate); });
}

bool UploadChunk(ALuint name, const SoundBuffer& buffer, std::uint32_t length)
{
    return UploadBytes(name, buffer, 0, length);
}

bool QueueName(ALuint source, ALuint name)
{
    return SoundAL::Checked([&] { alSourceQueueBuffers(source, 1, &name); });
}

// On failure the list is emptied, so the buffer does not go on counting zeros as names.
bool GenerateNames(std::vector<std::uint32_t>& names, std::uint32_t count)
{
    names.assign(count, 0);
    if (!SoundAL::Checked([&] { alGenBuffers(static_cast<ALsizei>(count), names.data()); })) {
        names.clear();
        return false;
    }
    return true;
}

} // namespace

// --- voices ----------------------------------------------------------------------------------

bool SoundVoice::SetGain(float gain)
{
    // The field changes only once OpenAL has taken the value, so it keeps describing the source
    // after a failure. The pitch, distance and position setters follow the same rule.
    if (!SoundAL::Checked([&] { alSourcef(m_source, AL_GAIN, gain); }))
        return false;
    m_gain = gain;
    return true;
}

bool SoundVoice::SetPitch(float pitch)
{
    if (!SoundAL::Checked([&] { alSourcef(m_source, AL_PITCH, pitch); }))
        return false;
    m_pitch = pitch;
    return true;
}

bool SoundVoice::SetReferenceDistance(float distance)
{
    if (!SoundAL::Checked([&] { alSourcef(m_source, AL_REFERENCE_DISTANCE, distance); }))
        return false;
    m_referenceDistance = distance;
    return true;
}

bool SoundVoice::SetPosition(const Math::Vector3D& position)
{
    if (!SoundAL::Checked([&] { alSource3f(m_source, AL_POSITION, position.x, position.y, position.z); }))
        return false;
    m_position = position;
    return true;
}

bool SoundVoice::SetLoop(bool loop)
{
    // Only a static voice loops through OpenAL itself. On a queue AL_LOOPING would repeat
    // everything queued and keep names from being reported as processed, so for the other kinds
    // the wish is just recorded in m_loop and the streaming pass acts on it.
    if (m_kind == KindStatic && !SoundAL::Checked([&] { alSourcei(m_source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE); }))
        return false;
    m_loop = loop;
    return true;
}

// A voice that already has a source refuses, since a second source would overwrite the first one's
// name and leak it. The new source goes into m_source only after its relative flag is set; until
// then a failure deletes it here.
bool SoundVoice::Create(bool relative, bool loop)
{
    if (m_created)
        return false;
    ALuint source = 0;
    if (!SoundAL::Checked([&] { alGenSources(1, &source); }))
        return false;
    if (!SoundAL::Checked([&] { alSourcei(source, AL_SOURCE_RELATIVE, relative ? AL_TRUE : AL_FALSE); })) {
        SoundAL::Checked([&] { alDeleteSources(1, &source); });
        return false;
    }
    m_source = source;
    m_relative = relative;
    // Attach applies the recorded loop wish again when it makes the voice static.
    SetLoop(loop);
    m_created = true;
    return true;
}

// The stop comes before the rewind, so Rewind finds the source not playing and refills a streamed
// voice without starting it again.
bool SoundVoice::StopAndReprime()
{
    if (!SoundAL::Checked([&] { alSourceStop(m_source); }))
        return false;
    m_playing = false;
    if (m_kind == KindStreamed)
        return Rewind();
    return true;
}

// Gives the voice a new buffer, or none when buffer is null, and derives the voice's kind from the
// buffer's names. One name is static, two names with a loop point other than zero are a split
// loop, and the rest are streamed. A streamed buffer of two names is told from a split one by its
// loop point, which stays 0.
bool SoundVoice::Attach(SoundBuffer* buffer)
{
    if (!buffer)
        return Detach();
    StopAndReprime();
    if (m_buffer && !Detach())
        return false;
    const std::vector<std::uint32_t>& names = buffer->m_names;
    if (names.empty())
        return false;
    if (names.size() == 1) {
        const ALint name = static_cast<ALint>(names[0]);
        if (!SoundAL::Checked([&] { alSourcei(m_source, AL_BUFFER, name); }))
            return false;
        // The kind must be set before SetLoop, which passes the flag to OpenAL only for a static
        // voice.
        m_kind = KindStatic;
        SetLoop(m_loop);
        m_buffer = buffer;
        return true;
    }
    const std::int32_t kind = names.size() == 2 && buffer->m_loopPoint != 0.0f ? KindSplitLoop : KindStreamed;
    if (!SoundAL::Checked([&] { alSourceQueueBuffers(m_source, static_cast<ALsizei>(names.size()), names.data()); }))
        return false;
    m_buffer = buffer;
    m_kind = kind;
    return true;
}

// OpenAL refuses to change AL_BUFFER on a playing or paused source, so the stop comes first;
// setting it to 0 then releases a single name or a whole queue. The kind is cleared after
// StopAndReprime, which needs it to recognise a streamed voice and put the opening chunks back
// into its names for the next Attach.
bool SoundVoice::Detach()
{
    StopAndReprime();
    m_kind = KindNone;
    if (!SoundAL::Checked([&] { alSourcei(m_source, AL_BUFFER, 0); }))
        return false;
    m_buffer = nullptr;
    return true;
}

// With a live context the source lets go of its buffer and is deleted. Without one no OpenAL call
// is made and the voice just forgets its handles.
void SoundVoice::Destroy(bool contextAlive)
{
    if (contextAlive) {
        Detach();
        if (m_source != 0) {
            const ALuint source = m_source;
            SoundAL::Checked([&] { alDeleteSources(1, &source); });
        }
    }
    m_source = 0;
    m_buffer = nullptr;
    m_created = false;
}

// Brings the voice back to the start of its sound and resumes it if it was playing. A static or
// split voice needs just alSourceRewind, since its names still hold the whole sound; a streamed
// voice must have its ring read again from the file.
bool SoundVoice::Rewind()
{
    // Taken before the stop below, which would hide that the voice was playing.
    const bool wasPlaying = IsSourcePlaying(m_source);
    if (m_kind == KindStreamed) {
        if (!SoundAL::Checked([&] { alSourceStop(m_source); }))
            return false;
        ALint processed = 0;
        // Stopping a source that has played marks its queued names as processed, so they can be
        // unqueued. A count of 0 means that nothing has played since the last rewind, and the
        // queue still holds the opening of the sound.
        if (m_buffer && SoundAL::GetSourceInt(m_source, AL_BUFFERS_PROCESSED, processed) && processed > 0) {
            m_buffer->Rewind();
            std::vector<ALuint> unqueued(static_cast<std::size_t>(processed));
            SoundAL::Checked([&] { alSourceUnqueueBuffers(m_source, processed, unqueued.data()); });
            // Goes through the buffer's own names, not the unqueued ones, because a name that got
            // no data near the end of the stream had already left the queue and is needed again.
            // If a sound fills two chunks of a three-name ring, the third name stays out.
            for (std::uint32_t name : m_buffer->m_names) {
                std::uint32_t length = 0;
                if (m_buffer->ReadChunk(length) == SoundOk && length > 0 && UploadChunk(name, *m_buffer, length))
                    QueueName(m_source, name);
            }
        }
    }
    // This puts the source into its initial state, where the refilled names no longer count as
    // processed.
    if (!SoundAL::Checked([&] { alSourceRewind(m_source); }))
        return false;
    if (wasPlaying) {
        if (!SoundAL::Checked([&] { alSourcePlay(m_source); }))
            return false;
        m_playing = true;
    }
    return true;
}

// --- engine life -----------------------------------------------------------------------------

SoundEngine::SoundEngine()
{
    BeginGeneration();
    const ALCchar* names = alcGetString(nullptr, ALC_DEVICE_SPECIFIER);
    const ALCchar* defaultName = alcGetString(nullptr, ALC_DEFAULT_DEVICE_SPECIFIER);
    if (names) {
        // OpenAL returns the device names back to back, each ended by a zero byte, with an empty
        // name closing the list. For "A", "BC" the names start at offsets 0 and 2, and the zero at
        // offset 5 ends the loop.
        for (const ALCchar* name = names; *name; name += std::strlen(name) + 1) {
            if (defaultName && std::strcmp(name, defaultName) == 0)
                m_defaultDevice = static_cast<std::int32_t>(m_deviceNames.size());
            m_deviceNames.emplace_back(name);
        }
    }
    LoadOggDecoderTable();
}

SoundEngine::~SoundEngine()
{
    // Voices and buffers go while the context can still take their OpenAL objects back.
    if (m_initialised) {
        // FreeEverything takes no lock, so the streaming thread must have left before the lists
        // are emptied.
        StopStreamThread();
        FreeEverything(true);
    }
    Shutdown();
    // For an engine that is not initialised this drops what the lists still hold without calling
    // OpenAL. After the branch above they are already empty.
    FreeEverything(false);
    ClearOggDecoderTable();
    m_deviceNames.clear();
}

bool SoundEngine::Initialize(int deviceIndex, int period)
{
    return Start(nullptr, nullptr, true, deviceIndex, period, true);
}

bool SoundEngine::InitializeWithContext(void* device, void* context, int period, bool startThread)
{
    // On success the engine takes over the device and context, and Shutdown destroys both. If
    // Start fails they stay open and remain the caller's.
    if (!device || !context)
        return false;
    return Start(device, context, false, -1, period, startThread);
}

// Brings the engine up in the order locks, thread, device and context, first voice, listener-wide
// settings; a failure undoes the steps already taken. The thread may run passes before the context
// exists, but it finds no voice until the first one is added under the voice lock. An engine
// already running refuses a second start.
bool SoundEngine::Start(void* deviceHandle, void* contextHandle, bool openDevice, int deviceIndex, int period,
    bool startThread)
{
    if (m_initialised)
        return false;
    // Stored before the thread is created, because the thread reads it once as it starts.
    m_period = period;
    ALCdevice* device = Device(deviceHandle);
    ALCcontext* context = Context(contextHandle);

    m_voiceLock = m_threadManager.CreateMutex(0);
    m_stopLock = m_threadManager.CreateMutex(0);
    m_stopCondition = m_threadManager.CreateCondition();
    if (!m_voiceLock || !m_stopLock || !m_stopCondition) {
        ReleaseLocks();
        return false;
    }
    if (startThread) {
        // Must be cleared before the thread exists; cleared later, it could wipe out the thread's
        // own report that it has left.
        m_streamThreadLeft = false;
        m_streamThread = m_threadManager.CreateThread(&SoundEngine::StreamThread, nullptr, this,
            PAL::ThreadManager::GetPriorities().normal, false);
        if (!m_streamThread) {
            ReleaseLocks();
            return false;
        }
    }
    // The thread uses the locks, so it has to be gone before they are destroyed.
    auto fail = [&] {
        StopStreamThread();
        ReleaseLocks();
        return false;
    };

    if (openDevice) {
        // With no device listed at all, OpenAL is left to pick its own default.
        const char* name = nullptr;
        if (!m_deviceNames.empty()) {
            // An index outside the list, such as the -1 passed by InitializeWithContext or 5 with
            // two devices, selects the default device.
            const bool listed = deviceIndex >= 0 && deviceIndex < static_cast<int>(m_deviceNames.size());
            const std::size_t index = static_cast<std::size_t>(listed ? deviceIndex : m_defaultDevice);
            if (index < m_deviceNames.size())
                name = m_deviceNames[index].c_str();
        }
        device = alcOpenDevice(name);
        if (!device)
            return fail();
        context = alcCreateContext(device, nullptr);
        if (!context) {
            alcCloseDevice(device);
            return fail();
        }
    }
    if (!alcMakeContextCurrent(context)) {
        if (openDevice) {
            alcDestroyContext(context);
            alcCloseDevice(device);
        }
        return fail();
    }
    m_device = device;
    m_context = context;

    // Undoes a start that already has a current context. Voices go first, while OpenAL can still
    // delete their sources, and the guard's scope ends before fail destroys the mutex it holds.
    auto failWithContext = [&] {
        if (PAL::MutexGuard guard(m_voiceLock); guard.IsLocked()) {
            for (SoundVoice::Owner& voice : m_voices)
                voice->Destroy(true);
            m_voices.clear();
        }
        alcMakeContextCurrent(nullptr);
        if (openDevice) {
            alcDestroyContext(Context(m_context));
            alcCloseDevice(Device(m_device));
        }
        m_context = nullptr;
        m_device = nullptr;
        return fail();
    };

    // A first voice, relative and without a buffer, stays in the list until the first UnloadAll.
    bool created = false;
    {
        PAL::MutexGuard guard(m_voiceLock);
        if (!guard.IsLocked())
            return failWithContext();
        m_voices.push_back(SoundVoice::Owner(VW_NEW(Sound_Engine) SoundVoice()));
        created = m_voices.back()->Create(true, false);
        if (!created)
            RemoveLastVoice();
    }
    // Checked outside the guarded block, because failWithContext takes the voice lock itself and
    // then destroys it.
    if (!created)
        return failWithContext();

    float speed = 0.0f;
    if (!SoundAL::Checked([&] { alGetFloatv(AL_SPEED_OF_SOUND, &speed); }))
        return failWithContext();
    m_speedOfSound = speed;
    // A new context begins with OpenAL's own default model, so the engine's recorded one is
    // applied to it.
    if (!SetDistanceModel(m_distanceModel))
        return failWithContext();

    // alGetString returns null on an error, and a std::string must not be built from null.
    auto text = [](ALenum what) {
        const ALchar* value = alGetString(what);
        return std::string(value ? value : "");
    };
    m_vendor = text(AL_VENDOR);
    m_version = text(AL_VERSION);
    m_renderer = text(AL_RENDERER);
    m_initialised = true;
    return true;
}

void SoundEngine::StreamThread(PAL::Thread* thread)
{
    auto* engine = static_cast<SoundEngine*>(thread->userData);
    const int period = engine->m_period;
    while (PAL::Thread::IsRunning(thread)) {
        engine->RunStreamingPass();
        // A negative period becomes 0; converted directly to unsigned, -1 would turn into a wait
        // of 4294967295.
        PAL::ThreadManager::Sleep(static_cast<unsigned>(std::max(period, 0)), thread);
    }
    // The engine may be gone as soon as the stop lock is released: nothing of it is touched after.
    PAL::MutexGuard guard(engine->m_stopLock);
    engine->m_streamThreadLeft = true;
    PAL::ThreadManager::SignalCondition(engine->m_stopCondition, false);
}

// Returns once the thread has left the loop and reported it. The caller must not hold the voice
// lock: a pass waiting for that lock could not finish, and this wait would not end.
void SoundEngine::StopStreamThread()
{
    if (!m_streamThread)
        return;
    // The stop lock is taken before the stop is asked for, so the thread's signal cannot come
    // before the wait; the flag makes a spurious wake-up wait again.
    {
        PAL::MutexGuard guard(m_stopLock);
        m_threadManager.StopThread(m_streamThread, false);
        while (guard.IsLocked() && !m_streamThreadLeft) {
            if (!PAL::ThreadManager::WaitCondition(m_stopCondition, guard.GetHandle()))
                break;
        }
    }
    // Covers a stop lock that could not be taken or a wait that failed. Callers destroy the locks
    // and the context next, so returning while the thread still runs would pull them from under
    // it.
    while (!m_streamThreadLeft)
        PAL::ThreadManager::Sleep(1, nullptr);
    m_streamThread = nullptr;
}

// The handles are set to null because UnloadAll reads a null voice lock as meaning that there is
// no streaming thread to exclude.
void SoundEngine::ReleaseLocks()
{
    m_threadManager.DestroyCondition(m_stopCondition);
    m_threadManager.DestroyMutex(m_stopLock);
    m_threadManager.DestroyMutex(m_voiceLock);
    m_stopCondition = nullptr;
    m_stopLock = nullptr;
    m_voiceLock = nullptr;
}

// The order is fixed by OpenAL: a context is made not current before it is destroyed, and a device
// cannot be closed while it still has a context.
void SoundEngine::CloseContext()
{
    alcMakeContextCurrent(nullptr);
    if (m_context)
        alcDestroyContext(Context(m_context));
    if (m_device)
        alcCloseDevice(Device(m_device));
    m_context = nullptr;
    m_device = nullptr;
}

// The thread stops first, since its passes use both the locks and the context. Voices and buffers
// stay in their lists; UnloadAll or the destructor later drops them without calling OpenAL.
void SoundEngine::Shutdown()
{
    if (!m_initialised)
        return;
    StopStreamThread();
    ReleaseLocks();
    m_vendor.clear();
    m_version.clear();
    m_renderer.clear();
    m_speedOfSound = 0.0f;
    CloseContext();
    m_initialised = false;
}

// Voices go before buffers, because OpenAL refuses to delete a name that is still attached to a
// source. No lock is taken here, so the streaming thread must not be running.
void SoundEngine::FreeEverything(bool contextAlive)
{
    BeginGeneration();
    for (SoundVoice::Owner& voice : m_voices) {
        voice->Destroy(contextAlive);
        voice.reset();
    }
    m_voices.clear();
    for (std::unique_ptr<SoundBuffer>& buffer : m_buffers) {
        buffer->DeleteNames(contextAlive);
        buffer.reset();
    }
    m_buffers.clear();
    m_bufferCache.clear();
}

// --- listener ----------------------------------------------------------------------------------

bool SoundEngine::SetListenerPosition(const Math::Vector3D& position)
{
    if (!SoundAL::Checked([&] { alListener3f(AL_POSITION, position.x, position.y, position.z); }))
        return false;
    m_listenerPosition = position;
    return true;
}

bool SoundEngine::SetMasterVolume(float gain)
{
    if (!SoundAL::Checked([&] { alListenerf(AL_GAIN, gain); }))
        return false;
    m_masterGain = gain;
    return true;
}

bool SoundEngine::SetDistanceModel(std::int32_t kind)
{
    // A kind outside the table is recorded and reported as a success, but OpenAL keeps the model
    // it had.
    if (kind >= 0 && kind < kDistanceModelCount) {
        if (!SoundAL::Checked([&] { alDistanceModel(kDistanceModels[kind]); }))
            return false;
    }
    m_distanceModel = kind;
    return true;
}

// --- voices through the engine -----------------------------------------------------------------

SoundVoice* SoundEngine::CreateVoice(SoundBuffer* buffer, bool relative, bool loop)
{
    if (!buffer)
        return nullptr;
    // Held from the insertion to the end, so the streaming pass cannot meet a voice that is still
    // being made or about to be removed.
    PAL::MutexGuard guard(m_voiceLock);
    if (!guard.IsLocked())
        return nullptr;
    m_voices.push_back(SoundVoice::Owner(VW_NEW(Sound_Engine) SoundVoice()));
    SoundVoice* voice = m_voices.back().get();
    const bool made = voice->Create(relative, loop) && voice->Attach(buffer);
    if (!made)
        RemoveLastVoice();
    return made ? voice : nullptr;
}

// The caller holds the voice lock. The voice leaves the list before it is destroyed, and its
// memory goes when the local owner does.
void SoundEngine::RemoveLastVoice()
{
    if (m_voices.empty())
        return;
    SoundVoice::Owner voice = std::move(m_voices.back());
    m_voices.pop_back();
    voice->Destroy(true);
}

bool SoundEngine::ReleaseVoice(SoundVoice* voice)
{
    if (!voice)
        return false;
    PAL::MutexGuard guard(m_voiceLock);
    if (!guard.IsLocked())
        return false;
    // The pointer is compared, not followed, so one that is no longer listed gives false without a
    // read through it.
    const auto found = std::find_if(m_voices.begin(), m_voices.end(),
        [voice](const SoundVoice::Owner& listed) { return listed.get() == voice; });
    const bool listed = found != m_voices.end();
    if (listed) {
        SoundVoice::Owner owned = std::move(*found);
        m_voices.erase(found);
        owned->Destroy(true);
    }
    return listed;
}

bool SoundEngine::PlayVoice(SoundVoice* voice)
{
    if (!voice)
        return false;
    PAL::MutexGuard guard(m_voiceLock);
    if (!guard.IsLocked())
        return false;
    bool started = false;
    // A voice that is already playing is left alone and gives false, while a paused one resumes
    // where it stood. Setting m_playing is what makes the streaming pass start looking after the
    // voice.
    if (!IsSourcePlaying(voice->m_source)) {
        started = SoundAL::Checked([&] { alSourcePlay(voice->m_source); });
        if (started)
            voice->m_playing = true;
    }
    return started;
}

bool SoundEngine::PauseVoice(SoundVoice* voice)
{
    // m_playing stays set, so the streaming pass goes on treating the paused voice as active.
    return voice && SoundAL::Checked([&] { alSourcePause(voice->m_source); });
}

bool SoundEngine::StopVoice(SoundVoice* voice)
{
    if (!voice)
        return false;
    PAL::MutexGuard guard(m_voiceLock);
    return guard.IsLocked() && voice->StopAndReprime();
}

bool SoundEngine::RewindVoice(SoundVoice* voice)
{
    if (!voice)
        return false;
    PAL::MutexGuard guard(m_voiceLock);
    return guard.IsLocked() && voice->Rewind();
}

bool SoundEngine::IsVoicePlaying(SoundVoice* voice)
{
    return voice && IsSourcePlaying(voice->m_source);
}

// Reports the engine's own flag, where IsVoicePlaying asks OpenAL. A paused voice is active but
// not playing, and a static one-shot that has just ended stays active until the next pass notices
// it.
bool SoundEngine::IsVoiceActive(SoundVoice* voice) const
{
    return voice && voice->m_playing;
}

bool SoundEngine::IsVoicePaused(SoundVoice* voice) const
{
    ALint state = 0;
    return voice && ReadSourceState(voice->m_source, state) && state == AL_PAUSED;
}

// Needs a current context, as the sources are deleted in OpenAL, and the voice lock held by the
// caller.
void SoundEngine::ClearVoiceList()
{
    for (SoundVoice::Owner& voice : m_voices) {
        voice->Destroy(true);
        voice.reset();
    }
    m_voices.clear();
}

void SoundEngine::BeginGeneration()
{
    // Process-wide, so that no two engines, nor two lives of one, share a generation.
    static std::atomic<std::uint64_t> s_lastGeneration{0};
    // fetch_add returns the value before the addition, so the first generation is 1. Relaxed
    // ordering is enough, because the number only has to be unique and publishes no other data.
    m_generation = s_lastGeneration.fetch_add(1, std::memory_order_relaxed) + 1;
}

void SoundEngine::UnloadAll()
{
    // Before Initialize or after Shutdown there is no lock and no streaming thread to exclude.
    PAL::MutexGuard guard(m_voiceLock);
    // A lock that exists but cannot be taken means the thread may be using the lists, so nothing
    // is unloaded.
    if (!guard.IsLocked() && m_voiceLock)
        return;
    if (m_initialised) {
        ClearVoiceList();
        DeleteAllBuffers();
    } else {
        FreeEverything(false);
    }
}

// --- the streaming pass ------------------------------------------------------------------------

bool SoundEngine::RunStreamingPass()
{
    PAL::MutexGuard guard(m_voiceLock);
    if (!guard.IsLocked())
        return false;
    for (SoundVoice::Owner& voice : m_voices)
        ServiceVoice(*voice);
    return true;
}

void SoundEngine::ServiceVoice(SoundVoice& voice)
{
    // Voices that were never started, or were stopped, cost nothing beyond this test.
    if (!voice.m_playing)
        return;
    switch (voice.m_kind) {
    case SoundVoice::KindStatic: {
        // A one-shot sound that OpenAL has finished is noticed here; a looping one stays playing.
        ALint state = 0;
        // A source whose state cannot be read is treated like a finished one. Should the stop
        // fail, the flag stays set and the next pass tries again.
        if (!ReadSourceState(voice.m_source, state) || (state != AL_PLAYING && state != AL_PAUSED)) {
            if (SoundAL::Checked([&] { alSourceStop(voice.m_source); }))
                voice.m_playing = false;
        }
        break;
    }
    case SoundVoice::KindSplitLoop:
        ServiceSplitLoop(voice);
        break;
    case SoundVoice::KindStreamed:
        ServiceStreamed(voice);
        break;
    default:
        break;
    }
}

// Makes the tail of a split sound loop once its intro has played. A count of 0 means the intro is
// still playing or the tail is already looping, as a looping source reports no processed names;
// both need no work. Without the loop wish the two names simply play through once.
void SoundEngine::ServiceSplitLoop(SoundVoice& voice)
{
    if (!voice.m_loop)
        return;
    ALint processed = 0;
    if (!SoundAL::GetSourceInt(voice.m_source, AL_BUFFERS_PROCESSED, processed))
        return;
    const ALuint source = voice.m_source;
    if (processed == 1) {
        // The intro has played: the tail, now alone in the queue, loops.
        ALuint intro = 0;
        SoundAL::Checked([&] { alSourceUnqueueBuffers(source, 1, &intro); });
        SoundAL::Checked([&] { alSourcei(source, AL_LOOPING, AL_TRUE); });
    } else if (processed == 2) {
        // Both played before the pass came round: the source has stopped; start the tail looping.
        ALuint names[2] = {0, 0};
        // Names come off in the order they were queued, so names[0] is the intro and names[1] the
        // tail.
        SoundAL::Checked([&] { alSourceUnqueueBuffers(source, 2, names); });
        QueueName(source, names[1]);
        SoundAL::Checked([&] { alSourcei(source, AL_LOOPING, AL_TRUE); });
        if (SoundAL::Checked([&] { alSourcePlay(source); }))
            voice.m_playing = true;
    }
}

// Reads the next chunk into one name and puts that name at the back of the source's queue. With
// rewindAtEnd a read that finds the end starts over: 250 bytes in chunks of 100 give 100, 100, 50,
// then a length of 0, a rewind and 100 again. With queueEmpty a name is queued even without data;
// otherwise it stays out and the result is false.
bool SoundEngine::RefillAndQueue(SoundVoice& voice, std::uint32_t name, bool rewindAtEnd, bool queueEmpty)
{
    SoundBuffer& buffer = *voice.m_buffer;
    std::uint32_t length = 0;
    SoundResult result = buffer.ReadChunk(length);
    if (result == SoundOk && length == 0 && rewindAtEnd) {
        buffer.Rewind();
        result = buffer.ReadChunk(length);
    }
    if (result != SoundOk || (length == 0 && !queueEmpty))
        return false;
    return UploadChunk(name, buffer, length) && QueueName(voice.m_source, name);
}

// Keeps a ring of names ahead of playback: played names are taken off, refilled and queued again
// at the back. Then a source that has stopped by itself is restarted, started over or put to rest,
// depending on what is queued and whether the voice loops.
void SoundEngine::ServiceStreamed(SoundVoice& voice)
{
    SoundBuffer* buffer = voice.m_buffer;
    if (!buffer)
        return;
    const ALuint source = voice.m_source;
    ALint processed = 0;
    SoundAL::GetSourceInt(source, AL_BUFFERS_PROCESSED, processed);
    for (ALint i = 0; i < processed; ++i) {
        ALuint name = 0;
        // Taken off one at a time, so that a name is refilled and queued again before the next and
        // the ring keeps its order. After a failure the remaining names wait for the next pass.
        if (!SoundAL::Checked([&] { alSourceUnqueueBuffers(source, 1, &name); }))
            break;
        // A name that gets no data stays out of the queue.
        RefillAndQueue(voice, name, voice.m_loop, false);
    }

    ALint state = 0;
    if (ReadSourceState(source, state) && (state == AL_PLAYING || state == AL_PAUSED))
        return;

    // The source has run dry.
    ALint queued = 0;
    SoundAL::GetSourceInt(source, AL_BUFFERS_QUEUED, queued);
    if (queued > 0) {
        // An underrun: the refilled names play on.
        if (SoundAL::Checked([&] { alSourcePlay(source); }))
            voice.m_playing = true;
    } else if (voice.m_loop) {
        // The file is already back at its start, so the refill need not rewind at the end. Names
        // beyond the end of a short sound are queued with zero bytes, so later passes get them
        // back as processed and can fill them.
        buffer->Rewind();
        for (std::uint32_t name : buffer->m_names)
            RefillAndQueue(voice, name, false, true);
        if (SoundAL::Checked([&] { alSourcePlay(source); }))
            voice.m_playing = true;
    } else {
        // A stream without loop has ended: stand stopped, re-primed at the start.
        const std::vector<std::uint32_t>& names = buffer->m_names;
        // The queue is empty here, and Rewind refills a streamed voice only when it finds
        // processed names. Queueing the old names on the stopped source provides them; with the
        // source not playing, Rewind fills them with the opening chunks and does not start it.
        SoundAL::Checked([&] { alSourceQueueBuffers(source, static_cast<ALsizei>(names.size()), names.data()); });
        if (SoundAL::Checked([&] { alSourceStop(source); })) {
            voice.m_playing = false;
            voice.Rewind();
        }
    }
}

// --- buffers -----------------------------------------------------------------------------------

namespace {

// Why a sound was refused: the reason the open gave (a file that cannot be opened says why), or
// what the result means.
std::string DescribeReadFailure(SoundResult result, const std::string& reason)
{
    if (!reason.empty())
        return reason;
    switch (result) {
    case SoundCannotOpen:
        return "the sound cannot be opened";
    case SoundBadFile:
        return "not a WAV or Ogg Vorbis sound this program plays";
    case SoundNoDecoder:
        return "no Ogg Vorbis decoder";
    default:
        return "the sound cannot be read";
    }
}

// GiveUpOnBuffer compares its reason with this text to recognise a failed upload, so the loaders
// must hand it on unchanged.
constexpr const char* kUploadFailure = "OpenAL did not take its data";

} // namespace

// Returns null in both cases, so a loader can report the failure and return in one statement.
SoundBuffer* SoundEngine::GiveUpOnBuffer(const char* fileName, const std::string& why)
{
    // Without a device every upload fails whatever the file: that is no fault of the file.
    if (why == kUploadFailure && !m_initialised)
        Core::CountFallbackLoad();
    else
        Core::ReportResourceFallback(fileName ? fileName : "", why + "; the sound stays silent");
    return nullptr;
}

// Reads the whole sound and uploads it into one name, or into an intro and a tail when loopPoint
// is not 0. On failure it returns null with the cause in why and reports nothing itself, which
// lets LoadBuffer go on to streaming.
SoundBuffer* SoundEngine::MakeStaticBuffer(const char* fileName, float loopPoint, std::string& why)
{
    std::unique_ptr<SoundBuffer> buffer(VW_NEW(Sound_Engine) SoundBuffer());
    std::string reason;
    if (const SoundResult result = buffer->LoadWhole(fileName, reason); result != SoundOk) {
        why = DescribeReadFailure(result, reason);
        return nullptr;
    }
    const SoundFormat& format = buffer->GetFormat();
    bool uploaded = false;
    if (loopPoint == 0.0f) {
        uploaded = GenerateNames(buffer->m_names, 1) && UploadChunk(buffer->m_names[0], *buffer, format.dataSize);
    } else {
        float point = loopPoint;
        // Written as a negated comparison so that NaN, for which every comparison is false, also
        // becomes 0.
        if (!(point > 0.0f))
            point = 0.0f;
        else if (point > 1.0f)
            point = 1.0f;
        buffer->m_loopPoint = point;
        // For a point of 0.5, 1000 bytes and 4-byte frames, the intro is bytes 0 to 499 and the
        // tail the 500 bytes after them.
        const std::uint32_t split = ComputeLoopSplit(point, format.dataSize, format.blockAlign);
        uploaded = GenerateNames(buffer->m_names, 2) && UploadBytes(buffer->m_names[0], *buffer, 0, split)
            && UploadBytes(buffer->m_names[1], *buffer, split, format.dataSize - split);
    }
    if (!uploaded) {
        why = kUploadFailure;
        return nullptr;
    }
    // alBufferData has copied the samples, so our own PCM is no longer needed.
    buffer->m_data.reset();
    SoundBuffer* loaded = buffer.get();
    m_buffers.push_back(std::move(buffer));
    // The entry holds the clamped loop point: a sound loaded with 1.5 is found under 1.0.
    m_bufferCache.push_back({fileName, loaded->m_loopPoint, loaded});
    return loaded;
}

// Opens the file and fills the whole ring with the opening chunks, so that Attach can queue it at
// once. The buffer does not go into the cache, so another call for the same file gets its own open
// file and read position.
SoundBuffer* SoundEngine::MakeStreamedBuffer(const char* fileName, float seconds, std::uint32_t nameCount,
                                             std::string& why)
{
    std::unique_ptr<SoundBuffer> buffer(VW_NEW(Sound_Engine) SoundBuffer());
    std::string reason;
    if (const SoundResult result = buffer->Open(fileName, reason); result != SoundOk) {
        why = DescribeReadFailure(result, reason);
        return nullptr;
    }
    // At least two names, because Attach takes a buffer with a single name for a static one. A
    // request for 1 gives 2, and 100 gives 64.
    const std::uint32_t count = std::clamp<std::uint32_t>(nameCount, 2, kMaxStreamNames);
    // Set in advance, since the failures still possible below are those of creating or filling
    // names.
    why = kUploadFailure;
    if (!GenerateNames(buffer->m_names, count))
        return nullptr;
    // The chunk size must be known before the first ReadChunk, which uses it as its limit, and it
    // sizes the staging area that the chunks are read into.
    buffer->m_chunkSize = buffer->ComputeChunkSize(seconds);
    buffer->m_data.reset(new std::uint8_t[std::max<std::uint32_t>(buffer->m_chunkSize, 1)]);
    for (std::uint32_t name : buffer->m_names) {
        // Starts at 0, so names past the end of a short sound are filled with no data: with chunks
        // of half a second, a sound of 0.3 seconds fills the first name and leaves the second
        // empty.
        std::uint32_t length = 0;
        buffer->ReadChunk(length);
        if (!UploadChunk(name, *buffer, length))
            return nullptr;
    }
    SoundBuffer* loaded = buffer.get();
    m_buffers.push_back(std::move(buffer));
    return loaded;
}

SoundBuffer* SoundEngine::LoadStaticBuffer(const char* fileName, float loopPoint)
{
    std::string why;
    SoundBuffer* buffer = MakeStaticBuffer(fileName, loopPoint, why);
    return buffer ? buffer : GiveUpOnBuffer(fileName, why);
}

SoundBuffer* SoundEngine::LoadStreamedBuffer(const char* fileName, float seconds, std::uint32_t nameCount)
{
    std::string why;
    SoundBuffer* buffer = MakeStreamedBuffer(fileName, seconds, nameCount, why);
    return buffer ? buffer : GiveUpOnBuffer(fileName, why);
}

// Opens the file once to learn its PCM size, then loads it whole if that is below staticLimit and
// streams it otherwise; a size equal to the limit is streamed. A failed static load is not
// reported, because streaming is tried next and sets its own reason.
SoundBuffer* SoundEngine::LoadBuffer(const char* fileName, std::uint32_t staticLimit)
{
    std::uint32_t dataSize = 0;
    {
        // The probe lives in its own block, so its file is closed before the loaders open the same
        // one again.
        SoundBuffer probe;
        std::string reason;
        if (const SoundResult result = probe.Open(fileName, reason); result != SoundOk)
            return GiveUpOnBuffer(fileName, DescribeReadFailure(result, reason));
        dataSize = probe.GetFormat().dataSize;
        probe.CloseFile();
    }
    std::string why;
    if (dataSize < staticLimit) {
        // An Ogg header's size can understate what the file decodes to; a sound that proves too
        // large for memory is streamed instead.
        if (SoundBuffer* buffer = MakeStaticBuffer(fileName, 0.0f, why))
            return buffer;
    }
    SoundBuffer* buffer = MakeStreamedBuffer(fileName, 0.5f, 2, why);
    return buffer ? buffer : GiveUpOnBuffer(fileName, why);
}

SoundBuffer* SoundEngine::FindCachedBuffer(const char* fileName, float loopPoint) const
{
    if (!fileName)
        return nullptr;
    // Exact float equality is enough, since the stored value is compared as it was clamped at
    // loading. If a sound was loaded twice, the earlier entry is returned.
    for (const SoundBufferCacheEntry& entry : m_bufferCache) {
        if (entry.fileName == fileName && entry.loopPoint == loopPoint)
            return entry.buffer;
    }
    return nullptr;
}

// The cache holds plain pointers into m_buffers, so both lists are cleared together. UnloadAll
// destroys the voices first, as they point at these buffers too.
void SoundEngine::DeleteAllBuffers()
{
    BeginGeneration();
    m_buffers.clear();
    m_bufferCache.clear();
}
