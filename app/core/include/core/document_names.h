#pragma once
// The names of a document as the card and the message lists hold them. Both keep names in
// CP932: a name with a character CP932 cannot hold would be written as something else, so
// a document from elsewhere that carries one is refused rather than changed unseen.
#include <string>

#include "dao/database.h"

namespace core {

// The first name of the document (a message, pattern, holiday or special day's name, or a
// name to be written to a card) with a character CP932 cannot hold as it stands, as a text
// for the log ("メッセージ（3）の名前（…）にカードが持てない文字がある。"), or "" when there
// is none. Reads every name whole: the check of the fields' lengths comes first.
std::string documentNameFault(dao::Database& db);

}  // namespace core
