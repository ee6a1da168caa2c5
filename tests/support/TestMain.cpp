// Test entry: binds the main run loop to the thread gtest runs tests on, as
// the process entry does in the app.
#include <gtest/gtest.h>

#include "RunLoop.h"

int main(int argc, char** argv)
{
    RunLoop::main();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
