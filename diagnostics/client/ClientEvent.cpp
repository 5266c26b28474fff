#include "diagnostics/client/ClientEvent.h"

#include <uuid/uuid.h>

#include <array>
#include <string_view>

namespace tessaryn_diagnostics::client {

std::string newEventId() {
    uuid_t uuid;
    uuid_generate_random(uuid);
    std::array<char, 37> text{};
    uuid_unparse_lower(uuid, text.data());
    std::string id;
    id.reserve(32);
    for (char c : std::string_view(text.data(), 36)) {
        if (c != '-') id.push_back(c);
    }
    return id;
}

}  // namespace tessaryn_diagnostics::client
