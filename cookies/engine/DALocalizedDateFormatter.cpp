/*
 * Formats dates in the user's first preferred language; currentDate is today in medium style with
 * the time left out.
 */
#include "DALocalizedDateFormatter.h"

namespace cookies::DALocalizedDateFormatter {

std::string localizedStringFromDate(Date date, Style dateStyle, Style timeStyle) {
    return DateFormatting::format(date, dateStyle, timeStyle, DateFormatting::preferredLanguageLocale());
}

// Style::None for the time style leaves only the date.
std::string currentDate() {
    return localizedStringFromDate(Date::now(), Style::Medium, Style::None);
}

} // namespace cookies::DALocalizedDateFormatter
