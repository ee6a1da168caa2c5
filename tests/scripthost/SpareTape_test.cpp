// A document's tape memory comes back for the next value only once no
// document holds it, and memory past the bound kept is let go.
#include <gtest/gtest.h>

#include <thread>

#include "SpareTape.h"

using scripthost::SpareTape;

TEST(SpareTape, ATapeComesBackOnlyWhenDroppedAndWithinTheBound)
{
    auto spare = std::make_shared<SpareTape>();
    spare->keepUpTo(1 << 20);
    auto held = spare->share(spare->take(100, 1000));
    const auto* heldSlots = held->slots.get();

    // Held: the next value gets memory of its own.
    auto other = spare->take(10, 10);
    EXPECT_NE(other->slots.get(), heldSlots);
    other.reset();

    // Dropped on another queue's thread: the next value reuses it, whatever it needs up to its room.
    std::thread([moved = std::move(held)]() mutable { moved.reset(); }).join();
    auto reused = spare->take(50, 500);
    EXPECT_EQ(reused->slots.get(), heldSlots);
    EXPECT_GE(reused->slotCapacity, 100u);

    // Past the bound kept: let go when dropped, and a spare past a lowered bound too.
    auto big = spare->share(spare->take(1 << 20, 0));
    const auto* bigSlots = big->slots.get();
    big.reset();
    EXPECT_NE(spare->take(1, 1)->slots.get(), bigSlots);
    spare->share(std::move(reused)).reset(); // kept: 100 slots are within the bound
    spare->keepUpTo(64);
    EXPECT_LT(spare->take(1, 1)->slotCapacity, 100u);
}
