// The hand-over of decoded blocks to the feeding thread: every frame once, in order; a failing
// consumer stops the producer instead of hanging it.

#include "BlockPipeline.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace wavelot;

namespace {

TEST(BlockPipeline, ConsumerSeesEveryFrameOnceInOrder) {
    for (int channels : {1, 2, 5}) {
        SCOPED_TRACE(channels);
        const int64_t frames = 200'003;
        std::vector<float> input(size_t(frames * channels));
        std::iota(input.begin(), input.end(), 0.0f);
        std::vector<float> seen;
        BlockPipeline pipeline(
            channels,
            [&](const float* x, int64_t n) {
                seen.insert(seen.end(), x, x + n * channels);
                return true;
            },
            1000, 3);
        int64_t at = 0;
        for (int64_t block = 1; at < frames; block = block * 7 % 4099 + 1) {
            const int64_t n = std::min(block, frames - at);
            ASSERT_TRUE(pipeline.push(input.data() + at * channels, n));
            at += n;
        }
        ASSERT_TRUE(pipeline.finish());
        EXPECT_TRUE(seen == input);
    }
}

TEST(BlockPipeline, FailingConsumerStopsTheProducer) {
    int64_t taken = 0;
    BlockPipeline pipeline(
        2,
        [&](const float*, int64_t n) {
            taken += n;
            return taken < 5000;
        },
        1000, 2);
    std::vector<float> block(2 * 700, 0.5f);
    int pushes = 0;
    while (pipeline.push(block.data(), 700) && pushes < 10000)
        ++pushes;
    EXPECT_LT(pushes, 100);
    EXPECT_FALSE(pipeline.finish());
    EXPECT_EQ(taken, 5000);
}

TEST(BlockPipeline, DestroyedWithoutFinishDoesNotHang) {
    std::vector<float> block(4096, 0.0f);
    BlockPipeline pipeline(
        1, [](const float*, int64_t) { return true; }, 512, 2);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(pipeline.push(block.data(), 4096));
}

} // namespace
