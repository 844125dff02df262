#pragma once
// A test tool: the database writes of the process counted, and one of them made to fail
// as a full or failing disk makes it fail, so that a test can show what the program does
// then. It sits between the database engine and the files, and lets every other write
// through unchanged. The program itself never links it.
namespace dao::testing {

enum class WriteFault {
    DiskFull,  // the write finds no room (as ENOSPC)
    IoError,   // the device reports an error (as EIO)
};

// Counts from its construction; database files opened after it are counted (the layer is
// put in place for the whole process the first time). One at a time.
class WriteFaults {
public:
    WriteFaults();
    ~WriteFaults();
    WriteFaults(const WriteFaults&) = delete;
    WriteFaults& operator=(const WriteFaults&) = delete;

    // The `n`th write from now (1 the next one) fails once; 0 fails none (and makes room
    // on a disk fillDisk filled).
    void failWrite(long n, WriteFault fault);
    // The disk fills at the `n`th write from now: that write fails as a full disk, and so
    // does every later one that would make its file longer, until failWrite or reset.
    void fillDisk(long n);
    // Whether the armed write has been reached and failed.
    bool failed() const;

    // Writes and syncs to database files (and their journals) since construction or reset.
    long writes() const;
    long syncs() const;
    void reset();
};

}  // namespace dao::testing
