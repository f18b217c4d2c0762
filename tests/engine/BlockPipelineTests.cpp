// The hand-over of decoded blocks to the feeding thread: every frame once, in order; a failing
// consumer stops the producer instead of hanging it.

#include "BlockPipeline.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <numeric>
#include <stdexcept>

using namespace wavelot;

namespace {

TEST(BlockPipeline, ConsumerSeesEveryFrameOnceInOrder) {
    for (int channels : {1, 2, 5}) {
        SCOPED_TRACE(channels);
        const int64_t frames = 200'003;
        // Samples are interleaved, so sizes and offsets are frames times channels throughout.
        std::vector<float> input(size_t(frames * channels));
        // Every sample gets a different value, so a lost, repeated or swapped frame shows. The
        // largest case has 1,000,015 samples, below the 2^24 up to which float holds each whole
        // number exactly.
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
        // Push sizes run 1, 8, 57, 400, 2801, 3212 and on, never above 4099, so they fall both
        // below and above the pipeline's 1000 and rarely line up with it.
        for (int64_t block = 1; at < frames; block = block * 7 % 4099 + 1) {
            const int64_t n = std::min(block, frames - at);
            ASSERT_TRUE(pipeline.push(input.data() + at * channels, n));
            at += n;
        }
        ASSERT_TRUE(pipeline.finish());
        // The comparison waits for finish(), after which the consumer has been handed everything.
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
    // The cap of 10000 ends the loop if push() never reports the failure.
    while (pipeline.push(block.data(), 700) && pushes < 10000)
        ++pushes;
    EXPECT_LT(pushes, 100);
    EXPECT_FALSE(pipeline.finish());
    // The pushes of 700 frames reach the consumer regrouped in blocks of 1000. The fifth makes
    // 5000 and returns false; an exact match shows it was not called again.
    EXPECT_EQ(taken, 5000);
}

TEST(BlockPipeline, ConsumerThatThrowsStopsThePipelineInsteadOfTheProgram) {
    struct Case {
        const char* name;
        std::function<void()> thrower;
        const char* told;
    };
    const std::vector<Case> cases = {
        {"out of memory", [] { throw std::bad_alloc(); }, "Not enough memory"},
        {"other", [] { throw std::runtime_error("levels broke"); }, "levels broke"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t taken = 0;
        BlockPipeline pipeline(
            2,
            [&](const float*, int64_t n) {
                taken += n;
                // At 3000 frames this is still false, so the throw comes with the fourth block, at
                // 4000.
                if (taken > 3000)
                    c.thrower();
                return true;
            },
            1000, 2);
        std::vector<float> block(2 * 700, 0.5f);
        int pushes = 0;
        while (pipeline.push(block.data(), 700) && pushes < 10000)
            ++pushes;
        EXPECT_LT(pushes, 100);
        EXPECT_FALSE(pipeline.finish());
        EXPECT_NE(pipeline.failure().find(c.told), std::string::npos) << pipeline.failure();
    }
}

TEST(BlockPipeline, BlocksStayWithinTheBudgetForManyChannels) {
    // 64 channels in the usual 32768-frame blocks would take 48 MB.
    const int channels = 64;
    int64_t largest = 0;
    BlockPipeline pipeline(channels, [&](const float*, int64_t n) {
        largest = std::max(largest, n);
        return true;
    });
    std::vector<float> second(size_t(48000) * channels, 0.25f);
    ASSERT_TRUE(pipeline.push(second.data(), 48000));
    ASSERT_TRUE(pipeline.finish());
    EXPECT_GT(largest, 0);
    // One frame is 64 * 4 = 256 bytes, so six blocks of 32768 frames would need 48 MiB; the block
    // length has to shrink as channels grow.
    EXPECT_LE(largest * channels * int64_t(sizeof(float)) * 6, BlockPipeline::BudgetBytes);
}

TEST(BlockPipeline, DestroyedWithoutFinishDoesNotHang) {
    std::vector<float> block(4096, 0.0f);
    BlockPipeline pipeline(
        1, [](const float*, int64_t) { return true; }, 512, 2);
    // Ten pushes make 40960 frames, far more than fits at once. The destructor then has to end the
    // work without finish(); a hang would show as a test that never returns.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(pipeline.push(block.data(), 4096));
}

} // namespace
