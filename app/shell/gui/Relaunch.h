#pragma once

#include <QStringList>

namespace quillmoor::gui {

// Starts the program again with the same arguments, then ends this one.
// Arguments that named files to open are left out: they were opened already.
void relaunchProgram();
// The handed-over files a relaunch leaves out.
void setOpenedFileArguments(const QStringList& files);

} // namespace quillmoor::gui
