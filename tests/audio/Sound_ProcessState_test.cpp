// One reset puts the process-wide sound values back.
#include <gtest/gtest.h>

#include "audio/Sound_Buffer.h"
#include "core/Core_ProcessState.h"

TEST(SoundProcessState, ResetPutsBackTheStaticByteLimit)
{
    SetSoundStaticByteLimit(1234);
    Core::ResetProcessState();
    EXPECT_EQ(GetSoundStaticByteLimit(), kSoundMaxStaticBytes);
}
