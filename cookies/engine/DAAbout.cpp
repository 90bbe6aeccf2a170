/*
 * Logs which library is running and its version, using the library bundle's short version string.
 */
#include "DAAbout.h"

#include "Bundle.h"
#include "Log.h"

namespace cookies::DAAbout {

void aboutFramework() {
    Log::message("DAAbout",
                 "Cookies " + Bundle::libraryBundle().shortVersionString() +
                     " - reads, classifies and removes the cookies of web browsers for Quillmoor.");
}

} // namespace cookies::DAAbout
