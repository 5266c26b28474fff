// Memory running out, on demand: while a `FailingAllocations` lives, every
// allocation through the global `operator new` on its thread throws
// `std::bad_alloc`. Other threads, and this one before and after, allocate as
// usual.
#pragma once

namespace mvlocalization::testing {

class FailingAllocations {
public:
    FailingAllocations();
    ~FailingAllocations();
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;
};

}  // namespace mvlocalization::testing
