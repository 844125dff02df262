#pragma once

class QEvent;
class QKeyEvent;
class QObject;

namespace forms::detail {

// Keeps a key that was down as a window opened out of that window until it is pressed again.
void installHeldKeys();

// Whether the press being delivered goes on a hold of its key that began with an earlier
// press (a repeat, whether or not Qt marked it so).
bool continuesHold(const QKeyEvent& key);

// The guard's judgement of an event, for an application filter that may be asked before it:
// true when the event is to be kept from the widget.
bool heldKeyTaken(QObject* watched, QEvent* event);

}  // namespace forms::detail
