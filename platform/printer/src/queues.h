#pragma once
// The system's print queues and its page set-up dialog need the print server's library and
// Qt's print support, which would otherwise load with the program, before its window. They
// live in a module of their own beside the program (libkv_print_queues.so), loaded at their
// first use.
#include <string>
#include <vector>

#include "printer/printer_info.h"

class QPageLayout;
class QWidget;

namespace printer::detail {

struct QueueList {
    // The installed queues in the system's order, and the name of the default one.
    std::vector<PrinterInfo> queues;
    std::string defaultName;
};

struct Queues {
    // The queues the print server tells within `msec` milliseconds; a server that does not
    // answer within them has none.
    QueueList (*list)(int msec);
    // Hands a finished PDF document to a queue; false when the queue refuses it or the server
    // stops answering.
    bool (*submit)(const std::string& queue, const std::string& pdfFile, const JobPaper& paper);
    // The system's page set-up dialog on a layout; false when the user cancelled. A print
    // server that does not answer within `msec` milliseconds is not asked.
    bool (*pageSetup)(QPageLayout& layout, int resolution, int msec, QWidget* parent);
};

// The module's entry points, or null when it cannot be loaded: then the PDF printer is
// the only printer.
const Queues* queues();

}  // namespace printer::detail

// The one symbol the module exports.
extern "C" const printer::detail::Queues* kvPrintQueues();
