// What the large files screen shows: the files of 50 MB and more that the
// section's search found after a finished scan, through the screen's four
// filters, its search text and the chosen column sort, with the selection
// and the way to the review. Rebuilt from the store on every render; it
// changes nothing, and the screen sends every action to the large files
// section model and the store. The sidebar shows its `badge`, the overview
// asks its `phase`, and `age` is the one relative age text of a day count.
// Main thread only.
#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "MVCore/foundation/Date.h"
#include "MVCore/foundation/Routes.h"
#include "MVCore/sections/LargeFileFilters.h"
#include "MVCore/sections/LiveLargeModel.h"
#include "MVCore/view_models/PresentationModels.h"

namespace mvcore {

class LiveAppStore;

// One file of the table.
struct LiveLargeRow {
    QString path{};    // the search's display path
    QString name{};    // its last component
    QString folder{};  // the folder holding it, with the home as "~"
    QString kind{};
    QString size{};
    QString age{};  // since the last use the search reports
    // "Counted in …" when another section owns the file.
    std::optional<QString> ownerNote{};
    QString accessibilityLabel{};
    QString selectionId{};
    bool selected = false;
    bool selectable = false;  // may be ticked now

    bool operator==(const LiveLargeRow&) const = default;
};

// The texts of the found files that no filter, search or selection changes,
// kept from one build of the view model to the next: a keystroke in the
// search field builds the whole value again, and making these texts was
// most of its cost. An entry serves again only the same item (the same
// path, selection id, size, age and kind) under the same home.
class LiveLargeRowTexts {
public:
    struct Texts {
        QString path{};
        QString name{};
        QString folder{};
        QString size{};
        QString age{};
        QString selectionId{};
        // The name and the folder in lower case, for the search.
        QString searchable{};
        LargeFileKind kind{};
        // The row's spoken label without its owner, and the kind's title it
        // was made with.
        QString label{};
        QString labelKind{};
    };

    // The texts of the `index`th item of the result.
    Texts& of(std::size_t index, const mvengine::LargeOldRow& item, const QString& home);

private:
    struct Entry {
        std::string displayPath;
        std::string selectionId;
        std::uint64_t allocatedBytes = 0;
        std::uint32_t ageDays = 0;
        std::optional<std::string> uti;
        Texts texts;
    };

    std::vector<std::optional<Entry>> entries_;
    QString home_;
};

struct LiveLargeViewModel {
    // The section's phase; `phase(store)` computes it. (A field cannot share
    // the name of the static the shell and the overview call.)
    LiveSectionPhase sectionPhase = LiveSectionPhase::notScanned;
    // Shown instead of the table; absent with results.
    std::optional<StateViewModel> stateView{};
    // Only with a search result: empty or results.
    std::optional<BannerModel> banner{};
    // Filtered, sorted and searched.
    std::vector<LiveLargeRow> rows{};
    QString subtitle{};
    QString note{};
    // The same text as `badge(store)`.
    QString badgeText{};
    // Results, but the filters and the search leave no row.
    bool searchHasNoMatches = false;
    // Empty because every match lay in excluded places.
    bool allExcluded = false;
    LiveLargeFilters filters{};
    std::vector<LargeFilterOption<LargeKindFilterID>> kindOptions{};
    std::vector<LargeFilterOption<LargeLocationFilterID>> locationOptions{};
    // The selection ids of `rows`, in the form the section model's
    // `keepSelected` takes.
    LiveLargeModel::Selection visibleIds{};
    std::int64_t selectedCount = 0;
    BottomBarModel bottomBar{};

    LiveLargeViewModel() = default;
    // `now` is the time the modified filter measures from; the home is the
    // store's (the account database's), for "~" and the location filter.
    // `texts`, when given, keeps the rows' texts for the next build.
    LiveLargeViewModel(const LiveAppStore& store, QStringView query, Date now,
                       const LiveLargePresentation& presentation = LiveLargePresentation::english(),
                       LiveLargeRowTexts* texts = nullptr);

    static LiveSectionPhase phase(const LiveAppStore& store);
    // The sidebar's badge of the large files entry.
    static QString badge(const LiveAppStore& store);
    // Where a button's action leads: the settings for the exclusions and
    // the settings themselves; the other actions are the screen's own.
    static std::optional<Route> route(ViewAction action);
    // How long ago, from whole days: "today", "yesterday", "12 days ago",
    // "3 months ago" (30-day months from 60 days), "2 years ago" (365-day
    // years from 730 days).
    static QString age(std::uint32_t days);

    bool operator==(const LiveLargeViewModel&) const = default;
};

}  // namespace mvcore

template <>
struct std::hash<mvcore::LiveLargeRow> {
    std::size_t operator()(const mvcore::LiveLargeRow& row) const noexcept {
        return qHashMulti(0, row.path, row.name, row.folder, row.kind, row.size, row.age,
                          row.ownerNote.has_value(), row.ownerNote.value_or(QString()),
                          row.accessibilityLabel, row.selectionId, row.selected, row.selectable);
    }
};
