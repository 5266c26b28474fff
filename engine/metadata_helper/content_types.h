// The content type a file name suggests: one table giving each known type
// its usual extensions. Without a metadata index the name is all there is to
// go on; a name whose extension is not in the table is plain data.
#pragma once

#include <string_view>

namespace mvengine::metadata_helper {

inline constexpr std::string_view unknownContentType = "public.data";

// The type for the final name of `path`, its extension compared without
// ASCII case.
std::string_view content_type_for_name(std::string_view path) noexcept;

}  // namespace mvengine::metadata_helper
