#include "lifecycle.h"

#include <atomic>

namespace mvengine {

namespace {
// Domain ids are unique within the process; the first domain has id 1.
std::atomic<std::uint64_t> nextDomainId{1};
}  // namespace

LifecycleDomain::Impl::Impl() : domainId(nextDomainId.fetch_add(1, std::memory_order_relaxed)) {}

LifecycleDomain::LifecycleDomain() : impl_(std::make_shared<Impl>()) {}

}  // namespace mvengine
