#pragma once
// A sound device that one program at a time may open, as a sound card is (a desktop's sound
// server holds it while it plays), without a sound card in the machine: ALSA's null device
// with a hook of the test's own (exclusive_alsa_hook.cpp) that refuses an open with EBUSY
// while another is alive. While it lives, ALSA's default in the test process leads to it.
#include <filesystem>
#include <string>

#include "server_process.h"

namespace testsupport {

class HeldDevice {
public:
    HeldDevice();
    ~HeldDevice();
    HeldDevice(const HeldDevice&) = delete;
    HeldDevice& operator=(const HeldDevice&) = delete;

    // Another program opens the device and keeps it; true once it holds it.
    bool holdElsewhere();
    // That program ends, and the device is free again.
    void release() { holder_.stop(); }
    std::string log() const;

private:
    std::filesystem::path dir_;
    std::string previousConfiguration_;
    bool hadConfiguration_ = false;
    ServerProcess holder_;
};

}  // namespace testsupport
