#pragma once
// The print server's queues read as the program reads them, again until each queue lists
// its papers: a queue just set up may answer for a moment without them.
#include <chrono>
#include <string>
#include <thread>

#include "printer/printer.h"

namespace printertest {

inline bool readQueues(int msec) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(msec);
    for (;;) {
        printer::setQueuesFolderForTesting(std::string(KV_BUILD_BIN_DIR));  // forgets the list read before
        printer::refreshPrinters();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0 || !printer::waitForFirstPrinters(static_cast<int>(left))) return false;
        bool complete = true;
        for (const printer::PrinterInfo& p : printer::printers()) complete = complete && (!p.pdfFile.empty() || !p.papers.empty());
        if (complete) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace printertest
