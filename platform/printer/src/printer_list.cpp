// The printer list: the system's queues, read on a thread of their own so that a print
// server that answers slowly never holds the program's window, plus the PDF printer.
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTimer>
#include <dlfcn.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "printer/printer.h"
#include "printer_list.h"
#include "queues.h"

namespace printer {
namespace {

// A server silent this long in the middle of an answer does not answer. The reading costs
// no window anything, so it waits far longer than a window could.
constexpr int kServerSilentMs = 15000;

struct PrinterList {
    std::vector<PrinterInfo> printers;
    int defaultIndex = -1;
};

struct TestList {
    std::vector<PrinterInfo> list;
    int defaultIndex = 0;
};
std::optional<TestList>& testList() {
    static std::optional<TestList> list;
    return list;
}

// The list read last; the program's thread alone touches it.
std::optional<PrinterList>& knownList() {
    static std::optional<PrinterList> list;
    return list;
}

std::function<void()>& arrivedCallback() {
    static std::function<void()> f;
    return f;
}

std::optional<std::string>& queuesFolderForTesting() {
    static std::optional<std::string> folder;
    return folder;
}

// What the program's thread and a reading's thread share.
struct Reading {
    std::mutex mutex;
    std::condition_variable arrivedOrEnded;
    long generation = 0;                 // a reading of an older one is dropped
    bool underWay = false;               // of the current generation
    std::optional<PrinterList> arrived;  // read, not taken yet
};
const std::shared_ptr<Reading>& reading() {
    static const auto r = std::make_shared<Reading>();
    return r;
}

// Forgets the list and whatever reading is under way.
void forgetList() {
    const auto& r = reading();
    {
        std::lock_guard lock(r->mutex);
        ++r->generation;
        r->underWay = false;
        r->arrived.reset();
    }
    knownList().reset();
}

PrinterList withPdfPrinter(detail::QueueList system, const PrinterInfo& pdf) {
    PrinterList list;
    list.printers = std::move(system.queues);
    list.printers.push_back(pdf);
    list.defaultIndex = static_cast<int>(list.printers.size()) - 1;  // the PDF printer
    for (std::size_t i = 0; i < list.printers.size(); ++i)
        if (!system.defaultName.empty() && list.printers[i].deviceName == system.defaultName)
            list.defaultIndex = static_cast<int>(i);
    return list;
}

// On the program's thread: a reading that arrived becomes the list. True when one did.
bool takeArrived() {
    const auto& r = reading();
    std::optional<PrinterList> got;
    {
        std::lock_guard lock(r->mutex);
        got.swap(r->arrived);
    }
    if (!got) return false;
    knownList() = std::move(*got);
    return true;
}

// On the program's thread, a look each tick, while a reading is under way, at whether it has
// arrived: the reading's thread touches nothing of Qt's.
QTimer& arrivalWatch() {
    static QTimer* const timer = [] {
        auto* t = new QTimer;  // as long as the program
        t->setInterval(50);
        QObject::connect(t, &QTimer::timeout, t, [t] {
            if (takeArrived() && arrivedCallback()) arrivedCallback()();
            const auto& r = reading();
            std::lock_guard lock(r->mutex);
            if (!r->underWay && !r->arrived) t->stop();
        });
        return t;
    }();
    return *timer;
}

const PrinterList& listOrPdf() {
    static PrinterList pdfOnly;
    if (knownList()) return *knownList();
    pdfOnly = PrinterList{{detail::pdfPrinter()}, 0};
    return pdfOnly;
}

}  // namespace

namespace detail {

std::string pdfPrinterFile() {
    // In the user's documents folder, made when the first job is printed, as a new account
    // may not have it yet.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (dir.isEmpty()) dir = QDir::homePath();
    return (dir + QStringLiteral("/KV_M58S.pdf")).toStdString();
}

PrinterInfo pdfPrinter() {
    PrinterInfo pdf;
    pdf.deviceName = "PDF";
    pdf.driverName = "PDF";
    pdf.pdfFile = pdfPrinterFile();
    pdf.port = pdf.pdfFile;
    return pdf;
}

bool listIsForTesting() { return testList().has_value(); }

void forgetQueues() {
    if (!testList()) knownList().reset();
}

const Queues* queues() {
    // One try a folder: a folder without the module is not searched again at every list.
    static std::optional<std::string> triedFolder;
    static const Queues* loaded = nullptr;
    const std::string folder = queuesFolderForTesting() ? *queuesFolderForTesting()
                                                        : QCoreApplication::applicationDirPath().toStdString();
    if (triedFolder == folder) return loaded;
    const std::string module = folder + "/libkv_print_queues.so";
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);  // stays loaded
    using Entry = const Queues* (*)();
    const auto entry = handle ? reinterpret_cast<Entry>(::dlsym(handle, "kvPrintQueues")) : nullptr;
    loaded = entry ? entry() : nullptr;
    triedFolder = folder;
    return loaded;
}

}  // namespace detail

void setQueuesFolderForTesting(std::optional<std::string> folder) {
    queuesFolderForTesting() = std::move(folder);
    forgetList();
}

void setPrintersForTesting(std::optional<std::vector<PrinterInfo>> list, int defaultIndex) {
    forgetList();
    if (!list) {
        testList().reset();
        return;
    }
    testList() = TestList{std::move(*list), defaultIndex};
    knownList() = PrinterList{testList()->list, testList()->list.empty() ? -1 : defaultIndex};
}

void setPrintersArrived(std::function<void()> arrived) { arrivedCallback() = std::move(arrived); }

void refreshPrinters() {
    if (testList()) return;
    const detail::Queues* queues = detail::queues();
    if (!queues) {
        knownList() = PrinterList{{detail::pdfPrinter()}, 0};
        return;
    }
    const std::shared_ptr<Reading> r = reading();
    {
        std::lock_guard lock(r->mutex);
        if (r->underWay) return;
        r->underWay = true;
        // The thread owns what it uses; the program does not wait for it to end, and a
        // reading still under way when the program ends is never heard of again.
        std::thread([r, queues, generation = r->generation, pdf = detail::pdfPrinter()] {
            PrinterList read = withPdfPrinter(queues->list(kServerSilentMs), pdf);
            std::lock_guard lock(r->mutex);
            if (generation != r->generation) return;
            r->arrived = std::move(read);
            r->underWay = false;
            r->arrivedOrEnded.notify_all();
        }).detach();
    }
    if (QCoreApplication::instance()) arrivalWatch().start();
}

bool waitForFirstPrinters(int msec) {
    takeArrived();
    if (knownList()) return true;
    const auto& r = reading();
    {
        std::unique_lock lock(r->mutex);
        r->arrivedOrEnded.wait_for(lock, std::chrono::milliseconds(msec), [&r] { return !r->underWay; });
    }
    takeArrived();
    return knownList().has_value();
}

std::vector<PrinterInfo> printers() { return listOrPdf().printers; }

int defaultPrinterIndex() { return listOrPdf().defaultIndex; }

}  // namespace printer
