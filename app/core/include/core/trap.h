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
//
// Within a user's action (UserAction) the user is told once: a later disk error of the
// same action (the upkeep after a failed write, a page that tries its edit again as it
// is left) is only logged.
bool trapped(const std::function<void()>& handler);

// One input of the user's being delivered: a press of a mouse button or a key begins an
// action, and its release (and a double click's second press) goes on with it. The
// program's event delivery makes one around each input it delivers to a window. An action
// taken in a window opened meanwhile (the box's OK, a click in a modal dialog) is an
// action of its own; when it tells the user, the action that opened the window counts as
// told too. Outside every action each disk error is told.
class UserAction {
public:
    explicit UserAction(bool begins);
    ~UserAction();
    UserAction(const UserAction&) = delete;
    UserAction& operator=(const UserAction&) = delete;
};

}  // namespace core
