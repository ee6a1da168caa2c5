// The accept back-off as a table of steps: failures double the wait up to
// its cap and are said once a run; an accept that works starts over.
#include <gtest/gtest.h>

#include "AcceptBackoff.h"

using namespace std::chrono_literals;

TEST(AcceptBackoff, WaitsDoubleToTheCapAndARunIsSaidOnceAtEachEnd)
{
    struct Step {
        bool fails;
        std::chrono::milliseconds wait; // after a failure
        bool first;                     // after a failure
        std::size_t failuresBefore;     // after a success
    };
    const Step steps[] = {
        {false, {}, false, 0},      // working from the start: nothing to say
        {true, 10ms, true, 0},      {true, 20ms, false, 0},   {true, 40ms, false, 0},   {true, 80ms, false, 0},
        {true, 160ms, false, 0},    {true, 320ms, false, 0},  {true, 640ms, false, 0},  {true, 1000ms, false, 0},
        {true, 1000ms, false, 0},
        {false, {}, false, 9},      // taking connections again, after 9
        {true, 10ms, true, 0},      // a new run starts over
        {false, {}, false, 1},
    };
    AcceptBackoff backoff;
    int n = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE("step " + std::to_string(n++));
        if (step.fails) {
            auto retry = backoff.failed();
            EXPECT_EQ(retry.wait, step.wait);
            EXPECT_EQ(retry.first, step.first);
        } else {
            EXPECT_EQ(backoff.succeeded(), step.failuresBefore);
        }
    }
}
