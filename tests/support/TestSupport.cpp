/*
 * Test helpers that change a piece of process-wide or file-system state in the constructor and
 * undo it in the destructor: a temporary folder, the library's current Environment, the umask, the
 * file size limit and where log lines go. Nested instances undo their changes in reverse order as
 * their scopes close. LogCapture locks a mutex around its lines so the logging callback and the
 * test can use them together.
 */
#include "TestSupport.h"

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qmtest {

TempDir::TempDir() {
    // mkdtemp replaces the six X characters in place, so pattern holds the created folder's path
    // afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "qmtest-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::string& relative, const std::string& contents) const {
    const auto file = path_ / relative;
    // Throws when the parent folders cannot be created.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << contents;
    return file;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

ScopedEnvironment::ScopedEnvironment(const cookies::Environment& environment)
    : previous_(cookies::Environment::current()) {
    cookies::Environment::setCurrent(environment);
}

ScopedEnvironment::~ScopedEnvironment() {
    cookies::Environment::setCurrent(previous_);
}

// umask both sets the new mask and returns the old one in one call.
ScopedUmask::ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}

ScopedUmask::~ScopedUmask() {
    ::umask(previous_);
}

ScopedFileSizeLimit::ScopedFileSizeLimit(std::size_t bytes) {
    // Without this the process would be ended by SIGXFSZ instead of the write failing.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    // Starting from the current limits keeps the hard limit, so only the soft limit is lowered; a
    // value above the hard limit makes setrlimit fail.
    struct ::rlimit limit = previous_;
    limit.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        throw std::runtime_error("the file size limit could not be set");
    }
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    // The handler is restored only after the size limit has been raised back.
    std::signal(SIGXFSZ, previousHandler_);
}

std::optional<mode_t> permissionsOf(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type: a regular file
    // with mode 0100600 gives 0600.
    return st.st_mode & 07777;
}

LogCapture::LogCapture() {
    cookies::Log::setStandardErrorEnabled(false);
    // The callback captures this, so the destructor must restore the previous capture before the
    // object is gone.
    previous_ = cookies::Log::setCapture([this](const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    });
}

LogCapture::~LogCapture() {
    cookies::Log::setCapture(previous_);
    cookies::Log::setStandardErrorEnabled(true);
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(mutex_);
    // Returns a copy so the caller reads it without holding the lock.
    return lines_;
}

bool LogCapture::contains(const std::string& text) const {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines_) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace qmtest
