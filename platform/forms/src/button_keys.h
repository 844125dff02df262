#pragma once

namespace forms::detail {

// Makes Enter press the focused push button in every window of the application.
void installEnterPresses();

}  // namespace forms::detail
