// The distortion clock and its three phases (no device needed).
#include "render/PostProcess.h"

#include <gtest/gtest.h>

namespace {

void ExpectPhases(const PostProcess& post, float a, float b, float c)
{
    EXPECT_NEAR(post.GetPhases().x, a, 2e-6f);
    EXPECT_NEAR(post.GetPhases().y, b, 2e-6f);
    EXPECT_NEAR(post.GetPhases().z, c, 2e-5f);
}

}  // namespace

TEST(PostProcessTest, PhasesFollowTheClock)
{
    PostProcess post;
    EXPECT_EQ(post.GetClock(), 0.0f);
    EXPECT_EQ(post.GetSceneSurface(), nullptr);

    post.AnimateBy(0.0f);
    ExpectPhases(post, 0.5499167f, 0.5993347f, 0.6477601f);
    post.AnimateBy(0.5f);
    EXPECT_EQ(post.GetClock(), 0.5f);
    ExpectPhases(post, 0.956382f, 0.9997868f, 0.9456037f);
    post.AnimateBy(0.5f);
    EXPECT_EQ(post.GetClock(), 1.0f);
    ExpectPhases(post, 0.9042482f, 0.57056f, 0.97315f);
}

TEST(PostProcessTest, ClockStartsAgainOnlyPastTheLimit)
{
    PostProcess post;
    post.AnimateBy(999999.875f);
    EXPECT_EQ(post.GetClock(), 999999.875f);  // equal is not past it
    post.AnimateBy(0.125f);
    EXPECT_EQ(post.GetClock(), 0.0f);
    // The phases come from the reset clock, not from the sum.
    ExpectPhases(post, 0.5499167f, 0.5993347f, 0.6477601f);
}

TEST(PostProcessTest, WithoutAVisualizerNothingIsMadeOrDrawn)
{
    PostProcess post;
    post.Init(116, "RenderTarget");
    EXPECT_EQ(post.GetSceneSurface(), nullptr);
    EXPECT_EQ(post.GetEffect(), nullptr);
    post.Animate();  // a frame delta of 0
    EXPECT_EQ(post.GetClock(), 0.0f);
    post.Render(nullptr);
}
