// The header check of document and card image files, under both extensions; then the
// check of what a document holds, on the database after the header, as the open step
// makes it: its schema, the engine's check of its pages and its rows, within what
// checking a document may cost. Any error but the engine's and the run time's is a finding.
#include <cstdint>

#include "core/document_check.h"
#include "core/file_header.h"
#include "forms/fatal.h"
#include "runtime/error.h"
#include "support/program.h"
#include "support/scratch.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::useProgramFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::useProgramFolder();
    for (const char* name : {"doc.kvp", "CardData.crd"}) {
        const std::string path = fuzz::writeInput(name, {data, size});
        try {
            gfnfCheckDataFile(path);
        } catch (const runtime::Error&) {
        } catch (const forms::ProgramEnded&) {
        }
    }
    if (size <= kHeaderSize) return 0;
    const std::string staging = fuzz::writeInput("TempDB.dat", {data + kHeaderSize, size - kHeaderSize});
    try {
        dao::Database db = core::openDocumentToCheck(staging);
        core::documentFault(db);
    } catch (const runtime::Error&) {
    }
    return 0;
}
