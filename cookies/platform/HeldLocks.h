#pragma once

#include <filesystem>

namespace cookies {

// What a running program holds, for telling from outside that it runs
// without disturbing it: nothing is locked, connected to or changed.
class HeldLocks {
  public:
    // Whether another process holds a POSIX record lock (fcntl) on the file,
    // as LevelDB holds its "LOCK" file and Firefox its ".parentlock" while
    // they have their folder open. A link at the file's place is not followed.
    static bool isRecordLocked(const std::filesystem::path& file);

    // Whether a process listens on the Unix-domain socket bound at this path
    // (the system's table of sockets, /proc/net/unix, names it listening). A
    // socket file left behind by a program that ended does not count.
    static bool isSocketListening(const std::filesystem::path& socket);
};

} // namespace cookies
