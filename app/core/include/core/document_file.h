#pragma once
// A document file from elsewhere, as the user chooses one to open or to import settings
// from: its database staged in the program folder and checked, whatever the file turns out
// to be, before anything of it is taken.
#include <string>

namespace core {

// Why a document file is not taken: the code the user is shown in the file-open message,
// and the text for the log. Code 0: the file is taken.
struct DocumentRefusal {
    int code = 0;
    std::string detail;
};

// Checks a database file as every document the program takes is checked: the engine
// opens it within a document's budget and finds every page whole, and it holds what the
// windows rely on (document_check.h). Whatever the engine says of the file, it is a refusal
// (101 not a database or damaged, 102, 105, 107 not one the windows can work with); nothing
// is raised.
DocumentRefusal checkDocumentDatabase(const std::string& path);

// Copies what follows the header of the document file at `path` to `staging` (made anew)
// and checks the copy as every document the program takes is checked (document_check.h).
// The file is read only when it is a regular file, and never waited on (a FIFO or a device
// is refused with 1, as the header check refuses it), and no further than the largest
// document can be (a larger file is refused with 107, unread). A refusal or a raised error
// leaves no staging file. Raises 9 for a file with nothing after its header, 57 when it
// cannot be read, and the file error of a staging file that cannot be written.
DocumentRefusal stageDocumentFile(const std::string& path, const std::string& staging);

}  // namespace core
