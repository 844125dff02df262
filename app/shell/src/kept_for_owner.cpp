/*
 * Moves a work database owned by another account aside under a name carrying that owner's account
 * name, and later brings the lowest-numbered such file back for its owner. keepForOwner and
 * takeBackKeptWork both build names with keptName and move files through moveWithJournal, so a
 * database and its "-journal" file always travel together.
 */
#include "kept_for_owner.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>

namespace shell {

namespace fs = std::filesystem;

namespace {

// lstat, so a dangling symbolic link still counts as present and its name is never reused.
bool present(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string accountName(uid_t uid) {
    const struct passwd* pw = ::getpwuid(uid);
    // With no passwd entry the numeric uid stands in, so the same account always gets the same
    // name.
    return pw && pw->pw_name ? std::string(pw->pw_name) : std::to_string(uid);
}

// "Regist_<owner>.dat", then "Regist_<owner>_2.dat" and on, beside the work database.
std::string keptName(const std::string& regist, const std::string& owner, int n) {
    const fs::path p(regist);
    const std::string suffix = n > 1 ? "_" + std::to_string(n) : std::string();
    // For example, "/d/Regist.dat" with owner "ann" and n=3 gives "/d/Regist_ann_3.dat".
    return (p.parent_path() / (p.stem().string() + "_" + owner + suffix + p.extension().string())).string();
}

// The number of a kept name of the owner's; nothing for any other name.
std::optional<int> keptNumber(const std::string& regist, const std::string& owner, const std::string& name) {
    const std::string plain = keptName(regist, owner, 1);
    if (name == plain) return 1;
    const std::string extension = fs::path(regist).extension().string();
    // The stem here is "/d/Regist_ann_"; whatever lies between it and ".dat" must be the number.
    const std::string stem = plain.substr(0, plain.size() - extension.size()) + "_";
    if (name.size() <= stem.size() + extension.size() || name.compare(0, stem.size(), stem) != 0 ||
        name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
        return std::nullopt;
    const std::string digits = name.substr(stem.size(), name.size() - stem.size() - extension.size());
    // Six digits at most keeps stoi inside int range; "1" is refused by the n>=2 check below,
    // because number 1 is the plain name.
    if (digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const int n = std::stoi(digits);
    return n >= 2 ? std::optional(n) : std::nullopt;
}

}  // namespace

bool moveWithJournal(const std::string& from, const std::string& to) {
    const std::string journal = from + "-journal", toJournal = to + "-journal";
    const bool withJournal = present(journal);
    // The journal moves first; if the database then fails to move, the journal is renamed back, so
    // the pair stays apart from nothing.
    if (withJournal && ::rename(journal.c_str(), toJournal.c_str()) != 0) return false;
    if (::rename(from.c_str(), to.c_str()) != 0) {
        if (withJournal) ::rename(toJournal.c_str(), journal.c_str());
        return false;
    }
    return true;
}

std::string keepForOwner(const std::string& regist) {
    struct stat st {};
    // A file that cannot be stat'ed is left where it is.
    if (::stat(regist.c_str(), &st) != 0) return regist;
    const std::string owner = accountName(st.st_uid);
    std::string kept = keptName(regist, owner, 1);
    // Takes the first free number: with "Regist_ann.dat" and "_2" present, it picks "_3".
    for (int n = 2; present(kept); ++n) kept = keptName(regist, owner, n);
    return moveWithJournal(regist, kept) ? kept : regist;
}

void takeBackKeptWork(const std::string& regist) {
    // An existing work database is never overwritten.
    if (present(regist)) return;
    const uid_t me = ::geteuid();
    const std::string owner = accountName(me);
    // One look at the folder, which may lie on a slow share; a folder that fails to list
    // (a share gone meanwhile) offers what was seen so far, and raises nothing.
    std::optional<int> first;
    std::error_code ec;
    for (fs::directory_iterator it(fs::path(regist).parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::optional<int> n = keptNumber(regist, owner, it->path().string());
        struct stat st {};
        if (!n || (first && *first < *n)) continue;
        // Only a regular file (not a link) owned by this account is taken.
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == me) first = n;
    }
    if (first) moveWithJournal(keptName(regist, owner, *first), regist);
}

}  // namespace shell
