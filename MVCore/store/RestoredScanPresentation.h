// The last completed scan as the engine saved it, turned into ready-made
// texts and rows for the screens after a relaunch (an overview card and four
// section summaries), and the wording that tells the user that results,
// restored or live, are out of date. Pure computations over values the store
// already holds; nothing here is stored.
//
// Dates follow the time zone and locale they are given: the store passes
// the system's, tests fixed ones. A copy's modification date is always
// written the en_US way ("Mar 5, 2024").
#pragma once

#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "MVCore/foundation/Date.h"
#include "MVCore/sections/SectionExclusions.h"
#include "MVEngine/LastScan.h"
#include "MVEngine/ScanSessions.h"

namespace mvcore {

class LiveAppStore;

// The title and text of a notice that results are out of date.
struct StaleBannerText {
    QString title{};
    QString text{};

    bool operator==(const StaleBannerText&) const = default;
};

struct RestoredOverviewCard {
    QString title{};
    QString ageLine{};
    QString scopeLine{};
    std::optional<QString> scopeNote{};
    QString scanned{};
    QString files{};
    std::vector<QString> coverageNotes{};
    QString scanAgainNote{};

    bool operator==(const RestoredOverviewCard&) const = default;
};

// What a restored section shows instead of, or as, its list.
template <class Row>
struct RestoredSectionState {
    struct Rows {
        std::vector<Row> rows{};  // never empty
        bool operator==(const Rows&) const = default;
    };
    struct Empty {
        bool operator==(const Empty&) const = default;
    };
    struct NotAvailable {
        bool operator==(const NotAvailable&) const = default;
    };
    std::variant<Rows, Empty, NotAvailable> value = NotAvailable{};

    bool operator==(const RestoredSectionState&) const = default;
};

template <class Row>
struct RestoredSectionSummary {
    RestoredSectionState<Row> state{};
    bool complete = true;  // the saved section was complete
    std::optional<QString> headline{};
    std::optional<QString> omittedNote{};

    bool operator==(const RestoredSectionSummary&) const = default;
};

struct RestoredDuplicateCopy {
    QString id{};
    QString name{};
    QString parent{};
    QString size{};
    QString modified{};
    std::vector<QString> aliases{};
    std::optional<QString> morePaths{};

    bool operator==(const RestoredDuplicateCopy&) const = default;
};

struct RestoredDuplicateRow {
    QString id{};
    std::vector<RestoredDuplicateCopy> copies{};
    QString size{};
    QString reclaimable{};

    bool operator==(const RestoredDuplicateRow&) const = default;
};

struct RestoredFileRow {
    QString id{};
    QString name{};
    QString parent{};
    QString size{};
    QString detail{};

    bool operator==(const RestoredFileRow&) const = default;
};

struct RestoredCleanupRow {
    QString id{};
    QString name{};
    QString parent{};
    QString size{};
    bool needsReview = false;

    bool operator==(const RestoredCleanupRow&) const = default;
};

struct RestoredScanPresentation {
    mvengine::ScanStaleness staleness{};
    RestoredOverviewCard overview{};
    // For a stale result or a clock behind the scan time.
    std::optional<StaleBannerText> banner{};
    RestoredSectionSummary<RestoredDuplicateRow> duplicates{};
    RestoredSectionSummary<RestoredFileRow> largeOld{};
    RestoredSectionSummary<RestoredFileRow> developerFiles{};
    RestoredSectionSummary<RestoredCleanupRow> cleanup{};

    RestoredScanPresentation() = default;
    // `scopeChanged`: the scope changed since that scan. The sections leave
    // out what `exclusions` covers, as the live ones do, and count what
    // they show: an exclusion saved after that scan holds for its results
    // too.
    RestoredScanPresentation(const mvengine::LastScanRecord& record, bool scopeChanged, Date now,
                             std::uint32_t staleDays, const QTimeZone& zone, const QLocale& locale,
                             const ExclusionFilter& exclusions = ExclusionFilter());

    static QString scanAgainNote();
    // A section in the `NotAvailable` state.
    static QString notAvailable();
    static QString earlierSettings();

    bool operator==(const RestoredScanPresentation&) const = default;
};

// The wording of out-of-date results.
namespace StaleCopy {

// "Results are 3 days old".
QString title(std::uint32_t days);
// "Files may have changed since <short date and time>. Scan again before
// removing anything."; without the date part when none is given.
QString text(std::optional<Date> since, const QTimeZone& zone, const QLocale& locale);
QString clockBehindTitle();
QString clockBehindText();
// On confirmation sheets while the results are out of date.
QString confirmNote();

}  // namespace StaleCopy

// The notice over live results: present when they are stale or the clock is
// behind the scan time.
namespace LiveStaleBanner {

std::optional<StaleBannerText> make(const LiveAppStore& store, const QTimeZone& zone, const QLocale& locale);
// In the system's time zone and locale.
std::optional<StaleBannerText> make(const LiveAppStore& store);

}  // namespace LiveStaleBanner

}  // namespace mvcore
