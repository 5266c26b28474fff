/*
 * Produces UUIDs and their text through libuuid, whose 37-byte text includes a terminator that
 * `to_text` leaves out of the string.
 */
#include "common/uuid.h"

#include <uuid/uuid.h>

namespace mvengine::uuid {

Bytes random_bytes() {
    Bytes bytes{};
    uuid_generate_random(bytes.data());
    return bytes;
}

std::string to_text(const Bytes& bytes) {
    char text[37] = {};
    uuid_unparse_lower(bytes.data(), text);
    return std::string(text, 36);
}

std::string random_text() {
    return to_text(random_bytes());
}

}  // namespace mvengine::uuid
