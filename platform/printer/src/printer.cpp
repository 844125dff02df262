/*
 * The current printer draws every job into a PDF job file through a QPdfWriter, then at endDoc
 * either renames that file over the PDF printer's own file or hands it to a system queue through
 * the queues module. Between jobs, a second writer on an in-memory buffer holds the selected
 * printer's resolution and page layout; paper code, orientation and user sizes in twips are turned
 * into that layout by applyLayout. A document starts lazily on the first painter() or newPage()
 * call. It ends through endDoc, which sends it, or killDoc, which drops it. currentPrinter holds
 * the one Printer for the whole run.
 */
#include "printer/printer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <future>

#include "job_file.h"
#include "printer_list.h"
#include "queues.h"
#include "runtime/error.h"

namespace printer {
namespace {

// 1440 twips to the inch over 25.4 mm to the inch, about 56.69; A4's 210 mm gives round(11905.5) =
// 11906 twips.
constexpr double kTwipsPerMm = 1440.0 / 25.4;

// Empty unless a test sets it, so the queues module does the real submission.
QueueSubmit& queueSubmitForTesting() {
    static QueueSubmit submit;
    return submit;
}

// The system's print spooler, reached through the queues module on a thread of its own,
// while the program's thread goes on answering its window; without the module no queue
// takes the job.
detail::Handover submitToQueue(const std::string& queue, const std::string& pdfFile, const JobPaper& paper) {
    // The hook's one bool fills both sent and queued, so a false from it also makes endDoc call
    // detail::forgetQueues.
    if (queueSubmitForTesting()) {
        const bool sent = queueSubmitForTesting()(queue, pdfFile, paper);
        return {sent, "", sent};
    }
    const detail::Queues* queues = detail::queues();
    if (!queues) return {false, "No print server."};
    // The submission runs on its own thread; this thread polls it every 10 ms and processes events
    // for up to 20 ms between polls, then get() returns the thread's Handover.
    auto handover = std::async(std::launch::async, queues->submit, queue, pdfFile, paper);
    while (handover.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return handover.get();
}

// A paper within a millimetre of one the printer lists, or within a range it lists.
bool takesPaper(const PrinterInfo& info, double widthMm, double heightMm) {
    // A printer that lists no papers takes any size.
    if (info.papers.empty()) return true;
    constexpr int kSlack = 100;  // hundredths of a millimetre: paper tables round to points
    // A4 either way round gives shortSide 21000 and longSide 29700, the units PaperRange uses.
    const int shortSide = static_cast<int>(std::lround(std::min(widthMm, heightMm) * 100));
    const int longSide = static_cast<int>(std::lround(std::max(widthMm, heightMm) * 100));
    return std::any_of(info.papers.begin(), info.papers.end(), [&](const PaperRange& p) {
        // Both sides must fall in the same listed range, widened by 1 mm at each end; for a single
        // size the minimum equals the maximum, so this means within 1 mm of it.
        return shortSide >= p.minShort - kSlack && shortSide <= p.maxShort + kSlack && longSide >= p.minLong - kSlack &&
               longSide <= p.maxLong + kSlack;
    });
}

}  // namespace

// Setting an empty function restores the real queue submission.
void setQueueSubmitForTesting(QueueSubmit submit) { queueSubmitForTesting() = std::move(submit); }

void removeLeftJobFiles() {
    // Gives removeJobFilesLeftIn the folder of the PDF printer's file and the system temp folder.
    removeJobFilesLeftIn({std::filesystem::path(detail::pdfPrinterFile()).parent_path().string(), QDir::tempPath().toStdString()});
}

// The four fixed codes map to standard names; any other code builds a custom name from the sizes,
// short side first, so 148.0 by 100.04 mm gives "custom_100x148mm_100x148mm".
std::string mediaName(int code, double widthMm, double heightMm) {
    switch (code) {
        case kPaperA4: return "iso_a4_210x297mm";
        case kPaperA5: return "iso_a5_148x210mm";
        case kPaperB4: return "iso_b4_250x353mm";  // the page is a millimetre taller, as its caption says
        case kPaperB5: return "jis_b5_182x257mm";
        default: break;
    }
    // To a tenth of a millimetre: twips carry a few hundredths of noise.
    auto mm = [](double v) {
        // Rounds to one decimal and drops a trailing ".0": 99.96 becomes 100, and 182.45 becomes
        // 182.5.
        QString text = QString::number(std::round(v * 10) / 10, 'f', 1);
        if (text.endsWith(QStringLiteral(".0"))) text.chop(2);
        return text.toStdString();
    };
    const std::string size = mm(std::min(widthMm, heightMm)) + "x" + mm(std::max(widthMm, heightMm)) + "mm";
    return "custom_" + size + "_" + size;
}

// Portrait millimetres for the four fixed codes; false for any other code, kPaperUser included,
// which is how width, height and applyLayout tell a user size.
bool paperMillimetres(int code, double& width, double& height) {
    switch (code) {
        case kPaperA4: width = 210; height = 297; return true;
        case kPaperA5: width = 148; height = 210; return true;
        case kPaperB4: width = 250; height = 354; return true;  // the size the caption and preview use
        case kPaperB5: width = 182; height = 257; return true;
        default: return false;
    }
}

Printer::Printer() = default;

// An unfinished job is discarded, never sent.
Printer::~Printer() {
    if (painter_) killDoc();
}

// Selecting discards any unfinished job and resets the page to A4 portrait.
void Printer::select(const PrinterInfo& info) {
    if (painter_) killDoc();
    info_ = info;
    // Queues and the PDF printer alike draw into a PDF job file; the queue gets the
    // finished file at EndDoc. Between jobs a PDF writer that never writes holds the
    // printer's page and resolution, for measures and the page set-up.
    device_.reset();  // before the buffer it holds
    layoutOutput_ = std::make_unique<QBuffer>();
    device_ = std::make_unique<QPdfWriter>(layoutOutput_.get());
    device_->setTitle(QStringLiteral("KV_M58S"));
    // The larger of the two resolutions: 600 by 1200 dpi gives 1200.
    device_->setResolution(std::max(info.dpiX, info.dpiY));
    paperSize_ = kPaperA4;
    orientation_ = kPortrait;
    // applyLayout reads info(), so info_ must be set first.
    applyLayout();
}

// Afterwards info(), metricsDevice() and beginDocument raise PrinterInfo.
void Printer::selectNone() {
    if (painter_) killDoc();
    info_.reset();
    device_.reset();
    layoutOutput_.reset();
}

const PrinterInfo& Printer::info() const {
    if (!info_) runtime::raise(runtime::err::PrinterInfo);
    return *info_;
}

std::string Printer::deviceName() const { return info().deviceName; }
std::string Printer::driverName() const { return info().driverName; }
std::string Printer::port() const { return info().port; }

void Printer::setPaperSize(int code) {
    double w, h;
    // Only the four fixed codes and kPaperUser are accepted; the layout is not applied here but at
    // beginDocument or setupDialog.
    if (code != kPaperUser && !paperMillimetres(code, w, h)) runtime::raise(380);
    paperSize_ = code;
}

void Printer::setOrientation(int orientation) {
    if (orientation != kPortrait && orientation != kLandscape) runtime::raise(380);
    orientation_ = orientation;
}

// Fixed sizes come rounded from millimetres, with sides swapped in landscape (A4 landscape:
// round(297 × 56.69) = 16838); user sizes are stored portrait and returned unrounded.
double Printer::width() const {
    double w, h;
    if (!paperMillimetres(paperSize_, w, h)) return orientation_ == kLandscape ? userHeight_ : userWidth_;
    return std::round((orientation_ == kLandscape ? h : w) * kTwipsPerMm);
}

double Printer::height() const {
    double w, h;
    if (!paperMillimetres(paperSize_, w, h)) return orientation_ == kLandscape ? userWidth_ : userHeight_;
    return std::round((orientation_ == kLandscape ? w : h) * kTwipsPerMm);
}

// On a fixed paper, the current page is first copied into the portrait-ordered user sizes while
// width() and height() still read the fixed size; A4 portrait keeps height 16838 while the width
// changes. In landscape the page width is the portrait height, so userHeight_ is set.
void Printer::setWidth(double twips) {
    if (paperSize_ != kPaperUser) {
        userHeight_ = orientation_ == kLandscape ? width() : height();
        userWidth_ = orientation_ == kLandscape ? height() : width();
        paperSize_ = kPaperUser;
    }
    (orientation_ == kLandscape ? userHeight_ : userWidth_) = twips;
}

// The mirror of setWidth: in landscape the page height is the portrait width.
void Printer::setHeight(double twips) {
    if (paperSize_ != kPaperUser) {
        userHeight_ = orientation_ == kLandscape ? width() : height();
        userWidth_ = orientation_ == kLandscape ? height() : width();
        paperSize_ = kPaperUser;
    }
    (orientation_ == kLandscape ? userWidth_ : userHeight_) = twips;
}

// In landscape the page's left edge is the printer's top edge, rescaled from y to x pixels with
// integer division: offsetY 50 at dpiY 1200 and dpiX 600 gives 25.
int Printer::physicalOffsetX() const {
    const PrinterInfo& i = info();
    return orientation_ == kLandscape ? i.offsetY * i.dpiX / i.dpiY : i.offsetX;
}

int Printer::physicalOffsetY() const {
    const PrinterInfo& i = info();
    return orientation_ == kLandscape ? i.offsetX * i.dpiY / i.dpiX : i.offsetY;
}

// The unprintable edge is subtracted twice, the same offset standing for both opposite sides.
double Printer::scaleWidth() const { return width() - 2.0 * physicalOffsetX() * pixelTwipsX(); }
double Printer::scaleHeight() const { return height() - 2.0 * physicalOffsetY() * pixelTwipsY(); }

int Printer::fontCount() const { return static_cast<int>(QFontDatabase::families().size()); }

std::string Printer::fonts(int index) const {
    const QStringList families = QFontDatabase::families();
    if (index < 0 || index >= families.size()) runtime::raise(runtime::err::SubscriptOutOfRange);
    return families.at(index).toStdString();
}

// Both read the layout writer, so they raise PrinterInfo when no printer is selected.
double Printer::dpiX() const { return metricsDevice()->logicalDpiX(); }
double Printer::dpiY() const { return metricsDevice()->logicalDpiY(); }

QPaintDevice* Printer::metricsDevice() const {
    if (!device_) runtime::raise(runtime::err::PrinterInfo);
    return device_.get();
}

void Printer::applyLayout() {
    // Without a selected printer there is no layout to set, and nothing is raised.
    if (!device_) return;
    const PrinterInfo& i = info();
    double portraitW, portraitH;
    // User twips are turned back into portrait millimetres, undoing the landscape swap that
    // width() and height() make.
    if (!paperMillimetres(paperSize_, portraitW, portraitH)) {
        portraitW = (orientation_ == kLandscape ? height() : width()) / kTwipsPerMm;
        portraitH = (orientation_ == kLandscape ? width() : height()) / kTwipsPerMm;
    }
    // ExactMatch in the default branch keeps Qt from replacing the size with a nearby standard
    // one.
    QPageSize size;
    switch (paperSize_) {
        case kPaperA4: size = QPageSize(QPageSize::A4); break;
        case kPaperA5: size = QPageSize(QPageSize::A5); break;
        case kPaperB5: size = QPageSize(QPageSize::JisB5); break;
        // B4 among them: a page of its own size, so that the print and the preview agree.
        default: size = QPageSize(QSizeF(portraitW, portraitH), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    }
    // Device pixels become millimetres: offsetX 100 at 600 dpi gives 4.23 mm, on the left and the
    // right alike.
    const QMarginsF margins(25.4 * i.offsetX / i.dpiX, 25.4 * i.offsetY / i.dpiY, 25.4 * i.offsetX / i.dpiX,
                            25.4 * i.offsetY / i.dpiY);
    // In landscape the margins are turned with the page, so the printer's top edge becomes the
    // page's left margin.
    const QPageLayout layout(size, orientation_ == kLandscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                             orientation_ == kLandscape ? QMarginsF(margins.top(), margins.left(), margins.bottom(), margins.right())
                                                        : margins,
                             QPageLayout::Millimeter);
    device_->setPageLayout(layout);
}

void Printer::beginDocument() {
    if (!device_) runtime::raise(runtime::err::PrinterInfo);
    applyLayout();
    const PrinterInfo& i = info();
    // A queue whose printer does not list the paper would refuse the job, or print it on
    // another: it is not sent.
    const JobPaper paper = jobPaper();
    // Only queues are checked; the paper is compared in millimetres, converted back from twips.
    if (i.pdfFile.empty() && !takesPaper(i, width() / kTwipsPerMm, height() / kTwipsPerMm))
        runtime::raise(runtime::err::PrinterError, runtime::errorDescription(runtime::err::PrinterError) + " (" +
                                                        i.deviceName + " lists no paper " + paper.media + ")");
    // Only the program's own PDF printer file gets its folder created; a failure is ignored here
    // and shows up when the file will not open.
    if (!i.pdfFile.empty() && i.pdfFile == detail::pdfPrinterFile()) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(i.pdfFile).parent_path(), ec);
    }
    job_ = std::make_unique<JobFile>(newJobFile(i.pdfFile));
    // On failure painter_ stays empty, so the next painter() or newPage() tries again.
    if (!job_->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        job_.reset();
        runtime::raise(runtime::err::PrinterError);
    }
    // The job is drawn with the printer's resolution and page; the writer is the
    // printer's own PDF engine, on the job file.
    writer_ = std::make_unique<QPdfWriter>(job_.get());
    writer_->setTitle(device_->title());
    writer_->setResolution(device_->resolution());
    writer_->setPageLayout(device_->pageLayout());
    auto p = std::make_unique<QPainter>();
    if (!p->begin(writer_.get())) {
        removeJobFile();
        runtime::raise(runtime::err::PrinterError);
    }
    painter_ = std::move(p);
    pageOfDoc_ = 1;
}

// The writer goes first because it writes into the job file; the file name is read before the file
// object is dropped.
void Printer::removeJobFile() {
    writer_.reset();
    if (!job_) return;
    const QString path = job_->fileName();
    job_.reset();
    QFile::remove(path);
}

QPainter& Printer::painter() {
    // The first drawing starts the document.
    if (!painter_) beginDocument();
    return *painter_;
}

void Printer::clearDevice() {}

void Printer::newPage() {
    // On an empty printer this starts a document and then adds a page, so drawing begins on its
    // second page.
    if (!painter_) beginDocument();
    if (!writer_->newPage()) runtime::raise(runtime::err::PrinterError);
    ++pageOfDoc_;
    currentX_ = currentY_ = 0;
}

void Printer::endDoc() {
    if (!painter_) return;
    bool ok = painter_->end();
    painter_.reset();
    writer_.reset();
    const int pages = pageOfDoc_;
    pageOfDoc_ = 0;
    currentX_ = currentY_ = 0;
    // Only a job that reached the disk whole replaces the PDF file, in one step, or goes
    // to the queue; a failed one leaves the earlier file as it was.
    ok = ok && job_->finish();
    const std::string jobFile = job_->fileName().toStdString();
    std::string reason;
    // With a PDF file the job file is renamed over it; otherwise the job goes to the queue named
    // by deviceName.
    if (ok && info_ && !info_->pdfFile.empty()) {
        std::error_code ec;
        std::filesystem::rename(jobFile, info_->pdfFile, ec);
        ok = !ec;
    } else if (ok && info_) {
        const detail::Handover handover = submitToQueue(info_->deviceName, jobFile, jobPaper());
        ok = handover.sent;
        reason = handover.reason;
        // Only a handover with queued false calls detail::forgetQueues; a refusal that the queue
        // reported does not.
        if (!handover.queued) detail::forgetQueues();
    }
    // After a successful rename nothing is left at the job file's path to remove.
    removeJobFile();
    if (!ok && reason.empty()) runtime::raise(runtime::err::PrinterError);
    if (!ok)
        runtime::raise(runtime::err::PrinterError,
                       runtime::errorDescription(runtime::err::PrinterError) + " (" + reason + ")");
    // Pages are counted only for a job that was delivered.
    pagesSent_ += pages;
}

JobPaper Printer::jobPaper() const {
    JobPaper paper;
    paper.landscape = orientation_ == kLandscape;
    // mediaName gets the portrait sizes, and the flag carries the orientation: A4 landscape asks
    // for "iso_a4_210x297mm" and landscape true.
    const double w = orientation_ == kLandscape ? height() : width();
    const double h = orientation_ == kLandscape ? width() : height();
    paper.media = mediaName(paperSize_, w / kTwipsPerMm, h / kTwipsPerMm);
    return paper;
}

// The painter is ended but the file is deleted unsent, and pagesSent_ does not change.
void Printer::killDoc() {
    if (!painter_) return;
    painter_->end();
    painter_.reset();
    pageOfDoc_ = 0;
    currentX_ = currentY_ = 0;
    removeJobFile();
}

bool Printer::setupDialog(QWidget* parent) {
    if (!device_) runtime::raise(runtime::err::PrinterInfo);
    applyLayout();
    const detail::Queues* queues = detail::queues();
    if (!queues) runtime::raise(runtime::err::PrinterError);
    QPageLayout layout = device_->pageLayout();
    // kPrinterListMs is the time limit the module uses to decide whether to set a silent print
    // server aside; a cancelled dialog leaves paper and orientation unchanged.
    if (!queues->pageSetup(layout, device_->resolution(), kPrinterListMs, parent)) return false;
    orientation_ = layout.orientation() == QPageLayout::Landscape ? kLandscape : kPortrait;
    switch (layout.pageSize().id()) {
        case QPageSize::A4: paperSize_ = kPaperA4; break;
        case QPageSize::A5: paperSize_ = kPaperA5; break;
        case QPageSize::JisB5: paperSize_ = kPaperB5; break;
        // Any other page size becomes a user size in twips taken from its millimetres.
        default: {
            const QSizeF mm = layout.pageSize().size(QPageSize::Millimeter);
            paperSize_ = kPaperUser;
            userWidth_ = mm.width() * kTwipsPerMm;
            userHeight_ = mm.height() * kTwipsPerMm;
        }
    }
    return true;
}

namespace {
std::function<bool(Printer&)>& setupForTesting() {
    static std::function<bool(Printer&)> f;
    return f;
}
}  // namespace

// Once set, showPrinterSetup calls this function instead of the dialog; an empty function restores
// the dialog.
void setPrinterSetupForTesting(std::function<bool(Printer&)> dialog) { setupForTesting() = std::move(dialog); }

void showPrinterSetup(QWidget* parent) {
    Printer& p = currentPrinter();
    const bool accepted = setupForTesting() ? setupForTesting()(p) : p.setupDialog(parent);
    // A refused dialog is reported as the Cancel error.
    if (!accepted) runtime::raise(runtime::err::Cancel);
}

Printer& currentPrinter() {
    // Built once, on the first call; with no valid default index the printer starts unselected,
    // and info() raises until one is selected.
    static Printer* printer = [] {
        auto* p = new Printer;  // lives for the whole run, like the platform's object
        const auto list = printers();
        const int i = defaultPrinterIndex();
        if (i >= 0 && i < static_cast<int>(list.size())) p->select(list[static_cast<std::size_t>(i)]);
        return p;
    }();
    return *printer;
}

void selectPrinter(int index) {
    const auto list = printers();
    if (index < 0 || index >= static_cast<int>(list.size())) runtime::raise(runtime::err::SubscriptOutOfRange);
    currentPrinter().select(list[static_cast<std::size_t>(index)]);
}

void selectPrinter(const std::string& deviceName) {
    const PrinterInfo pdf = detail::pdfPrinter();
    // The PDF printer is matched by name before the list, except when the list is set for testing;
    // a name found nowhere raises PrinterError.
    if (!detail::listIsForTesting() && deviceName == pdf.deviceName) return currentPrinter().select(pdf);
    for (const PrinterInfo& info : printers())
        if (info.deviceName == deviceName) return currentPrinter().select(info);
    runtime::raise(runtime::err::PrinterError);
}

// An out-of-range default index leaves no printer selected instead of raising.
void selectDefaultPrinter() {
    const auto list = printers();
    const int i = defaultPrinterIndex();
    if (i >= 0 && i < static_cast<int>(list.size()))
        currentPrinter().select(list[static_cast<std::size_t>(i)]);
    else
        currentPrinter().selectNone();
}

}  // namespace printer
