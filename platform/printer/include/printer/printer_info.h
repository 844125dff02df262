#pragma once
// What the program knows of a printer: the system's queues and the PDF printer alike.
#include <string>
#include <vector>

namespace printer {

// Papers a printer takes, in hundredths of a millimetre, the short side first: one size
// (the least and the most are the same), or the range of sizes it cuts to order.
struct PaperRange {
    int minShort = 0, minLong = 0;
    int maxShort = 0, maxLong = 0;
};

struct PrinterInfo {
    std::string deviceName;
    std::string driverName;
    std::string port;
    // Not empty: the printer writes this PDF file instead of a system print queue.
    std::string pdfFile;
    int dpiX = 600;
    int dpiY = 600;
    // The unprintable edge on each side, in device pixels.
    int offsetX = 0;
    int offsetY = 0;
    // The papers the printer lists; empty when it lists none, and then any paper is sent.
    std::vector<PaperRange> papers;
};

// The paper a job asks its print queue for.
struct JobPaper {
    std::string media;  // the paper's standard name, e.g. "iso_a4_210x297mm"
    bool landscape = false;
};

}  // namespace printer
