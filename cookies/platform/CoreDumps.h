#pragma once

namespace cookies {

// A process that holds cookie values (session cookies sign the user in)
// leaves no core dump behind: the core size limit is 0, and the process is
// not dumpable, so neither the kernel nor another process of the user
// (ptrace, /proc/<pid>/mem) reads its memory. Builds with a sanitizer stay
// dumpable: the leak checker inspects the process's threads the same way.
namespace CoreDumps {

// False when either could not be set.
bool deny();

} // namespace CoreDumps
} // namespace cookies
