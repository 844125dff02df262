// Test main for window tests: one QApplication for the whole executable.
// (The offscreen platform is every test's default: test_defaults.cpp.)
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

int main(int argc, char** argv) {
    // The offscreen platform's own screen, 800 pixels square, is smaller than the main
    // window, which fits itself to the screen: windows are tested on a desktop's screen.
    if (const char* platform = std::getenv("QT_QPA_PLATFORM"); platform && std::string_view(platform) == "offscreen")
        setenv("QT_QPA_PLATFORM", "offscreen:configfile=" KV_OFFSCREEN_SCREEN, 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
