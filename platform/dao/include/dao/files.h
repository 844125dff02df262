#pragma once
// Database files as a whole: compaction, and the process-wide registry of open files.
// A file that is open on a connection (or attached) cannot be deleted, replaced or
// compacted: on Linux those would succeed under the connection and lose its data
// silently, so the layer refuses them as the original platform did.
#include <filesystem>
#include <functional>

namespace dao {

// Whether the file is open on a connection of this process (by identity, so any
// spelling of its path counts).
bool isOpen(const std::filesystem::path& path);

// Raises 70 (Permission denied) when the file is open.
void ensureNotOpen(const std::filesystem::path& path);

// Deletes the file, read-only or not, and the journal beside it that a write cut short
// left; a missing file is no fault. 70 when it is open, 75 when it cannot be deleted.
void deleteFile(const std::filesystem::path& path);

// Moves `from` over `to` in one atomic step (to is replaced, never first deleted), and
// flushes the folder, so that the move outlasts a power cut. 70 when either is open, 53 when
// `from` is missing, 75 on another failure; 57 when the folder cannot be flushed, after the
// move (the file has moved, but a power cut may undo it).
void replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);
// replaceFile for a database file: the journal of a write to the replaced one that was cut
// short goes first, so that no later open rolls it back into the new one.
void replaceDatabase(const std::filesystem::path& from, const std::filesystem::path& to);

// Flushes a file's data to the disk. 57 when the disk fails it, 61 when it has no room
// left for what was written, 70 / 75 when the file cannot be opened.
void syncFile(const std::filesystem::path& path);
// Flushes a folder's entries (the files made, renamed or deleted in it) to the disk. 57
// when the disk fails it; a file system that keeps no folder to flush is no fault.
void syncFolder(const std::filesystem::path& folder);

// The steps that make a file outlast a power cut, as this layer takes them, for tests that
// check their order: each is told once it has succeeded. An empty watch stops the telling.
enum class DurableStep { SyncFile, Rename, SyncFolder };
void watchDurableStepsForTesting(std::function<void(DurableStep, const std::filesystem::path&)> watch);

// Called with a file's path before this layer writes to, creates, replaces or deletes it,
// database files through their connections included; it may raise to refuse the write
// (so that a program that no longer holds a folder writes nothing there). Empty: no guard.
void setWriteGuard(std::function<void(const std::filesystem::path&)> guard);

// Gives `copy` the mode and group of `original` (nothing when there is none), as a file
// that replaces another by rename must have: the accounts that share a folder through its
// group keep their access. 70 when this account cannot give it that group.
void keepAccessOf(const std::filesystem::path& original, const std::filesystem::path& copy);

// CompactDatabase(source, target): a compacted copy of source at target, with the mode
// and group of source. 3045 when source is open, 3204 when target exists, 3024 / 3343 as
// Database::open, 70 when the copy cannot be given source's group.
void compactDatabase(const std::filesystem::path& source, const std::filesystem::path& target);

// Compacts the file in place through `scratch`: a compacted copy is written to scratch
// and renamed over the file. On any failure the file is left as it was and scratch is
// removed. 3045 when the file or scratch is open.
void compactInPlace(const std::filesystem::path& path, const std::filesystem::path& scratch);

}  // namespace dao
