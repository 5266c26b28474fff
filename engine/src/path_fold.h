// Folding of path components before they are compared with protected and
// classified locations: canonical decomposition (NFD), then the full Unicode
// lower-case mapping. "/SYSTEM", "/system" and a name whose accented letters
// are written precomposed or decomposed all fold alike.
//
// Folding is for comparison only: a path that is opened, moved or removed is
// always rebuilt from its original bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mvengine::path_fold {

// The folded form of one component (or any text), or nothing when the bytes
// are not valid UTF-8 and so cannot be folded.
std::optional<std::string> fold(std::string_view text);

// The folded components of an absolute or relative path, split on "/" with
// empty components dropped; nothing when any component cannot be folded.
std::optional<std::vector<std::string>> foldedComponents(std::string_view path);

}  // namespace mvengine::path_fold
