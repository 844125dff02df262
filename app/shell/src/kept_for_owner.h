#pragma once
// A work database another account's copy left (its crash) that this account may not open:
// it holds that account's last edits. It is moved out of the reach of this copy's new
// documents and of its exit, under a name with its owner's, and its owner's next start
// takes it back for the restore offer.
#include <string>

namespace shell {

// Moves the file (with its journal) where this copy's deletes do not reach; returns where
// it now is: where it was when the folder refuses the move (and with it any deletion).
std::string keepForOwner(const std::string& regist);

// Where no work database is, brings back one kept for this account, the first kept first.
void takeBackKeptWork(const std::string& regist);

// Moves a database file and its journal, both or neither. False when the folder refuses.
bool moveWithJournal(const std::string& from, const std::string& to);

}  // namespace shell
