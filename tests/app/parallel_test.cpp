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

// The distinct threads that made parts of a run of count parts, each
// checked to be below ThreadsForParts(count) and never to make two parts at
// once.
std::size_t ThreadsThatMade(std::size_t count) {
    const unsigned allowed = ThreadsForParts(count);
    std::vector<std::atomic<bool>> busy(allowed);
    std::mutex mutex;
    std::set<std::thread::id> seen;
    MakeInParallelUseInOrder(
        count,
        [&](std::size_t, unsigned thread) {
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
        },
        [](std::size_t) {});
    return seen.size();
}

TEST(MakeInParallelUseInOrder, NoMoreThreadsThanPartsAndUsableProcessors) {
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

TEST(MakeInParallelUseInOrder, APinnedProcessMakesPartsOnItsProcessorsOnly) {
    for (unsigned n : {1u, 2u}) {
        test::PinnedProcess pin(n);
        if (!pin.Pinned())
            GTEST_SKIP() << "this process cannot be kept on " << n
                         << " processors";
        EXPECT_EQ(ThreadsForParts(500), n);
        EXPECT_LE(ThreadsThatMade(500), n);
    }
}

TEST(TurnTaking, StepsInTheOrderOfThePartsOnAnyThread) {
    for (std::size_t count : {1, 2, 64, 500}) {
        TurnTaking turns;
        std::vector<std::size_t> steps; // written in turn only
        std::vector<int> made(count, 0);
        MakeInParallelUseInOrder(
            count,
            [&](std::size_t i) {
                // Uneven work before the turn, so that parts reach it out
                // of order.
                volatile unsigned spin = 0;
                for (std::size_t k = 0; k < (i * 7919 % 13) * 500; ++k)
                    spin = spin + 1;
                turns.AwaitTurn(i);
                steps.push_back(i);
                turns.EndTurn();
                made[i] = 1;
            },
            [&](std::size_t i) { EXPECT_EQ(made[i], 1) << i; });
        ASSERT_EQ(steps.size(), count);
        for (std::size_t i = 0; i < count; ++i)
            EXPECT_EQ(steps[i], i) << count;
    }
}

} // namespace
} // namespace egsa
