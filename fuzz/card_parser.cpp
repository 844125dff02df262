// A card's dump parsed into a new document, as reading a card does. A document the read
// made must be one the program opens again.
#include <cstdint>
#include <cstdlib>

#include "card/card_data.h"
#include "core/database.h"
#include "core/document_check.h"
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
    fuzz::openNewDocument();
    const std::string path = fuzz::writeInput("CardData.crd", {data, size});
    try {
        if (card::mfnfReadCardData(path, {}) && !core::documentFault(gdbWork).empty()) std::abort();
    } catch (const runtime::Error&) {
    } catch (const forms::ProgramEnded&) {
    }
    return 0;
}
