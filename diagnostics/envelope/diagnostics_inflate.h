// Unpacks a compressed request body of the crash client, in zlib or gzip
// form, into a buffer of fixed size, in one call and without streaming.
#pragma once

#include <cstddef>

namespace tessaryn_diagnostics {

// Inflates the `sourceLength` bytes at `source` into the `destinationCapacity`
// bytes at `destination`. Returns the number of bytes written, or 0 on any
// failure: a null address, a length of 2^32 or more (zlib counts in 32 bits),
// a stream that is truncated or corrupt, that does not fit, or that is
// followed by further bytes.
std::size_t diagnostics_inflate(const void* source, std::size_t sourceLength, void* destination,
                                std::size_t destinationCapacity);

}  // namespace tessaryn_diagnostics
