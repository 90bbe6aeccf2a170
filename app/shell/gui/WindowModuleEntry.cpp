// The entry points of the window module: the program loads the module (and
// with it Qt) only when it opens the window.
#include "DamagedStoreDialog.h"
#include "DesktopWindow.h"
#include "WindowModuleInterface.h"

extern "C" {

int quillmoor_run_window(quillmoor::cli::CliProgram* program, int argc, char** argv,
                         const std::vector<std::string>* files) {
    return quillmoor::gui::runDesktopWindow(*program, argc, argv, *files);
}

int quillmoor_ask_about_damaged_store(const std::filesystem::path* dataFolder, const std::string* reason,
                                      int argc, char** argv) {
    return quillmoor::gui::askAboutDamagedStore(*dataFolder, *reason, argc, argv);
}

} // extern "C"
