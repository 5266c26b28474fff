/*
 * Shows duplicate groups in a list on one side and the copies of the chosen group on the other.
 * Store changes arrive as a `LiveDupsScreenModel` in `render`, which updates the frame, the group
 * list, the copies and the bottom bar. Ticks, keep requests and bulk selection go to the store,
 * while the choice of group is kept in the screen and handled by `choose` without the store. The
 * group stack builds row widgets just for the part in view and a margin around it, so its methods
 * work on positions in `groups_` and on one shared row height. Rows are updated in place while
 * their ids match, which preserves focus and hover.
 */
#include "MVFeatures/sections/LiveDupsScreen.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>
#include <utility>

#include "MVCore/foundation/FolderPicker.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVDesignSystem/controls/MVBorder.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVCheckbox.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVSeparator.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/controls/MVTopLayer.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/KeyboardListScroll.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/SectionBars.h"
#include "MVFeatures/kit/TableAccessibility.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "MVFeatures/overview/OverviewWidgets.h"
#include "MVFeatures/sections/SectionScreenFrame.h"

namespace mvfeatures {

using namespace mvdesign;

namespace {

// ---- Accessibility of the two kinds of rows

// A group row: one list item read as the group's label, selected while it
// is the group shown; nothing inside it is reached on its own.
class DuplicateGroupElement final : public QAccessibleWidget {
public:
    explicit DuplicateGroupElement(DuplicateGroupRowView* row)
        : QAccessibleWidget(row, QAccessible::ListItem) {}

    QString text(QAccessible::Text kind) const override {
        // A name set on the widget itself wins. Otherwise the label is read from the row's current
        // group, so a later `render` needs no second copy of it here.
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return row()->group().accessibilityLabel;
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = row()->isCurrent();
        return state;
    }
    // These three overrides have to agree: with no children counted, none may be handed out or
    // found, or a screen reader could still reach the row's texts.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

private:
    const DuplicateGroupRowView* row() const { return static_cast<const DuplicateGroupRowView*>(widget()); }
};

// A copy row: a container read as the copy's label, valued while selected,
// offering the copy's actions; its controls stay reachable one by one.
class DuplicateCopyElement final : public QAccessibleWidget {
public:
    explicit DuplicateCopyElement(DuplicateCopyRowView* row)
        : QAccessibleWidget(row, QAccessible::Grouping) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return row()->copy().accessibilityLabel;
        if (kind == QAccessible::Value) return row()->accessibleValue();
        return QAccessibleWidget::text(kind);
    }

    QStringList actionNames() const override { return row()->actionNames(); }
    // The name goes through unchecked because `performAction` ignores one that the copy does not
    // offer at that moment.
    void doAction(const QString& action) override { row()->performAction(action); }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    int childCount() const override { return int(elements().size()); }
    QAccessibleInterface* child(int index) const override { return elements().value(index); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return int(elements().indexOf(const_cast<QAccessibleInterface*>(child)));
    }

private:
    DuplicateCopyRowView* row() const { return static_cast<DuplicateCopyRowView*>(widget()); }
    // Collects the children that have an interface and skips the null ones, so that count, index
    // and lookup speak of the same list. If the base reports A, null, B, the count is 2 and child
    // 1 is B. The base methods must be called by their qualified names: the overrides above call
    // this method, and a plain call would recurse without end.
    QList<QAccessibleInterface*> elements() const {
        QList<QAccessibleInterface*> children;
        const int count = QAccessibleWidget::childCount();
        for (int index = 0; index < count; ++index) {
            if (QAccessibleInterface* child = QAccessibleWidget::child(index)) children.append(child);
        }
        return children;
    }
};

// Qt asks the factories once for each class name up the object's inheritance chain. Comparing with
// the object's own class answers the first of these rounds and leaves base class names alone.
// Returning null lets Qt go on to the next factory.
QAccessibleInterface* duplicatesInterface(const QString& className, QObject* object) {
    if (object == nullptr || className != QLatin1String(object->metaObject()->className())) return nullptr;
    if (auto* row = qobject_cast<DuplicateGroupRowView*>(object)) return new DuplicateGroupElement(row);
    if (auto* row = qobject_cast<DuplicateCopyRowView*>(object)) return new DuplicateCopyElement(row);
    return nullptr;
}

// Called from the screen and from both kinds of rows, since a row can be constructed without the
// screen. After the first call the flag makes it do nothing.
void installDuplicatesAccessibility() {
    static std::once_flag installed;
    // Factories installed later are asked first: this one goes in after the
    // kit's, which would read a group row as a container of its texts.
    std::call_once(installed, [] {
        installTableAccessibility();
        installKitAccessibility();
        QAccessible::installFactory(duplicatesInterface);
    });
}

// ---- Small pieces

// The list of copies: rows without gaps, clipped to a rounded rectangle of
// radius 8 and outlined in `sepStrong` over them.
class DuplicateCopiesBox final : public QWidget {
public:
    static constexpr qreal cornerRadius = 8;

    // The outline is drawn in a top layer because child widgets paint over their parent: drawn by
    // the box itself, it would disappear under the rows. The painter reads `rect()` each time, so
    // it follows the size.
    explicit DuplicateCopiesBox(QWidget* parent) : QWidget(parent) {
        new MVTopLayer(this, [this](QPainter& painter) {
            MVBorder{MVShape::roundedRectangle(cornerRadius), MVColorToken::sepStrong, 1}.paint(
                painter, QRectF(rect()), this);
        });
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        // Whole pixels; the border drawn over the edge smooths it.
        const QPainterPath outline = MVShape::roundedRectangle(cornerRadius).path(QRectF(rect()));
        // The mask also clips the child rows, so the square corners of a filled first or last row
        // do not stick out. It depends on the size and has to be rebuilt at every resize.
        setMask(QRegion(outline.toFillPolygon().toPolygon()));
        QWidget::resizeEvent(event);
    }
};

// The group list's column: its width follows the compact flag, and a
// vertical separator lies over its trailing edge.
class DuplicateGroupPanel final : public QWidget {
public:
    explicit DuplicateGroupPanel(QWidget* parent = nullptr) : QWidget(parent) {
        new MVTopLayer(this, [this](QPainter& painter) {
            MVSeparator::paint(painter, QRectF(width() - 1, 0, 1, height()), false, this);
        });
        // `groupList` creates the panel without a parent, so this first width is provisional;
        // `event` reads the flag again once the panel has been placed.
        followCompactFlag();
    }

protected:
    bool event(QEvent* event) override {
        // The flag may change above the panel, or the panel (or the screen
        // holding it) may move under a window that sets it.
        if (event->type() == environmentChangeEvent() || event->type() == QEvent::ParentChange ||
            event->type() == QEvent::Show)
            followCompactFlag();
        return QWidget::event(event);
    }

private:
    void followCompactFlag() { setFixedWidth(int(MVSize::Panel::groupList(mvCompactWidth(this)))); }
};

MVText* oneLineName(const QString& text, QWidget* parent) {
    auto* name = new MVText(text, parent);
    name->setFont(MVFont::system(13, QFont::Medium));
    name->setColor(MVColorToken::text);
    name->setElideMode(Qt::ElideMiddle);
    return name;
}

std::vector<mvcore::ListNavRow> groupNavRows(const std::vector<mvcore::LiveDuplicateGroupRow>& groups) {
    std::vector<mvcore::ListNavRow> rows;
    rows.reserve(groups.size());
    // Items the keyboard moves to but never ticks.
    for (const mvcore::LiveDuplicateGroupRow& group : groups)
        rows.push_back({group.id, group.name, mvcore::ListNavRow::Item{false}});
    return rows;
}

// These strings are both the names offered by `duplicateCopyActions` and what `performAction`
// compares against, so both must go on using the same constants. They are not passed through
// `localized`, unlike the button captions.
const QString selectForRemoval = QStringLiteral("Select for Removal");
const QString deselectCopy = QStringLiteral("Deselect");
const QString keepThisCopy = QStringLiteral("Keep This Copy");

}  // namespace

// ---- Values

LiveDupsScreenModel LiveDupsScreenModel::of(const mvcore::LiveAppStore& store) {
    LiveDupsScreenModel model{.duplicates = mvcore::LiveDuplicatesViewModel(store)};
    // Read only where it can show.
    if (model.duplicates.sectionPhase == mvcore::LiveSectionPhase::notScanned)
        model.restored = store.restoredPresentation();
    return model;
}

// Keeps the current choice while it is still listed and otherwise falls back to the first group,
// or to nothing when the list is empty. With groups a, b, c and current b the answer is b; once b
// is gone it is a. The caller's stored choice is not changed, so b is shown again if it comes
// back.
std::optional<QString> selectedDuplicateGroup(const std::vector<mvcore::LiveDuplicateGroupRow>& groups,
                                              const std::optional<QString>& current) {
    if (current) {
        const bool listed =
            std::any_of(groups.begin(), groups.end(),
                        [&](const mvcore::LiveDuplicateGroupRow& group) { return group.id == *current; });
        if (listed) return current;
    }
    if (!groups.empty()) return groups.front().id;
    return std::nullopt;
}

QString duplicateGroupFreesLine(const mvcore::LiveDuplicateGroupRow& group) {
    // With no copy selected the line is the `frees` text alone. With two selected, a text of "1.2
    // GB" becomes "1.2 GB · 2 selected"; the space before the word is part of the localized
    // string.
    if (group.selectedCount < 1) return group.frees;
    return group.frees + QStringLiteral(" \u00B7 ") + QString::number(group.selectedCount) +
           localized(" selected");
}

// The two conditions are independent, so a copy can offer two, one or no actions. A selectable,
// unticked copy that is not kept offers "Select for Removal" and "Keep This Copy"; a kept copy
// that cannot be selected offers none.
QStringList duplicateCopyActions(const mvcore::LiveDuplicateCopy& copy) {
    QStringList actions;
    if (copy.selectable) actions.append(copy.selected ? deselectCopy : selectForRemoval);
    if (!copy.isKept) actions.append(keepThisCopy);
    return actions;
}

// ---- Group row

namespace {

// Builds the row's cells and hands the three texts back through the reference parameters, so that
// the row can refill them later. They start empty, as the row's constructor calls `render`
// straight away.
QList<QWidget*> groupRowCells(MVText*& name, MVText*& meta, MVText*& frees) {
    auto* icon = new MVIconView(MVIcon::file_copy, 20, MVColorToken::text2, false);
    auto* lines = new QWidget;
    auto* stack = new QVBoxLayout(lines);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(1);
    name = oneLineName(QString(), lines);
    meta = new MVText(QString(), lines);
    meta->setFont(MVFont::caption());
    meta->setColor(MVColorToken::text2);
    frees = new MVText(QString(), lines);
    frees->setFont(MVFont::caption());
    frees->setColor(MVColorToken::text2);
    frees->setNumeric(true);
    stack->addWidget(name);
    stack->addWidget(meta);
    stack->addWidget(frees);
    lines->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return {icon, lines};
}

}  // namespace

// `groupRowCells` runs while the base class is being initialized and writes to `name_`, `meta_`
// and `frees_` of this class. Members get their own initializers after the base, so giving these
// three a default value such as `nullptr` would wipe the pointers just stored.
DuplicateGroupRowView::DuplicateGroupRowView(const mvcore::LiveDuplicateGroupRow& group, bool isCurrent,
                                             std::function<void()> onSelect, QWidget* parent)
    : D2Row(isCurrent, minimumHeight, MVAdaptiveStyle::clear(), 14, 14, 6, std::move(onSelect), std::nullopt,
            group.id, groupRowCells(name_, meta_, frees_), parent) {
    installDuplicatesAccessibility();
    setObjectName(QStringLiteral("live.dups.group"));
    render(group);
}

// Replaces the content but not the id given to the base class or the one captured in the select
// callback. A row may therefore only be refilled with a group of the same id.
void DuplicateGroupRowView::render(const mvcore::LiveDuplicateGroupRow& group) {
    group_ = group;
    name_->setText(group.name);
    meta_->setText(group.meta);
    frees_->setText(duplicateGroupFreesLine(group));
}

// ---- Group stack

DuplicateGroupStack::DuplicateGroupStack(std::function<void(const QString&)> onSelect, QWidget* parent)
    : ChromeBox(parent), onSelect_(std::move(onSelect)) {
    setFill(MVColorToken::surface);
    // The height stays zero until the first row has been measured; a `rowHeight_` of zero stands
    // for "not measured yet" throughout this class.
    setFixedHeight(0);
}

int DuplicateGroupStack::positionOf(const QString& id) const {
    for (std::size_t index = 0; index < groups_.size(); ++index) {
        if (groups_[index].id == id) return int(index);
    }
    return -1;
}

// Null has two meanings here: the id is not in the list, or its row is not built at the moment.
// Call `ensureBuilt` first when a listed group's widget is needed.
DuplicateGroupRowView* DuplicateGroupStack::rowView(const QString& id) const {
    const int position = positionOf(id);
    if (position < 0) return nullptr;
    const auto found = built_.find(std::size_t(position));
    return found != built_.end() ? found->second : nullptr;
}

// Drops the widgets but keeps `rowHeight_`, so rows built afterwards are placed without measuring
// again.
void DuplicateGroupStack::clear() {
    for (auto& [index, row] : built_) detail::discard(row);
    built_.clear();
}

void DuplicateGroupStack::render(const std::vector<mvcore::LiveDuplicateGroupRow>& groups,
                                 const std::optional<QString>& selected) {
    const bool sameIDs =
        std::equal(groups.begin(), groups.end(), groups_.begin(), groups_.end(),
                   [](const mvcore::LiveDuplicateGroupRow& one, const mvcore::LiveDuplicateGroupRow& other) {
                       return one.id == other.id;
                   });
    // Built rows are keyed by position and their click callbacks hold an id, so any change in ids
    // or order makes them unusable. When the ids match, the lengths match too, and every key in
    // `built_` stays a valid index into the new `groups_`.
    if (!sameIDs) clear();
    groups_ = groups;
    selected_ = selected;
    // In place: a row that stays keeps its hover.
    for (auto& [index, row] : built_) {
        if (row->group() != groups_[index]) row->render(groups_[index]);
        row->setCurrent(selected_ == groups_[index].id);
    }
    // A change of height leads to `resizeEvent`, which builds rows by itself. The call to
    // `buildVisible` below is still needed when the height stays the same, for example when ten
    // groups are replaced by ten others and `clear` has emptied the stack.
    if (rowHeight_ > 0) setFixedHeight(int(groups_.size()) * rowHeight_);
    buildVisible();
}

void DuplicateGroupStack::setSelected(const std::optional<QString>& selected) {
    if (selected == selected_) return;
    selected_ = selected;
    // Rows that are not built need nothing here: `build` compares with `selected_` when it creates
    // them.
    for (auto& [index, row] : built_) row->setCurrent(selected_ == groups_[index].id);
}

// Returns the existing row when there is one, so callers may ask repeatedly. The index must lie
// within `groups_`.
DuplicateGroupRowView* DuplicateGroupStack::build(std::size_t index) {
    if (const auto found = built_.find(index); found != built_.end()) return found->second;
    const QString id = groups_[index].id;
    // The click handler owns copies of the callback and the id. It does not refer to `groups_`,
    // whose elements are replaced on each `render`.
    const std::function<void(const QString&)> onSelect = onSelect_;
    auto* row = new DuplicateGroupRowView(
        groups_[index], selected_ == id, [onSelect, id] { onSelect(id); }, this);
    // Noted before `rowHeight_` is set, because the same test further down would then be false and
    // the stack would keep its height of zero.
    const bool measuring = rowHeight_ == 0;
    // Every row holds the same three lines: the first one measures all.
    if (measuring)
        rowHeight_ = std::max(row->sizeHint().height(), qCeil(DuplicateGroupRowView::minimumHeight) + 1);
    // Recorded before the height changes: the resize builds the rows in
    // view, this one among them.
    built_.emplace(index, row);
    // Needs the measured height, so it comes after the measuring. The explicit `show` is required
    // because Qt leaves a child hidden when it is added to a parent that is already visible.
    place(row, index);
    row->show();
    if (measuring) setFixedHeight(int(groups_.size()) * rowHeight_);
    return row;
}

void DuplicateGroupStack::place(DuplicateGroupRowView* row, std::size_t index) {
    // Positions follow from the index alone: at a row height of 64, row 3 starts at y 192. No
    // layout is involved, which is what lets rows in between be absent.
    row->setGeometry(0, int(index) * rowHeight_, width(), rowHeight_);
}

// For a row that may lie far outside the view. An id that is not listed is ignored.
void DuplicateGroupStack::ensureBuilt(const QString& id) {
    const int position = positionOf(id);
    if (position >= 0) build(std::size_t(position));
}

void DuplicateGroupStack::buildVisible() {
    if (groups_.empty()) return;
    // Measures the height that the divisions below rely on; without it they would divide by zero.
    if (rowHeight_ == 0) build(0);
    // The list scrolls this widget up inside its viewport.
    const int top = std::max(0, -y());
    // The range covers each row that is at least partly in view. With rows of 60, the stack
    // scrolled up by 150 and a viewport of 300, `first` is 150 / 60 = 2 and `last` is 449 / 60 =
    // 7. The minus one keeps out a row that starts exactly at the lower edge: unscrolled, 299 / 60
    // gives 4, not 5. A viewport without height counts as one pixel.
    const int seen = parentWidget() != nullptr ? parentWidget()->height() : height();
    const std::size_t first = std::size_t(top / rowHeight_);
    const std::size_t last =
        std::min(groups_.size() - 1, std::size_t((top + std::max(seen, 1) - 1) / rowHeight_));
    for (std::size_t index = first; index <= last; ++index) build(index);
    dropFarRows(first, last);
}

void DuplicateGroupStack::dropFarRows(std::size_t first, std::size_t last) {
    // Keeps two screenfuls on either side, so short scrolls back and forth do not rebuild rows.
    // With rows 10 to 14 in view the margin is 10 and rows 0 to 24 stay.
    const std::size_t margin = 2 * (last - first + 1);
    for (auto entry = built_.begin(); entry != built_.end();) {
        const std::size_t index = entry->first;
        // Written as an addition because the indexes are unsigned: with `first` at 2 and a margin
        // of 10, `first - margin` would wrap to a huge number and mark nearly every row as far.
        const bool far = index + margin < first || index > last + margin;
        // The selected row and a row with keyboard focus survive at any distance; discarding the
        // focused one would lose the focus while scrolling.
        if (far && selected_ != groups_[index].id && !entry->second->hasFocus()) {
            detail::discard(entry->second);
            entry = built_.erase(entry);
        } else {
            ++entry;
        }
    }
}

// Moves the event filter along with the parent: off the old one while it is still known, onto the
// new one once it is set. `groupList` creates the stack without a parent, so the first filter is
// installed when the list takes it in.
bool DuplicateGroupStack::event(QEvent* event) {
    // The viewport's height decides how many rows show.
    if (event->type() == QEvent::ParentAboutToChange && parentWidget() != nullptr)
        parentWidget()->removeEventFilter(this);
    if (event->type() == QEvent::ParentChange && parentWidget() != nullptr)
        parentWidget()->installEventFilter(this);
    return ChromeBox::event(event);
}

// A new width reaches the built rows through `place`, since no layout stretches them.
void DuplicateGroupStack::resizeEvent(QResizeEvent* event) {
    ChromeBox::resizeEvent(event);
    for (auto& [index, row] : built_) place(row, index);
    buildVisible();
}

// Scrolling moves this widget inside the viewport, so the move event is where rows coming into
// view get built.
void DuplicateGroupStack::moveEvent(QMoveEvent* event) {
    ChromeBox::moveEvent(event);
    buildVisible();
}

// Observes the viewport's resize without consuming it; the viewport still handles the event
// itself.
bool DuplicateGroupStack::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) buildVisible();
    return ChromeBox::eventFilter(watched, event);
}

// ---- Copy row

DuplicateCopyRowView::DuplicateCopyRowView(const mvcore::LiveDuplicateCopy& copy,
                                           std::function<void()> onToggle, std::function<void()> onKeep,
                                           QWidget* parent)
    : ChromeBox(parent), copy_(copy), onToggle_(std::move(onToggle)), onKeep_(std::move(onKeep)) {
    installDuplicatesAccessibility();
    setObjectName(QStringLiteral("live.dups.copy"));
    setMinimumHeight(minimumHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 12, 4);
    row->setSpacing(10);

    auto* checkColumn = new QWidget(this);
    // The check, date and keep columns have fixed widths of 32, 96 and 124, and the texts take the
    // rest. As each row lays itself out separately, this is what lines the columns up from row to
    // row.
    checkColumn->setFixedWidth(32);
    auto* checkLayout = new QHBoxLayout(checkColumn);
    checkLayout->setContentsMargins(0, 0, 0, 0);
    const QPointer<DuplicateCopyRowView> self(this);
    // The help text is given only for a copy that cannot be selected, where it explains the
    // disabled box. `render` applies the same rule.
    checkbox_ = new MVCheckbox(
        copy.selected ? MVCheckState::on : MVCheckState::off, copy.removeLabel, !copy.selectable,
        copy.selectable ? QString() : copy.unselectableHelp,
        [self] {
            if (self && self->onToggle_) self->onToggle_();
        },
        checkColumn);
    checkbox_->setObjectName(QStringLiteral("live.dups.remove"));
    checkLayout->addWidget(checkbox_, 0, Qt::AlignLeading | Qt::AlignVCenter);
    row->addWidget(checkColumn);

    auto* lines = new QWidget(this);
    auto* stack = new QVBoxLayout(lines);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(1);
    name_ = oneLineName(copy.name, lines);
    folder_ = new MVText(copy.folder, lines);
    folder_->setFont(MVFont::monospaced(12, QFont::Normal));
    folder_->setColor(MVColorToken::text2);
    // The end of a path says where the copy is.
    folder_->setElideMode(Qt::ElideLeft);
    folder_->setSelectable(true);
    note_ = new MVText(copy.note, lines);
    note_->setFont(MVFont::footnote());
    wrapping(note_->setColor(MVColorToken::text2));
    stack->addWidget(name_);
    stack->addWidget(folder_);
    stack->addWidget(note_);
    row->addWidget(lines, 1, Qt::AlignVCenter);

    modified_ = new MVText(copy.modified, this);
    modified_->setFont(MVFont::caption());
    modified_->setColor(MVColorToken::text2);
    modified_->setFixedWidth(96);
    row->addWidget(modified_, 0, Qt::AlignVCenter);

    auto* keep = new QWidget(this);
    keep->setFixedWidth(124);
    keepColumn_ = new QHBoxLayout(keep);
    keepColumn_->setContentsMargins(0, 0, 0, 0);
    keepColumn_->setSpacing(0);
    // The stretch stays first in this column, so whatever `renderKeepColumn` adds later sits at
    // the trailing edge.
    keepColumn_->addStretch(1);
    row->addWidget(keep, 0, Qt::AlignVCenter);

    setFill(copy.isKept ? std::optional(MVColorToken::accentSoft) : std::nullopt);
    renderKeepColumn();
}

// Puts either the "Kept" badge or the keep button into the column after removing what was there.
// It reads `copy_`, so that must be up to date before the call.
void DuplicateCopyRowView::renderKeepColumn() {
    detail::discard(badge_);
    detail::discard(keep_);
    QWidget* column = keepColumn_->parentWidget();
    if (copy_.isKept) {
        auto* badge = new ChromeBox(column);
        badge->setFill(MVColorToken::accent);
        badge->setShape(MVShape::roundedRectangle(6));
        badge->setFixedHeight(22);
        auto* content = new QHBoxLayout(badge);
        content->setContentsMargins(8, 0, 8, 0);
        content->setSpacing(4);
        content->addWidget(new MVIconView(MVIcon::bookmark, 14, MVColorToken::onAccent, false, badge), 0,
                           Qt::AlignVCenter);
        auto* kept = new MVText(localized("Kept"), badge);
        kept->setFont(MVFont::system(12, QFont::Medium));
        kept->setColor(MVColorToken::onAccent);
        content->addWidget(kept, 0, Qt::AlignVCenter);
        mvAccessibilityCombined(badge, localized("Kept copy"));
        badge_ = badge;
        keepColumn_->addWidget(badge_, 0, Qt::AlignVCenter);
        return;
    }
    keep_ = new MVButton(
        localized("Keep This Copy"),
        MVButtonStyle{.kind = MVButtonKind::secondary, .size = MVButtonSize::small, .horizontalPadding = 8},
        column);
    keep_->setObjectName(QStringLiteral("live.dups.keep"));
    // The guarded pointer turns null when the row is destroyed, so the handler checks it before
    // touching the row.
    const QPointer<DuplicateCopyRowView> self(this);
    connect(keep_, &QAbstractButton::clicked, this, [self] {
        if (self && self->onKeep_) self->onKeep_();
    });
    keepColumn_->addWidget(keep_, 0, Qt::AlignVCenter);
}

// Refills the row for the same copy. The callbacks stay bound to the ids they were created with,
// and the checkbox label `removeLabel` is not updated here, which is why `renderCopies` builds new
// rows when either the id or that label differs.
void DuplicateCopyRowView::render(const mvcore::LiveDuplicateCopy& copy) {
    // Has to be compared before `copy_` is overwritten. The keep column is rebuilt only on a real
    // change, so the keep button is not replaced, and does not lose focus, on every tick.
    const bool keptChanged = copy.isKept != copy_.isKept;
    copy_ = copy;
    checkbox_->setOn(copy.selected);
    checkbox_->setIsDisabled(!copy.selectable);
    checkbox_->setToolTip(copy.selectable ? QString() : copy.unselectableHelp);
    name_->setText(copy.name);
    folder_->setText(copy.folder);
    note_->setText(copy.note);
    modified_->setText(copy.modified);
    setFill(copy.isKept ? std::optional(MVColorToken::accentSoft) : std::nullopt);
    if (keptChanged) renderKeepColumn();
    // Sent after `copy_` is replaced, so assistive technology is told the new value.
    // `renderCopies` skips unchanged copies, and those rows announce nothing.
    QAccessibleValueChangeEvent changed(this, accessibleValue());
    QAccessible::updateAccessibility(&changed);
}

QString DuplicateCopyRowView::accessibleValue() const {
    return copy_.selected ? localized("Selected for removal") : QString();
}

void DuplicateCopyRowView::performAction(const QString& name) {
    // A name that is no longer offered is dropped. If "Select for Removal" arrives after the copy
    // has been ticked, the copy offers "Deselect" instead, and the late request does not untick
    // it. Past this check, any name other than the keep action is one of the two selection names,
    // and both mean toggle.
    if (!actionNames().contains(name)) return;
    if (name == keepThisCopy) {
        if (onKeep_) onKeep_();
    } else if (onToggle_) {
        onToggle_();
    }
}

// ---- Screen

LiveDupsScreen::LiveDupsScreen(mvcore::LiveAppStore& store,
                               std::shared_ptr<mvcore::FolderPicking> folderPicker, QWidget* parent)
    : QWidget(parent), store_(store) {
    installDuplicatesAccessibility();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Only `scan` and `reviewAccess` do something here; the frame runs both.
    frame_ = new SectionScreenFrame(store_, std::move(folderPicker), QStringLiteral("live.dups"),
                                    RestoredSectionKind::duplicates, {}, buildResults(), this);
    layout->addWidget(frame_);

    binding_ = bindToStore<LiveDupsScreenModel>(
        this, store_, [](const mvcore::LiveAppStore& from) { return LiveDupsScreenModel::of(from); },
        [this](const LiveDupsScreenModel& model) { render(model); });
}

// Runs before the first model arrives and leaves the texts empty. The copies pane and
// `emptyDetail_` have the same stretch and `renderCopies` shows one of them at a time, so the
// group list keeps its place when there is nothing to compare.
QWidget* LiveDupsScreen::buildResults() {
    auto* results = new QWidget;
    auto* column = new QVBoxLayout(results);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header());
    column->addWidget(new MVSeparator(false, false, results));

    auto* split = new QWidget(results);
    split_ = new QHBoxLayout(split);
    split_->setContentsMargins(0, 0, 0, 0);
    split_->setSpacing(0);
    split_->addWidget(groupList());
    split_->addWidget(copies(), 1);
    emptyDetail_ = new QWidget(split);
    emptyDetail_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    split_->addWidget(emptyDetail_, 1);
    column->addWidget(split, 1);

    auto* bottom = new QWidget(results);
    // An empty slot at first: `renderBottomBar` creates the bar when it has a model to show.
    bottomSlot_ = new QVBoxLayout(bottom);
    bottomSlot_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(bottom);
    return results;
}

QWidget* LiveDupsScreen::header() {
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    auto* lines = new QWidget(header);
    auto* stack = new QVBoxLayout(lines);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    subtitle_ = detail::styledText(QString(), MVTextStyle::body, MVColorToken::text, false, lines);
    subtitle_->setObjectName(QStringLiteral("live.dups.subtitle"));
    note_ = detail::styledText(QString(), MVTextStyle::caption, MVColorToken::text2, false, lines);
    stack->addWidget(subtitle_);
    stack->addWidget(note_);
    row->addWidget(lines, 1, Qt::AlignVCenter);
    selectAll_ = new MVButton(localized("Select All Extra Copies"),
                              MVButtonStyle{.kind = MVButtonKind::secondary,
                                            .size = MVButtonSize::regular,
                                            .horizontalPadding = std::nullopt},
                              header);
    selectAll_->setObjectName(QStringLiteral("live.dups.selectall"));
    connect(selectAll_, &QAbstractButton::clicked, this, [this] { store_.selectExtraDuplicateCopies(); });
    row->addWidget(selectAll_, 0, Qt::AlignVCenter);
    return header;
}

QWidget* LiveDupsScreen::groupList() {
    groupPanel_ = new DuplicateGroupPanel;
    auto* fill = new QVBoxLayout(groupPanel_);
    fill->setContentsMargins(0, 0, 0, 0);
    // Clicks on a row and the keyboard list both end in the method `choose`, so the two ways of
    // picking a group cannot drift apart.
    groupStack_ = new DuplicateGroupStack([this](const QString& id) { choose(id); });
    // The lambda has the same name as the method, hence the explicit `this->`: without it the name
    // would refer to the lambda being declared.
    const auto choose = [this](const QString& id) { this->choose(id); };
    // Neither a toggle nor a select-all: Space and Ctrl+A do nothing here.
    groupList_ = new KeyboardListScroll({}, std::nullopt, choose, nullptr, choose, nullptr, groupStack_,
                                        KeyboardListScroll::systemNow, groupPanel_);
    groupList_->setAccessibleName(localized("Duplicate groups"));
    groupStack_->setAccessibleName(localized("Duplicate groups"));
    groupList_->viewport()->setAutoFillBackground(false);
    groupList_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    fill->addWidget(groupList_);
    return groupPanel_;
}

QWidget* LiveDupsScreen::copies() {
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(20, 16, 20, 16);
    stack->setSpacing(14);

    auto* heading = new QWidget(content);
    auto* lines = new QVBoxLayout(heading);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    // The heading's lines have no line limit: in a narrow pane they wrap
    // rather than end in "…".
    detailName_ = new MVText(QString(), heading);
    detailName_->mvText(MVTextStyle::headline).setColor(MVColorToken::text);
    wrapping(*detailName_);
    mvAccessibilityHeading(detailName_);
    detailSummary_ = new MVText(QString(), heading);
    detailSummary_->setFont(MVFont::body());
    detailSummary_->setColor(MVColorToken::text2);
    wrapping(*detailSummary_);
    auto* proofLine = new QWidget(heading);
    proofLine->setObjectName(QStringLiteral("live.dups.proof"));
    auto* proofRow = new QHBoxLayout(proofLine);
    proofRow->setContentsMargins(0, 0, 0, 0);
    proofRow->setSpacing(4);
    proofRow->addWidget(new MVIconView(MVIcon::verified, 15, MVColorToken::ok, false, proofLine), 0,
                        Qt::AlignVCenter);
    proof_ = new MVText(QString(), proofLine);
    proof_->setFont(MVFont::caption());
    proof_->setColor(MVColorToken::ok);
    wrapping(*proof_);
    proofRow->addWidget(proof_, 1, Qt::AlignVCenter);
    mvAccessibilityCombined(proofLine);
    lines->addWidget(detailName_);
    lines->addWidget(detailSummary_);
    lines->addWidget(proofLine);
    stack->addWidget(heading);

    copiesList_ = new DuplicateCopiesBox(content);
    copiesStack_ = new QVBoxLayout(copiesList_);
    copiesStack_->setContentsMargins(0, 0, 0, 0);
    copiesStack_->setSpacing(0);
    mvAccessibilityContainer(copiesList_, localized("Copies"));
    stack->addWidget(copiesList_);

    copiesPane_ = new detail::ScreenPage(content);
    copiesPane_->setObjectName(QStringLiteral("live.dups.copies"));
    mvAccessibilityContainer(copiesPane_, localized("Compare copies"));
    // Stays hidden until `renderCopies` receives a detail.
    copiesPane_->hide();
    return copiesPane_;
}

DuplicateCopyRowView* LiveDupsScreen::copyRow(const mvcore::LiveDuplicateCopy& copy, const QString& groupID) {
    // The callbacks hold their own copies of the ids and a guarded pointer to the store. A
    // reference to `copy` would not do, as it points into `shown_`, which the next `render`
    // replaces while the row may live on.
    const std::string copyID = copy.id.toStdString();
    const std::string group = groupID.toStdString();
    const QPointer<mvcore::LiveAppStore> store(&store_);
    return new DuplicateCopyRowView(
        copy,
        [store, copyID] {
            if (store) store->duplicates().toggle(copyID);
        },
        [store, copyID, group] {
            if (store) store->duplicates().keep(copyID, group);
        },
        copiesList_);
}

bool LiveDupsScreen::compact() const {
    return mvCompactWidth(this);
}

// Resolved anew on each call from the groups shown and the user's last choice, so a group that has
// vanished is never returned.
std::optional<QString> LiveDupsScreen::selectedGroup() const {
    return selectedDuplicateGroup(shown_.duplicates.groups, current_);
}

void LiveDupsScreen::choose(const QString& id) {
    current_ = id;
    // At once: the store did not change, the choice is the screen's own.
    renderSelection();
}

void LiveDupsScreen::render(const LiveDupsScreenModel& model) {
    // Must come first: `selectedGroup` and `renderSelection` read the groups and details from
    // `shown_`. The list and the stack receive the new rows before `renderSelection` moves the
    // selection, so the chosen id is looked up among the groups now shown.
    shown_ = model;
    const mvcore::LiveDuplicatesViewModel& duplicates = model.duplicates;
    frame_->render(duplicates.banner, duplicates.sectionPhase, duplicates.stateView, model.restored);
    subtitle_->setText(duplicates.subtitle);
    note_->setText(duplicates.note);
    groupList_->setRows(groupNavRows(duplicates.groups));
    groupStack_->render(duplicates.groups, selectedGroup());
    renderSelection();
    renderBottomBar(duplicates.bottomBar);
}

void LiveDupsScreen::renderSelection() {
    const std::optional<QString> selected = selectedGroup();
    groupStack_->setSelected(selected);
    // The chosen group may be scrolled out of view, where the stack has no widget for it. Once
    // built, the row is spared by `dropFarRows` for as long as it is selected.
    if (selected) groupStack_->ensureBuilt(*selected);
    groupList_->setCursorID(selected);
    renderCopies(selected ? shown_.duplicates.detail(*selected) : nullptr);
}

void LiveDupsScreen::renderCopies(const mvcore::LiveDuplicateDetail* detail) {
    copiesPane_->setVisible(detail != nullptr);
    emptyDetail_->setVisible(detail == nullptr);
    if (detail == nullptr) {
        // Forgetting the group makes the next detail count as another group, so the old copy rows,
        // which are still there but hidden, are replaced rather than reused.
        shownDetailGroup_.reset();
        return;
    }
    // Compared before `shownDetailGroup_` is overwritten; the result decides both whether rows can
    // be reused and whether the pane scrolls back.
    const bool otherGroup = shownDetailGroup_ != detail->groupID;
    shownDetailGroup_ = detail->groupID;
    detailName_->setText(detail->name);
    detailSummary_->setText(detail->summary);
    proof_->setText(shown_.duplicates.proofNote);

    // Reuse requires the same group, because the keep callbacks carry the group id, and the same
    // copies in the same order with the same `removeLabel`. `std::equal` also sees a difference in
    // count.
    const bool sameCopies =
        !otherGroup &&
        std::equal(detail->copies.begin(), detail->copies.end(), copyRows_.begin(), copyRows_.end(),
                   [](const mvcore::LiveDuplicateCopy& copy, const DuplicateCopyRowView* row) {
                       return copy.id == row->copy().id && copy.removeLabel == row->copy().removeLabel;
                   });
    if (sameCopies) {
        // In place: the row that was just ticked keeps its focus.
        for (std::size_t index = 0; index < copyRows_.size(); ++index) {
            if (copyRows_[index]->copy() != detail->copies[index])
                copyRows_[index]->render(detail->copies[index]);
        }
        return;
    }
    for (DuplicateCopyRowView*& row : copyRows_) detail::discard(row);
    for (QWidget*& separator : copySeparators_) detail::discard(separator);
    copyRows_.clear();
    copySeparators_.clear();
    for (const mvcore::LiveDuplicateCopy& copy : detail->copies) {
        // A separator goes before each row but the first, so three copies get two separators.
        if (!copyRows_.empty()) {
            auto* separator = new MVSeparator(false, false, copiesList_);
            copiesStack_->addWidget(separator);
            copySeparators_.push_back(separator);
        }
        DuplicateCopyRowView* row = copyRow(copy, detail->groupID);
        copiesStack_->addWidget(row);
        copyRows_.push_back(row);
    }
    // Another group starts at the top. When the same group merely gains or loses a copy, the
    // scroll position is left alone.
    if (otherGroup) copiesPane_->verticalScrollBar()->setValue(0);
}

void LiveDupsScreen::renderBottomBar(const mvcore::BottomBarModel& bar) {
    if (shownBottomBar_ == bar) return;
    shownBottomBar_ = bar;
    // Built once and changed in place, so the review button keeps focus.
    if (bottomBar_ != nullptr) {
        bottomBar_->setFields(bar.selectedHere, bar.selectedAll, bar.noneHere, bar.reviewDisabled, bar.reviewLabel);
        return;
    }
    // The callbacks depend on the store alone and not on `bar`, so later models need only
    // `setFields`.
    const QPointer<mvcore::LiveAppStore> store(&store_);
    bottomBar_ = new SelectionBottomBar(
        bar.selectedHere, bar.selectedAll, bar.noneHere, bar.reviewDisabled, bar.reviewLabel,
        [store] {
            if (store) store->duplicates().deselectAll();
        },
        [store] {
            if (store) store->reviewDuplicates();
        });
    bottomBar_->setObjectName(QStringLiteral("live.dups.bottombar"));
    bottomSlot_->addWidget(bottomBar_);
}

}  // namespace mvfeatures
