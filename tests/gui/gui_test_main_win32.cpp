// The dialog tests on Windows: the system's own windows need nothing set up before GoogleTest runs.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
