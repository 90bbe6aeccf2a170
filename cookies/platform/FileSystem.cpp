#include "FileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace cookies {
namespace {

constexpr mode_t kGroupAndOther = 077;

// Takes the group and other permissions of one path; `st` is its status.
bool stripGroupAndOther(const std::filesystem::path& path, const struct stat& st) {
    const mode_t mode = st.st_mode & 07777;
    return (mode & kGroupAndOther) == 0 || ::chmod(path.c_str(), mode & ~kGroupAndOther) == 0;
}

bool isPrivateFolder(const std::filesystem::path& folder) {
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & kGroupAndOther) == 0;
}

} // namespace

namespace {

std::error_code lastError() {
    return {errno, std::generic_category()};
}

// Writes all bytes, retrying after interruptions; the error of the failing write.
std::error_code writeAll(int fd, const char* p, std::size_t left) {
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return {};
}

} // namespace

bool FileSystem::writeAtomically(const std::filesystem::path& path, const void* bytes, std::size_t length) {
    return !writeAtomically(path, bytes, length, false);
}

std::error_code FileSystem::writeAtomically(const std::filesystem::path& path, const void* bytes,
                                            std::size_t length, bool ownerOnly) {
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        return lastError();
    }
    std::error_code error = writeAll(fd, static_cast<const char*>(bytes), length);
    // A file for the owner only is 0600 whatever it replaces (an old export
    // may have been readable by everyone); otherwise keep the permissions of
    // the file being replaced, and a new file is as private as its folder.
    struct stat st {};
    const mode_t mode = ownerOnly                        ? 0600
                        : ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777)
                        : isPrivateFolder(folder)        ? 0600
                                                         : 0644;
    if (!error && ::fchmod(fd, mode) != 0) {
        error = lastError();
    }
    if (!error && ::fsync(fd) != 0) {
        error = lastError();
    }
    if (::close(fd) != 0 && !error) {
        error = lastError();
    }
    if (!error && ::rename(temp.c_str(), path.c_str()) != 0) {
        error = lastError();
    }
    if (error) {
        ::unlink(temp.c_str());
    }
    return error;
}

std::error_code FileSystem::copyFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return lastError();
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) {
        const auto error = lastError();
        ::close(in);
        return error;
    }
    std::error_code error;
    std::vector<char> buffer(1 << 16);
    while (!error) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno != EINTR) {
                error = lastError();
            }
            continue;
        }
        if (n == 0) {
            break;
        }
        error = writeAll(out, buffer.data(), static_cast<std::size_t>(n));
    }
    if (!error && ::fsync(out) != 0) {
        error = lastError();
    }
    if (::close(out) != 0 && !error) {
        error = lastError();
    }
    ::close(in);
    if (error) {
        ::unlink(to.c_str());
    }
    return error;
}

std::optional<std::filesystem::path> FileSystem::pathFromText(std::string_view text) {
    if (text.empty() || text.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    return std::filesystem::path(text);
}

std::optional<FileSystem::Bytes> FileSystem::readFile(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // Room for the whole file at once: growing the buffer step by step would
    // hold up to twice the file's size while it is read.
    Bytes data;
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec) {
        data.reserve(static_cast<std::size_t>(size));
    }
    data.insert(data.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::nullopt;
    }
    return data;
}

std::error_code FileSystem::makePrivateDirectory(const std::filesystem::path& folder) {
    std::error_code error;
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        std::filesystem::create_directories(folder.parent_path(), error);
        if (error) {
            return error;
        }
    }
    if (::mkdir(folder.c_str(), 0700) == 0) {
        // The umask may have taken some of the owner's permissions too.
        return ::chmod(folder.c_str(), 0700) == 0 ? std::error_code()
                                                  : std::error_code(errno, std::generic_category());
    }
    if (errno != EEXIST) {
        return {errno, std::generic_category()};
    }
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        return {errno, std::generic_category()};
    }
    // A link at the folder's place would send the private files elsewhere.
    if (S_ISLNK(st.st_mode)) {
        return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    }
    if (!S_ISDIR(st.st_mode)) {
        return std::make_error_code(std::errc::not_a_directory);
    }
    if (!stripGroupAndOther(folder, st)) {
        return {errno, std::generic_category()};
    }
    return {};
}

bool FileSystem::createPrivateFile(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        std::error_code ec;
        return errno == EEXIST && std::filesystem::exists(file, ec);
    }
    const bool ok = ::fchmod(fd, 0600) == 0;
    return (::close(fd) == 0) && ok;
}

bool FileSystem::tightenPrivateTree(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return errno == ENOENT;
    }
    bool ok = stripGroupAndOther(path, st);
    if (!S_ISDIR(st.st_mode)) {
        return ok;
    }
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(path, ec), end;
    ok = ok && !ec;
    for (; !ec && it != end; it.increment(ec)) {
        // lstat: a link is left as it is, and so is what it points to.
        struct stat entry {};
        if (::lstat(it->path().c_str(), &entry) != 0) {
            ok = false;
        } else if (!S_ISLNK(entry.st_mode)) {
            ok = stripGroupAndOther(it->path(), entry) && ok;
        }
    }
    return ok && !ec;
}

} // namespace cookies
