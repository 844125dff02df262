// Test main: the program's own application object, whose event delivery holds the last
// resort of its error handling.
#include <gtest/gtest.h>

#include "shell/application.h"

int main(int argc, char** argv) {
    shell::Application app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
