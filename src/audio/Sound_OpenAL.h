// Private to the audio component: OpenAL calls whose success is checked.
//
// OpenAL keeps one error state per context, shared by every thread that uses it, and both the
// main thread and the streaming thread make checked calls. Each check (clear the error, make the
// call, read the error) therefore runs under one process-wide lock, so a thread never clears
// another thread's error nor sees an error that is not its own. The lock is held only for the one
// call: never take another lock while holding it.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>

#include <mutex>
#include <utility>

namespace SoundAL {

std::mutex& GetErrorLock();

// Runs call with OpenAL's error state cleared before it; true when the call raised no error.
template <typename Call>
bool Checked(Call&& call)
{
    std::lock_guard<std::mutex> lock(GetErrorLock());
    alGetError();
    std::forward<Call>(call)();
    return alGetError() == AL_NO_ERROR;
}

// A source's integer state, or false when the query failed.
inline bool GetSourceInt(ALuint source, ALenum parameter, ALint& value)
{
    ALint read = 0;
    if (!Checked([&] { alGetSourcei(source, parameter, &read); }))
        return false;
    value = read;
    return true;
}

} // namespace SoundAL
