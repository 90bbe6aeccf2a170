#include <cstdlib>

namespace {

// The tests compare the program's English texts, whatever language the
// developer's environment asks for. Set before any text is looked up.
[[maybe_unused]] const bool englishTexts = [] { return ::setenv("LANGUAGE", "en", 1) == 0; }();

} // namespace
