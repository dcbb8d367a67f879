// The frame step of 100 playing positional sound objects (mode 2, in one layer) on a loopback
// device, against the same OpenAL source calls made directly on 100 sources: per frame each
// source gets its reference distance and its position. Counters: microseconds per frame of each
// and the ratio of the objects' time over the direct calls'. Audio is rendered between frames,
// not timed.
#include "audio/Sound_Engine.h"
#include "audio/Sound_TestSounds.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_Sound.h"

#include <AL/al.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSounds = 100;

void BM_PositionalSoundFrame(benchmark::State& state)
{
    SoundTest::Loopback loopback;
    SoundEngine engine;
    if (!loopback.IsOpen() || !engine.InitializeWithContext(loopback.GetDevice(), loopback.GetContext(), 30, false)) {
        state.SkipWithError("no loopback device");
        return;
    }
    loopback.Release();
    Brightloom::SetFrameworkSoundEngine(&engine);
    const std::string path = SoundTest::MakeTempDirectory() + "/loop.wav";
    SoundTest::WriteFile(path, SoundTest::MakeWav(SoundTest::MakeTone(440.0, 1.0, 44100, 1), 1, 44100, 16));

    {
        Core::Ptr<Brightloom::Layer> layer(VW_NEW(Bench) Brightloom::Layer(3.0f));
        std::vector<Core::Ptr<Brightloom::Sound>> sounds;
        for (int i = 0; i < kSounds; ++i) {
            sounds.emplace_back(VW_NEW(Bench) Brightloom::Sound(path, 2, 10.0f, true, 0.0f, false));
            sounds.back()->SetPositionXY(static_cast<float>(i), 0.0f);
            layer->AddGameObject(sounds.back().Get());
        }
        layer->Update(0.016f);
        for (auto& sound : sounds)
            sound->Play(false);
        // The direct side: its own 100 sources on the same buffer.
        std::vector<ALuint> sources(kSounds);
        alGenSources(kSounds, sources.data());
        const ALuint buffer = sounds.front()->GetBuffer() ? sounds.front()->GetBuffer()->GetName(0) : 0;
        for (ALuint source : sources) {
            alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
            alSourcei(source, AL_LOOPING, AL_TRUE);
            alSourcePlay(source);
        }

        double objects = 0.0;
        double direct = 0.0;
        for (auto _ : state) {
            auto start = Clock::now();
            layer->Update(0.016f);
            objects += std::chrono::duration<double>(Clock::now() - start).count();
            start = Clock::now();
            for (int i = 0; i < kSounds; ++i) {
                alGetError();
                alSourcef(sources[i], AL_REFERENCE_DISTANCE, 10.0f);
                alGetError();
                alSource3f(sources[i], AL_POSITION, static_cast<float>(i), 0.0f, 3.0f);
                alGetError();
                ALint playing = 0;
                alGetSourcei(sources[i], AL_SOURCE_STATE, &playing);
                benchmark::DoNotOptimize(playing);
            }
            direct += std::chrono::duration<double>(Clock::now() - start).count();
            state.PauseTiming();
            loopback.Render(735);
            engine.RunStreamingPass();
            state.ResumeTiming();
        }
        const double frames = static_cast<double>(state.iterations());
        state.counters["objects_us_per_frame"] = objects / frames * 1e6;
        state.counters["direct_us_per_frame"] = direct / frames * 1e6;
        state.counters["ratio"] = direct > 0.0 ? objects / direct : 0.0;
        alDeleteSources(kSounds, sources.data());
        layer->Cleanup();
    }
    Brightloom::SetFrameworkSoundEngine(nullptr);
}

BENCHMARK(BM_PositionalSoundFrame);

} // namespace

BENCHMARK_MAIN();
