// One running copy of the program for the tests that start several: the program's own
// application object and start-up on the program folder given, its boxes answered in
// order from the command line and told on stdout, then a user's actions read from stdin.
//
//   kv_program_copy <folder> [yes|no|ok]...
//   kv_program_copy --hold <folder>
//
// Lines out: "box <prompt>" for each box (line breaks as '|'), "started <document name>"
// once the start is done, then one line for each action:
//   edit <text>   a new document unless one is open, its first message's comment set to the
//                 text and left open unsaved, as a page leaves it -> "edited"
//   read          the document opened again, as the next page opens it -> "comment <text>"
//   save <path>   the document saved under the path -> "saved <1|0>"
//   limit <bytes> the process's file size limit, as a shared host sets one ("none" lifts
//                 it) -> "limited"
//   layout        where the window lies on the screen's free area, and the start screen in
//                 the page area -> "window <x> <y> <w> <h> free <x> <y> <w> <h> inner <w> <h>"
//                 (the frame, the free area, the window within its frame), then
//                 "start <x> <y> <w> <h> area <w> <h>"
//   resize <w> <h> the window made that size, as the user drags its edge -> "resized"
//   choose <path> the path the next save dialog answers -> "chosen"
//   exit          the exit step's shut-down -> "ended"
// End of input is the exit step too. A fatal end or a refused start ends the process.
// Between actions the copy runs its events, as an idle program does.
//
// With --hold, only the folder's hold, without a window: the copy waits for a line, then
// takes the folder ("held") or is refused ("refused"), and lets it go at the end of input.
//
// KV_HOLDER_TIMING=<refresh ms>,<watch ms> shortens the hold's refresh and watch.
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <optional>
#include <string>

#include <QCoreApplication>
#include <QScreen>

#include "core/database.h"
#include "core/files.h"
#include "core/globals.h"
#include "dao/database.h"
#include "forms/msgbox.h"
#include "forms/services.h"
#include "shell/application.h"
#include "shell/main_window.h"
#include "shell/start_screen.h"
#include "shell/startup.h"

namespace {

void say(const std::string& line) {
    std::cout << line << std::endl;
}

class AnsweringDialogs : public forms::DialogService {
public:
    explicit AnsweringDialogs(std::deque<std::string> answers) : answers_(std::move(answers)) {}
    int messageBox(const forms::MessageBoxRequest& request) override {
        std::string prompt;
        for (std::size_t i = 0; i < request.prompt.size(); ++i) {
            const char c = request.prompt[i];
            if (c == '\r' && i + 1 < request.prompt.size() && request.prompt[i + 1] == '\n') continue;
            prompt += c == '\r' || c == '\n' ? '|' : c;
        }
        say("box " + prompt);
        std::string answer = "ok";
        if (!answers_.empty()) {
            answer = answers_.front();
            answers_.pop_front();
        }
        return answer == "yes" ? forms::vbYes : answer == "no" ? forms::vbNo : forms::vbOK;
    }
    std::optional<std::string> fileDialog(const forms::FileDialogRequest&) override { return savePath; }
    std::optional<std::string> savePath;

private:
    std::deque<std::string> answers_;
};

std::string registPath() { return gstrDataPath + std::string(kRegistDat); }

void edit(frmMain& main, const std::string& text) {
    if (main.fileName().empty()) {
        main.mfnfMakeNewFile();
        main.msbSetBusy(true);
    }
    if (!gdbWork.isOpen()) gsbOpenDatabase(gdbWork, registPath());
    gdbWork.execute("UPDATE tblMessage SET fldComment = '" + text + "' WHERE fldCh = 1");
    gfChanged = vbTrue;
}

std::string read() {
    gsbCloseDatabase(gdbWork);
    gsbOpenDatabase(gdbWork, registPath());
    auto rs = gdbWork.openRecordset("SELECT fldComment FROM tblMessage WHERE fldCh = 1");
    return rs.eof() ? std::string() : rs["fldComment"].toText();
}

std::string text(const QRect& r) {
    return std::to_string(r.x()) + " " + std::to_string(r.y()) + " " + std::to_string(r.width()) + " " +
           std::to_string(r.height());
}

void layout(frmMain& main) {
    forms::doEvents();
    say("window " + text(main.frameGeometry()) + " free " + text(main.screen()->availableGeometry()) + " inner " +
        std::to_string(main.width()) + " " + std::to_string(main.height()));
    const QWidget* area = main.clientArea();
    say("start " + text(main.startScreen()->geometry()) + " area " + std::to_string(area->width()) + " " +
        std::to_string(area->height()));
}

// One line of input, the events run meanwhile; nothing at its end.
class Input {
public:
    std::optional<std::string> line(bool runEvents) {
        for (;;) {
            const std::size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            if (ended_) return std::nullopt;
            pollfd p{0, POLLIN, 0};
            if (::poll(&p, 1, runEvents ? 20 : -1) < 0) continue;
            if (runEvents) QCoreApplication::processEvents();
            if (p.revents == 0) continue;
            char chunk[4096];
            const ssize_t n = ::read(0, chunk, sizeof chunk);
            if (n <= 0) ended_ = true;
            else buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    std::string buffer_;
    bool ended_ = false;
};

void timingFromEnvironment() {
    const char* timing = std::getenv("KV_HOLDER_TIMING");
    if (!timing) return;
    const std::string text(timing);
    const std::size_t comma = text.find(',');
    shell::setHolderTimingForTesting(std::chrono::milliseconds(std::stol(text.substr(0, comma))),
                                     std::chrono::milliseconds(std::stol(text.substr(comma + 1))));
}

int hold(const std::string& folder) {
    Input input;
    if (!input.line(false)) return 2;
    shell::SingleInstance instance(folder);
    say(instance.acquired() ? "held" : "refused");
    while (input.line(false)) {
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    timingFromEnvironment();
    if (std::string(argv[1]) == "--hold") return argc < 3 ? 2 : hold(argv[2]);
    shell::Application app(argc, argv);
    setAppPathForTesting(argv[1]);
    forms::setApplicationTitle(std::string(kAppTitle));
    AnsweringDialogs dialogs({argv + 2, argv + argc});
    forms::setDialogService(&dialogs);
    frmMain main;
    main.MDIForm_Load();
    say("started " + main.fileName());
    Input input;
    while (const std::optional<std::string> next = input.line(true)) {
        const std::string& line = *next;
        const std::string verb = line.substr(0, line.find(' '));
        const std::string rest = line.size() > verb.size() ? line.substr(verb.size() + 1) : std::string();
        if (verb == "edit") {
            edit(main, rest);
            say("edited");
        } else if (verb == "read") {
            say("comment " + read());
        } else if (verb == "save") {
            dialogs.savePath = rest;
            say(std::string("saved ") + (main.pfnfFileSave("新規") ? "1" : "0"));
        } else if (verb == "limit") {
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = rest == "none" ? limit.rlim_max : std::stoul(rest);
            ::setrlimit(RLIMIT_FSIZE, &limit);
            say("limited");
        } else if (verb == "layout") {
            layout(main);
        } else if (verb == "resize") {
            const std::size_t space = rest.find(' ');
            main.resize(std::stoi(rest.substr(0, space)), std::stoi(rest.substr(space + 1)));
            forms::doEvents();
            say("resized");
        } else if (verb == "choose") {
            dialogs.savePath = rest;
            say("chosen");
        } else if (verb == "exit") {
            break;
        }
    }
    gsbCloseDatabase(gdbWork);
    main.unloadByProgram();
    say("ended");
    forms::setDialogService(nullptr);
    return 0;
}
