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
#include <thread>

#include "queues.h"

namespace {

using printer::PrinterInfo;
using Clock = std::chrono::steady_clock;

// A connection to the print server that gives up on a server that falls silent. The
// library's own waits last a minute and more when the server has stopped answering.
class Connection {
public:
    // Gives up when the server sends nothing for `silentMs` while we wait on it: each wait
    // on it ends with data or after that long.
    explicit Connection(int silentMs) {
        cupsSetServer(nullptr);  // the server as the system names it now, not as it did at the last list
        http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, silentMs, nullptr);
        if (http_) httpSetTimeout(http_, silentMs / 1000.0, [](http_t*, void*) { return 0; }, nullptr);
    }
    ~Connection() {
        if (http_) httpClose(http_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    http_t* http() const { return http_; }

private:
    http_t* http_ = nullptr;
};

struct Measures {
    int dpiX = 600, dpiY = 600;
    double leftMm = 0, topMm = 0;  // the unprintable edges of an A4 sheet
    std::vector<printer::PaperRange> papers;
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

printer::PaperRange paperRange(int lowX, int lowY, int highX, int highY) {
    return {std::min(lowX, lowY), std::max(lowX, lowY), std::min(highX, highY), std::max(highX, highY)};
}

// One dimension of a media size: a number, or the range a printer cuts to order.
bool dimension(ipp_t* size, const char* name, int& low, int& high) {
    ipp_attribute_t* a = ippFindAttribute(size, name, IPP_TAG_ZERO);
    if (!a) return false;
    if (ippGetValueTag(a) == IPP_TAG_RANGE) {
        low = ippGetRange(a, 0, &high);
        return true;
    }
    if (ippGetValueTag(a) != IPP_TAG_INTEGER) return false;
    low = high = ippGetInteger(a, 0);
    return true;
}

// The papers a printer lists: the sizes of its media database, else of its media names,
// and the range of its custom sizes.
std::vector<printer::PaperRange> readPapers(ipp_attribute_t* database, ipp_attribute_t* names) {
    std::vector<printer::PaperRange> papers;
    for (int i = 0; database && i < ippGetCount(database); ++i) {
        ipp_t* size = ippGetCollection(ippFindAttribute(ippGetCollection(database, i), "media-size", IPP_TAG_BEGIN_COLLECTION), 0);
        int lowX, highX, lowY, highY;
        if (size && dimension(size, "x-dimension", lowX, highX) && dimension(size, "y-dimension", lowY, highY))
            papers.push_back(paperRange(lowX, lowY, highX, highY));
    }
    const pwg_media_t* least = nullptr;
    const pwg_media_t* most = nullptr;
    for (int i = 0; names && i < ippGetCount(names); ++i) {
        const std::string name = ippGetString(names, i, nullptr);
        const pwg_media_t* media = pwgMediaForPWG(name.c_str());
        if (!media) continue;
        if (name.rfind("custom_min_", 0) == 0) {
            least = media;
        } else if (name.rfind("custom_max_", 0) == 0) {
            most = media;
        } else if (!database) {
            papers.push_back(paperRange(media->width, media->length, media->width, media->length));
        }
    }
    if (least && most) papers.push_back(paperRange(least->width, least->length, most->width, most->length));
    return papers;
}

// Each queue's resolution, printable area and papers, in one request.
std::map<std::string, Measures> readMeasures(http_t* http) {
    static const char* const wanted[] = {"printer-name", "printer-resolution-default", "media-col-database",
                                         "media-col-default", "media-supported"};
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(wanted)), nullptr, wanted);
    std::unique_ptr<ipp_t, decltype(&ippDelete)> response(cupsDoRequest(http, request, "/"), &ippDelete);
    std::map<std::string, Measures> measures;
    if (!response) return measures;
    std::string name;
    Measures m;
    ipp_attribute_t *database = nullptr, *fallback = nullptr, *names = nullptr;
    auto flush = [&] {
        if (name.empty()) return;
        readMargins(database, fallback, m);
        m.papers = readPapers(database, names);
        measures[name] = m;
    };
    for (ipp_attribute_t* a = ippFirstAttribute(response.get()); a; a = ippNextAttribute(response.get())) {
        if (!ippGetName(a)) {  // a new printer's group begins
            flush();
            name.clear();
            m = Measures{};
            database = fallback = names = nullptr;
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
        } else if (attr == "media-supported") {
            names = a;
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
    info.papers = m.papers;
    return info;
}

printer::detail::QueueList list(int silentMs) {
    printer::detail::QueueList result;
    Connection server(silentMs);
    if (!server.http()) return result;
    // A server that does not answer a first question is asked nothing more: the list of
    // destinations would then hold only the user's own instances.
    ipp_t* answer = cupsDoRequest(server.http(), ippNewRequest(IPP_OP_CUPS_GET_DEFAULT), "/");
    if (!answer) return result;
    ippDelete(answer);
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(server.http(), &dests);
    const auto measures = readMeasures(server.http());
    for (int i = 0; i < count; ++i) {
        result.queues.push_back(fromDest(dests[i], measures));
        if (dests[i].is_default) result.defaultName = result.queues.back().deviceName;
    }
    cupsFreeDests(count, dests);
    return result;
}

// A server that sends nothing for this long while a job is handed over has stopped
// answering: the job is not sent.
constexpr int kSubmitSilentMs = 5000;
// How long a job is followed once its queue has it: a printer that takes a job may still
// refuse or abort it within a moment, so a job is sent only once it is printed or, still
// printing or waiting, once this time is over.
constexpr auto kFollowJob = std::chrono::milliseconds(kSubmitSilentMs);

// The printer's own words on a job, else the server's.
std::string jobReason(ipp_t* job) {
    for (const char* name : {"job-printer-state-message", "job-state-message"}) {
        const char* text = ippGetString(ippFindAttribute(job, name, IPP_TAG_ZERO), 0, nullptr);
        if (text && *text) return text;
    }
    const char* reason = ippGetString(ippFindAttribute(job, "job-state-reasons", IPP_TAG_KEYWORD), 0, nullptr);
    return reason ? reason : "";
}

// Follows a job its queue took until it is printed or refused, or the time is over; one
// that is still waiting or printing then goes on. A printer that has taken the job (passed
// on to it, being printed) can still abort it, so taking it ends nothing.
printer::detail::Handover follow(http_t* http, int job) {
    static const char* const wanted[] = {"job-state", "job-state-reasons", "job-state-message",
                                         "job-printer-state-message"};
    const std::string uri = "ipp://localhost/jobs/" + std::to_string(job);
    const auto end = Clock::now() + kFollowJob;
    for (;;) {
        ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                      static_cast<int>(std::size(wanted)), nullptr, wanted);
        std::unique_ptr<ipp_t, decltype(&ippDelete)> answer(cupsDoRequest(http, request, "/"), &ippDelete);
        // A server that no longer tells has the job all the same.
        if (!answer || cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) return {true, "", true};
        const int state = ippGetInteger(ippFindAttribute(answer.get(), "job-state", IPP_TAG_ENUM), 0);
        if (state == IPP_JSTATE_CANCELED || state == IPP_JSTATE_ABORTED) return {false, jobReason(answer.get()), true};
        if (state == IPP_JSTATE_COMPLETED || Clock::now() >= end) return {true, "", true};
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// One Print-Job request on our own connection: the library's own job calls look the queue
// up on connections of their own, whose waits on a silent server last minutes.
printer::detail::Handover submit(const std::string& queue, const std::string& pdfFile, const printer::JobPaper& paper) {
    Connection server(kSubmitSilentMs);
    if (!server.http()) return {false, "The print server does not answer."};
    const std::string name = queue.substr(0, queue.find('/'));  // an instance prints on its queue
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     name.c_str());
    ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "KV_M58S");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, "application/pdf");
    ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "media", nullptr, paper.media.c_str());
    ippAddInteger(request, IPP_TAG_JOB, IPP_TAG_ENUM, "orientation-requested",
                  paper.landscape ? IPP_ORIENT_LANDSCAPE : IPP_ORIENT_PORTRAIT);
    const std::string resource = "/printers/" + name;
    std::unique_ptr<ipp_t, decltype(&ippDelete)> answer(
        cupsDoFileRequest(server.http(), request, resource.c_str(), pdfFile.c_str()), &ippDelete);
    const int job = answer && cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE
                        ? ippGetInteger(ippFindAttribute(answer.get(), "job-id", IPP_TAG_INTEGER), 0)
                        : 0;
    if (job <= 0) return {false, cupsLastErrorString()};
    return follow(server.http(), job);
}

// Qt's print support asks the print server on the library's own connection, whose waits
// last a minute and more. A server that does not answer a first question within the
// time the printer list takes is set aside while the dialog is up, so that Qt finds no
// server at once.
class SlowServerAside {
public:
    explicit SlowServerAside(int msec) {
        Connection server(msec);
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
