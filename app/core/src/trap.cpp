#include "core/trap.h"

#include <vector>

#include "core/errors.h"
#include "core/log.h"
#include "forms/msgbox.h"
#include "runtime/error.h"

namespace core {

namespace {

// Whether each action has told the user, the innermost last: the actions of the inputs
// being delivered, and beyond them the latest finished one of the next level, whose
// release may still come.
std::vector<bool>& told() {
    static std::vector<bool> actions;
    return actions;
}
std::size_t gDelivering = 0;

}  // namespace

UserAction::UserAction(bool begins) {
    std::vector<bool>& t = told();
    const bool goesOn = !begins && t.size() > gDelivering;
    t.resize(gDelivering + 1, false);
    if (!goesOn) t[gDelivering] = false;
    ++gDelivering;
}

UserAction::~UserAction() {
    --gDelivering;
    std::vector<bool>& t = told();
    if (gDelivering > 0 && t[gDelivering]) t[gDelivering - 1] = true;
}

bool isDiskError(long number) {
    switch (number) {
    case runtime::err::EngineDiskFull:
    case runtime::err::EngineDiskError:
    case runtime::err::DiskFull:
    case runtime::err::DeviceIo: return true;
    default: return false;
    }
}

bool trapped(const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (const runtime::Error& e) {
        if (!isDiskError(e.number())) gsbErrorMsg(e, true);
        if (gDelivering > 0) {
            std::vector<bool>& t = told();
            if (t[gDelivering - 1]) {
                gsbWriteLog("No." + std::to_string(e.number()) + " " + e.description());
                return false;
            }
            t[gDelivering - 1] = true;
        }
        forms::MsgBox(e.description(), forms::vbOKOnly | forms::vbExclamation);
        gsbErrorMsg(e, false);
    } catch (...) {
        gsbErrorMsg("", true);
    }
    return false;
}

}  // namespace core
