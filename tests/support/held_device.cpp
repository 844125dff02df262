/*
 * Gives a test an ALSA default device that only one program at a time may open. The constructor
 * writes a private configuration, a null sink behind the exclusive hook with its lock file in a
 * temporary folder, and points this process's ALSA_CONFIG_PATH at it. holdElsewhere() then starts
 * the holder program on that same device, and the destructor undoes all of this.
 */
#include "held_device.h"

#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "test_files.h"

namespace testsupport {

namespace fs = std::filesystem;
using test_support::readText;

HeldDevice::HeldDevice() {
    char pattern[] = "/tmp/kv-held-XXXXXX";
    // When no folder can be made, dir_ stays empty, holdElsewhere() returns false and the
    // destructor removes nothing.
    if (!::mkdtemp(pattern)) return;
    dir_ = pattern;
    std::ofstream(dir_ / "asound.conf")
        << "pcm_hook_type.kv_exclusive { lib \"" KV_EXCLUSIVE_ALSA_HOOK "\" install \"_snd_pcm_hook_kv_exclusive_install\" }\n"
        << "pcm.!default { type hooks slave.pcm { type null } hooks.0 { type kv_exclusive hook_args { lock \""
        << (dir_ / "card.lock").string() << "\" } } }\n";
    if (const char* previous = ::getenv("ALSA_CONFIG_PATH")) {
        hadConfiguration_ = true;
        previousConfiguration_ = previous;
    }
    ::setenv("ALSA_CONFIG_PATH", (dir_ / "asound.conf").c_str(), 1);
}

HeldDevice::~HeldDevice() {
    holder_.stop();
    if (hadConfiguration_)
        ::setenv("ALSA_CONFIG_PATH", previousConfiguration_.c_str(), 1);
    else
        ::unsetenv("ALSA_CONFIG_PATH");
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
}

bool HeldDevice::holdElsewhere() {
    if (dir_.empty()) return false;
    const fs::path log = dir_ / "holder.log";
    holder_.start({KV_ALSA_HOLDER, "default"}, log.string(), {{"ALSA_CONFIG_PATH", (dir_ / "asound.conf").string()}});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // The holder's first line decides the outcome, so waiting for one newline is enough.
    while (readText(log).find('\n') == std::string::npos) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // True only when that first line is "held"; otherwise log() shows the holder's "failed:"
    // reason.
    return readText(log).rfind("held\n", 0) == 0;
}

std::string HeldDevice::log() const { return readText(dir_ / "holder.log"); }

}  // namespace testsupport
