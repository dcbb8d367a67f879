/*
 * Checks how a sprite steps through its animations and how both come back from a save, using
 * animations without a texture. Playback tests build a sprite from short frame lists, call
 * Play(true), then drive Update by hand and compare the frame index after each step. Bad indexes
 * are treated in two ways: setters ignore them and keep the old state, while loading marks the
 * file as failed. The save tests prove the latter by overwriting integers at fixed distances from
 * the end of a good save.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/Core_File.h"
#include "engine/Engine_Sprite.h"
#include "engine/Engine_TestHelpers.h"

namespace {

using Engine::Sprite;
using Engine::SpriteAnimation;
using Engine::SpriteFrame;

class SpriteTest : public EngineTest::MergeBufferEnvironment {
protected:
    // Lays the frames out four to a row, so frame 5 is column 1, row 1. All share one delay, and a
    // count of 0 gives an animation without frames.
    static Core::Ptr<SpriteAnimation> Animation(int frames, float delay, const char* name = "")
    {
        std::vector<SpriteFrame> list;
        for (int i = 0; i < frames; ++i)
            list.push_back(SpriteFrame{i % 4, i / 4, delay});
        Core::Ptr<SpriteAnimation> animation(VW_NEW(Test) SpriteAnimation(nullptr, 16, 8, list));
        animation->SetName(Core::String(name));
        return animation;
    }

    static Core::Ptr<Sprite> MakeSprite(std::vector<Core::Ptr<SpriteAnimation>> animations)
    {
        Core::Ptr<Sprite> sprite(VW_NEW(Test) Sprite(animations));
        return sprite;
    }

    // Records the frame index after each update, not before it, so the starting frame is missing
    // from the result. If given, ends receives the end flag of the same updates, appended to what
    // it holds.
    static std::vector<int> Frames(Sprite& sprite, int updates, float dt, std::vector<bool>* ends = nullptr)
    {
        std::vector<int> frames;
        for (int i = 0; i < updates; ++i) {
            sprite.Update(dt);
            frames.push_back(sprite.GetCurrentFrameIndex());
            if (ends)
                ends->push_back(sprite.IsEndOfAnimation());
        }
        return frames;
    }
};

TEST_F(SpriteTest, FrameAdvancesWhenTheTimerExceedsTheDelay)
{
    Core::Ptr<Sprite> sprite = MakeSprite({Animation(4, 0.5f)});
    sprite->Play(true);
    // After two updates the timer equals the delay of 0.5, which is not enough; the third brings
    // it to 0.75 and the frame advances. The timer then restarts at 0 and the extra 0.25 is not
    // carried over.
    EXPECT_EQ(Frames(*sprite, 3, 0.25f), (std::vector<int>{0, 0, 1}));
    EXPECT_FLOAT_EQ(sprite->GetFrameTimer(), 0.0f);
}

TEST_F(SpriteTest, SpeedsAndLargeSteps)
{
    struct Case {
        const char* name;
        float speed;
        float dt;
        std::vector<int> frames;
    };
    // An update moves on by at most one frame however large the step, so 1000 seconds against a
    // delay of 0.5 still yields 1, 2, 3.
    const Case cases[] = {
        {"huge dt advances one frame", 1.0f, 1000.0f, {1, 2, 3}},
        {"speed 0 stays", 0.0f, 1.0f, {0, 0, 0}},
        {"negative speed never advances", -1.0f, 1.0f, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        Core::Ptr<Sprite> sprite = MakeSprite({Animation(5, 0.5f)});
        sprite->SetAnimationSpeed(c.speed);
        sprite->Play(true);
        EXPECT_EQ(Frames(*sprite, 3, c.dt), c.frames) << c.name;
    }
}

TEST_F(SpriteTest, LoopRangeWrapsAndFlagsTheWrap)
{
    Core::Ptr<SpriteAnimation> animation = Animation(4, 0.0f);
    animation->SetLoopStartingFrame(1);
    animation->SetLoopEndingFrame(2);
    Core::Ptr<Sprite> sprite = MakeSprite({animation});
    sprite->Play(true);
    std::vector<bool> ends;
    // Play starts at frame 0, ahead of the loop range; playback enters the range at 1 and from
    // then on goes from 2 back to 1.
    EXPECT_EQ(Frames(*sprite, 5, 0.1f, &ends), (std::vector<int>{1, 2, 1, 2, 1}));
    // The flag is set only by the update that wraps, here the third and fifth, and the next update
    // clears it.
    EXPECT_EQ(ends, (std::vector<bool>{false, false, true, false, true}));
    EXPECT_TRUE(sprite->IsPlaying());
}

TEST_F(SpriteTest, WithoutLoopTheSpriteStopsOnItsLastFrameUntilPlayedAgain)
{
    Core::Ptr<Sprite> sprite = MakeSprite({Animation(3, 0.0f)});
    sprite->SetLoop(false);
    sprite->Play(true);
    // The third update finds no frame after 2, so the sprite stops there; unlike a loop's wrap,
    // the end flag then stays set through further updates.
    EXPECT_EQ(Frames(*sprite, 4, 0.1f), (std::vector<int>{1, 2, 2, 2}));
    EXPECT_TRUE(sprite->IsEndOfAnimation());
    EXPECT_FALSE(sprite->IsPlaying());
    sprite->Play(true);
    EXPECT_EQ(sprite->GetCurrentFrameIndex(), 0);
    EXPECT_TRUE(sprite->IsPlaying());
}

TEST_F(SpriteTest, IndexesOutsideTheListsAreIgnored)
{
    Core::Ptr<SpriteAnimation> walk = Animation(5, 0.1f, "walk");
    Core::Ptr<SpriteAnimation> empty = Animation(0, 0.1f, "empty");
    Core::Ptr<Sprite> sprite = MakeSprite({walk, empty});

    // An unknown name leaves the current animation as it was.
    sprite->SetCurrentAnimationName(Core::String("nothing"), true);
    EXPECT_EQ(sprite->GetCurrentAnimationIndex(), 0);

    sprite->SetLoop(false);
    sprite->Play(true);
    // Ten updates are more than the five frames need, so the sprite has surely stopped on frame 4.
    for (int i = 0; i < 10; ++i)
        sprite->Update(1.0f);
    ASSERT_TRUE(sprite->IsEndOfAnimation());
    // Index 5 is one past the last frame. The refused call must also leave the end flag alone, not
    // just the frame.
    sprite->SetCurrentFrameIndex(5, true);
    EXPECT_EQ(sprite->GetCurrentFrameIndex(), 4);
    EXPECT_TRUE(sprite->IsEndOfAnimation());
    sprite->SetCurrentFrameIndex(-1, true);
    EXPECT_EQ(sprite->GetCurrentFrameIndex(), 4);

    // The return value echoes the argument even when it is refused, so it does not tell whether
    // the animation changed; the getter does.
    EXPECT_EQ(sprite->SetCurrentAnimationIndex(2, true), 2);
    EXPECT_EQ(sprite->SetCurrentAnimationIndex(-1, true), -1);
    EXPECT_EQ(sprite->GetCurrentAnimationIndex(), 0);
    EXPECT_EQ(sprite->GetAnimation(7).Get(), nullptr);
    EXPECT_EQ(walk->GetFrame(9).delay, 0.0f);

    // Both bounds are refused, which leaves the default range over the whole list, 0 to 4.
    walk->SetLoopStartingFrame(5);
    walk->SetLoopEndingFrame(-1);
    EXPECT_EQ(walk->GetLoopStartingFrame(), 0);
    EXPECT_EQ(walk->GetLoopEndingFrame(), 4);

    // An animation without frames is never advanced.
    sprite->SetCurrentAnimationIndex(1, true);
    sprite->Play(true);
    sprite->Update(1.0f);
    EXPECT_EQ(sprite->GetCurrentFrameIndex(), 0);
    EXPECT_EQ(sprite->GetCurrentFrameDelay().delay, 0.0f);
}

TEST_F(SpriteTest, FlipsMirrorTheQuad)
{
    Core::Ptr<Sprite> sprite = MakeSprite({Animation(1, 0.1f)});
    // A flip shows up as a negative scale on its own axis, so the two combine independently.
    EXPECT_EQ(sprite->ComputeWorldMatrix(), Math::Matrix4x4::Scaling(16, 8, 1));
    sprite->SetFlipHorizontal(true);
    EXPECT_EQ(sprite->ComputeWorldMatrix(), Math::Matrix4x4::Scaling(-16, 8, 1));
    sprite->SetFlipVertical(true);
    EXPECT_EQ(sprite->ComputeWorldMatrix(), Math::Matrix4x4::Scaling(-16, -8, 1));
}

std::vector<std::uint8_t> Bytes(const Core::MemoryFile& file)
{
    const auto& buffer = file.GetBuffer();
    return std::vector<std::uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

// Overwrites four bytes in place, lowest byte first; at + 4 must not pass the end of the vector.
// The cast to unsigned makes the shifts well defined for negative values.
void PutInt(std::vector<std::uint8_t>& bytes, std::size_t at, std::int32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
}

TEST_F(SpriteTest, SavedSpriteComesBackWithItsSharedAnimations)
{
    Core::Ptr<SpriteAnimation> shared = Animation(3, 0.25f, "run");
    // The same animation sits at 0 and 2, so that loading can be checked to give one object in
    // both places rather than two equal copies.
    Core::Ptr<Sprite> sprite = MakeSprite({shared, Animation(2, 0.5f, "idle"), shared});
    sprite->SetCurrentAnimationIndex(1, true);
    sprite->SetCurrentFrameIndex(1, true);
    sprite->SetFlipVertical(true);
    sprite->SetOpacity(0.5f);
    sprite->SetModulationColor(Math::Color(0.1f, 0.2f, 0.3f, 0.4f));
    Core::MemoryFile out;
    out.WriteObject(sprite.Get());
    const std::vector<std::uint8_t> bytes = Bytes(out);

    Core::MemoryFile in(bytes.data(), static_cast<int>(bytes.size()));
    Core::Ptr<Sprite> loaded = in.ReadObject<Sprite>();
    ASSERT_FALSE(in.HasFailed()) << in.GetError();
    ASSERT_EQ(loaded->GetAnimationsCount(), 3);
    EXPECT_EQ(loaded->GetAnimation(0).Get(), loaded->GetAnimation(2).Get());
    EXPECT_EQ(loaded->GetAnimation(0)->GetName(), Core::String("run"));
    EXPECT_EQ(loaded->GetAnimation(0)->GetFramesCount(), 3);
    EXPECT_EQ(loaded->GetAnimation(0)->GetFrame(2).delay, 0.25f);
    EXPECT_EQ(loaded->GetAnimation(1)->GetFrameWidth(), 16);
    EXPECT_EQ(loaded->GetCurrentAnimationIndex(), 1);
    EXPECT_EQ(loaded->GetCurrentFrameIndex(), 1);
    EXPECT_TRUE(loaded->GetFlipVertical());
    EXPECT_EQ(loaded->GetOpacity(), 0.5f);
    EXPECT_EQ(loaded->GetModulationColor(), Math::Color(0.1f, 0.2f, 0.3f, 0.4f));

    // The file ends with: frame index, animation index, six flags.
    struct Patch {
        const char* name;
        // Counted back from the end: the six flags take one byte each, so the 4-byte animation
        // index starts at 6 + 4 = 10 and the frame index at 14.
        std::size_t fromEnd;
        std::int32_t value;
    };
    // The saved sprite has three animations, so 3 is the first bad index. The frame is checked
    // against the current animation, "idle" with two frames, so 2 is refused though "run" has such
    // a frame.
    const Patch patches[] = {
        {"animation index past the list", 10, 3},
        {"negative animation index", 10, -1},
        {"frame index past the animation", 14, 2},
        {"negative frame index", 14, -5},
    };
    for (const Patch& patch : patches) {
        // A fresh copy for each patch keeps the other fields valid, so a failure can only come
        // from the patched one.
        std::vector<std::uint8_t> bad = bytes;
        PutInt(bad, bad.size() - patch.fromEnd, patch.value);
        Core::MemoryFile badIn(bad.data(), static_cast<int>(bad.size()));
        Core::Ptr<Sprite> refused = badIn.ReadObject<Sprite>();
        EXPECT_TRUE(badIn.HasFailed()) << patch.name;
    }
}

TEST_F(SpriteTest, LoadedLoopRangeMustLieInsideTheFrames)
{
    Core::Ptr<SpriteAnimation> animation = Animation(3, 0.25f);
    Core::MemoryFile out;
    out.WriteObject(animation.Get());
    const std::vector<std::uint8_t> bytes = Bytes(out);
    // The animation ends with loop start, loop end, frame width, frame height.
    for (std::size_t fromEnd : {16u, 12u}) {
        // With three frames the valid bounds are 0 to 2, so 3 is the first one past them. Each
        // value is tried as loop start, 16 bytes from the end, and as loop end, 12 bytes from it.
        for (std::int32_t value : {3, -1, 1 << 30}) {
            std::vector<std::uint8_t> bad = bytes;
            PutInt(bad, bad.size() - fromEnd, value);
            Core::MemoryFile in(bad.data(), static_cast<int>(bad.size()));
            Core::Ptr<SpriteAnimation> refused = in.ReadObject<SpriteAnimation>();
            EXPECT_TRUE(in.HasFailed()) << fromEnd << " " << value;
        }
    }
}

} // namespace
