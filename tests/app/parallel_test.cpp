#include "app/parallel.h"

#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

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

} // namespace
} // namespace egsa
