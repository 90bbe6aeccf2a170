#pragma once

#include "Environment.h"
#include "Log.h"

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qmtest {

// A fresh folder under the system's temporary folder, removed again when the
// object goes away. Tests use it as the user's home folder.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes a file (creating parent folders) and answers its path.
    std::filesystem::path write(const std::string& relative, const std::string& contents) const;

  private:
    std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);

// Makes this the process-wide environment (Environment::current()) while it lives.
class ScopedEnvironment {
  public:
    explicit ScopedEnvironment(const cookies::Environment& environment);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    cookies::Environment previous_;
};

// Sets the process's umask while it lives.
class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask);
    ~ScopedUmask();
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

  private:
    mode_t previous_;
};

// Limits the size of files this process writes while it lives: a write past
// the limit fails ("File too large") as a write to a full disk fails, so a
// test sees how a writer copes with a disk that fills up part-way.
class ScopedFileSizeLimit {
  public:
    explicit ScopedFileSizeLimit(std::size_t bytes);
    ~ScopedFileSizeLimit();
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

  private:
    struct ::rlimit previous_ {};
    void (*previousHandler_)(int) = nullptr;
};

// The permission bits of a path, not following a symbolic link; nothing when
// it does not exist.
std::optional<mode_t> permissionsOf(const std::filesystem::path& path);

// Collects the log lines written while it lives and keeps them off standard error.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    // Whether some line contains the text.
    bool contains(const std::string& text) const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    cookies::Log::Capture previous_;
};

} // namespace qmtest
