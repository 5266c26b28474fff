/*
 * Shows the developer groups as a scrolling stack, each with a heading, an effect line and a table
 * of its own. A binding turns the store into a `LiveDevScreenModel` and passes it to `render`,
 * which fills the frame and the two header texts and then brings the group views in line with the
 * model. Group views are reused while the group ids and their order stay the same, and are rebuilt
 * otherwise. The widgets that `render` writes to are created by `buildResults`, so that has to run
 * before the binding exists.
 */
#include "MVFeatures/sections/LiveDevScreen.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "MVCore/foundation/FolderPicker.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "MVFeatures/overview/OverviewWidgets.h"
#include "MVFeatures/sections/ResultTable.h"
#include "MVFeatures/sections/SectionScreenFrame.h"

namespace mvfeatures {

using namespace mvdesign;

namespace {

// The order here fixes the meaning of the cells in `devTableRows`, which are matched by position:
// name, status, size, last use, location. Adding or moving a column means changing both. The list
// is built on the first call and then shared by the tables of all groups.
const std::vector<ResultColumn>& devColumns() {
    static const std::vector<ResultColumn> columns{ResultColumn::name(), ResultColumn::status(),
                                                   ResultColumn::size(), ResultColumn::lastUse(),
                                                   ResultColumn::location()};
    return columns;
}

// Rows are never drawn selected and offer no actions.
std::vector<ResultTableRow> devTableRows(const mvcore::LiveDevGroup& group) {
    std::vector<ResultTableRow> rows;
    rows.reserve(group.rows.size());
    // Rows go over in the order the group holds them, with no sorting or filtering here. The
    // `hint` text lands in the status column because it is the second cell.
    for (const mvcore::LiveDevRow& row : group.rows) {
        rows.push_back(ResultTableRow{
            .id = row.id,
            .cells = {ResultCell{.text = row.name},
                      ResultCell{.text = row.hint, .color = MVColorToken::text2},
                      ResultCell{.text = row.size},
                      ResultCell{.text = row.used, .color = MVColorToken::text2},
                      ResultCell{.text = row.location, .color = MVColorToken::text2}},
            .accessibilityLabel = row.accessibilityLabel,
        });
    }
    return rows;
}

}  // namespace

QString devGroupMeta(const mvcore::LiveDevGroup& group) {
    return group.count + QStringLiteral(" \u00B7 ") + group.size;
}

LiveDevScreenModel LiveDevScreenModel::of(const mvcore::LiveAppStore& store) {
    // In every phase but `notScanned`, `restored` stays empty, and the frame is given that empty
    // value.
    LiveDevScreenModel model{.developer = mvcore::LiveDeveloperViewModel(store)};
    // Read only where it can show.
    if (model.developer.sectionPhase == mvcore::LiveSectionPhase::notScanned)
        model.restored = store.restoredPresentation();
    return model;
}

// Group ------------------------------------------------------------------

LiveDevGroupView::LiveDevGroupView(mvcore::TableSortSession& sorts, const mvcore::LiveDevGroup& group,
                                   QWidget* parent)
    : QWidget(parent), id_(group.id) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    auto* heading = new QWidget(this);
    auto* row = new QHBoxLayout(heading);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    name_ = detail::styledText(group.name, MVTextStyle::body, MVColorToken::text, false, heading);
    meta_ = new MVText(devGroupMeta(group), heading);
    meta_->mvText(MVTextStyle::caption, true).setColor(MVColorToken::text2);
    row->addWidget(name_, 0, Qt::AlignVCenter);
    // The stretch takes the spare width, so the name stays at the leading edge and the count and
    // size at the trailing one.
    row->addStretch(1);
    row->addWidget(meta_, 0, Qt::AlignVCenter);
    stack->addWidget(heading);
    effect_ = detail::styledText(group.effect, MVTextStyle::caption, MVColorToken::text2, true, this);
    stack->addWidget(effect_);
    // The group's own sort: the developer table under the group's id.
    table_ = new ResultTable(sorts, mvcore::ResultTable::developer, group.id, devColumns(),
                             QStringLiteral("live.dev.row"), {}, false, this);
    table_->setObjectName(QStringLiteral("live.dev.group"));
    stack->addWidget(table_);
    table_->setRows(devTableRows(group));
}

// Refreshes the texts and rows but not `id_` or the id the table's sort was created under. The
// caller must therefore pass a group with the same id as `groupID()`, which `renderGroups` checks
// first.
void LiveDevGroupView::render(const mvcore::LiveDevGroup& group) {
    name_->setText(group.name);
    meta_->setText(devGroupMeta(group));
    effect_->setText(group.effect);
    table_->setRows(devTableRows(group));
}

// Screen -----------------------------------------------------------------

LiveDevScreen::LiveDevScreen(mvcore::LiveAppStore& store, std::shared_ptr<mvcore::FolderPicking> folderPicker,
                             QWidget* parent)
    : QWidget(parent), store_(store) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Only `scan` and `reviewAccess` do something here; the frame runs both.
    frame_ = new SectionScreenFrame(store_, std::move(folderPicker), QStringLiteral("live.dev"),
                                    RestoredSectionKind::developerFiles, {}, buildResults(), this);
    layout->addWidget(frame_);

    // `buildResults()` has already run as an argument of the frame above, so the labels, the list
    // and the group stack exist by the time a model can reach `render`.
    binding_ = bindToStore<LiveDevScreenModel>(
        this, store_, [](const mvcore::LiveAppStore& from) { return LiveDevScreenModel::of(from); },
        [this](const LiveDevScreenModel& model) { render(model); });
    // A click on a caption changes the table sorts, which have a signal of their own, so the
    // render is requested from here as well. With `binding_` as the receiver, Qt drops the
    // connection when the binding is destroyed.
    connect(&store_.tableSorts(), &mvcore::TableSortSession::changed, binding_, &StoreRenderQueue::request);
}

QWidget* LiveDevScreen::buildResults() {
    auto* results = new QWidget;
    auto* column = new QVBoxLayout(results);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(results);
    auto* lines = new QVBoxLayout(header);
    lines->setContentsMargins(16, 12, 16, 12);
    lines->setSpacing(2);
    subtitle_ = detail::styledText(QString(), MVTextStyle::body, MVColorToken::text, false, header);
    subtitle_->setObjectName(QStringLiteral("live.dev.subtitle"));
    note_ = detail::styledText(QString(), MVTextStyle::caption, MVColorToken::text2, false, header);
    lines->addWidget(subtitle_);
    lines->addWidget(note_);
    column->addWidget(header);

    auto* content = new QWidget;
    groupStack_ = new QVBoxLayout(content);
    groupStack_->setContentsMargins(16, 0, 16, 16);
    groupStack_->setSpacing(16);
    // This stretch stays the last item of the stack and takes the height left over, so a few short
    // groups sit at the top instead of spreading out.
    groupStack_->addStretch(1);
    list_ = new detail::ScreenPage(content, results);
    list_->setObjectName(QStringLiteral("live.dev.results"));
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    column->addWidget(list_, 1);
    return results;
}

// Asks the tables from top to bottom and returns the first answer, or nothing when no table
// reports a focused row.
std::optional<QString> LiveDevScreen::focusedRow() const {
    for (const LiveDevGroupView* group : groups_) {
        if (std::optional<QString> focused = group->table()->view()->focusedRow()) return focused;
    }
    return std::nullopt;
}

void LiveDevScreen::render(const LiveDevScreenModel& model) {
    shown_ = model;
    const mvcore::LiveDeveloperViewModel& developer = model.developer;
    frame_->render(developer.banner, developer.sectionPhase, developer.stateView, model.restored);
    subtitle_->setText(developer.subtitle);
    note_->setText(developer.note);
    renderGroups(developer.groups);
}

void LiveDevScreen::renderGroups(const std::vector<mvcore::LiveDevGroup>& groups) {
    // With both ends given, `std::equal` also compares the lengths, so an added or removed group
    // counts as a difference. Order matters too: going from ids a, b to b, a rebuilds both views.
    const bool sameGroups = std::equal(groups.begin(), groups.end(), groups_.begin(), groups_.end(),
                                       [](const mvcore::LiveDevGroup& group, const LiveDevGroupView* view) {
                                           return group.id == view->groupID();
                                       });
    if (sameGroups) {
        // In place: each table keeps its focused row and the page its scroll.
        for (std::size_t index = 0; index < groups.size(); ++index) groups_[index]->render(groups[index]);
        return;
    }
    for (LiveDevGroupView*& view : groups_) detail::discard(view);
    groups_.clear();
    QWidget* content = list_->widget();
    for (std::size_t index = 0; index < groups.size(); ++index) {
        auto* view = new LiveDevGroupView(store_.tableSorts(), groups[index], content);
        // Inserting at the group's index, rather than appending, keeps the views ahead of the
        // trailing stretch.
        groupStack_->insertWidget(int(index), view);
        groups_.push_back(view);
    }
}

}  // namespace mvfeatures
