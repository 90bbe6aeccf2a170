#pragma once

#include "Date.h"
#include "DateFormatting.h"

#include <string>

namespace cookies::DALocalizedDateFormatter {

using Style = DateFormatting::Style;

// The date in the given styles, in the locale of the user's first preferred
// language and the local time zone.
std::string localizedStringFromDate(Date date, Style dateStyle, Style timeStyle);

// Today in the medium date style, without a time.
std::string currentDate();

} // namespace cookies::DALocalizedDateFormatter
