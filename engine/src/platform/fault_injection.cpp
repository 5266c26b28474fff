// The installed fault injector and the ready rule-based injector for tests.
#include "platform/fault_injection.h"

#include "platform/status.h"

namespace mvengine::platform {

namespace detail {
// Holds the process's one installed injector and the rule list tests script it with. `fail` and
// `add_flags` add rules, which `before_call` and `after_status` apply under the same mutex.
std::atomic<FaultInjector*> installedFaultInjector{nullptr};
}

FaultInjector* install_fault_injector(FaultInjector* injector) noexcept {
    return detail::installedFaultInjector.exchange(injector, std::memory_order_acq_rel);
}

void FaultRules::fail(SystemCall call, int errorNumber, std::optional<std::string> name,
                      std::optional<unsigned> times) {
    std::lock_guard lock(mutex_);
    rules_.push_back(Rule{call, errorNumber, std::move(name), times});
}

void FaultRules::add_flags(std::string name, std::uint32_t flags) {
    std::lock_guard lock(mutex_);
    flagRules_.push_back(FlagRule{std::move(name), flags});
}

unsigned FaultRules::calls(SystemCall call) const {
    std::lock_guard lock(mutex_);
    return counts_[static_cast<std::size_t>(call)];
}

// Counts the call first, so failed ones are included. Rules are tried in the order added and the
// first match wins. A rule with `times` of 2 goes from 2 to 1 to 0; the third call passes it by
// and may meet a later rule.
int FaultRules::before_call(const CallSite& site) {
    std::lock_guard lock(mutex_);
    ++counts_[static_cast<std::size_t>(site.call)];
    for (Rule& rule : rules_) {
        if (rule.call != site.call) continue;
        if (rule.name.has_value() && *rule.name != site.name) continue;
        if (rule.remaining.has_value()) {
            if (*rule.remaining == 0) continue;
            --*rule.remaining;
        }
        return rule.errorNumber;
    }
    return 0;
}

// Unlike in `before_call`, all matching rules apply, their flags combined.
void FaultRules::after_status(const CallSite& site, Stat& status) {
    std::lock_guard lock(mutex_);
    for (const FlagRule& rule : flagRules_) {
        if (rule.name == site.name) status.flags |= rule.flags;
    }
}

}  // namespace mvengine::platform
