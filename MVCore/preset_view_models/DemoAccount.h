// The demo user's account name. The demo tree names the home folder after it
// ("Users/demo"), the disk analysis writes paths below it with "~" and the
// drawn open panel labels its home place with it.
#pragma once

#include <QLatin1StringView>

namespace mvcore::preset {

inline constexpr QLatin1StringView demoAccountName{"demo"};

}  // namespace mvcore::preset
