#pragma once
// A document file as the program writes one, for tests that open or import one.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/database.h"
#include "core/file_header.h"
#include "dao/database.h"
#include "test_files.h"

namespace test_support {

// A document file at path: a new document made from the program folder's Master.dat,
// changed by the statements, after its header, stamped.
inline void writeDocument(const std::filesystem::path& path, const std::vector<std::string>& sql = {}) {
    const std::filesystem::path work = path.string() + ".work";
    createDocumentFromMaster(work.string());
    {
        dao::Database db = dao::Database::open(work);
        for (const std::string& statement : sql) db.execute(statement);
    }
    std::ostringstream header;
    gsbWriteFileHeader(header);
    strings::writeFile(path, header.str() + std::string(kHeaderSize - kHeaderWrittenBytes, '\0') + strings::readFile(work));
    std::filesystem::remove(work);
    gsbSetFileCode(path.string());
}

}  // namespace test_support
