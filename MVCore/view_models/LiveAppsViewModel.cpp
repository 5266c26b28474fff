/*
 * Turns the loaded apps section model into the rows, notices and texts of the apps screen. The
 * constructor makes the tabs first; then, if a result is loaded, it runs buildApps and
 * buildLeftovers on that one result with the same normalized search text, whichever tab is open.
 * Both builders write into the view model under construction and keep one order: filter, choose
 * the current row in source order, sort, format. Each can also give a notice, and the constructor
 * picks the one for the open tab last. Without a loaded result, baseNotice supplies the only
 * notice and both lists stay empty.
 */
#include "MVCore/view_models/LiveAppsViewModel.h"

#include <QTextBoundaryFinder>

#include <string>
#include <utility>

#include "MVCore/foundation/ByteSize.h"
#include "MVCore/foundation/MVFormat.h"
#include "MVCore/foundation/TableSortKeys.h"
#include "MVCore/sections/LiveAppsModel.h"
#include "MVCore/view_models/SectionViewModels.h"

namespace mvcore {

using namespace Qt::Literals::StringLiterals;
using mvengine::AppsLeftoverStatus;
using mvengine::InstalledAppRow;
using mvengine::InstalledAppsResult;
using mvengine::LeftoverRow;
using mvengine::LeftoversResult;
using SectionViewModels::count;

// Named inside the anonymous namespace: the view models share a unity
// build unit, and their helpers carry the same names.
namespace {
namespace apps_view {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// The count the badge and the leftovers tab show: the leftovers a complete
// search found.
std::uint64_t leftoverCount(const LiveAppsModel& model) {
    // A missing badge value counts as 0, so badge() gives an empty text and the leftovers tab
    // label carries no number.
    return model.leftoverBadge().value_or(0);
}

// The notice while nothing is loaded. Only Failed has its own text and a refresh; each other phase
// gets the reading notice below, so a phase added later would also read as "Reading installed
// apps" until it is handled here.
LiveAppsNotice baseNotice(const LiveAppsModel::Phase& phase) {
    if (std::holds_alternative<AppsPhases::Failed>(phase)) {
        return LiveAppsNotice{
            .icon = u"warning"_s,
            .title = u"Apps could not be listed"_s,
            .text =
                u"Morvane could not read the installed apps. Nothing was changed. Refresh to try again."_s,
            .canRefresh = true};
    }
    return LiveAppsNotice{
        .icon = u"apps"_s,
        .title = u"Reading installed apps"_s,
        .text = u"Morvane is listing the apps on this Mac. This only reads; nothing is changed."_s,
        .canRefresh = false};
}

// Tests whether a size is present, not its value: 0 bytes is a known size and is formatted, while
// only a missing one reads "Unknown".
QString sizeText(const std::optional<std::uint64_t>& bytes) {
    return bytes ? MVFormat::size(ByteSize{*bytes}) : u"Unknown"_s;
}

// As with sizes, second 0 is a known date and only a missing value reads "Unknown".
QString dateText(const std::optional<std::int64_t>& secs, const QTimeZone& zone) {
    return secs ? SectionViewModels::date(*secs, zone) : u"Unknown"_s;
}

// An application and its row, kept together through the sort.
struct AppEntry {
    // Borrowed from the loaded inventory, so an entry must not outlive the build. The sort and the
    // detail panel read raw values through it that the row holds only as text.
    const InstalledAppRow* app = nullptr;
    LiveAppRow row{};
};

// The returned entry keeps the address of `app`, so the caller must pass the element of the
// inventory itself and not a temporary copy.
AppEntry appEntry(const InstalledAppRow& app, const LiveAppsModel& model, const QTimeZone& zone) {
    const QString id = text(app.id);
    // An app that the model's running table does not mention counts as not open.
    const bool running = model.running().value(id, false);
    LiveAppRow row{.id = id,
                   .name = text(app.name),
                   .letter = {},
                   .color = LiveAppsViewModel::color(app.bundleId),
                   .iconPath = text(app.displayPath),
                   .size = sizeText(app.allocatedBytes),
                   .location = LiveAppsViewModel::locationName(app.location),
                   .isRunning = running,
                   .status = running ? u"Open now"_s : u"Not open"_s,
                   .lastOpened = dateText(app.lastOpenedUnix, zone),
                   .installed = dateText(app.installedUnix, zone)};
    // Taken from the converted name, so it has to follow the initializer above.
    row.letter = LiveAppsViewModel::letter(row.name);
    // Joined from the finished fields, so it says the same words as the table, for example "Notes,
    // Unknown, Applications, Not open, last opened Unknown, installed Unknown". It must come after
    // every field it quotes.
    row.accessibilityLabel = row.name + u", "_s + row.size + u", "_s + row.location + u", "_s + row.status +
                             u", last opened "_s + row.lastOpened + u", installed "_s + row.installed;
    return AppEntry{&app, std::move(row)};
}

// Copies the texts from the entry's row, which must still be intact, and adds what only the panel
// shows. A running app can be quit but not uninstalled; a system app can never be uninstalled,
// running or not.
LiveAppDetail detailOf(const AppEntry& entry, const LiveAppsModel& model, const QString& home) {
    const LiveAppRow& row = entry.row;
    const bool system = entry.app->location == mvengine::AppsInstallLocation::System;
    LiveAppDetail detail{.appID = row.id,
                         .name = row.name,
                         .letter = row.letter,
                         .color = row.color,
                         .iconPath = row.iconPath,
                         .size = row.size,
                         .path = SectionViewModels::tilde(row.iconPath, home),
                         .isRunning = row.isRunning,
                         .quitNotice = std::nullopt,
                         .canQuit = row.isRunning,
                         .canUninstall = !row.isRunning && !system,
                         .uninstallNote = std::nullopt};
    // The system reason comes first: a running system app would stay unremovable after quitting,
    // so it must not be told to quit for that purpose.
    if (system) {
        detail.uninstallNote = u"System apps are part of macOS and cannot be removed."_s;
    } else if (row.isRunning) {
        detail.uninstallNote = u"Quit the app first to uninstall it."_s;
    }
    const auto status = model.quitStatus().constFind(row.id);
    // A quit status may still be stored for an app that has since closed; it is ignored unless the
    // app is running, so no stale waiting text appears.
    if (row.isRunning && status != model.quitStatus().constEnd()) {
        switch (*status) {
            case QuitStatus::timedOut:
                detail.quitNotice =
                    row.name +
                    u" hasn\u2019t quit. It may be asking you to save your work. Switch to it, "
                    u"finish, and quit it yourself; Morvane never force-quits an app."_s;
                break;
            case QuitStatus::waiting:
                detail.quitNotice = u"Waiting for "_s + row.name + u" to quit\u2026"_s;
                break;
        }
    }
    return detail;
}

// The apps tab of a ready phase; the notice changes only when the inventory
// holds no application.
void buildApps(LiveAppsViewModel& value, std::optional<LiveAppsNotice>& notice,
               const InstalledAppsResult& inventory, const LiveAppsModel& model, const QString& needle,
               const std::optional<QString>& current, const std::optional<TableSort>& sort,
               const QString& home, const QTimeZone& zone) {
    std::vector<AppEntry> entries;
    for (const InstalledAppRow& app : inventory.apps) {
        // Only the app's name is searched. The name is lower-cased here but the needle is not, so
        // the needle must arrive in lower case or its capitals would match nothing.
        if (!needle.isEmpty() && !text(app.name).toLower().contains(needle)) continue;
        entries.push_back(appEntry(app, model, zone));
    }
    // Chosen in inventory order, before the sort.
    std::optional<QString> currentID;
    // `current` may be a row of the leftovers table or an app the search has hidden. Then nothing
    // matches and the fallback below applies.
    for (const AppEntry& entry : entries) {
        if (current && entry.row.id == *current) currentID = entry.row.id;
    }
    // The fallback is the first match of the unsorted list, so with a sort active it need not be
    // the top row on screen. Without any match the id stays empty and no detail is built.
    if (!currentID && !entries.empty()) currentID = entries.front().row.id;

    entries = TableOrdering::sort<AppEntry>(
        std::move(entries), sort, [](const AppEntry& entry) { return entry.row.id; },
        [](const AppEntry& entry, ResultTableColumn column) {
            // The key comes from the raw record; only status and location are handed over as the
            // texts the row displays.
            return TableSortKeys::liveApps(*entry.app, column, entry.row.status, entry.row.location);
        });
    value.apps.reserve(entries.size());
    for (AppEntry& entry : entries) {
        entry.row.isCurrent = entry.row.id == currentID;
        // Must run before the row is moved away on the next line, since the detail copies its
        // texts from that row.
        if (entry.row.isCurrent) value.detail = detailOf(entry, model, home);
        value.apps.push_back(std::move(entry.row));
    }

    // Looks at the whole inventory, not at the filtered entries: a search without a match gives an
    // empty table and no notice. An empty inventory is reported as a fact only if the reading was
    // complete, otherwise as a failure to read.
    if (inventory.apps.empty()) {
        notice = LiveAppsNotice{
            .icon = u"apps"_s,
            .title = u"No apps found"_s,
            .text =
                inventory.complete
                    ? u"Morvane found no installed apps in the standard application folders."_s
                    : u"Morvane could not read the application folders, so the list is empty. Refresh to try "
                      u"again."_s,
            .canRefresh = true};
    } else if (!inventory.complete) {
        // Shown only beside a list that has apps. When the inventory is empty as well as
        // incomplete, the notice above already says so.
        value.banner =
            u"The list may be incomplete: some application folders or bundles could not be read, so apps may "
            u"be "
            u"missing."_s;
    }
    // With 3 omitted apps the footer starts "3 more apps are not shown. "; with none it is the
    // fixed sentence alone.
    value.appsFooter =
        (inventory.omitted > 0 ? count(inventory.omitted) + u" more apps are not shown. "_s : QString()) +
        u"Only apps in /Applications, ~/Applications and the system folder are listed."_s;
}

QString belongsTo(const LeftoverRow& item) {
    if (item.appName) return text(*item.appName);
    if (item.matchedBundleId) return text(*item.matchedBundleId);
    return u"Unknown app"_s;
}

LiveLeftoverRow leftoverRow(const LeftoverRow& item, const LiveAppsModel& model, const QString& home) {
    const QString path = text(item.displayPath);
    // Any confidence other than Confirmed is presented as "Possible", with the help icon and the
    // warning tone.
    const bool confirmed = item.confidence == mvengine::AppsLeftoverConfidence::Confirmed;
    LiveLeftoverRow row{
        .id = text(item.id),
        .name = SectionViewModels::name(path),
        .path = SectionViewModels::tilde(path, home),
        .belongsTo = belongsTo(item),
        .basis = item.basis == mvengine::AppsLeftoverBasis::BundleId ? u"Bundle ID"_s : u"Name"_s,
        .match = confirmed ? u"Confirmed"_s : u"Possible"_s,
        .matchIcon = confirmed ? u"verified"_s : u"help"_s,
        .matchTone = confirmed ? Tone::primary : Tone::warn,
        .size = MVFormat::size(ByteSize{item.allocatedBytes})};
    // The tick is looked up in the model's selection by id at each build; the row itself holds no
    // selection of its own.
    row.check = model.selectedLeftovers().contains(row.id) ? CheckState::on : CheckState::off;
    row.accessibilityLabel = row.name + u", "_s + row.path + u", "_s + row.belongsTo + u", "_s + row.match +
                             u" match by "_s + row.basis.toLower() + u", "_s + row.size;
    return row;
}

// Explains why no leftovers are reported. Complete gives an empty text, which is not shown because
// buildLeftovers asks only for the other statuses.
QString notCheckedText(AppsLeftoverStatus status) {
    switch (status) {
        case AppsLeftoverStatus::InventoryIncomplete:
            return u"The installed-app list is incomplete, so Morvane cannot tell which data belongs to a "
                   u"missing "
                   u"app. Reporting leftovers now could point at an app that is still installed. Refresh to "
                   u"try "
                   u"again."_s;
        case AppsLeftoverStatus::EmptyInventory:
            return u"Morvane found no installed apps, so it cannot tell leftovers from data of apps you use. "
                   u"Nothing was reported. Refresh to try again."_s;
        case AppsLeftoverStatus::RunningAppsUnknown:
            return u"macOS did not tell Morvane which apps are open, so data of a running app could be "
                   u"mistaken "
                   u"for a leftover. Nothing was reported. Refresh to try again."_s;
        case AppsLeftoverStatus::LibraryUnavailable:
            return u"Morvane could not read your ~/Library folders, so it cannot look for leftover data. "
                   u"Nothing "
                   u"was reported."_s;
        case AppsLeftoverStatus::Complete: break;
    }
    return {};
}

// The leftovers tab of a ready phase; answers the notice the tab shows
// instead of its list, if any.
std::optional<LiveAppsNotice> buildLeftovers(LiveAppsViewModel& value, const LeftoversResult& found,
                                             const LiveAppsModel& model, const QString& needle,
                                             const std::optional<QString>& current,
                                             const std::optional<TableSort>& sort, const QString& home) {
    // Returns before anything is written to `value`, so the rows, the current id and the summary
    // stay empty beside this notice.
    if (found.status != AppsLeftoverStatus::Complete) {
        return LiveAppsNotice{.icon = u"warning"_s,
                              .title = u"Leftovers were not checked"_s,
                              .text = notCheckedText(found.status),
                              .canRefresh = true};
    }
    // Pointers into the loaded result, so filtering and sorting move no records. They are valid
    // only while `found` lives, which covers this function.
    std::vector<const LeftoverRow*> kept;
    for (const LeftoverRow& item : found.items) {
        if (!needle.isEmpty()) {
            // The space separates the two parts: "Caches" of the app "Notes" becomes "caches
            // notes", so "snotes" does not match. The parts follow the fallbacks of belongsTo
            // except the last, so a search for "unknown app" does not find rows merely labelled
            // that way.
            QString key = SectionViewModels::name(text(item.displayPath)) + u' ';
            if (item.appName) {
                key += text(*item.appName);
            } else if (item.matchedBundleId) {
                key += text(*item.matchedBundleId);
            }
            if (!key.toLower().contains(needle)) continue;
        }
        kept.push_back(&item);
    }
    // Looks only at rows the search kept, and before the sort, by the same rule as for the apps. A
    // `current` that names an app finds nothing here and gives way to the first kept row.
    for (const LeftoverRow* item : kept) {
        if (current && text(item->id) == *current) value.currentLeftoverID = *current;
    }
    if (!value.currentLeftoverID && !kept.empty()) value.currentLeftoverID = text(kept.front()->id);

    kept = TableOrdering::sort<const LeftoverRow*>(
        std::move(kept), sort, [](const LeftoverRow* item) { return text(item->id); },
        [](const LeftoverRow* item, ResultTableColumn column) {
            return TableSortKeys::liveLeftovers(*item, column);
        });
    value.leftovers.reserve(kept.size());
    for (const LeftoverRow* item : kept) value.leftovers.push_back(leftoverRow(*item, model, home));

    // Depends on what the search of the disk found, not on `kept`: a query that hides every row
    // leaves the table empty without claiming that no leftovers exist.
    if (found.matched == 0) {
        return LiveAppsNotice{
            .icon = u"check_circle"_s,
            .title = u"No leftovers found"_s,
            .text =
                u"Morvane found no data in ~/Library that belongs to an app that is no longer installed."_s,
            .canRefresh = true};
    }
    // Uses the totals of the whole result, so typing a query changes the rows but not this
    // summary.
    value.leftoversSummary = SectionViewModels::counted(found.matched, u" leftover"_s, u" leftovers"_s) +
                             u" \u00b7 "_s + MVFormat::size(ByteSize{found.totalAllocatedBytes});
    if (found.omitted > 0)
        value.leftoversSummary += u" \u00b7 "_s + count(found.omitted) + u" more not listed"_s;
    return std::nullopt;
}

// Every selected leftover counts, the ones the search hides too.
QString selectedSummary(const LiveAppsModel& model, const LiveAppsModel::Loaded* loaded) {
    // Goes through the loaded items instead of taking the size of the selection, because the bytes
    // are needed too. An id that is selected but not in the list therefore adds nothing, and
    // without a loaded result the answer is "Nothing selected".
    std::uint64_t selected = 0;
    ByteSize bytes;
    if (loaded) {
        for (const LeftoverRow& item : loaded->leftovers.items) {
            if (!model.selectedLeftovers().contains(text(item.id))) continue;
            ++selected;
            bytes += ByteSize{item.allocatedBytes};
        }
    }
    if (selected == 0) return u"Nothing selected"_s;
    return QString::number(selected) + u" selected \u00b7 "_s + MVFormat::size(bytes);
}

}  // namespace apps_view
}  // namespace

QString LiveAppsViewModel::badge(const LiveAppsModel& model) {
    const std::uint64_t found = apps_view::leftoverCount(model);
    return found > 0 ? count(found) : QString();
}

QString LiveAppsViewModel::locationName(mvengine::AppsInstallLocation location) {
    switch (location) {
        case mvengine::AppsInstallLocation::System: return u"System"_s;
        case mvengine::AppsInstallLocation::Applications: return u"Applications"_s;
        case mvengine::AppsInstallLocation::UserApplications: return u"~/Applications"_s;
    }
    return {};
}

ChartColor LiveAppsViewModel::color(std::string_view bundleId) {
    std::uint32_t hash = 5381;
    // The cast keeps bytes above 127 positive where char is signed; without it the same identifier
    // could get another color on another platform. Overflow wraps, as unsigned arithmetic defines.
    // "a" gives 5381 * 33 + 97 = 177670, and 177670 % 8 = 6; an empty identifier gives 5381 % 8 =
    // 5.
    for (const char byte : bundleId) hash = hash * 33 + static_cast<unsigned char>(byte);
    return static_cast<ChartColor>(hash % 8);
}

QString LiveAppsViewModel::letter(QStringView name) {
    if (name.isEmpty()) return u"?"_s;
    // The first character as the user sees it: a letter with its accents,
    // or a pair of surrogates, stays whole.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, name.data(), name.size());
    const qsizetype end = characters.toNextBoundary();
    // If the finder reports no boundary, the whole name is used. Upper-casing comes after the cut
    // and may lengthen the text: "ß" becomes "SS".
    return name.first(end > 0 ? end : name.size()).toString().toUpper();
}

LiveAppsViewModel::LiveAppsViewModel(const LiveAppsModel& model, AppsTab tab, QStringView query,
                                     const std::optional<QString>& current,
                                     const std::optional<TableSort>& appSort,
                                     const std::optional<TableSort>& leftoverSort, const QString& home,
                                     const QTimeZone& zone)
    : tab(tab),
      leftoversNote(
          u"Data found for apps that are no longer installed. Possible matches are not selected by default."_s),
      badgeText(badge(model)) {
    const std::uint64_t found = apps_view::leftoverCount(model);
    // Built before the check for a loaded result, so both tabs are present in every phase. With 3
    // leftovers the second label is "Leftovers (3)".
    tabs = {AppsTabModel{.tab = AppsTab::apps, .label = u"Installed Apps"_s, .isOn = tab == AppsTab::apps},
            AppsTabModel{.tab = AppsTab::leftovers,
                         .label = u"Leftovers"_s + (found > 0 ? u" ("_s + count(found) + u")"_s : QString()),
                         .isOn = tab == AppsTab::leftovers}};

    const LiveAppsModel::Loaded* loaded = model.loaded();
    std::optional<LiveAppsNotice> appsNotice;
    std::optional<LiveAppsNotice> leftoversNotice;
    if (loaded) {
        const QString needle = SectionViewModels::normalizedQuery(query);
        // The builders receive the object while it is being constructed; this works because all
        // its members are initialized before the body runs.
        apps_view::buildApps(*this, appsNotice, loaded->inventory, model, needle, current, appSort, home,
                             zone);
        leftoversNotice =
            apps_view::buildLeftovers(*this, loaded->leftovers, model, needle, current, leftoverSort, home);
    } else {
        appsNotice = apps_view::baseNotice(model.phase());
    }
    // While nothing is loaded leftoversNotice is empty, so both tabs show the base notice. On the
    // apps tab a leftovers notice is ignored.
    notice = tab == AppsTab::leftovers && leftoversNotice ? leftoversNotice : appsNotice;
    selectedSummary = apps_view::selectedSummary(model, loaded);
}

}  // namespace mvcore
