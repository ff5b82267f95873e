/*
 * Lowers both core limits to zero, then clears the dumpable flag, ignoring failures.
 */
#include "platform/process_protection.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace halvorn {

void protectProcess() noexcept {
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace halvorn
