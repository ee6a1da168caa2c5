/*
 * Puts 1000 blocks on one serial queue and checks that they run singly, on that queue and in
 * order.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>

#include "DispatchQueue.h"

TEST(DispatchQueueTest, SerialQueueRunsBlocksOneAtATimeInOrder)
{
    auto queue = DispatchQueue::makeSerial("test");
    std::atomic<int> running{0};
    std::vector<int> order;
    std::promise<void> done;
    for (int i = 0; i < 1000; ++i)
        queue->async([&, i] {
            // The value before the add: above 0 would mean another block is still running.
            EXPECT_EQ(running.fetch_add(1), 0);
            EXPECT_TRUE(queue->isCurrent());
            order.push_back(i);
            running.fetch_sub(1);
            if (i == 999)
                done.set_value();
        });
    EXPECT_FALSE(queue->isCurrent());
    done.get_future().wait();
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(order[i], i);
}
