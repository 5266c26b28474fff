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

// The non-empty components of a path, split on "/" ("." and ".." kept as
// they are); "/" and "" have none. Pure text: nothing is folded or checked.
std::vector<std::string_view> split_components(std::string_view path);

// The folded form of one component (or any text), or nothing when the bytes
// are not valid UTF-8 and so cannot be folded.
std::optional<std::string> fold(std::string_view text);

// The fold of bytes that need not be UTF-8: invalid sequences become U+FFFD
// first (see utf8::decode_lossy), so that every name folds.
std::string fold_lossy(std::string_view bytes);

// The full lower-case mapping of valid UTF-8 text, the folding step after
// decomposition ("İ" becomes "i" followed by a combining dot); nothing when
// the text is not valid UTF-8.
std::optional<std::string> lower_case(std::string_view text);

// The folded components of an absolute or relative path, split on "/" with
// empty components dropped; nothing when any component cannot be folded.
std::optional<std::vector<std::string>> folded_components(std::string_view path);

// The same with `fold_lossy`, which never fails.
std::vector<std::string> lossy_components(std::string_view path);

}  // namespace mvengine::path_fold
