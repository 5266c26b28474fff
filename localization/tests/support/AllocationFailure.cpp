#include "support/AllocationFailure.h"

#include <dlfcn.h>

#include <cstdlib>
#include <new>

namespace {

thread_local bool allocationsFail = false;

using OperatorNew = void* (*)(std::size_t);

// The `operator new` this one stands in front of (the sanitizer's or the
// standard library's), so every allocation keeps that allocator's checks
// and is released by its `operator delete`.
OperatorNew nextOperatorNew() {
    static const auto next = reinterpret_cast<OperatorNew>(dlsym(RTLD_NEXT, "_Znwm"));
    if (next == nullptr) std::abort();
    return next;
}

}  // namespace

void* operator new(std::size_t size) {
    if (allocationsFail) throw std::bad_alloc();
    return nextOperatorNew()(size);
}

namespace mvlocalization::testing {

FailingAllocations::FailingAllocations() {
    allocationsFail = true;
}

FailingAllocations::~FailingAllocations() {
    allocationsFail = false;
}

}  // namespace mvlocalization::testing
