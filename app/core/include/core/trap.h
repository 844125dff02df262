#pragma once
// The error trap of a window's handler. A handler that touches the document or a file
// runs inside it, so that no error leaves the handler: the errors a disk gives are told
// to the user and the program goes on; any other error is a fault of the program and
// goes to the central reporter as fatal.
#include <functional>

namespace core {

// A full disk (the engine's 3026, the run time's 61) or a failing one (3043, 57): the user
// can make room or mend the disk and try again.
bool isDiskError(long number);

// Runs the handler. A disk error ends it there: the user sees the error's own text (an
// exclamation box), the non-fatal report logs it, and the result is false; the document
// keeps what the engine kept (the failed statement, or the transaction it was in, is
// undone). Any other error ends the program through gsbErrorMsg. True when the handler
// ran to its end.
bool trapped(const std::function<void()>& handler);

}  // namespace core
