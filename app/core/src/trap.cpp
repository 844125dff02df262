#include "core/trap.h"

#include "core/errors.h"
#include "forms/msgbox.h"
#include "runtime/error.h"

namespace core {
namespace {
constexpr long kEngineDiskFull = 3026;
constexpr long kEngineDiskError = 3043;
}  // namespace

bool isDiskError(long number) {
    switch (number) {
    case kEngineDiskFull:
    case kEngineDiskError:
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
