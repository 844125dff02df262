/*
 * Starts a private message bus, then an ippeveprinter process whose environment points at that
 * bus, both inside a fresh temporary folder. The constructor then polls the printer's loopback
 * port until it accepts a TCP connection, so a test can hand uri() to a print server. A failed
 * start shows up as ready() false, and log() tells why. Jobs land in the spool subfolder, which
 * documents() counts. The destructor stops both processes and deletes the folder.
 */
#pragma once
// An IPP Everywhere printer of the test's own: ippeveprinter on a free port of the loopback,
// taking PDF and raster documents and keeping each in a folder of its own. Its papers are
// those it comes with: Letter, Legal, A4 and two envelopes. Its service-discovery library
// wants a system message bus, so it gets a private one, and announces nothing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "server_process.h"

namespace printertest {

class IppPrinter {
public:
    IppPrinter() {
        char pattern[] = "/tmp/kv-ipp-XXXXXX";
        // If no temporary folder can be made, the constructor does nothing more: dir_ stays empty,
        // port_ stays 0 and ready_ stays false, and the destructor removes nothing.
        if (!::mkdtemp(pattern)) return;
        dir_ = pattern;
        namespace fs = std::filesystem;
        fs::create_directories(dir_ / "spool");
        // A system-type bus that listens on a Unix socket inside the folder, with a default policy
        // that lets anyone own, send to and receive from any name.
        std::ofstream(dir_ / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            << "<busconfig><type>system</type><listen>unix:path=" << (dir_ / "bus.sock").string()
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
               "<allow receive_sender=\"*\"/>"
               "<allow send_destination=\"*\"/></policy></busconfig>\n";
        bus_.start({"/usr/bin/dbus-daemon", "--config-file=" + (dir_ / "bus.conf").string(), "--nofork", "--nopidfile"},
                   (dir_ / "bus.log").string());
        // Waits at most 600 × 50 ms, which is 30 s, for the bus socket to exist, because the
        // printer reaches the bus when it starts. If the socket never appears, the printer is
        // started anyway and the readiness poll decides.
        for (int i = 0; i < 600 && !fs::exists(dir_ / "bus.sock"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The port is fixed before the start so that the command line, uri() and answers() all use
        // the same number.
        port_ = freePort();
        // DBUS_SYSTEM_BUS_ADDRESS sends the printer's bus traffic to the private socket rather
        // than the machine's own system bus.
        printer_.start({"/usr/sbin/ippeveprinter", "-r", "off", "-k", "-n", "localhost", "-p", std::to_string(port_), "-d",
                        (dir_ / "spool").string(), "-f", "application/pdf,image/pwg-raster", "Eve"},
                       (dir_ / "printer.log").string(),
                       {{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir_ / "bus.sock").string()}});
        // Uses the same 30 s ceiling. ready_ becomes true at the first successful connect and
        // stays false if the printer never listens.
        for (int i = 0; i < 600 && !ready_; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ready_ = answers();
        }
    }
    ~IppPrinter() {
        // The printer is stopped before the bus it uses.
        printer_.stop();
        bus_.stop();
        std::error_code ec;
        // Passing an error code means a failed removal throws no filesystem error out of the
        // destructor.
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    IppPrinter(const IppPrinter&) = delete;
    IppPrinter& operator=(const IppPrinter&) = delete;

    bool ready() const { return ready_; }
    std::string uri() const { return "ipp://localhost:" + std::to_string(port_) + "/ipp/print"; }
    // The documents it has been sent.
    int documents() const {
        std::error_code ec;
        const auto files = std::filesystem::directory_iterator(dir_ / "spool", ec);
        // A missing spool folder, as after a failed start, counts as 0 documents.
        return ec ? 0 : static_cast<int>(std::distance(files, std::filesystem::directory_iterator{}));
    }
    // The bus log comes first and the printer log follows with nothing between them. A log that is
    // missing adds nothing.
    std::string log() const {
        std::ifstream a(dir_ / "bus.log"), b(dir_ / "printer.log");
        return std::string(std::istreambuf_iterator<char>(a), {}) + std::string(std::istreambuf_iterator<char>(b), {});
    }

private:
    // Binding to port 0 on the loopback lets the kernel pick an unused port, and getsockname reads
    // that number back. The socket is then closed, so the printer can bind the port.
    static int freePort() {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        ::close(s);
        return ntohs(a.sin_port);
    }
    // True when a TCP connect to the printer's port succeeds. The connection is closed at once
    // without sending anything.
    bool answers() const {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
        ::close(s);
        return ok;
    }

    // Empty when mkdtemp failed.
    std::filesystem::path dir_;
    testsupport::ServerProcess bus_, printer_;
    int port_ = 0;
    bool ready_ = false;
};

}  // namespace printertest
