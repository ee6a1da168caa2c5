/*
 * Checks that a notification center calls an observer by name, on the thread that posts, until it
 * is removed, and how errors describe themselves.
 */
#include <gtest/gtest.h>

#include <thread>

#include "NSError.h"
#include "NSNotificationCenter.h"

namespace {
struct Thing : NSObject {};
} // namespace

TEST(NotificationCenter, DeliversByNameOnThePostingThreadUntilRemoved)
{
    NSNotificationCenter center;
    int token = 0;
    std::vector<std::pair<std::string, bool>> seen;
    std::thread::id deliveredOn;
    center.addObserver(&token, "a", [&](const NSNotification& n) {
        deliveredOn = std::this_thread::get_id();
        seen.emplace_back(n.name, std::dynamic_pointer_cast<Thing>(n.object) != nullptr);
    });
    std::thread poster([&] { center.postNotificationName("a", std::make_shared<Thing>()); });
    // Taken before the join, which clears the thread's id.
    auto posterId = poster.get_id();
    // Ends the first delivery before the next post, as the observer writes its results without a
    // lock.
    poster.join();
    center.postNotificationName("b");
    center.postNotificationName("a");
    center.removeObserver(&token);
    center.postNotificationName("a");
    // Of four posts, "b" has no observer and the last follows the removal.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(deliveredOn, std::this_thread::get_id());
    EXPECT_NE(posterId, std::this_thread::get_id());
    EXPECT_TRUE(seen[0].second);
    EXPECT_FALSE(seen[1].second);
}

TEST(NSErrorTest, LocalizedDescription)
{
    EXPECT_EQ(NSError::withDescription("D", 3, "boom").localizedDescription(), "boom");
    EXPECT_EQ(NSError::errorWithDomain("", 0).localizedDescription(),
              "The operation couldn\u2019t be completed. ( error 0.)");
}
