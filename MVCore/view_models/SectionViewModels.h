// What every live section view model writes the same way: the label of the
// scan button, paths with the home folder as "~", counts and nouns, and its
// rows in the order the user chose for the section's table. The cleanup,
// developer files, duplicates and large files view models and the sheets
// built from them take these from here, so the sections read alike.
#pragma once

#include <QString>
#include <QStringView>
#include <QTimeZone>

#include <cstdint>
#include <functional>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "MVCore/foundation/Date.h"
#include "MVCore/foundation/TableSort.h"
#include "MVCore/foundation/TableSortSession.h"
#include "MVCore/view_models/PresentationModels.h"
#include "MVEngine/Claims.h"

namespace mvcore {
class LiveAppStore;
}

namespace mvcore::SectionViewModels {

// The steps of the phase that the scan decides, before a section's own
// model has a say: no session is `notScanned`, a running scan or one whose
// session has not ended `scanning`, one that ended cancelled or failed
// `incomplete`. None once the scan completed.
std::optional<LiveSectionPhase> scanPhase(const LiveAppStore& store);

// The session the scan state shows; kept apart so the phase below needs no
// more of the store than this header declares.
const std::optional<QString>& shownSession(const LiveAppStore& store);

// The phase of a section whose model finds something for one scan session
// (`Phases` is its `SectionPhases`): the scan decides first; then a model
// idle or working for another session is still `finding`, and its own
// phase decides `failed`, `finding`, `empty` (by `isEmpty` of its result) or
// `results`.
template <class Phases>
LiveSectionPhase modelPhase(const LiveAppStore& store, const typename Phases::Phase& phase,
                            const std::function<bool(const typename Phases::Ready&)>& isEmpty) {
    if (const std::optional<LiveSectionPhase> scan = scanPhase(store)) return *scan;
    const std::optional<QString>& session = shownSession(store);
    return std::visit(
        [&](const auto& current) -> LiveSectionPhase {
            using Case = std::decay_t<decltype(current)>;
            if constexpr (std::is_same_v<Case, typename Phases::Idle>) {
                return LiveSectionPhase::finding;
            } else {
                if (current.session != session) return LiveSectionPhase::finding;
                if constexpr (std::is_same_v<Case, typename Phases::Failed>) {
                    return LiveSectionPhase::failed;
                } else if constexpr (std::is_same_v<Case, typename Phases::Ready>) {
                    return isEmpty(current) ? LiveSectionPhase::empty : LiveSectionPhase::results;
                } else {
                    return LiveSectionPhase::finding;
                }
            }
        },
        phase);
}

// Whole days from `thenSecs` (seconds since the epoch) to `now`: whole
// elapsed seconds over 86,400, truncated; a time after `now` is 0 days, and
// the count stops at 4,294,967,295.
std::uint32_t daysSince(std::int64_t thenSecs, Date now);

// A section's sidebar badge: "Scanning…" while scanning, "Finding…" while
// the section works, the count of what it shows in `empty` and `results`
// when that is above 0, and nothing otherwise.
QString badge(LiveSectionPhase phase, std::uint64_t shown);

// "Scan Disk" for the startup disk, "Scan Selected Folders" otherwise.
QString scanButtonLabel(bool isStartupDisk);

// The path with the account's home folder written "~" (the home the store
// holds: the account database's, never `$HOME`).
QString tilde(QStringView path, QStringView home);

// The folder holding a display path, home-shortened: where a row "lies".
QString location(QStringView displayPath, QStringView home);

// The last component of a display path.
QString name(QStringView displayPath);

// The search text as the sections compare it: without the spaces and tabs
// around it, in lower case. Line breaks are not trimmed.
QString normalizedQuery(QStringView query);

// What a row says when another section lists its file: "Counted in
// Large & Old Files".
QString countedIn(mvengine::Section owner);

// The warning above a section's list when the scan left something out: a
// partial scan, or protected folders it could not read (then the button
// leads to the access review). None for a complete scan with nothing
// skipped. `text` says what the section misses.
std::optional<BannerModel> coverageBanner(const LiveAppStore& store, QString text);

// A day as the lists write it, in US English whatever the user's language:
// "Mar 5, 2024". The day is the one `secs` (seconds since the epoch) falls
// on in `zone`.
QString date(std::int64_t secs, const QTimeZone& zone);

// `date` for the many rows of one build: it keeps the span of time over
// which the zone's offset from UTC stays the same, so the rows that fall
// within it need no look-up in the zone's rules. Holds `zone` by reference.
class DayTexts {
public:
    explicit DayTexts(const QTimeZone& zone) : zone_(zone) {}
    QString operator()(std::int64_t secs);

private:
    const QTimeZone& zone_;
    // [from_, to_) keeps offset_; empty at first.
    std::int64_t from_ = 0;
    std::int64_t to_ = 0;
    int offset_ = 0;
};

// A count as the screens write it; counts beyond the largest signed 64-bit
// value are written as that value.
QString count(std::uint64_t n);

// The count followed by the singular noun when it is exactly 1, by the plural
// otherwise: counted(3, u" item"_s, u" items"_s) is "3 items".
QString counted(std::uint64_t n, const QString& singular, const QString& plural);

// The rows in the order of the user's sort choice for `table` (and `group`),
// through the one ordering every table shares; the given order without one.
template <class Row>
std::vector<Row> sortRows(std::vector<Row> rows, const TableSortSession& sorts, ResultTable table,
                          const std::optional<QString>& group,
                          const std::function<QString(const std::type_identity_t<Row>&)>& id,
                          const std::function<std::optional<TableSortValue>(const std::type_identity_t<Row>&,
                                                                            ResultTableColumn)>& value) {
    return TableOrdering::sort(std::move(rows), sorts.sort(table, group), id, value);
}

}  // namespace mvcore::SectionViewModels
