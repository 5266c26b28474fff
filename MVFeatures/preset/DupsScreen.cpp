/*
 * Shows duplicate files in two panes, the groups on the left and a comparison of the current
 * group's copies on the right, under a toolbar and above a selection bar. `DupsContent` keeps just
 * the interface state, chiefly which group is current; `build` turns that state and the store into
 * a `Shown`, and `render` hands it to the toolbar, list, detail and bar. Clicks and keys travel
 * back as callbacks that change the store or call `show`, and the next render shows the result.
 * Most parts are replaced, not updated, when their share of the model changes, so callbacks read
 * `shown_` when they run and focus is passed from the old widget to the new one.
 */
#include "MVFeatures/preset/DupsScreen.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

#include <algorithm>
#include <utility>

#include "MVCore/foundation/TableSortSession.h"
#include "MVCore/preset/AppStore.h"
#include "MVDesignSystem/controls/MVBorder.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVCheckbox.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVSeparator.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/D2Bars.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/ResultSortHeader.h"
#include "MVFeatures/kit/SectionBars.h"
#include "MVFeatures/kit/SectionStates.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "MVFeatures/overview/OverviewWidgets.h"
#include "MVFeatures/preset/GroupedList.h"
#include "MVFeatures/preset/PresetPressable.h"
#include "MVFeatures/preset/PreviewBox.h"
#include "MVFeatures/sections/KeeperLabel.h"

namespace mvfeatures::preset {

using namespace mvdesign;
using mvcore::preset::DuplicateCopyModel;
using mvcore::preset::DuplicateDetailModel;
using mvcore::preset::DuplicateGroupRowModel;
using mvcore::preset::DuplicatesUI;
using mvcore::preset::DuplicatesViewModel;

namespace {

// A text in the system font of a size and weight with its line box.
MVText* dupsSizedText(const QString& text, int size, QFont::Weight weight, MVColorToken color) {
    auto* view = new MVText(text);
    view->setFont(MVFont::system(size, weight));
    view->setColor(color);
    cssLineBox(*view, size, weight);
    return view;
}

// A text in a style and colour with the line box of a size.
MVText* dupsLine(const QString& text, MVTextStyle style, MVColorToken color, int lineBox) {
    // The line box does not follow from the style, so a caller must pass the size that goes with
    // it. The calls here pair caption with 12, footnote with 11 and body with 13.
    auto* view = new MVText(text);
    view->mvText(style).setColor(color);
    cssLineBox(*view, lineBox, QFont::Normal);
    return view;
}

MVButton* dupsSmallButton(const char* title, QWidget* parent) {
    return new MVButton(
        localized(title),
        MVButtonStyle{.kind = MVButtonKind::secondary, .size = MVButtonSize::small, .horizontalPadding = 8},
        parent);
}

// A cell of a fixed width holding `content` at its leading edge.
QWidget* dupsFixedCell(QWidget* content, qreal width, Qt::Alignment alignment = Qt::AlignLeft) {
    auto* cell = new QWidget;
    auto* line = presetHBox(cell, 0);
    line->addWidget(content, 0, alignment | Qt::AlignVCenter);
    // The stretch takes the spare width behind the content and so holds it at the leading edge. A
    // right-aligned cell must go without it, or the content would be pushed back to the left.
    if (!(alignment & Qt::AlignRight)) line->addStretch(1);
    cell->setFixedWidth(int(width));
    return cell;
}

// The copies table's frame: padded 1, its content clipped to the rounded
// rectangle, outlined in `sepStrong`.
class DupsCopiesFrame final : public QWidget {
public:
    static constexpr qreal radius = 8;

    explicit DupsCopiesFrame(QWidget* content) : content_(content) {
        // The padding of 1 leaves a ring around the content where the outline stays visible; a
        // child covers what its parent paints beneath it.
        presetVBox(this, 0, {1, 1, 1, 1})->addWidget(content);
    }

protected:
    // The mask depends on the content's size, so it is made anew on each resize. It is in the
    // content's own coordinates and therefore starts at 0, 0. The content lies 1 inside the frame,
    // so its corners take a radius of 7 against the outline's 8, which keeps the two curves
    // parallel.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        const QPainterPath corners =
            MVShape::roundedRectangle(radius - 1).path(QRectF(QPointF(0, 0), QSizeF(content_->size())));
        content_->setMask(QRegion(corners.toFillPolygon().toPolygon()));
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        MVBorder{MVShape::roundedRectangle(radius), MVColorToken::sepStrong, 1}.paint(painter, QRectF(rect()),
                                                                                      this);
    }

private:
    QWidget* content_;
};

}  // namespace

// ---- DupsGroupRow

DupsGroupRow::DupsGroupRow(const DuplicateGroupRowModel& group, std::function<void()> onSelect,
                           std::function<void()> onToggle, QWidget* parent)
    : D2Row(group.isCurrent, minimumHeight, MVAdaptiveStyle::clear(), padding, padding, 6,
            std::move(onSelect), std::nullopt, group.id, {new QWidget}, parent),
      group_(group) {
    // The cells' height for their width would otherwise win over the row's.
    setMinimumHeight(int(minimumHeight) + 1);
    QWidget* cells = rowGrid(*this);
    auto* line = presetHBox(cells, D2Row::cellSpacing);
    // The check box gets a copy of `onToggle`, because the accessibility action below needs it too
    // and moves it away. Any further use has to come before that move.
    checkbox_ =
        new MVCheckbox(presetCheckState(group.check), group.accessibilityLabel, false, QString(), onToggle);
    icon_ = new MVIconView(iconNamed(group.icon), iconSize, MVColorToken::text2);

    auto* texts = new QWidget;
    auto* stack = presetVBox(texts, 1);
    MVText* name = dupsSizedText(group.name, 13, QFont::Medium, MVColorToken::text);
    // The name is cut with an ellipsis while the line under it wraps, so a long `meta` can make
    // the row taller but a long name cannot.
    name->setElideMode(Qt::ElideRight);
    MVText* meta = dupsLine(group.meta, MVTextStyle::caption, MVColorToken::text2, 12);
    wrapping(*meta);
    stack->addWidget(name);
    stack->addWidget(meta);

    auto* saves = new MVText(group.saves);
    saves->mvText(MVTextStyle::caption, true).setColor(MVColorToken::text2);
    // A fixed policy keeps the savings at their natural width. The texts, with the stretch of 1,
    // take what is left and are the part that gives way in a narrow list.
    saves->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

    line->addWidget(checkbox_, 0, Qt::AlignVCenter);
    line->addWidget(icon_, 0, Qt::AlignVCenter);
    line->addWidget(texts, 1, Qt::AlignVCenter);
    line->addWidget(saves, 0, Qt::AlignVCenter);

    // The row is announced as one item: a label joined from its three texts, the check state as
    // its value, and the toggle as a named action, so it can be used without reaching the check
    // box inside.
    mvAccessibilityListRow(this, accessibleLabel(group), accessibleValue(group.check),
                           {{actionName(group), std::move(onToggle)}}, group.isCurrent);
}

QString DupsGroupRow::accessibleLabel(const DuplicateGroupRowModel& group) {
    return QStringList{group.name, group.meta, group.saves}.join(QStringLiteral(", "));
}

QString DupsGroupRow::accessibleValue(mvcore::CheckState check) {
    switch (check) {
        case mvcore::CheckState::on: return QStringLiteral("All extra copies selected");
        case mvcore::CheckState::mixed: return QStringLiteral("Some extra copies selected");
        // `off` leaves the switch and shares the final return. Without a `default`, a compiler can
        // warn when a new state is added and not handled.
        case mvcore::CheckState::off: break;
    }
    return QStringLiteral("No copies selected");
}

QString DupsGroupRow::actionName(const DuplicateGroupRowModel& group) {
    // The name follows `toggleSelects`, the same flag `toggleGroup` hands to the store, so what is
    // announced and what happens agree.
    return group.toggleSelects ? QStringLiteral("Select Extra Copies")
                               : QStringLiteral("Deselect Extra Copies");
}

// ---- DupsCopyColumns

DupsCopyColumns DupsCopyColumns::of(bool compact) {
    // One result serves both the header and the rows of a table, which is what keeps them in line.
    // The check width can only grow here: a starting width of 48 with a caption that needs 55
    // becomes 55, while a caption of 40 leaves it at 48.
    DupsCopyColumns columns = compact ? DupsCopyColumns{48, 80, 116} : DupsCopyColumns{52, 96, 124};
    // The widths suit a narrower system font than ours: the check column
    // grows to its caption rather than cut it to "Remo…".
    columns.check = std::max(columns.check, qreal(D2HeaderLabel::naturalWidth(removeCaption())));
    return columns;
}

QString DupsCopyColumns::removeCaption() {
    // Both the measurement in `of` and the header label take the caption from here, so the text
    // measured is the text shown, in any language.
    return localized("Remove");
}

// ---- DupsCopyRow

DupsCopyRow::DupsCopyRow(const DuplicateCopyModel& copy, const DupsCopyColumns& columns,
                         std::function<void()> onToggle, std::function<void()> onKeep, QWidget* parent)
    : ChromeBox(parent),
      copy_(copy),
      checkbox_(new MVCheckbox(copy.check == mvcore::CheckState::on ? MVCheckState::on : MVCheckState::off,
                               copy.accessibilityLabel, copy.isKept, copy.tip, onToggle)),
      folder_(new MVText(copy.folder)) {
    setFill(copy.isKept ? std::optional<MVColorToken>(MVColorToken::accentSoft) : std::nullopt);
    // The path makes the key unique among the copies, and the prefix tells the check box from the
    // keep button of the same copy. A copy at `/a/b` gets `check:/a/b` and `keep:/a/b`.
    // `passFocus` is given the old and the new panel when the detail is replaced.
    setFocusKey(checkbox_, QStringLiteral("check:") + copy.path);
    // The spacing of 10 and the side insets of 12 repeat those of the header row in
    // `DupsDetail::table`. Changing one without the other would shift the cells out from under
    // their captions.
    auto* line = presetHBox(this, 10, {12, 4, 12, 4});
    setMinimumHeight(minimumHeight);

    folder_->setFont(MVFont::monospaced(12, QFont::Normal));
    folder_->setColor(MVColorToken::text);
    cssLineBoxMono(*folder_, 12);
    wrapping(*folder_);
    folder_->setSelectable(true);
    auto* texts = new QWidget;
    auto* stack = presetVBox(texts, 1);
    MVText* note = dupsLine(copy.note, MVTextStyle::footnote, MVColorToken::text2, 11);
    stack->addWidget(folder_);
    stack->addWidget(note);

    // Both date cells get the width that the Created and Modified headers have. Longer dates are
    // cut with an ellipsis and cannot widen the column.
    const auto date = [&columns](const QString& text) {
        auto* view = new MVText(text);
        view->mvText(MVTextStyle::caption).setColor(MVColorToken::text2);
        view->setElideMode(Qt::ElideRight);
        view->setFixedWidth(int(columns.date));
        return view;
    };

    // The cell has the same width whether it holds the badge or the button, so the columns before
    // it line up across kept and other copies. The stretch in front pushes either one to the
    // trailing edge. The pointer for the one not built is not set here.
    auto* keepCell = new QWidget;
    keepCell->setFixedWidth(int(columns.keep));
    auto* keepLine = presetHBox(keepCell, 0);
    keepLine->addStretch(1);
    if (copy.isKept) {
        badge_ = new KeeperLabel;
        keepLine->addWidget(badge_, 0, Qt::AlignVCenter);
    } else {
        keep_ = dupsSmallButton("Keep This Copy", keepCell);
        setFocusKey(keep_, QStringLiteral("keep:") + copy.path);
        // The lambda takes its own copy of `onKeep`; the original is still needed for the
        // accessibility action, which moves it.
        connect(keep_, &QAbstractButton::clicked, this, [onKeep] { onKeep(); });
        keepLine->addWidget(keep_, 0, Qt::AlignVCenter);
    }

    line->addWidget(dupsFixedCell(checkbox_, columns.check));
    line->addWidget(texts, 1, Qt::AlignVCenter);
    line->addWidget(date(copy.created), 0, Qt::AlignVCenter);
    line->addWidget(date(copy.modified), 0, Qt::AlignVCenter);
    line->addWidget(keepCell, 0, Qt::AlignVCenter);

    std::vector<AccessibleAction> actions;
    // The kept copy is offered neither action: its list stays empty. For the others the first
    // action is named after what it will do, so a selected copy offers "Deselect".
    if (!copy.isKept) {
        actions.push_back(
            {copy.check == mvcore::CheckState::on ? QStringLiteral("Deselect") : QStringLiteral("Select"),
             std::move(onToggle)});
        actions.push_back({QStringLiteral("Keep This Copy"), std::move(onKeep)});
    }
    mvAccessibilityListRow(this, accessibleLabel(copy), std::nullopt, std::move(actions));
}

QString DupsCopyRow::accessibleLabel(const DuplicateCopyModel& copy) {
    // The four texts go into one `arg` call, which replaces all places in a single pass. With
    // chained calls, a folder named `a%2b` would have its own `%2` filled in by the next text.
    return QStringLiteral("%1, %2, created %3, modified %4")
        .arg(copy.folder, copy.note, copy.created, copy.modified);
}

// ---- DupsDetail

DupsDetail::DupsDetail(const DuplicateDetailModel& detail, bool compact, mvcore::TableSortSession& sorts,
                       Actions actions, QWidget* parent)
    : QScrollArea(parent), detail_(detail), compact_(compact), actions_(std::move(actions)) {
    // The page scrolls over the section's surface; it is no control of its own.
    scrollVerticallyOverBackground(*this);
    // The panel is built once from `detail_` and has no update path; `renderDetail` makes a new
    // one when the detail or the width class changes. The three builders below read `detail_` and
    // `actions_`, which are therefore set in the initializer list.
    auto* content = new QWidget;
    auto* stack = presetVBox(content, 14, {20, 16, 20, 16});
    stack->addWidget(header(compact));
    stack->addWidget(table(compact, sorts));
    stack->addWidget(footer());
    // The last stretch takes the spare height, so a group with few copies stays at the top and its
    // parts are not spread over the page.
    stack->addStretch(1);
    setScrolledContent(*this, content);
    mvAccessibilityContainer(this, localized("Compare copies"));
}

QSize DupsDetail::tileSize(bool compact) {
    return compact ? QSize(72, 56) : QSize(96, 72);
}

QWidget* DupsDetail::header(bool compact) {
    auto* box = new QWidget;
    auto* line = presetHBox(box, 14);
    tile_ = new PreviewBox(QStringLiteral("preview"), std::nullopt, std::nullopt);
    tile_->setFixedSize(tileSize(compact));
    line->addWidget(tile_, 0, Qt::AlignTop);

    auto* texts = new QWidget;
    auto* stack = presetVBox(texts, 4);
    name_ = new MVText(detail_.name);
    name_->mvText(MVTextStyle::headline).setColor(MVColorToken::text);
    cssLineBox(*name_, 15, QFont::DemiBold);
    wrapping(*name_);
    mvAccessibilityHeading(name_);
    // A kind of "Image", a size of "2 MB" and a count of 3 read "Image · 2 MB each · 3 copies".
    // The size is that of one copy, not the sum.
    facts_ = dupsLine(QStringLiteral("%1 \u00B7 %2 each \u00B7 %3 copies")
                          .arg(detail_.kind, detail_.size, QString::number(detail_.copyCount)),
                      MVTextStyle::body, MVColorToken::text2, 13);
    wrapping(*facts_);

    fingerprint_ = new QWidget;
    auto* proof = presetHBox(fingerprint_, 4);
    proof->addWidget(new MVIconView(MVIcon::verified, 15, MVColorToken::ok), 0, Qt::AlignVCenter);
    MVText* proofText = dupsLine(localized("Identical contents, matched by a full-file fingerprint"),
                                 MVTextStyle::caption, MVColorToken::ok, 12);
    wrapping(*proofText);
    proof->addWidget(proofText, 1, Qt::AlignVCenter);
    mvAccessibilityCombined(fingerprint_);

    stack->addWidget(name_);
    stack->addWidget(facts_);
    stack->addWidget(fingerprint_);
    line->addWidget(texts, 1, Qt::AlignTop);
    return box;
}

QWidget* DupsDetail::table(bool compact, mvcore::TableSortSession& sorts) {
    // Worked out once and given to the header cells and to each row, so a check column that grew
    // to its caption grows in both.
    const DupsCopyColumns columns = DupsCopyColumns::of(compact);
    auto* content = new QWidget;
    auto* stack = presetVBox(content, 0);

    auto* head = new ChromeBox;
    head->setFill(MVColorToken::surface2);
    head->setFixedHeight(28);
    auto* cells = presetHBox(head, 10, {12, 0, 12, 0});
    // The headers work on `sorts` under the group's id, the same table and key that
    // `DupsScreen::viewModel` reads. Each group thus has its own sort order. The panel does no
    // sorting itself: it lists the copies in the order the model gives them.
    const auto sortHeader = [&](mvcore::ResultTableColumn column, const char* label) {
        auto* caption = new ResultSortHeader(sorts, mvcore::ResultTable::duplicateCopies, column,
                                             localized(label), detail_.groupID, false, 11, [] {});
        setFocusKey(caption, QStringLiteral("sort:") + mvcore::rawValue(column));
        headers_.push_back(caption);
        return caption;
    };
    remove_ = new D2HeaderLabel(DupsCopyColumns::removeCaption(), false);
    D2HeaderLabel* remove = remove_;
    remove->setFixedWidth(int(columns.check));
    ResultSortHeader* location = sortHeader(mvcore::ResultTableColumn::location, "Location");
    ResultSortHeader* created = sortHeader(mvcore::ResultTableColumn::created, "Created");
    ResultSortHeader* modified = sortHeader(mvcore::ResultTableColumn::modified, "Modified");
    created->setFixedWidth(int(columns.date));
    modified->setFixedWidth(int(columns.date));
    auto* keep = new D2HeaderLabel(localized("Keep"), true);
    keep->setFixedWidth(int(columns.keep));
    cells->addWidget(remove, 0, Qt::AlignVCenter);
    // Location has no fixed width and takes the stretch, as the folder and note do in
    // `DupsCopyRow`. The other four columns are fixed, so both grids leave the same remainder for
    // it.
    cells->addWidget(location, 1, Qt::AlignVCenter);
    cells->addWidget(created, 0, Qt::AlignVCenter);
    cells->addWidget(modified, 0, Qt::AlignVCenter);
    cells->addWidget(keep, 0, Qt::AlignVCenter);
    stack->addWidget(head);
    stack->addWidget(new MVSeparator);

    const QString group = detail_.groupID;
    for (const DuplicateCopyModel& copy : detail_.copies) {
        // A separator goes before each row but the first, which already has the one under the
        // header: three copies get two of them.
        if (!rows_.empty()) stack->addWidget(new MVSeparator);
        // The callbacks hold their own copy of the path and reach `actions_` through the panel.
        // The rows sit inside the panel, so it is there as long as they are.
        const QString path = copy.path;
        auto* copyRow = new DupsCopyRow(
            copy, columns, [this, path] { actions_.onToggle(path); },
            [this, path] { actions_.onKeep(path); });
        rows_.push_back(copyRow);
        stack->addWidget(copyRow);
    }
    table_ = new DupsCopiesFrame(content);
    mvAccessibilityContainer(table_, localized("Copies"));
    return table_;
}

QWidget* DupsDetail::footer() {
    auto* box = new ChromeBox;
    box->setFill(MVColorToken::surface2);
    box->setShape(MVShape::roundedRectangle(8));
    auto* line = presetHBox(box, 8, {12, 10, 12, 10});
    line->addWidget(new MVIconView(MVIcon::shield, 17, MVColorToken::text2), 0, Qt::AlignVCenter);
    summary_ = dupsLine(detail_.summary, MVTextStyle::body, MVColorToken::text, 13);
    wrapping(*summary_);
    line->addWidget(summary_, 1, Qt::AlignVCenter);
    reveal_ = dupsSmallButton("Show in Finder", box);
    exclude_ = dupsSmallButton("Exclude from Scans", box);
    exclude_->setToolTip(localized("Exclude every copy of this file from scans"));
    setFocusKey(reveal_, QStringLiteral("reveal"));
    setFocusKey(exclude_, QStringLiteral("exclude"));
    // Neither callback carries a path, since both buttons act on the group as a whole;
    // `renderDetail` supplies its paths.
    connect(reveal_, &QAbstractButton::clicked, this, [this] { actions_.onReveal(); });
    connect(exclude_, &QAbstractButton::clicked, this, [this] { actions_.onExclude(); });
    line->addWidget(reveal_, 0, Qt::AlignVCenter);
    line->addWidget(exclude_, 0, Qt::AlignVCenter);
    return box;
}

DupsCopyRow* DupsDetail::copyRow(const QString& path) const {
    for (DupsCopyRow* each : rows_) {
        if (each->copy().path == path) return each;
    }
    return nullptr;
}

// ---- DupsContent

DupsContent::DupsContent(mvcore::preset::AppStore& store, bool compact, KeyboardListScroll::Clock now,
                         QWidget* parent)
    : ChromeBox(parent),
      store_(store),
      now_(std::move(now)),
      compact_(compact),
      toolbarSlot_(new QWidget(this)),
      contentSlot_(new QWidget(this)) {
    // The slots need their layouts before the section is followed, because `render` adds the
    // toolbar and the content to them.
    stackSectionSlots(this, {toolbarSlot_, contentSlot_});

    binding_ = followSection<Shown>(
        this, store_, [this](const mvcore::preset::AppStore&) { return build(); },
        [this](const Shown& shown) { render(shown); });
}

void DupsContent::setCompact(bool compact) {
    if (compact == compact_) return;
    compact_ = compact;
    // The change is only requested here and shown with the next queued render, unlike in `show`,
    // which flushes at once.
    if (binding_ != nullptr) binding_->request();
}

DupsContent::Shown DupsContent::build() const {
    // Reads the store, `ui_` and the width class and changes none of them. A change to `ui_` or
    // `compact_` is not seen until the next build, so whoever makes one must also request a
    // render.
    return Shown{.model = DupsScreen::viewModel(store_, ui_), .compact = compact()};
}

void DupsContent::render(const Shown& shown) {
    // `shown_` is replaced before anything is drawn, so that a callback run from here on meets the
    // new model; the old one is kept for the comparison.
    const Shown previous = std::exchange(shown_, shown);
    // The first render needs its own flag. A model without data and subtitle equals the default
    // `shown_` on the points compared below, and the toolbar would then not be built at all.
    const bool first = !std::exchange(rendered_, true);
    if (first || previous.model.hasData != shown.model.hasData ||
        previous.model.subtitle != shown.model.subtitle) {
        renderToolbar(shown);
    }
    renderContent(shown);
}

void DupsContent::renderToolbar(const Shown& shown) {
    detail::discard(toolbar_);
    selectAll_ = nullptr;
    if (shown.model.hasData) {
        selectAll_ = new MVButton(localized("Select All Extra Copies"), MVButtonStyle{});
        // The paths are read at the click and not captured. The toolbar outlives changes that
        // leave `hasData` and the subtitle alone, so captured paths could be out of date.
        connect(selectAll_, &QAbstractButton::clicked, this,
                [this] { store_.setPaths(shown_.model.removablePaths, true); });
    }
    const std::optional<QString> subtitle =
        shown.model.subtitle.isEmpty() ? std::nullopt : std::optional<QString>(shown.model.subtitle);
    toolbar_ = new SectionToolbar(localized("Duplicates"), subtitle, selectAll_, toolbarSlot_);
    toolbarSlot_->layout()->addWidget(toolbar_);
}

void DupsContent::clearContent() {
    detail::discard(state_);
    detail::discard(data_);
    // The bar's model and the pointers below describe widgets inside `data_`, so they go with it.
    // `renderDetail` and `renderBottomBar` take a null pointer as the sign to build anew; a stale
    // one would make them keep a widget that is gone.
    barShown_.reset();
    groups_ = nullptr;
    detailSlot_ = nullptr;
    detail_ = nullptr;
    bottomSlot_ = nullptr;
    bottomBar_ = nullptr;
    deselectAll_ = nullptr;
}

void DupsContent::renderContent(const Shown& shown) {
    const DuplicatesViewModel& model = shown.model;
    const SectionContent content{.slot = contentSlot_,
                                 .stateView = state_,
                                 .stateShown = stateShown_,
                                 .clear = [this] { clearContent(); },
                                 .build = [this] { buildData(); }};
    // On false there is no data view to fill, and the three steps below would use null slots. On
    // true `groups_`, `detailSlot_` and `bottomSlot_` are in place, made by `buildData` now or in
    // an earlier render.
    if (!showsSectionData(content, store_, model.stateView, model.hasData, data_ != nullptr)) return;
    renderGroups(shown);
    renderDetail(shown);
    renderBottomBar(shown);
}

void DupsContent::buildData() {
    // Builds the lasting frame: the list, the separator and two empty slots. The rows, the detail
    // and the bar are put in by the render steps that follow.
    data_ = new QWidget(contentSlot_);
    auto* stack = presetVBox(data_, 0);
    auto* split = new QWidget(data_);
    auto* line = presetHBox(split, 0);
    groups_ = new GroupedList(localized("Duplicate groups"),
                              GroupedList::Keys{
                                  .onMove = [this](const QString& id) { show(id); },
                                  .onToggle = [this](const QString& id) { toggleGroup(id); },
                                  .onOpen = [this](const QString& id) { show(id); },
                                  .onSelectAll =
                                      [this](const std::vector<QString>& ids) {
                                          // The list knows its groups by id alone, so each id of
                                          // the current model is paired with its paths and the
                                          // paths of the given ids are looked up. They are
                                          // selected with `true`, whichever way a single group's
                                          // toggle would go.
                                          std::vector<mvcore::ListNavigation::PathEntry> entries;
                                          for (const DuplicateGroupRowModel& group : shown_.model.groups)
                                              entries.push_back({.id = group.id, .paths = group.togglePaths});
                                          store_.setPaths(mvcore::ListNavigation::paths(ids, entries), true);
                                      },
                              },
                              now_, split);
    line->addWidget(groups_);
    auto* edge = new MVSeparator(false, true, split);
    line->addWidget(edge);
    detailSlot_ = new QWidget(split);
    presetVBox(detailSlot_, 0);
    line->addWidget(detailSlot_, 1);
    stack->addWidget(split, 1);
    bottomSlot_ = new QWidget(data_);
    presetVBox(bottomSlot_, 0);
    stack->addWidget(bottomSlot_);
    contentSlot_->layout()->addWidget(data_);
}

void DupsContent::renderGroups(const Shown& shown) {
    // The list's trailing edge is the separator beside it.
    groups_->setFixedWidth(int(MVSize::Panel::groupList(shown.compact)) - 1);
    // Rows and navigation entries are made in the same loop and so have the same order and number.
    // The cursor follows the model's current group and stays empty when there is none.
    std::vector<QWidget*> rows;
    std::vector<mvcore::ListNavRow> nav;
    std::optional<QString> cursor;
    for (const DuplicateGroupRowModel& group : shown.model.groups) {
        const QString id = group.id;
        rows.push_back(new DupsGroupRow(
            group, [this, id] { show(id); }, [this, id] { toggleGroup(id); }));
        // A group without paths to toggle can still be reached by the cursor but is marked as not
        // selectable.
        nav.push_back({.id = id,
                       .title = group.name,
                       .kind = mvcore::ListNavRow::Item{.selectable = !group.togglePaths.empty()}});
        if (group.isCurrent) cursor = id;
    }
    groups_->setRows(rows, std::move(nav), cursor);
}

void DupsContent::renderDetail(const Shown& shown) {
    const std::optional<DuplicateDetailModel>& model = shown.model.detail;
    // An equal detail at the same width class keeps its panel, and with it the scroll position and
    // focus. A selection change in another group need not rebuild it unless the detail itself
    // differs.
    if (detail_ != nullptr && model && detail_->detail() == *model && detail_->compact() == shown.compact)
        return;
    DupsDetail* old = std::exchange(detail_, nullptr);
    if (!model) {
        detail::discard(old);
        return;
    }
    // Copied for `onKeep`, since `model` refers to the `Shown` of this render. The id ties the
    // choice to the group the panel was built for.
    const QString group = model->groupID;
    detail_ = new DupsDetail(
        *model, shown.compact, store_.tableSorts(),
        DupsDetail::Actions{
            .onToggle = [this](const QString& path) { store_.toggle(path); },
            .onKeep = [this, group](const QString& path) { store_.setKeep(group, path); },
            .onReveal =
                [this] {
                    if (!shown_.model.detail) return;
                    const std::vector<QString>& paths = shown_.model.detail->excludePaths;
                    revealInFinder(store_.fileActions(), QStringList(paths.begin(), paths.end()));
                },
            .onExclude =
                [this] {
                    if (!shown_.model.detail) return;
                    store_.exclude(shown_.model.detail->excludePaths, QStringLiteral("Duplicates"));
                },
        },
        detailSlot_);
    detailSlot_->layout()->addWidget(detail_);
    // The new panel is already in place and the old one still exists, which is what lets the focus
    // move across. Discarding the old one first would lose it.
    passFocus(old, detail_);
    detail::discard(old);
}

void DupsContent::renderBottomBar(const Shown& shown) {
    const mvcore::BottomBarModel& bar = shown.model.bottomBar;
    if (bottomBar_ != nullptr && barShown_ == bar) return;
    barShown_ = bar;
    D2BottomBar* old = std::exchange(bottomBar_, nullptr);
    deselectAll_ = new MVButton(localized("Deselect All"), MVButtonStyle{});
    // With nothing of this section selected there is nothing to deselect. The click clears just
    // the section's removable paths, so selections made elsewhere stay.
    deselectAll_->setEnabled(!bar.noneHere);
    connect(deselectAll_, &QAbstractButton::clicked, this,
            [this] { store_.setPaths(shown_.model.removablePaths, false); });
    bottomBar_ = new D2BottomBar(
        bar.selectedHere, bar.selectedAll, bar.reviewLabel, bar.reviewDisabled,
        [this] { store_.openReview(std::nullopt, QStringLiteral("Cleanup")); }, deselectAll_, bottomSlot_);
    // The keys have to be set before `passFocus` below, or the new buttons could not be matched
    // with the old ones.
    setFocusKey(deselectAll_, QStringLiteral("deselect"));
    setFocusKey(bottomBar_->reviewButton(), QStringLiteral("review"));
    bottomSlot_->layout()->addWidget(bottomBar_);
    passFocus(old, bottomBar_);
    detail::discard(old);
}

void DupsContent::show(const QString& id) {
    // Moving to a group and opening it both end here, so a second call for the same id is common
    // and must not cost a render.
    if (ui_.current == id) return;
    ui_.current = id;
    binding_->request();
    // Renders now instead of waiting for the queue, so the cursor and the detail are up to date
    // when the key or click handler returns. `ui_` has to be changed before this, as the build
    // reads it.
    binding_->flush();
}

void DupsContent::toggleGroup(const QString& id) {
    // Looks the group up in the current model, so paths and direction are those on show at the
    // time of the call. An id that is no longer there does nothing.
    for (const DuplicateGroupRowModel& group : shown_.model.groups) {
        if (group.id != id) continue;
        store_.setPaths(group.togglePaths, group.toggleSelects);
        return;
    }
}

DupsGroupRow* DupsContent::groupRow(const QString& id) const {
    // Null before the data view is built, for an unknown id, and for a row of another type.
    return groups_ != nullptr ? qobject_cast<DupsGroupRow*>(groups_->row(id)) : nullptr;
}

// ---- DupsScreen

DupsScreen::DupsScreen(mvcore::preset::AppStore& store, QWidget* parent)
    : DupsScreen(store, KeyboardListScroll::systemNow, parent) {}

DupsScreen::DupsScreen(mvcore::preset::AppStore& store, KeyboardListScroll::Clock now, QWidget* parent)
    : ChromeBox(parent), content_(new DupsContent(store, mvCompactWidth(this), std::move(now), this)) {
    setFill(MVColorToken::surface);
    presetVBox(this, 0)->addWidget(content_);
}

bool DupsScreen::event(QEvent* event) {
    forwardWidthClass(event, this, [this](bool compact) { content_->setCompact(compact); });
    // The event is passed on in any case, since forwarding the width class does not use it up.
    return ChromeBox::event(event);
}

DuplicatesViewModel DupsScreen::viewModel(mvcore::preset::AppStore& store, const DuplicatesUI& ui) {
    // The sort is stored per group, and which group is shown is known only once a model exists. So
    // the first model is built without a sort, and a second one with it if its group has one.
    // Without a detail or a stored sort the first model is the answer.
    DuplicatesViewModel model(store.state(), ui, std::nullopt);
    if (!model.detail) return model;
    const std::optional<mvcore::TableSort> sort =
        store.tableSorts().sort(mvcore::ResultTable::duplicateCopies, model.detail->groupID);
    if (!sort) return model;
    return DuplicatesViewModel(store.state(), ui, sort);
}

}  // namespace mvfeatures::preset
