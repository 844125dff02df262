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

struct Handover {
    bool sent = false;
    // Why not, in the print server's or the printer's own words.
    std::string reason;
    // The queue took the job, even if it then refused it; when it did not, the server may
    // have stopped or the queue gone, and the printer list read last is out of date.
    bool queued = false;
};

struct Queues {
    // The queues the print server tells, however slowly it answers; a server that does not
    // answer (one silent for `silentMs` in the middle of an answer) has none. Safe to call
    // on a thread of its own.
    QueueList (*list)(int silentMs);
    // Hands a finished PDF document to a queue, then follows the job a short while: a job
    // the queue or its printer cancels or aborts meanwhile is not sent. A server silent for
    // a few seconds does not take it. Safe to call on a thread of its own.
    Handover (*submit)(const std::string& queue, const std::string& pdfFile, const JobPaper& paper);
    // The system's page set-up dialog on a layout; false when the user cancelled. A print
    // server that does not answer within `msec` milliseconds is not asked.
    bool (*pageSetup)(QPageLayout& layout, int resolution, int msec, QWidget* parent);
};

// The module's entry points, or null when it cannot be loaded: then the PDF printer is
// the only printer. Called on the program's thread.
const Queues* queues();

}  // namespace printer::detail

// The one symbol the module exports.
extern "C" const printer::detail::Queues* kvPrintQueues();
