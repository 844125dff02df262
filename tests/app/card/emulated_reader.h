#pragma once
// The device stack with an emulated reader, kept for the process as the program keeps its
// own: the real control reaches the reader through the driver and the emulated bus. The
// main window's start-up finds no driver in a test's program folder and adds nothing.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "../shell/shell_fixture.h"
#include "devices/system.h"
#include "emulator/reader.h"
#include "shell/reader_bus.h"

namespace cardtest {

inline emulator::Reader* emulatedReader() {
    static devices::System* system = nullptr;
    if (!system) {
        const auto file = std::filesystem::path(::testing::TempDir()) / ("card-window-reader-" + std::to_string(getpid()) + ".img");
        std::filesystem::remove(file);
        setenv("RDX_EMULATOR_CARD", file.c_str(), 1);
        setenv("RDX_EMULATOR_TIMING", "fast", 1);
        const std::string folder = shelltest::builtMasterDat().parent_path().string();
        system = new devices::System(folder, shell::readerBus(folder));
        unsetenv("RDX_EMULATOR_CARD");
    }
    return shell::emulatedReader();
}

}  // namespace cardtest
