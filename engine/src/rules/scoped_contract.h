// The cleaning rules' view of a pinned derived scope, and the charged vector.
//
// Inside a finished scan the rules never touch the file system by path:
// everything they look at goes through the pinned scope, which opens entries
// only relative to pinned directory descriptors, re-checks identities,
// honours the session's exclusions and charges what it keeps to one scope
// budget. `ScopedRuleFs` gathers the probes the rules need (the home, a
// child, protection, a marker file, the chain of folders up to the home,
// bounded newest-time and name-suffix walks, the Cargo cache tag) and maps
// the scope's answers to small verdicts.
//
// `ChargedVec` is the list that everything built inside a scope uses, so
// that its memory counts against the same budget: the capacity is charged
// before it is allocated, and a refused charge answers `ResourceLimit`
// instead of growing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "MVEngine/EngineError.h"
#include "protection/scoped_protection.h"
#include "rules/rule_fs.h"
#include "scan/derived_scope.h"

namespace mvengine::rules::scoped_contract {

using derived_scope::BudgetRef;
using derived_scope::Check;
using derived_scope::PinnedDerivedScope;
using derived_scope::RootObservationPartition;
using derived_scope::ScopedEntry;
using derived_scope::ScopedResolution;
using scoped_protection::ScopedProtection;

// An error code in one byte: the position of the `EngineError` case.
inline std::uint8_t error_code(EngineError error) noexcept { return static_cast<std::uint8_t>(error); }

// The answer of a rule's scoped match and of the probes, in two bytes: the
// value, then the protection detail, the reason or the error code.
struct ScopedMatch {
    enum class Value : std::uint8_t { Matched = 0, NotMatched = 1, Excluded = 2, Protected = 3, Ineligible = 4, Failed = 5 };

    Value value = Value::NotMatched;
    std::uint8_t detail = 0;

    static constexpr ScopedMatch matched() noexcept { return {Value::Matched, 0}; }
    static constexpr ScopedMatch not_matched() noexcept { return {Value::NotMatched, 0}; }
    static constexpr ScopedMatch excluded() noexcept { return {Value::Excluded, 0}; }
    static constexpr ScopedMatch protected_as(std::uint8_t detail) noexcept { return {Value::Protected, detail}; }
    static constexpr ScopedMatch ineligible(std::uint8_t reason) noexcept { return {Value::Ineligible, reason}; }
    static ScopedMatch failure(EngineError error) noexcept { return {Value::Failed, error_code(error)}; }

    bool failed() const noexcept { return value == Value::Failed; }
    EngineError error() const noexcept { return static_cast<EngineError>(detail); }

    bool operator==(const ScopedMatch&) const = default;
};
static_assert(sizeof(ScopedMatch) == 2);

// Why a last use is unknown: a rule without one, or a walk that could not
// look at everything.
inline constexpr std::uint8_t unknownIncomplete = 7;

// The answer of a rule's scoped last use and of the activity probes.
struct ScopedLastUse {
    enum class Value : std::uint8_t { Known = 0, Unknown = 1, Failed = 2 };

    Value value = Value::Unknown;
    std::uint8_t detail = unknownIncomplete;  // the reason, or the error code
    Timestamp time;                           // when known

    static ScopedLastUse known(Timestamp time) noexcept { return {Value::Known, 0, time}; }
    static ScopedLastUse unknown(std::uint8_t reason = unknownIncomplete) noexcept {
        return {Value::Unknown, reason, {}};
    }
    static ScopedLastUse failure(EngineError error) noexcept { return {Value::Failed, error_code(error), {}}; }

    bool failed() const noexcept { return value == Value::Failed; }
    EngineError error() const noexcept { return static_cast<EngineError>(detail); }

    bool operator==(const ScopedLastUse&) const = default;
};

// The answer of the name-suffix walk.
struct SuffixProbe {
    enum class Value : std::uint8_t { Absent = 0, Present = 1, Undecided = 2, Failed = 3 };

    Value value = Value::Undecided;
    std::uint8_t detail = 0;  // the error code when failed

    static SuffixProbe failure(EngineError error) noexcept { return {Value::Failed, error_code(error)}; }
    bool failed() const noexcept { return value == Value::Failed; }
    EngineError error() const noexcept { return static_cast<EngineError>(detail); }

    bool operator==(const SuffixProbe&) const = default;
};

// The rules' view of one pinned scope. Holds references only; every probe
// reads and none changes the file system.
class ScopedRuleFs {
public:
    // Temporary charges over this limit are refused.
    static constexpr std::uint64_t retainedLimit = derived_scope::maxRetainedBytes;

    ScopedRuleFs(PinnedDerivedScope& scope, const ScopedProtection& protection,
                 const RootObservationPartition& partition, Check stop) noexcept
        : scope_(scope), protection_(protection), partition_(partition), stop_(std::move(stop)) {}

    PinnedDerivedScope& scope() const noexcept { return scope_; }
    const ScopedProtection& protection() const noexcept { return protection_; }
    const RootObservationPartition& partition() const noexcept { return partition_; }
    const Check& stop() const noexcept { return stop_; }
    const BudgetRef& budget() const noexcept { return scope_.budget; }

    // The stop checks (the scope's, then the run's).
    EngineResult<void> checks() const { return scope_.run_checks(stop_); }

    // The validated home's path, checked before and after it is read; while
    // a pass holds one (`hold_home`), that one.
    EngineResult<std::string> home() const;
    // For a pass over every census record that validates the home itself
    // before and after: `home` answers `path` until it is given nothing.
    void hold_home(std::optional<std::string> path) const { heldHome_ = std::move(path); }
    // directory/name resolved inside the scope under the run's partition;
    // the joined path is charged while it is resolved.
    EngineResult<ScopedResolution> child(std::string_view directory, std::string_view name) const;
    // The entry's protection: `Matched`, `Protected` or `Ineligible`.
    ScopedMatch allowed(const ScopedEntry& entry) const;
    // A regular file `name` inside `directory`, allowed by the protection.
    ScopedMatch regular_marker(std::string_view directory, std::string_view name) const;
    // Every folder from `path` up to (not including) the home is observed as
    // a directory.
    ScopedMatch directory_chain(std::string_view path) const;
    // The newest modification time of the entry and its subtree down to
    // `depth` levels, leaving out `excludedChild`; `Unknown` past
    // `entryBound` entries below the start, for anything neither a file nor
    // a directory, for a time that cannot be trusted, or a pruned walk.
    ScopedLastUse activity(const ScopedEntry& entry, std::uint32_t depth,
                           std::optional<std::string_view> excludedChild, std::optional<std::uint64_t> entryBound,
                           Timestamp now) const;
    // `activity` of directory/name; nothing when it is missing.
    std::optional<ScopedLastUse> optional_activity(std::string_view directory, std::string_view name,
                                                   std::uint32_t depth, std::optional<std::uint64_t> entryBound,
                                                   Timestamp now) const;
    // Whether a name ending in `suffix` lies below the entry.
    SuffixProbe name_suffix_present(const ScopedEntry& entry, std::string_view suffix, std::uint32_t depth,
                                    std::uint64_t entryBound) const;
    // Whether output/"CACHEDIR.TAG" begins with exactly `signature`.
    ScopedMatch cargo_tag(std::string_view output, std::string_view signature) const;

private:
    // The preamble of the walking probes: the entry is this scope's,
    // current and on a root the partition keeps.
    EngineResult<void> walk_preamble(const ScopedEntry& entry) const;
    // A resolved marker: `NotMatched`, `Excluded`, `Ineligible` or the
    // found regular file (nothing in `found` for a verdict).
    ScopedMatch marker_verdict(const EngineResult<ScopedResolution>& resolved, const ScopedEntry** found) const;

    PinnedDerivedScope& scope_;
    const ScopedProtection& protection_;
    const RootObservationPartition& partition_;
    Check stop_;
    mutable std::optional<std::string> heldHome_;
};

// A growable list whose capacity is charged to a scope budget: while it
// exists the budget's retained bytes include capacity × sizeof(T) for it.
// Capacity grows 0, 8, 16, 32, …; the new capacity is charged before the old
// charge is returned. Sorting is in place and unstable.
template <class T>
class ChargedVec {
public:
    explicit ChargedVec(BudgetRef budget) noexcept : budget_(std::move(budget)) {}
    ChargedVec(ChargedVec&& other) noexcept
        : budget_(std::move(other.budget_)),
          lease_(std::move(other.lease_)),
          data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    ChargedVec& operator=(ChargedVec&& other) noexcept {
        if (this != &other) {
            destroy();
            budget_ = std::move(other.budget_);
            lease_ = std::move(other.lease_);
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
        }
        return *this;
    }
    ChargedVec(const ChargedVec&) = delete;
    ChargedVec& operator=(const ChargedVec&) = delete;
    ~ChargedVec() { destroy(); }

    // Appends `value`; on `ResourceLimit` the value is dropped and the list
    // is as it was.
    EngineResult<void> push(T value) {
        if (size_ == capacity_) {
            const std::size_t grown = capacity_ == 0 ? 8 : capacity_ * 2;
            if (grown < capacity_) return std::unexpected(EngineError::ResourceLimit);
            if (auto moved = grow_to(grown); !moved) return moved;
        }
        ::new (static_cast<void*>(data_ + size_)) T(std::move(value));
        ++size_;
        return {};
    }

    // Room for at least `capacity` elements, grown to exactly that.
    EngineResult<void> reserve(std::size_t capacity) {
        if (capacity <= capacity_) return {};
        return grow_to(capacity);
    }

    template <class Less>
    void sort_by(Less less) {
        std::sort(data_, data_ + size_, less);
    }
    // Sorts by a key of two unsigned 64-bit numbers.
    template <class Key>
    void sort_by_key(Key key) {
        std::sort(data_, data_ + size_, [&key](const T& first, const T& second) {
            const std::pair<std::uint64_t, std::uint64_t> a = key(first);
            const std::pair<std::uint64_t, std::uint64_t> b = key(second);
            return a < b;
        });
    }

    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }
    bool empty() const noexcept { return size_ == 0; }
    // The bytes the list holds charged.
    std::uint64_t charged() const noexcept { return lease_.amount(); }
    T* begin() noexcept { return data_; }
    T* end() noexcept { return data_ + size_; }
    const T* begin() const noexcept { return data_; }
    const T* end() const noexcept { return data_ + size_; }
    T& operator[](std::size_t index) noexcept { return data_[index]; }
    const T& operator[](std::size_t index) const noexcept { return data_[index]; }
    T& back() noexcept { return data_[size_ - 1]; }
    std::span<const T> elements() const noexcept { return {data_, size_}; }
    // Drops the elements past `size` (the capacity and its charge stay).
    void truncate(std::size_t size) noexcept {
        while (size_ > size) data_[--size_].~T();
    }

private:
    EngineResult<void> grow_to(std::size_t capacity) {
        if (!budget_) return std::unexpected(EngineError::ResourceLimit);
        if (capacity > SIZE_MAX / sizeof(T)) return std::unexpected(EngineError::ResourceLimit);
        auto charge = budget_->reserve_retained_bytes(static_cast<std::uint64_t>(capacity) * sizeof(T));
        if (!charge) return std::unexpected(EngineError::ResourceLimit);
        T* grown = static_cast<T*>(::operator new(capacity * sizeof(T), std::align_val_t(alignof(T)), std::nothrow));
        // A failed allocation returns the new charge (the lease is dropped).
        if (grown == nullptr) return std::unexpected(EngineError::ResourceLimit);
        for (std::size_t i = 0; i < size_; ++i) {
            ::new (static_cast<void*>(grown + i)) T(std::move(data_[i]));
            data_[i].~T();
        }
        if (data_ != nullptr) ::operator delete(data_, std::align_val_t(alignof(T)));
        data_ = grown;
        capacity_ = capacity;
        lease_ = std::move(*charge);  // the earlier charge is returned here
        return {};
    }

    void destroy() noexcept {
        truncate(0);
        if (data_ != nullptr) ::operator delete(data_, std::align_val_t(alignof(T)));
        data_ = nullptr;
        capacity_ = 0;
        lease_.release();
    }

    BudgetRef budget_;
    derived_scope::RetainedBytesLease lease_;
    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace mvengine::rules::scoped_contract
