// The effect's flight to the special-point bar and the objective overlay's fade.
#include "Varrowind_BoardSupport.h"
#include "framework/Brightloom_Layer.h"

#include <cmath>

using VarrowindTest::BoardTest;

// Two clones are launched together so that one can be seen steered while the other keeps its
// launch velocity; the first is then followed until its removal is requested, and the second is
// checked for taking over.
TEST_F(BoardTest, TheFirstEffectFliesDiagonallyToTheBarAndEndsThere)
{
    StartLevel(2, 1000);
    Brightloom::Sprite* bar = Find("spbar");
    Brightloom::Sprite* source = Find("masterEffects");
    ASSERT_TRUE(bar && source);
    // The returned pointer shares ownership with the layer, so position, velocity and collision
    // results can still be read once the effect is due for removal.
    auto launch = [&](float x, float y) {
        Core::Ptr<Brightloom::Sprite> effect(static_cast<Brightloom::Sprite*>(source->Clone()));
        effect->SetPositionXY(x, y);
        effect->SetVelocity(Math::Vector2D(3.0f, -7.0f));
        effect->SetName("effect");
        effect->SetLifeTime(4.0f);
        LayerOf(1)->AddGameObject(effect.Get());
        return effect;
    };
    Core::Ptr<Brightloom::Sprite> first = launch(112.0f, -112.0f);
    Core::Ptr<Brightloom::Sprite> second = launch(0.0f, -56.0f);
    Pass();
    Pass();
    Math::Vector2D velocity;
    ASSERT_TRUE(first->GetVelocity(velocity));
    // Up and to the left, at 45 along the diagonal.
    EXPECT_NEAR(velocity.x, -45.0f / std::sqrt(2.0f), 0.01f);
    EXPECT_NEAR(velocity.y, 45.0f / std::sqrt(2.0f), 0.01f);
    ASSERT_TRUE(second->GetVelocity(velocity));
    EXPECT_NEAR(velocity.x, 3.0f, 0.01f) << "only the first effect is steered";
    EXPECT_NEAR(velocity.y, -7.0f, 0.01f);

    const float startDistance = std::hypot(first->GetPositionX() - bar->GetPositionX(),
                                           first->GetPositionY() - bar->GetPositionY());
    int frames = 0;
    // At 60 frames a second the 4.0 s lifetime is 240 frames, two of them already passed above.
    // Expiry would therefore end this loop near 238, and the limit of 235 below tells an arrival
    // from it.
    while (!first->IsDestroyRequested() && frames < 240) {
        Pass();
        ++frames;
    }
    EXPECT_TRUE(first->IsDestroyRequested()) << "destroyed on reaching the bar, before its lifetime";
    EXPECT_LT(frames, 235);
    const float endDistance = std::hypot(first->GetPositionX() - bar->GetPositionX(),
                                         first->GetPositionY() - bar->GetPositionY());
    EXPECT_LT(endDistance, startDistance);
    EXPECT_TRUE(first->GetCollisionResults().IsCollidedWithSprite("spbar", false));
    // The next effect takes its place.
    Pass();
    Pass();
    ASSERT_TRUE(second->IsDestroyRequested() || second->GetVelocity(velocity));
    // The second effect has the same lifetime and may have run out by now, so its speed is checked
    // only while it lives.
    if (!second->IsDestroyRequested()) {
        EXPECT_NEAR(std::hypot(velocity.x, velocity.y), 45.0f, 0.01f);
    }
}

TEST_F(BoardTest, TheObjectivePlaysOnceAtTheCentreThenFadesAndGoes)
{
    StartLevel(2, 1000);
    Brightloom::Sprite* objective = Find("objective");
    ASSERT_NE(objective, nullptr);
    // Keeps the sprite alive for the loops below, which go on reading it up to its destroy
    // request.
    Core::Ptr<Brightloom::Sprite> held(objective);
    EXPECT_EQ(objective->GetPosition(), Math::Point2D(0.0f, 0.0f));
    EXPECT_TRUE(objective->GetVisible());
    EXPECT_FALSE(objective->GetLoop());
    Brightloom::Sprite* page = Find("insObjective");
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->GetVisible());

    // Six frames of 0.1 s and one of 1.0 s, then a fade at twice the frame time.
    int frames = 2;
    while (!objective->IsEndOfAnimation() && frames < 300) {
        EXPECT_FLOAT_EQ(objective->GetOpacity(), 1.0f);
        Pass();
        ++frames;
    }
    // 6 * 0.1 + 1.0 = 1.6 s, or 96 frames; the tolerance accepts 84 to 108.
    const int endedAt = frames;
    // Each frame stands one update past its time.
    EXPECT_NEAR(endedAt / 60.0, 1.6, 0.2);
    while (!objective->IsDestroyRequested() && frames < 400) {
        Pass();
        ++frames;
    }
    EXPECT_TRUE(objective->IsDestroyRequested());
    // Opacity falling from 1.0 by 2/60 a frame takes 30 frames, or 0.5 s, give or take 3.
    EXPECT_NEAR((frames - endedAt) / 60.0, 0.5, 0.05);
    // The request only marks the sprite; one more frame is run before the lookup by name must
    // fail.
    Pass();
    EXPECT_EQ(Find("objective"), nullptr);
    EXPECT_NE(Find("insObjective"), nullptr) << "the help page stays";
}
