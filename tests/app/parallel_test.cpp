#include "app/parallel.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/pinned_process.h"

namespace egsa {
namespace {

TEST(MakeInParallelUseInOrder, UsesEachPartOnceInOrderAfterMakingIt) {
    for (std::size_t count : {0, 1, 2, 3, 64, 5000}) {
        std::vector<int> made(count, 0);
        std::vector<std::size_t> used;
        MakeInParallelUseInOrder(
            count,
            [&](std::size_t i) {
                // Parts of uneven cost, so that they finish out of order.
                volatile unsigned spin = 0;
                for (std::size_t k = 0; k < (i % 7) * 2000; ++k)
                    spin = spin + 1;
                ++made[i];
            },
            [&](std::size_t i) {
                EXPECT_EQ(made[i], 1) << "part " << i << " of " << count;
                used.push_back(i);
            });
        ASSERT_EQ(used.size(), count);
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_EQ(used[i], i);
            EXPECT_EQ(made[i], 1);
        }
    }
}

// The distinct threads that made steps of a run of count parts, each
// checked to be below ThreadsForParts(count) and never to make two steps at
// once.
std::size_t ThreadsThatMade(std::size_t count) {
    const unsigned allowed = ThreadsForParts(count);
    std::vector<std::atomic<bool>> busy(allowed);
    std::mutex mutex;
    std::set<std::thread::id> seen;
    const PartMaker step = [&](std::size_t, unsigned thread) {
        ASSERT_LT(thread, allowed);
        EXPECT_FALSE(busy[thread].exchange(true)) << "thread " << thread;
        volatile unsigned spin = 0;
        for (int k = 0; k < 20000; ++k)
            spin = spin + 1;
        {
            std::lock_guard<std::mutex> lock(mutex);
            seen.insert(std::this_thread::get_id());
        }
        busy[thread] = false;
    };
    MakeInTwoStepsUseInOrder(count, step, step, [](std::size_t) {});
    return seen.size();
}

// The distinct threads that made the parts of MakeInParallelUseInOrder.
std::size_t ThreadsThatMadeInOneStep(std::size_t count) {
    std::mutex mutex;
    std::set<std::thread::id> seen;
    MakeInParallelUseInOrder(
        count,
        [&](std::size_t) {
            volatile unsigned spin = 0;
            for (int k = 0; k < 20000; ++k)
                spin = spin + 1;
            std::lock_guard<std::mutex> lock(mutex);
            seen.insert(std::this_thread::get_id());
        },
        [](std::size_t) {});
    return seen.size();
}

TEST(MakeInTwoStepsUseInOrder, NoMoreThreadsThanPartsAndUsableProcessors) {
    const unsigned usable = platform::UsableProcessorCount();
    const struct {
        std::size_t count;
        unsigned threads;
    } cases[] = {
        {0, 1},
        {1, 1},
        {2, usable < 2 ? usable : 2},
        {500, usable},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ThreadsForParts(c.count), c.threads) << c.count;
        EXPECT_LE(ThreadsThatMade(c.count), c.threads) << c.count;
    }
}

TEST(MakeInTwoStepsUseInOrder, APinnedProcessMakesPartsOnItsProcessorsOnly) {
    for (unsigned n : {1u, 2u}) {
        test::PinnedProcess pin(n);
        if (!pin.Pinned())
            GTEST_SKIP() << "this process cannot be kept on " << n
                         << " processors";
        EXPECT_EQ(ThreadsForParts(500), n);
        EXPECT_LE(ThreadsThatMade(500), n);
        EXPECT_LE(ThreadsThatMadeInOneStep(500), n);
    }
}

TEST(MakeInTwoStepsUseInOrder, SecondStepsReadTheFirstStepsBefore) {
    for (std::size_t count : {0, 1, 2, 64, 3000}) {
        // Each first step writes its own slot; the second step of part i
        // adds up the slots of parts 0 to i, which must all be written.
        std::vector<std::size_t> firsts(count, 0), sums(count, 0);
        std::vector<int> seconds(count, 0);
        std::vector<std::size_t> used;
        MakeInTwoStepsUseInOrder(
            count,
            [&](std::size_t i, unsigned) {
                // Uneven work, so that parts finish out of order.
                volatile unsigned spin = 0;
                for (std::size_t k = 0; k < (i * 7919 % 13) * 500; ++k)
                    spin = spin + 1;
                firsts[i] = i + 1;
            },
            [&](std::size_t i, unsigned) {
                for (std::size_t j = 0; j <= i; ++j)
                    sums[i] += firsts[j];
                ++seconds[i];
            },
            [&](std::size_t i) {
                EXPECT_EQ(seconds[i], 1) << i;
                used.push_back(i);
            });
        ASSERT_EQ(used.size(), count);
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_EQ(used[i], i) << count;
            EXPECT_EQ(sums[i], (i + 1) * (i + 2) / 2) << i << " of " << count;
        }
    }
}

} // namespace
} // namespace egsa
