#pragma once
// What the Printer object needs of the printer list.
#include <string>

#include "printer/printer_info.h"

namespace printer::detail {

// The PDF printer, which is always there, and the file it writes.
std::string pdfPrinterFile();
PrinterInfo pdfPrinter();
// Whether a test replaced the system's list.
bool listIsForTesting();
// A job found its print server silent or its queue gone: the list read last is out of
// date, and only the PDF printer is known until a new one arrives.
void forgetQueues();

}  // namespace printer::detail
