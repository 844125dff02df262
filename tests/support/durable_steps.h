#pragma once
// The steps by which the program makes its files outlast a power cut, as the file layer
// takes them, recorded while the recorder lives: "file <name>" (its data flushed),
// "rename <name>" (moved to that name), "folder <name>" (its entries flushed), each
// followed by what `context` tells of the program at that moment, if anything.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dao/files.h"

namespace test_support {

class DurableSteps {
public:
    explicit DurableSteps(std::function<std::string()> context = {}) {
        dao::watchDurableStepsForTesting([this, context](dao::DurableStep step, const std::filesystem::path& p) {
            const char* kind = step == dao::DurableStep::SyncFile ? "file " : step == dao::DurableStep::Rename ? "rename " : "folder ";
            steps_.push_back(kind + p.filename().string() + (context ? " " + context() : std::string()));
        });
    }
    ~DurableSteps() { dao::watchDurableStepsForTesting({}); }
    DurableSteps(const DurableSteps&) = delete;
    DurableSteps& operator=(const DurableSteps&) = delete;

    const std::vector<std::string>& steps() const { return steps_; }

private:
    std::vector<std::string> steps_;
};

}  // namespace test_support
