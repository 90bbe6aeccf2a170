#pragma once

namespace quillmoor::gui {

// Starts the program again with the same arguments, then ends this one.
void relaunchProgram();

} // namespace quillmoor::gui
