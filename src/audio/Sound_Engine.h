// The sound engine: the system's one connection to OpenAL.
//
// It opens an output device and a context, keeps the listener and the distance model, owns every
// sound buffer (Sound_Buffer.h) and every voice (one OpenAL source playing one buffer), and runs
// one streaming thread that keeps streamed voices fed, turns a split buffer's intro into its
// looping tail, restarts starved sources and notices when sounds end.
//
// Design notes:
// - No device is not an error for the program: Initialize returns false, the engine stays
//   uninitialised, every load then fails for want of a context and every sound stays silent.
// - Threads, the voice lock, the stop lock and the stop condition come from the engine's own
//   PAL::ThreadManager. The voice lock guards the voice list and every state change of a voice;
//   the streaming thread holds it for one whole pass and never while it sleeps.
// - Every OpenAL call whose failure matters is checked under a process-wide lock (Sound_OpenAL.h),
//   because the two threads share one OpenAL error state.
// - Test seams: InitializeWithContext adopts an opened device and context (an OpenAL Soft loopback
//   device renders samples on demand) and can run without the streaming thread; RunStreamingPass
//   is one pass of that thread.
#pragma once

#include "audio/Sound_Buffer.h"
#include "math/Math_Vector3D.h"
#include "platform/PAL_ThreadManager.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

// {file name; loop point; buffer}: a static buffer the engine can hand out again.
struct SoundBufferCacheEntry {
    std::string fileName;
    float loopPoint = 0.0f;
    // Borrowed: the engine's buffer list owns it, and the cache is emptied whenever that list is.
    SoundBuffer* buffer = nullptr;
};

class SoundVoice {
public:
    enum Kind : std::int32_t { KindNone = 0, KindStatic = 1, KindSplitLoop = 2, KindStreamed = 3 };

    // Each keeps the value on success and the old one on an OpenAL error.
    bool SetGain(float gain);
    bool SetPitch(float pitch);
    bool SetReferenceDistance(float distance);
    bool SetPosition(const Math::Vector3D& position);
    // A static voice loops in OpenAL; the other kinds loop through the streaming thread.
    bool SetLoop(bool loop);

    float GetGain() const { return m_gain; }
    float GetPitch() const { return m_pitch; }
    float GetReferenceDistance() const { return m_referenceDistance; }
    const Math::Vector3D& GetPosition() const { return m_position; }
    SoundBuffer* GetBuffer() const { return m_buffer; }
    std::int32_t GetKind() const { return m_kind; }
    bool IsLooping() const { return m_loop; }
    bool IsRelative() const { return m_relative; }
    std::uint32_t GetSource() const { return m_source; }

private:
    friend class SoundEngine;
    // Only the engine makes and frees voices; its list holds them through this deleter.
    struct Deleter {
        void operator()(SoundVoice* voice) const { delete voice; }
    };
    using Owner = std::unique_ptr<SoundVoice, Deleter>;

    SoundVoice() = default;
    ~SoundVoice() = default;

    bool Create(bool relative, bool loop);
    bool Attach(SoundBuffer* buffer);
    bool Detach();
    void Destroy(bool contextAlive);
    bool Rewind();
    // Stops the source; on success clears the playing flag and re-primes a streamed voice.
    bool StopAndReprime();

    bool m_created = false;
    std::int32_t m_kind = KindNone;
    Math::Vector3D m_position;
    bool m_relative = false;
    // Written by SetLoop without the voice lock and read by the streaming thread.
    std::atomic<bool> m_loop{false};
    // Written by both threads, read by IsVoiceActive without the lock.
    std::atomic<bool> m_playing{false};
    float m_gain = 1.0f;
    float m_pitch = 1.0f;
    float m_referenceDistance = 0.0f;
    std::uint32_t m_source = 0;
    SoundBuffer* m_buffer = nullptr;
};

class SoundEngine {
public:
    // Distance model kinds 0..6: none, inverse, inverse clamped, linear, linear clamped, exponent,
    // exponent clamped.
    static constexpr std::int32_t kDistanceModelCount = 7;
    // Sounds whose PCM is below this many bytes load static; larger ones stream.
    static constexpr std::uint32_t kStaticLimit = 262144;

    // Lists the output devices and fills the Ogg decoder table. Opens nothing.
    SoundEngine();
    ~SoundEngine();
    SoundEngine(const SoundEngine&) = delete;
    SoundEngine& operator=(const SoundEngine&) = delete;

    // Opens the listed device at deviceIndex (any index outside the list: the default device),
    // starts the streaming thread with a pass every period ms. False, with nothing left open, when
    // the engine is already initialised or any step fails.
    bool Initialize(int deviceIndex, int period);
    // Test seam: adopts an already opened device and its context (closed by Shutdown) instead of
    // opening a device; on failure the caller keeps them. Without startThread no streaming thread
    // runs: call RunStreamingPass.
    // The handles are an ALCdevice* and its ALCcontext*: named untyped so that no user of the
    // engine compiles against OpenAL's headers.
    bool InitializeWithContext(void* device, void* context, int period, bool startThread);
    // Stops the thread and closes the context and the device. Voices and buffers stay.
    void Shutdown();

    // One pass of the streaming thread: every voice serviced once under the voice lock. False
    // when the lock cannot be taken.
    bool RunStreamingPass();

    bool SetListenerPosition(const Math::Vector3D& position);
    bool SetMasterVolume(float gain);
    float GetMasterVolume() const { return m_masterGain; }
    bool SetDistanceModel(std::int32_t kind);
    std::int32_t GetDistanceModel() const { return m_distanceModel; }

    // The voices and buffers handed out belong to the generation current when they were made. The
    // generation changes whenever the engine frees every voice and buffer at once (UnloadAll, its
    // own end), so a holder that kept the generation with its pointers knows, by a different one,
    // that they are gone and must not be touched. Generations are unique across engines.
    std::uint64_t GetGeneration() const { return m_generation; }

    SoundVoice* CreateVoice(SoundBuffer* buffer, bool relative, bool loop);
    bool ReleaseVoice(SoundVoice* voice);
    bool PlayVoice(SoundVoice* voice);
    bool PauseVoice(SoundVoice* voice);
    bool StopVoice(SoundVoice* voice);
    bool RewindVoice(SoundVoice* voice);
    bool IsVoicePlaying(SoundVoice* voice);
    bool IsVoiceActive(SoundVoice* voice) const;
    // Paused by PauseVoice: active, but not heard until played again.
    bool IsVoicePaused(SoundVoice* voice) const;
    // Every voice and every buffer goes, and a new generation begins; pointers held to them are
    // invalid afterwards.
    void UnloadAll();

    // Buffers (owned by the engine until DeleteAllBuffers). Each returns null on failure, and the
    // file is reported as a resource the sound goes without (Core::ReportResourceFallback).
    SoundBuffer* LoadStaticBuffer(const char* fileName, float loopPoint);
    SoundBuffer* LoadStreamedBuffer(const char* fileName, float seconds, std::uint32_t nameCount);
    SoundBuffer* LoadBuffer(const char* fileName, std::uint32_t staticLimit);
    SoundBuffer* FindCachedBuffer(const char* fileName, float loopPoint) const;
    // Every buffer goes (and with them the generation, as in UnloadAll).
    void DeleteAllBuffers();

    bool IsInitialized() const { return m_initialised; }
    const std::vector<std::string>& GetDeviceNames() const { return m_deviceNames; }
    std::int32_t GetDefaultDevice() const { return m_defaultDevice; }
    const std::string& GetVendor() const { return m_vendor; }
    const std::string& GetVersion() const { return m_version; }
    const std::string& GetRenderer() const { return m_renderer; }
    float GetSpeedOfSound() const { return m_speedOfSound; }
    const Math::Vector3D& GetListenerPosition() const { return m_listenerPosition; }
    int GetPeriod() const { return m_period; }
    // Voices and buffers in list order; read them on the main thread.
    const std::list<SoundVoice::Owner>& GetVoices() const { return m_voices; }
    const std::vector<std::unique_ptr<SoundBuffer>>& GetBuffers() const { return m_buffers; }
    const std::vector<SoundBufferCacheEntry>& GetBufferCache() const { return m_bufferCache; }
    bool IsStreamThreadRunning() const { return m_streamThread != nullptr; }

private:
    static void StreamThread(PAL::Thread* thread);

    bool Start(void* device, void* context, bool openDevice, int deviceIndex, int period, bool startThread);
    void StopStreamThread();
    void ReleaseLocks();
    void CloseContext();
    void ServiceVoice(SoundVoice& voice);
    void ServiceSplitLoop(SoundVoice& voice);
    void ServiceStreamed(SoundVoice& voice);
    // Refills one name of a streamed buffer from its file and queues it; false when no data came.
    bool RefillAndQueue(SoundVoice& voice, std::uint32_t name, bool rewindAtEnd, bool queueEmpty);
    void RemoveLastVoice();
    void ClearVoiceList();
    void BeginGeneration();
    // The loads without their reports: null with why set to the reason on failure.
    SoundBuffer* MakeStaticBuffer(const char* fileName, float loopPoint, std::string& why);
    SoundBuffer* MakeStreamedBuffer(const char* fileName, float seconds, std::uint32_t nameCount, std::string& why);
    // Reports (or, without a device, only counts) a load that gave no buffer; returns null.
    SoundBuffer* GiveUpOnBuffer(const char* fileName, const std::string& why);
    // Frees every voice record and buffer; with no context left their OpenAL names are forgotten.
    void FreeEverything(bool contextAlive);

    bool m_initialised = false;
    PAL::ThreadManager m_threadManager;
    PAL::Thread* m_streamThread = nullptr;
    PAL::MutexHandle m_voiceLock = nullptr;
    PAL::MutexHandle m_stopLock = nullptr;
    PAL::ConditionHandle m_stopCondition = nullptr;
    // Set by the streaming thread under the stop lock when it has left its loop: Shutdown waits
    // for it, not for a wake-up alone.
    std::atomic<bool> m_streamThreadLeft{false};
    std::vector<std::string> m_deviceNames;
    std::int32_t m_defaultDevice = 0;
    // The ALCdevice* and ALCcontext* in use (see InitializeWithContext).
    void* m_device = nullptr;
    void* m_context = nullptr;
    std::string m_vendor;
    std::string m_version;
    std::string m_renderer;
    std::vector<std::unique_ptr<SoundBuffer>> m_buffers;
    std::vector<SoundBufferCacheEntry> m_bufferCache;
    Math::Vector3D m_listenerPosition;
    float m_masterGain = 1.0f;
    float m_speedOfSound = 0.0f;
    std::int32_t m_distanceModel = 2;
    std::list<SoundVoice::Owner> m_voices;
    int m_period = 1;
    std::uint64_t m_generation = 0;
};
