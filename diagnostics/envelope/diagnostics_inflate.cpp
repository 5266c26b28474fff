#include "diagnostics/envelope/diagnostics_inflate.h"

#include <zlib.h>

namespace tessaryn_diagnostics {

namespace {

// A 32 KiB window, with a zlib or a gzip header recognised by itself.
constexpr int windowBits = 15 + 32;
constexpr std::size_t lengthLimit = std::size_t{1} << 32;

}  // namespace

std::size_t diagnostics_inflate(const void* source, std::size_t sourceLength, void* destination,
                                std::size_t destinationCapacity) {
    if (source == nullptr || destination == nullptr) return 0;
    if (sourceLength >= lengthLimit || destinationCapacity >= lengthLimit) return 0;

    z_stream stream{};
    // zlib's interface takes a mutable pointer but only reads the input.
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(source));
    stream.avail_in = static_cast<uInt>(sourceLength);
    stream.next_out = static_cast<Bytef*>(destination);
    stream.avail_out = static_cast<uInt>(destinationCapacity);
    if (inflateInit2(&stream, windowBits) != Z_OK) return 0;

    const int status = inflate(&stream, Z_FINISH);
    const std::size_t written = stream.total_out;
    const bool inputLeft = stream.avail_in != 0;
    inflateEnd(&stream);

    if (status != Z_STREAM_END || inputLeft) return 0;
    return written;
}

}  // namespace tessaryn_diagnostics
