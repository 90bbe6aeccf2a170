#pragma once

namespace cookies::DAAbout {

// Logs a one-line notice naming the library and its version.
void aboutFramework();

} // namespace cookies::DAAbout
