#include "FuzzScratchFolder.h"

#include "Log.h"
#include "UserDefaults.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Targets write a file for every input: a memory-backed folder keeps that
// cheap where the system has one and TMPDIR chooses nothing else.
std::filesystem::path scratchParent() {
    std::error_code ec;
    if (std::getenv("TMPDIR") == nullptr && std::filesystem::is_directory("/dev/shm", ec) &&
        ::access("/dev/shm", W_OK) == 0) {
        return "/dev/shm";
    }
    return std::filesystem::temp_directory_path();
}

} // namespace

FuzzScratchFolder::FuzzScratchFolder() {
    std::string pattern = (scratchParent() / "quillmoor-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    path_ = pattern;
    std::filesystem::create_directories(home());
    std::filesystem::create_directories(root());
    cookies::Log::setStandardErrorEnabled(false);
    cookies::Environment::setCurrent(environment(cookies::Environment::Layout::Linux));
    cookies::UserDefaults::resetStandard(path_ / "standard-defaults.plist");
}

FuzzScratchFolder::~FuzzScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

const FuzzScratchFolder& FuzzScratchFolder::instance() {
    static const FuzzScratchFolder folder;
    return folder;
}

cookies::Environment FuzzScratchFolder::environment(cookies::Environment::Layout layout) const {
    return cookies::Environment(home(), layout, root());
}

void FuzzScratchFolder::write(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out) {
        std::perror(file.c_str());
        std::abort();
    }
}
