#include <gtest/gtest.h>

// Death tests fork; the virtual PC's thread from an earlier test in the same
// process would not survive a plain fork, so each child starts afresh.
int main(int argc, char **argv)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
