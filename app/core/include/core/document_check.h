#pragma once
// What a database must be before the program takes it as the open document. The windows
// read every table of a document, index by its numbers and draw its steps and dates, so a
// file that is damaged, or that holds a value no window of the program writes, is refused
// when it is opened rather than ending the program on some later page.
#include <string>

#include "dao/database.h"

namespace core {

// Asks the database engine whether the file is whole (its quick check of every page).
// A damaged file raises the engine's error for it, 3049, naming the file.
void checkDatabaseWhole(dao::Database& db);

// Opens a document file to be checked. Reading a file from elsewhere may cost no more
// than a document can: a value longer than any a document holds, or more work than the
// check of the largest document takes, raises 3035 (what one open costs is bounded).
dao::Database openDocumentToCheck(const std::string& path);

// The first thing in a document, opened by openDocumentToCheck, that the program cannot
// work with, as a text for the log ("テーブル（tblYear）がない。"), or "" when there is none.
// The schema is checked first, before any row is read: a schema object the format does
// not have (a trigger, a view, an index, a virtual table, a table no document holds), a
// document table missing, or a table not defined exactly as the program's copy of its
// template in Master.dat defines it (a generated column, a default, a constraint, a key, a
// column more or less). Then the engine's check of every page (a damaged file raises
// 3049, as checkDatabaseWhole does), then the rows: a number field that holds no 16-bit
// whole number, a step that names no channel 0..9 or whose time is no time of day
// (0:00..24:00), more than 24 steps in a pattern, a holiday day code outside the code
// table, holiday settings whose patterns are not 0, 8 or 255, a special day that is no
// date or whose pattern is neither 0 nor 9..20, a day pattern row of 0..20 or a channel
// row of 1..12 missing.
std::string documentFault(dao::Database& db);

}  // namespace core
