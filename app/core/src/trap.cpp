#include "core/trap.h"

#include "core/errors.h"
#include "forms/msgbox.h"
#include "runtime/error.h"

namespace core {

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
        forms::MsgBox(e.description(), forms::vbOKOnly | forms::vbExclamation);
        gsbErrorMsg(e, false);
    } catch (...) {
        gsbErrorMsg("", true);
    }
    return false;
}

}  // namespace core
