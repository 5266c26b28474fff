#include "diagnostics/client/ClientEvent.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>

namespace tessaryn_diagnostics::client {

std::string randomHex(std::size_t bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes * 2);
    std::array<unsigned char, 64> buffer{};
    while (bytes > 0) {
        const std::size_t wanted = std::min(bytes, buffer.size());
        // The kernel's generator never runs short once the system has started;
        // a call interrupted by a signal is simply made again.
        const ssize_t got = ::getrandom(buffer.data(), wanted, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (ssize_t i = 0; i < got; ++i) {
            text.push_back(digits[buffer[static_cast<std::size_t>(i)] >> 4]);
            text.push_back(digits[buffer[static_cast<std::size_t>(i)] & 0x0f]);
        }
        bytes -= static_cast<std::size_t>(got);
    }
    return text;
}

std::string newEventId() {
    return randomHex(16);
}

}  // namespace tessaryn_diagnostics::client
