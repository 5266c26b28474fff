// Builds one visitor for std::visit from a lambda per case.
#pragma once

namespace mvcore {

template <class... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};

}  // namespace mvcore
