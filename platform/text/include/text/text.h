#pragma once
// Text as the program's files and the card keep it. Strings inside the program are UTF-8;
// names on the card, the log and message lists are CP932 (Windows Shift-JIS), where a
// full-width character takes two bytes and ASCII and half-width katakana one.
#include <string>
#include <string_view>

namespace text {

// UTF-8 to CP932 bytes. A character CP932 cannot hold becomes '?'.
std::string toCp932(std::string_view utf8);

// CP932 bytes to UTF-8. A byte sequence that is not CP932 becomes '?'.
std::string fromCp932(std::string_view cp932);

// True when every character of the text has a CP932 form that reads back as the same
// character, so that the card and the message lists show the text as it stands.
bool holdsInCp932(std::string_view utf8);

// True when every character of the text has a CP932 form, even one that reads back as
// another character of the same meaning (U+301C "〜" comes back as "～"): the card then
// holds the name, with no '?' in its place.
bool encodesInCp932(std::string_view utf8);

// The text as CP932 holds it: a character without a CP932 form is taken out, and one whose
// form reads back as another character becomes that one (U+301C "〜" becomes "～").
std::string keepCp932(std::string_view utf8);

// Byte length of the CP932 form (LenB after conversion to the ANSI code page).
int lenB(std::string_view utf8);

// The characters that fit in the first `bytes` bytes of the CP932 form; a two-byte
// character that would be cut in half is dropped. A negative count gives "".
std::string leftB(std::string_view utf8, int bytes);

// To full-width: ASCII letters, digits, punctuation and the blank become their full-width
// forms, half-width katakana full-width katakana (ｼﾞ becomes ジ). Everything else is kept.
std::string toWide(std::string_view utf8);

// To half-width: the inverse of toWide (ジ becomes ｼﾞ). Hiragana, kanji and katakana
// without a half-width form are kept.
std::string toNarrow(std::string_view utf8);

}  // namespace text
