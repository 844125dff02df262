#pragma once
// What a database must be before the program takes it as the open document. The windows
// read every table of a document, index by its numbers and draw its steps and dates, so a
// file that is damaged, or that holds a value no window of the program writes, is refused
// when it is opened rather than ending the program on some later page.
#include <cstdint>
#include <string>

#include "dao/database.h"

namespace core {

// The longest text a document field holds, in characters, as the format defines it (the
// names the program writes are far shorter).
inline constexpr int kLongestText = 255;
// The most bytes such a text takes, each character at its longest in UTF-8.
inline constexpr int kLongestTextBytes = kLongestText * 4;

// The largest database a document may be, in bytes: twice the largest document the
// program can write. That one has every text at its longest, each character three bytes:
// a special day for every date of the ten years the calendar covers (3,653 rows of about
// 800 bytes in tblYear, as many in the special-day list's tblYearShow), a holiday for
// every month and day code (806 rows of about 1,560 bytes), and the few rows of the other
// tables (under 0.2 MB): about 7.3 MB of rows, 15 MB with every page of the engine half
// full. A larger file is refused before it is read into memory or opened.
inline constexpr std::uintmax_t kLargestDocumentBytes = 32u << 20;

// Asks the database engine whether the file is whole (its quick check of every page).
// A damaged file raises the engine's error for it, 3049, naming the file.
void checkDatabaseWhole(dao::Database& db);

// Opens a document file to be checked. Reading a file from elsewhere may cost no more
// than a document can: a file larger than kLargestDocumentBytes, a value longer than any
// a document holds, or more work than the check of the largest document takes, raises
// 3035 (what one open costs is bounded, the engine's check of every page included).
dao::Database openDocumentToCheck(const std::string& path);

// The first thing in a document, opened by openDocumentToCheck, that the program cannot
// work with, as a text for the log ("テーブル（tblYear）がない。"), or "" when there is none.
// The schema is checked first, before any row is read: a schema object the format does
// not have (a trigger, a view, an index, a virtual table, a table no document holds), a
// document table missing, or a table not defined exactly as the program's copy of its
// template in Master.dat defines it (a generated column, a default, a constraint, a key, a
// column more or less). Then the engine's check of every page (a damaged file raises
// 3049, as checkDatabaseWhole does), then the rows: a number field that holds no 16-bit
// whole number, a text field longer than kLongestText characters or kLongestTextBytes
// bytes or holding a NUL (its stored bytes measured, so a NUL cannot hide what follows it), a step that names no channel 0..9 or whose time is no
// time of day (0:00..24:00), more than 24 steps in a pattern, a holiday outside the months
// 1..12 (but for the settings and rule rows of month 0) or whose day code is outside the
// code table or no day of its month, holiday settings whose patterns are not 0, 8 or 255,
// a special day that is no date or whose pattern is neither 0 nor 9..20, a day pattern
// row of 0..20 or a channel row of 1..12 missing. No check holds more than a few rows at
// a time, whatever the file holds.
std::string documentFault(dao::Database& db);

}  // namespace core
