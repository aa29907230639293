#include "app/parallel.h"

#include <algorithm>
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
        // Every step draws a ticket from one counter as it returns or
        // begins: second(i) must draw after first(0), ..., first(i) did.
        // Relaxed tickets order the steps without synchronising them, so
        // the plain slots the second step reads, its own part's and the
        // one before, are left for ThreadSanitizer to judge.
        std::atomic<std::size_t> tickets{0};
        std::vector<std::size_t> firsts(count, 0), firstReturned(count, 0),
            secondBegun(count, 0), read(count, 0);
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
                firstReturned[i] =
                    tickets.fetch_add(1, std::memory_order_relaxed);
            },
            [&](std::size_t i, unsigned) {
                secondBegun[i] =
                    tickets.fetch_add(1, std::memory_order_relaxed);
                read[i] = firsts[i] + (i > 0 ? firsts[i - 1] : 0);
                ++seconds[i];
            },
            [&](std::size_t i) {
                EXPECT_EQ(seconds[i], 1) << i;
                used.push_back(i);
            });
        ASSERT_EQ(used.size(), count);
        std::size_t lastFirst = 0;
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_EQ(used[i], i) << count;
            lastFirst = std::max(lastFirst, firstReturned[i]);
            EXPECT_LT(lastFirst, secondBegun[i]) << i << " of " << count;
            EXPECT_EQ(read[i], 2 * i + 1) << i << " of " << count;
        }
    }
}

} // namespace
} // namespace egsa
