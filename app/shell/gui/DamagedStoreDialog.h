#pragma once

#include <filesystem>
#include <string>

namespace quillmoor::gui {

// Asks the user of the window what to do with a damaged program store:
// restore its last good copy, start afresh, or quit. After a recovery the
// program starts again with the same arguments; answers the exit status
// otherwise.
int askAboutDamagedStore(const std::filesystem::path& dataFolder, const std::string& reason, int argc,
                         char** argv);

} // namespace quillmoor::gui
