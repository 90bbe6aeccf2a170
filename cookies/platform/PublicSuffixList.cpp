/*
 * Answers public-suffix questions with libpsl. The list context is loaded lazily on first use and
 * then shared for the rest of the process. When no list can be loaded, isPublicSuffix falls back
 * to the default rule that any single name is a suffix, and isListedPublicSuffix always answers
 * false.
 */
#include "PublicSuffixList.h"

#include "Log.h"

#include <libpsl.h>

#include <string>

namespace cookies::PublicSuffixList {

namespace {

// Loaded once for the process; libpsl's contexts are read-only after loading.
const psl_ctx_t* list() {
    // A function-local static is initialised once, and thread-safely. A null context is kept for
    // the whole process and is never retried.
    static const psl_ctx_t* const loaded = [] {
        const psl_ctx_t* context = psl_latest(nullptr);
        if (!context) {
            context = psl_builtin();
        }
        if (!context) {
            Log::line("[PublicSuffixList] No public suffix list could be loaded; only single names count "
                      "as public suffixes.");
        }
        return context;
    }();
    return loaded;
}

} // namespace

bool isPublicSuffix(std::string_view host) {
    const std::string text(host);
    if (const psl_ctx_t* context = list()) {
        return psl_is_public_suffix2(context, text.c_str(), PSL_TYPE_ANY) != 0;
    }
    // Fallback with no list: "localhost" gives true and "example.com" gives false.
    return text.find('.') == std::string::npos;
}

bool isListedPublicSuffix(std::string_view host) {
    const std::string text(host);
    const psl_ctx_t* context = list();
    // PSL_TYPE_NO_STAR_RULE leaves out the implicit "*" rule, so a single name the list does not
    // know answers false.
    return context && psl_is_public_suffix2(context, text.c_str(), PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE) != 0;
}

} // namespace cookies::PublicSuffixList
