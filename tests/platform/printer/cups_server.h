#pragma once
// A CUPS print server of the test's own: its configuration, spool, logs and socket in a
// temporary folder, queues that write each job into a file there, started by hand (no
// service manager) and stopped, frozen or thawed as a test needs.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "server_process.h"

namespace printertest {

class CupsServer {
public:
    struct Queue {
        std::string name;
        std::string ppd;  // the driver's description of the printer
        std::string location;
        std::string device = {};  // where its jobs go; empty: a file of the server's own
        // A printer of the test's own instead, a shell script run as the queue's backend
        // (its job on its standard input); a job it fails (exit 1) is aborted.
        std::string backend = {};
    };
    // The queue with a generic PDF driver, whose own paper is Letter.
    static constexpr const char* kLetterPdfPpd = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd";

    CupsServer(const std::vector<Queue>& queues, const std::string& defaultQueue) {
        char pattern[] = "/tmp/kv-cups-XXXXXX";
        if (!::mkdtemp(pattern)) return;
        dir_ = pattern;
        namespace fs = std::filesystem;
        for (const char* sub : {"spool", "tmp", "cache", "state", "ppd", "out"}) fs::create_directories(dir_ / sub);
        // The server runs its filters as an unprivileged user when started as root.
        for (const auto& entry : fs::recursive_directory_iterator(dir_)) ::chmod(entry.path().c_str(), 0777);
        ::chmod(dir_.c_str(), 0755);
        std::ofstream(dir_ / "cupsd.conf") << "Listen " << socket() << "\nBrowsing Off\nWebInterface No\n"
                                           << "DefaultAuthType None\nLogLevel warn\n"
                                           << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                           << "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
        std::ofstream files(dir_ / "cups-files.conf");
        files << "ServerRoot " << dir_.string() << "\nRequestRoot " << (dir_ / "spool").string() << "\nTempDir "
              << (dir_ / "tmp").string() << "\nCacheDir " << (dir_ / "cache").string() << "\nStateDir "
              << (dir_ / "state").string() << "\nErrorLog " << (dir_ / "error_log").string() << "\nAccessLog "
              << (dir_ / "access_log").string() << "\nPageLog " << (dir_ / "page_log").string() << "\nFileDevice Yes\n";
        if (std::any_of(queues.begin(), queues.end(), [](const Queue& q) { return !q.backend.empty(); }))
            files << "ServerBin " << serverBin(queues).string() << "\n";
        files.close();
        std::ofstream printers(dir_ / "printers.conf");
        for (const Queue& q : queues) {
            const char* tag = q.name == defaultQueue ? "DefaultPrinter" : "Printer";
            const std::string device = !q.backend.empty() ? backendName(q) + ":/"
                                       : q.device.empty()     ? "file://" + output(q.name)
                                                              : q.device;
            printers << "<" << tag << " " << q.name << ">\nLocation " << q.location << "\nDeviceURI " << device
                     << (q.backend.empty() ? "" : "\nErrorPolicy abort-job")
                     << "\nState Idle\nAccepting Yes\nShared No\n</" << tag << ">\n";
            if (!q.ppd.empty()) fs::copy_file(q.ppd, dir_ / "ppd" / (q.name + ".ppd"));
        }
        printers.close();
        server_.start({"/usr/sbin/cupsd", "-f", "-c", (dir_ / "cupsd.conf").string(), "-s",
                       (dir_ / "cups-files.conf").string()},
                      (dir_ / "cupsd.out").string());
        // lpstat answers 0 whether the scheduler runs or not: its words tell.
        const std::string probe = "CUPS_SERVER='" + socket() + "' LC_ALL=C lpstat -r 2>/dev/null | grep -qx 'scheduler is running'";
        for (int i = 0; i < 600 && !ready_; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ready_ = std::system(probe.c_str()) == 0;
        }
    }
    ~CupsServer() {
        stop();
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    CupsServer(const CupsServer&) = delete;
    CupsServer& operator=(const CupsServer&) = delete;

    bool ready() const { return ready_; }
    std::string socket() const { return (dir_ / "cups.sock").string(); }
    // The file the queue writes its jobs into.
    std::string output(const std::string& queue) const { return (dir_ / "out" / (queue + ".pdf")).string(); }
    std::string log() const {
        std::ifstream a(dir_ / "cupsd.out"), b(dir_ / "error_log"), c(dir_ / "lpadmin.log");
        return std::string(std::istreambuf_iterator<char>(a), {}) + std::string(std::istreambuf_iterator<char>(b), {}) +
               std::string(std::istreambuf_iterator<char>(c), {});
    }

    // An IPP Everywhere queue of the printer at `uri`, set up as the system sets up a
    // printer it finds: the server asks the printer what it takes.
    bool addIppQueue(const std::string& name, const std::string& uri) {
        return admin("-p '" + name + "' -v '" + uri + "' -m everywhere -E");
    }
    // The jobs the queue has ever been given, finished or not.
    int jobs(const std::string& queue) const {
        const std::string command = "CUPS_SERVER='" + socket() + "' lpstat -W all -o '" + queue + "' 2>/dev/null";
        FILE* out = ::popen(command.c_str(), "r");
        if (!out) return -1;
        int lines = 0;
        for (int c; (c = std::fgetc(out)) != EOF;) lines += c == '\n';
        ::pclose(out);
        return lines;
    }

    // The server ends, as a stopped service does.
    void stop() { server_.stop(); }
    // The server hangs: it takes connections and never answers.
    void freeze() { server_.freeze(); }
    // A hung server goes on: it was only slow.
    void thaw() { server_.thaw(); }

private:
    static std::string backendName(const Queue& q) { return "kv-" + q.name; }
    // The server's programs as installed, with the queues' own backends beside the system's.
    std::filesystem::path serverBin(const std::vector<Queue>& queues) const {
        namespace fs = std::filesystem;
        const fs::path system = "/usr/lib/cups", bin = dir_ / "bin";
        fs::create_directories(bin / "backend");
        for (const auto& entry : fs::directory_iterator(system))
            if (entry.path().filename() != "backend") fs::create_directory_symlink(entry.path(), bin / entry.path().filename());
        for (const auto& entry : fs::directory_iterator(system / "backend"))
            fs::create_symlink(entry.path(), bin / "backend" / entry.path().filename());
        for (const Queue& q : queues) {
            if (q.backend.empty()) continue;
            const fs::path script = bin / "backend" / backendName(q);
            // Asked for the devices it finds (no arguments), it finds none.
            std::ofstream(script) << "#!/bin/sh\n[ $# -eq 0 ] && exit 0\n" << q.backend << "\n";
            ::chmod(script.c_str(), 0755);
        }
        return bin;
    }
    bool admin(const std::string& arguments) {
        return std::system(("CUPS_SERVER='" + socket() + "' /usr/sbin/lpadmin " + arguments + " >>'" +
                            (dir_ / "lpadmin.log").string() + "' 2>&1")
                               .c_str()) == 0;
    }

    std::filesystem::path dir_;
    testsupport::ServerProcess server_;
    bool ready_ = false;
};

}  // namespace printertest
