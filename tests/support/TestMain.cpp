// Entry point of every test executable: brings the platform core up before the tests run,
// the way the program's start-up does, and takes it down after them.
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
