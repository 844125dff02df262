#include "core/document_file.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/document_check.h"
#include "core/file_header.h"
#include "core/new_file.h"
#include "dao/database.h"
#include "dao/files.h"
#include "read_only_file.h"
#include "runtime/error.h"

namespace core {
namespace {

constexpr int kCodeAttributes = kDataFileAttr;
constexpr int kCodeNoDatabase = 101;
constexpr int kCodeContent = 107;  // a database, but not one the windows can work with
constexpr long kResourceExceeded = 3035;  // the engine's, past what checking a document may cost
constexpr std::uintmax_t kLargestFile = kHeaderSize + kLargestDocumentBytes;

const DocumentRefusal kTooLarge{kCodeContent, "データ内容エラー：ファイルが大きすぎる。"};

// The staging file, removed again unless the copy in it is taken.
class Staging {
public:
    explicit Staging(const std::string& path) : path_(path) {}
    ~Staging() {
        if (!kept_) ::unlink(path_.c_str());
    }
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;
    void keep() { kept_ = true; }

private:
    std::string path_;
    bool kept_ = false;
};

// Copies the file from its database on; false when it holds more than a document can,
// found as it is read, since a file may grow while it is.
bool copyDatabase(int from, const std::string& staging) {
    NewFile out(staging);
    std::vector<char> chunk(std::size_t{1} << 16);
    std::uintmax_t copied = 0;
    for (off_t at = static_cast<off_t>(kHeaderSize);;) {
        const ssize_t n = ::pread(from, chunk.data(), chunk.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) runtime::raise(runtime::err::DeviceIo);
        if (n == 0) break;
        copied += static_cast<std::uintmax_t>(n);
        if (copied > kLargestDocumentBytes) return false;
        out.write({chunk.data(), static_cast<std::size_t>(n)});
        at += n;
    }
    out.close();
    if (copied == 0) runtime::raise(runtime::err::SubscriptOutOfRange);
    return true;
}

}  // namespace

DocumentRefusal checkDocumentDatabase(const std::string& path) {
    try {
        dao::Database db = openDocumentToCheck(path);
        const std::string fault = documentFault(db);
        if (!fault.empty()) return {kCodeContent, "データ内容エラー：" + fault};
        return {};
    } catch (const runtime::Error& e) {
        switch (e.number()) {
        case 3031: return {102, "データベースエラー：" + e.description()};
        case 31037: return {105, "データベースオープンエラー：" + e.description()};
        // More to read or to work out than any document the program writes.
        case kResourceExceeded: return {kCodeContent, "データ内容エラー：" + e.description()};
        default: return {kCodeNoDatabase, "データベースエラー：" + e.description()};
        }
    }
}

DocumentRefusal stageDocumentFile(const std::string& path, const std::string& staging) {
    const ReadOnlyFile file(path, runtime::err::DeviceIo);
    struct stat st {};
    if (!file.regular(st)) return {kCodeAttributes, "ファイルの属性エラー"};
    if (static_cast<std::uintmax_t>(st.st_size) > kLargestFile) return kTooLarge;
    dao::deleteFile(staging);
    Staging guard(staging);
    if (!copyDatabase(file.fd(), staging)) return kTooLarge;
    DocumentRefusal refusal = checkDocumentDatabase(staging);
    if (refusal.code == 0) guard.keep();
    return refusal;
}

}  // namespace core
