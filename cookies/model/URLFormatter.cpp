#include "URLFormatter.h"

#include "DomainTools.h"

#include <array>
#include <charconv>

namespace cookies {

bool URLFormatter::isNumeric(std::string_view string) {
    // std::from_chars reads the C locale's format regardless of the process
    // locale. It takes no "+" and would take "inf" and "nan", so the sign is
    // handled here and the first character after it must start a number.
    std::string_view rest = string;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        rest.remove_prefix(1);
    }
    if (rest.empty() || !((rest.front() >= '0' && rest.front() <= '9') || rest.front() == '.')) {
        return false;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    // Too large or too small for a double is still a number.
    return (error == std::errc() || error == std::errc::result_out_of_range) &&
           end == rest.data() + rest.size();
}

bool URLFormatter::isIP(std::string_view string) {
    return DomainTools::isIP(string);
}

int URLFormatter::subdomainsForURL(std::string_view string) {
    static constexpr std::array<std::string_view, 7> kSecondLevelSuffixes = {
        "co.uk", "ac.uk", "info.net", "co.nz", "com.au", "co.in", "gov.uk"};
    for (std::string_view suffix : kSecondLevelSuffixes) {
        if (string.find(suffix) != std::string_view::npos) {
            return 2;
        }
    }
    return 1;
}

std::string URLFormatter::rootDomain(std::string_view string) {
    if (isIP(string)) {
        return std::string(string.starts_with('.') ? string.substr(1) : string);
    }

    std::string withoutScheme;
    std::size_t from = 0;
    for (auto at = string.find("http://"); at != std::string_view::npos; at = string.find("http://", from)) {
        withoutScheme.append(string.substr(from, at - from));
        from = at + 7;
    }
    withoutScheme.append(string.substr(from));
    const std::string_view hostPart = std::string_view(withoutScheme).substr(0, withoutScheme.find('/'));

    // Walk back from the last "." counting separators; the one past the
    // wanted number of labels marks where the root domain starts.
    const int labels = subdomainsForURL(hostPart);
    const auto lastDot = hostPart.rfind('.');
    if (lastDot == std::string_view::npos) {
        return std::string(hostPart);
    }
    int counted = 0;
    for (std::size_t i = lastDot + 1; i-- > 0;) {
        if (hostPart[i] == '.' || hostPart[i] == ',') {
            if (counted == labels) {
                return std::string(hostPart.substr(i + 1));
            }
            ++counted;
        }
    }
    return std::string(hostPart);
}

} // namespace cookies
