// The print queues module: the system's printers through the print server's library, on
// connections of our own whose every wait has a time limit, and the page set-up dialog over
// Qt's print support, which only this module links.
#include <cups/cups.h>

#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPrinter>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>

#include "queues.h"

namespace {

using printer::PrinterInfo;
using Clock = std::chrono::steady_clock;

// A connection to the print server that gives up once its time is over. The library's own
// waits last a minute and more when the server has stopped answering.
class Connection {
public:
    // `msec` for the whole exchange, or, with `eachWait`, for each wait on the server.
    Connection(int msec, bool eachWait) : limit_(std::chrono::milliseconds(msec)), eachWait_(eachWait) {
        end_ = Clock::now() + limit_;
        cupsSetServer(nullptr);  // the server as the system names it now, not as it did at the last list
        http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, msec, nullptr);
        if (http_) httpSetTimeout(http_, eachWait ? msec / 1000.0 : 0.05, &Connection::keepWaiting, this);
    }
    ~Connection() {
        if (http_) httpClose(http_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    http_t* http() const { return http_; }
    bool inTime() const { return Clock::now() < end_; }

private:
    static int keepWaiting(http_t*, void* self) {
        auto* c = static_cast<Connection*>(self);
        return !c->eachWait_ && c->inTime() ? 1 : 0;
    }
    Clock::duration limit_;
    bool eachWait_;
    Clock::time_point end_;
    http_t* http_ = nullptr;
};

struct Measures {
    int dpiX = 600, dpiY = 600;
    double leftMm = 0, topMm = 0;  // the unprintable edges of an A4 sheet
};

// The A4 entry of a printer's media (or its default one): its left and top margins.
void readMargins(ipp_attribute_t* database, ipp_attribute_t* fallback, Measures& m) {
    auto margins = [&m](ipp_t* col) {
        if (!col) return;
        if (auto* left = ippFindAttribute(col, "media-left-margin", IPP_TAG_INTEGER)) m.leftMm = ippGetInteger(left, 0) / 100.0;
        if (auto* top = ippFindAttribute(col, "media-top-margin", IPP_TAG_INTEGER)) m.topMm = ippGetInteger(top, 0) / 100.0;
    };
    for (int i = 0; database && i < ippGetCount(database); ++i) {
        ipp_t* col = ippGetCollection(database, i);
        ipp_t* size = ippGetCollection(ippFindAttribute(col, "media-size", IPP_TAG_BEGIN_COLLECTION), 0);
        if (!size) continue;
        const int x = ippGetInteger(ippFindAttribute(size, "x-dimension", IPP_TAG_INTEGER), 0);
        const int y = ippGetInteger(ippFindAttribute(size, "y-dimension", IPP_TAG_INTEGER), 0);
        if (std::abs(x - 21000) <= 50 && std::abs(y - 29700) <= 50) return margins(col);
    }
    if (fallback) margins(ippGetCollection(fallback, 0));
}

// Each queue's resolution and printable area, in one request.
std::map<std::string, Measures> readMeasures(http_t* http) {
    static const char* const wanted[] = {"printer-name", "printer-resolution-default", "media-col-database",
                                         "media-col-default"};
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(wanted)), nullptr, wanted);
    std::unique_ptr<ipp_t, decltype(&ippDelete)> response(cupsDoRequest(http, request, "/"), &ippDelete);
    std::map<std::string, Measures> measures;
    if (!response) return measures;
    std::string name;
    Measures m;
    ipp_attribute_t *database = nullptr, *fallback = nullptr;
    auto flush = [&] {
        if (name.empty()) return;
        readMargins(database, fallback, m);
        measures[name] = m;
    };
    for (ipp_attribute_t* a = ippFirstAttribute(response.get()); a; a = ippNextAttribute(response.get())) {
        if (!ippGetName(a)) {  // a new printer's group begins
            flush();
            name.clear();
            m = Measures{};
            database = fallback = nullptr;
            continue;
        }
        const std::string attr = ippGetName(a);
        if (attr == "printer-name") {
            name = ippGetString(a, 0, nullptr);
        } else if (attr == "printer-resolution-default") {
            ipp_res_t units;
            int y = 0;
            const int x = ippGetResolution(a, 0, &y, &units);
            const double perInch = units == IPP_RES_PER_CM ? 2.54 : 1.0;
            if (x > 0 && y > 0) {
                m.dpiX = static_cast<int>(std::lround(x * perInch));
                m.dpiY = static_cast<int>(std::lround(y * perInch));
            }
        } else if (attr == "media-col-database") {
            database = a;
        } else if (attr == "media-col-default") {
            fallback = a;
        }
    }
    flush();
    return measures;
}

PrinterInfo fromDest(const cups_dest_t& d, const std::map<std::string, Measures>& measures) {
    PrinterInfo info;
    info.deviceName = d.instance ? std::string(d.name) + "/" + d.instance : std::string(d.name);
    auto option = [&d](const char* name) {
        const char* v = cupsGetOption(name, d.num_options, d.options);
        return std::string(v ? v : "");
    };
    info.driverName = option("printer-make-and-model");
    info.port = option("printer-location");
    const auto found = measures.find(d.name);
    const Measures m = found != measures.end() ? found->second : Measures{};
    info.dpiX = m.dpiX;
    info.dpiY = m.dpiY;
    info.offsetX = static_cast<int>(std::lround(m.leftMm / 25.4 * m.dpiX));
    info.offsetY = static_cast<int>(std::lround(m.topMm / 25.4 * m.dpiY));
    return info;
}

printer::detail::QueueList list(int msec) {
    printer::detail::QueueList result;
    Connection server(msec, false);
    if (!server.http()) return result;
    // Every question waits a second before the limit is asked, so a server that does not
    // answer the first one is asked nothing more.
    ipp_t* answer = cupsDoRequest(server.http(), ippNewRequest(IPP_OP_CUPS_GET_DEFAULT), "/");
    if (!answer) return result;
    ippDelete(answer);
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(server.http(), &dests);
    const auto measures = server.inTime() ? readMeasures(server.http()) : std::map<std::string, Measures>{};
    for (int i = 0; i < count; ++i) {
        result.queues.push_back(fromDest(dests[i], measures));
        if (dests[i].is_default) result.defaultName = result.queues.back().deviceName;
    }
    cupsFreeDests(count, dests);
    return result;
}

// A queue that takes no news for this long has stopped answering: the job is not sent.
constexpr int kSubmitWaitMs = 5000;

bool submit(const std::string& queue, const std::string& pdfFile, const printer::JobPaper& paper) {
    Connection server(kSubmitWaitMs, true);
    if (!server.http()) return false;
    cups_option_t* options = nullptr;
    int count = 0;
    count = cupsAddOption("media", paper.media.c_str(), count, &options);
    count = cupsAddOption("orientation-requested", paper.landscape ? "4" : "3", count, &options);
    const int job = cupsPrintFile2(server.http(), queue.c_str(), pdfFile.c_str(), "KV_M58S", count, options);
    cupsFreeOptions(count, options);
    return job > 0;
}

// Qt's print support asks the print server on the library's own connection, whose waits
// last a minute and more. A server that does not answer a first question within the
// time the printer list takes is set aside while the dialog is up, so that Qt finds no
// server at once.
class SlowServerAside {
public:
    explicit SlowServerAside(int msec) {
        Connection server(msec, false);
        ipp_t* answer = server.http() ? cupsDoRequest(server.http(), ippNewRequest(IPP_OP_CUPS_GET_DEFAULT), "/")
                                      : nullptr;
        aside_ = answer == nullptr;
        ippDelete(answer);
        if (aside_) cupsSetServer("/nonexistent/kv-print-server-aside");
    }
    ~SlowServerAside() {
        if (aside_) cupsSetServer(nullptr);
    }
    SlowServerAside(const SlowServerAside&) = delete;
    SlowServerAside& operator=(const SlowServerAside&) = delete;

private:
    bool aside_ = false;
};

// The dialog works on a PDF printer of the job's resolution: every job is drawn into a
// PDF file first.
bool pageSetup(QPageLayout& layout, int resolution, int msec, QWidget* parent) {
    const SlowServerAside server(msec);
    QPrinter device(QPrinter::HighResolution);
    device.setOutputFormat(QPrinter::PdfFormat);
    device.setResolution(resolution);
    device.setFullPage(false);
    device.setPageLayout(layout);
    QPageSetupDialog dialog(&device, parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    layout = device.pageLayout();
    return true;
}

const printer::detail::Queues kQueues{list, submit, pageSetup};

}  // namespace

extern "C" __attribute__((visibility("default"))) const printer::detail::Queues* kvPrintQueues() { return &kQueues; }
