#include "old_files_settings.h"

#include <iterator>

#include "MVEngine/RememberedLocations.h"

namespace mvengine {

std::vector<std::string> defaultOldFileExclusions() {
    return {std::begin(old_files_settings::defaultExclusionPatterns),
            std::end(old_files_settings::defaultExclusionPatterns)};
}

// The record's member defaults are the defaults of a new profile.
OldFilesSettings defaultOldFilesSettings() {
    return OldFilesSettings{};
}

}  // namespace mvengine
