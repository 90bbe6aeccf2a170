/*
 * Finds and loads the desktop window's shared module at run time, then calls its two exported
 * entry points through the stored symbols. load tries each candidate path in order and keeps the
 * first regular file that opens and exports both symbols. It caches that module, or null, in a
 * function-local static, so the search and its error message happen at most once per process. The
 * call methods cast the stored addresses to the signatures the interface header declares.
 */
#include "WindowModule.h"

#include "Bundle.h"
#include "TerminalText.h"
#include "WindowModuleInterface.h"

#include <fmt/format.h>

#include <dlfcn.h>

#include <cstdio>
#include <memory>

namespace quillmoor::cli {

namespace {

constexpr const char* kModuleName = "quillmoor-window.so";

} // namespace

std::vector<std::filesystem::path> WindowModule::candidates() {
    const auto folder = cookies::Bundle::executablePath().parent_path();
    // The first candidate is beside the executable, the second under the folder that the
    // build-time QM_WINDOW_MODULE_FROM_BINARY names relative to the executable's folder.
    return {folder / kModuleName, folder / QM_WINDOW_MODULE_FROM_BINARY / kModuleName};
}

WindowModule* WindowModule::load() {
    static const std::unique_ptr<WindowModule> loaded = []() -> std::unique_ptr<WindowModule> {
        std::string problems;
        for (const auto& path : candidates()) {
            std::error_code error;
            // A path that is not a regular file is skipped silently; only files that exist but
            // fail to open or lack the symbols add to the message.
            if (!std::filesystem::is_regular_file(path, error)) {
                continue;
            }
            // Never closed: Qt keeps threads and handlers until the process ends.
            void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr) {
                problems += fmt::format("\n  {}", ::dlerror());
                continue;
            }
            std::unique_ptr<WindowModule> module(new WindowModule);
            module->runWindow_ = ::dlsym(handle, "quillmoor_run_window");
            module->askAboutDamagedStore_ = ::dlsym(handle, "quillmoor_ask_about_damaged_store");
            if (module->runWindow_ != nullptr && module->askAboutDamagedStore_ != nullptr) {
                return module;
            }
            // A file missing either symbol stays open and the next candidate is tried.
            problems += fmt::format("\n  {}: not a Quillmoor window module", path.string());
        }
        // The loader's errors name files found on disk.
        std::fprintf(stderr, "quillmoor: the desktop window is not installed or does not load%s\n",
                     cookies::TerminalText::printable(problems, true).c_str());
        return nullptr;
    }();
    return loaded.get();
}

int WindowModule::runWindow(CliProgram& program, int argc, char** argv,
                            const std::vector<std::string>& files) const {
    // Only meaningful on a module returned by load, which returns a module only when both symbols
    // are non-null.
    return reinterpret_cast<QuillmoorRunWindow>(runWindow_)(&program, argc, argv, &files);
}

int WindowModule::askAboutDamagedStore(const std::filesystem::path& dataFolder, const std::string& reason,
                                       int argc, char** argv) const {
    return reinterpret_cast<QuillmoorAskAboutDamagedStore>(askAboutDamagedStore_)(&dataFolder, &reason, argc,
                                                                                  argv);
}

} // namespace quillmoor::cli
