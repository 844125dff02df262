#pragma once
// The engine's errors that a user can meet, in the user's words.
#include <string_view>

namespace dao::detail {

// Raises the engine's error `number` with `item` (a file name) in its text. The errors a
// user can meet (a missing file or folder, a full or failing disk, a damaged file, one that
// cannot be opened, one that is no database, a read-only database, a file that asks more
// than its connection may spend) read in Japanese; any other error keeps the engine's own
// text.
[[noreturn]] void raiseEngine(long number, std::string_view item = {});

}  // namespace dao::detail
