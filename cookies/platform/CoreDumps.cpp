/*
 * Zeroes the core size limit and, outside sanitizer builds, clears the dumpable flag; true only
 * when each attempted call succeeded.
 */
#include "CoreDumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace cookies::CoreDumps {

bool deny() {
    const rlimit none{0, 0};
    bool denied = ::setrlimit(RLIMIT_CORE, &none) == 0;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    denied = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && denied;
#endif
    return denied;
}

} // namespace cookies::CoreDumps
