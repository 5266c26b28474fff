// The small values the preset state holds: how much file access the user
// gave, where the simulated scan stands, which sheet is open, how the next
// simulated operation ends, a section's special starting display, a pending
// quit, the exclusion notice, the drawn folder open panel and the ordered
// selection of paths. Every enumeration has its case names as raw values.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "MVCore/foundation/RawValues.h"
#include "MVCore/preferences/PreferencesValues.h"

namespace mvcore::preset {

// None yet; chosen folders only, protected locations skipped; Full Disk
// Access.
enum class AccessLevel : std::uint8_t { none, limited, full };

enum class ScanStatus : std::uint8_t { none, running, done, cancelled };

// The operation sheet shown: confirmation, progress, result, or the
// confirmation of emptying the Trash for good.
enum class Sheet : std::uint8_t { confirm, progress, result, permanent };

// Whether the next simulated operation handles every item or meets the demo
// failures.
enum class CleanupOutcome : std::uint8_t { success, partial };

// A special starting display of the section shown.
enum class ViewState : std::uint8_t { loading, noresults, cloud, menu, drill };

enum class QuitStatus : std::uint8_t { waiting, timedOut };

// The notice raised when paths are excluded from scans or an exclusion is
// lifted. Besides what it says it remembers what the exclusion really did,
// so that Undo takes back exactly that and nothing the user had before.
struct Toast {
    enum class Kind : std::uint8_t { exclude, restore };

    Kind kind = Kind::exclude;
    std::vector<QString> paths{};
    std::optional<QString> name{};  // a label, or the one name all paths share
    std::int64_t copies = 0;        // several paths of one name: their number
    std::int64_t count = 0;         // the number of paths

    // The exclusions the change appended, and the lifted exclusions it took
    // out of the pending list with their positions there, in list order.
    std::vector<Exclusion> addedExclusions{};
    std::vector<std::pair<std::size_t, QString>> takenFromPending{};

    QString icon() const;
    QString title() const;
    QString text() const;
    bool showsUndo() const { return kind == Kind::exclude; }
    bool showsScanNow() const { return kind == Kind::restore; }
    // What a screen reader hears when the notice appears.
    QString announcement() const;

    bool operator==(const Toast&) const = default;
};

// The drawn folder open panel: the folder shown, as names from the home
// folder down (empty for the home folder itself), and the displayed paths
// chosen in it.
struct OpenPanelState {
    std::vector<QString> location{};
    std::vector<QString> selection{};

    bool operator==(const OpenPanelState&) const = default;
};

// A set of paths that remembers the order they were first inserted in.
class OrderedPathSet {
public:
    OrderedPathSet() = default;
    explicit OrderedPathSet(const std::vector<QString>& paths);
    OrderedPathSet(std::initializer_list<QString> paths);

    const std::vector<QString>& elements() const { return elements_; }

    // Appends a path that is not a member yet.
    void insert(const QString& path);
    void remove(const QString& path);
    void removeAll(const std::function<bool(const QString&)>& predicate);

    bool contains(const QString& path) const { return members_.contains(path); }
    std::size_t count() const { return elements_.size(); }
    bool isEmpty() const { return elements_.empty(); }

    auto begin() const { return elements_.begin(); }
    auto end() const { return elements_.end(); }

    // The order counts.
    bool operator==(const OrderedPathSet&) const = default;

private:
    std::vector<QString> elements_;
    std::set<QString> members_;
};

}  // namespace mvcore::preset

namespace mvcore {

template <>
struct RawValueTable<preset::AccessLevel> {
    static constexpr RawValueCase<preset::AccessLevel> cases[] = {
        {preset::AccessLevel::none, "none"},
        {preset::AccessLevel::limited, "limited"},
        {preset::AccessLevel::full, "full"},
    };
};

template <>
struct RawValueTable<preset::ScanStatus> {
    static constexpr RawValueCase<preset::ScanStatus> cases[] = {
        {preset::ScanStatus::none, "none"},
        {preset::ScanStatus::running, "running"},
        {preset::ScanStatus::done, "done"},
        {preset::ScanStatus::cancelled, "cancelled"},
    };
};

template <>
struct RawValueTable<preset::Sheet> {
    static constexpr RawValueCase<preset::Sheet> cases[] = {
        {preset::Sheet::confirm, "confirm"},
        {preset::Sheet::progress, "progress"},
        {preset::Sheet::result, "result"},
        {preset::Sheet::permanent, "permanent"},
    };
};

template <>
struct RawValueTable<preset::CleanupOutcome> {
    static constexpr RawValueCase<preset::CleanupOutcome> cases[] = {
        {preset::CleanupOutcome::success, "success"},
        {preset::CleanupOutcome::partial, "partial"},
    };
};

template <>
struct RawValueTable<preset::ViewState> {
    static constexpr RawValueCase<preset::ViewState> cases[] = {
        {preset::ViewState::loading, "loading"}, {preset::ViewState::noresults, "noresults"},
        {preset::ViewState::cloud, "cloud"},     {preset::ViewState::menu, "menu"},
        {preset::ViewState::drill, "drill"},
    };
};

template <>
struct RawValueTable<preset::QuitStatus> {
    static constexpr RawValueCase<preset::QuitStatus> cases[] = {
        {preset::QuitStatus::waiting, "waiting"},
        {preset::QuitStatus::timedOut, "timedOut"},
    };
};

template <>
struct RawValueTable<preset::Toast::Kind> {
    static constexpr RawValueCase<preset::Toast::Kind> cases[] = {
        {preset::Toast::Kind::exclude, "exclude"},
        {preset::Toast::Kind::restore, "restore"},
    };
};

}  // namespace mvcore
