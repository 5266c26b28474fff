// The fixed hierarchy of file type identifiers ("public.mpeg-4" is a
// "public.movie", which is "public.audiovisual-content", which is
// "public.data") and the test of whether a type belongs to a kind. The
// engine's kinds filter and the core's large-file kinds share it, so both
// read a type the same way.
#pragma once

#include <string_view>

namespace mvengine {

// Whether `type` is `kind` or descends from it. Each comparison with `kind`
// folds ASCII letters to lower case; the walk to a parent is exact, so a
// type written in other letter cases than the table's has no parent. A type
// not in the table conforms only to itself.
bool typeConforms(std::string_view type, std::string_view kind) noexcept;

}  // namespace mvengine
