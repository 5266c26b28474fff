/*
 * Shows the sheets of a cleanup, one for each state of the store's flow: preparing, confirming,
 * running, result and failure. The host reduces the store to a `LiveCleanupSheetContent` value,
 * builds a new sheet when the case number changes and otherwise hands the new value to the sheet
 * already up. The sheets hold value models and reach the store through the optional functions of
 * `CleanupSheetCalls`, each tested before it is called. Button handlers ask `isRetired()` first,
 * so a sheet on its way out no longer acts. Parts that change are replaced through `discard()`,
 * which delays deletion because a rebuild may run inside a signal of the removed widget.
 */
#include "MVFeatures/sheets/LiveCleanupSheets.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>
#include <variant>

#include "MVCore/store/LiveAppStore.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVProgress.h"
#include "MVDesignSystem/controls/MVSeparator.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/kit/SheetCappedList.h"
#include "MVFeatures/kit/SheetParts.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "MVFeatures/sheets/SheetButtons.h"

namespace mvfeatures {

using namespace mvdesign;
using mvcore::LiveCleanupModel;
using Flows = LiveCleanupModel::Flows;

namespace {

// The path runs through the middle of the border pixels. In a 100 by 50 box it goes from 0.5 to
// 99.5 across, so a 1-pixel pen covers 0 to 1 and 99 to 100 exactly. Without the inset the stroke
// would straddle the edge, half of it cut off and the rest blurred.
QPainterPath roundedOutline(const QRectF& rect, qreal radius) {
    return MVShape::roundedRectangle(radius).path(rect.adjusted(0.5, 0.5, -0.5, -0.5));
}

// The bordered boxes of the sheets (the summary table, the statistics):
// an optional fill behind one band, then a 1-pixel border in `sepStrong`
// on a rounded rectangle of radius 8, over the children's ground.
class BorderedBox final : public QWidget {
public:
    using QWidget::QWidget;

    // The child whose band is filled with `surface2`; none: no fill.
    void setFilledBand(QWidget* band) { band_ = band; }

protected:
    // The parent paints before its children, so the fill lies under the band's texts. The band's
    // geometry is used unmapped, which is right only while the band is a direct child of this box.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath outline = roundedOutline(QRectF(rect()), 8);
        if (band_ != nullptr && band_->isVisible()) {
            painter.save();
            // The clip keeps the band's square corners inside the rounded outline. It has to be
            // gone again before the border is drawn, since the outer half of the pen lies outside
            // this path.
            painter.setClipPath(outline);
            painter.fillRect(band_->geometry(), color(MVColorToken::surface2).resolve(this));
            painter.restore();
        }
        painter.setPen(QPen(color(MVColorToken::sepStrong).resolve(this), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(outline);
    }

private:
    // Becomes null by itself when the band is deleted, so a repaint after that skips the fill.
    QPointer<QWidget> band_;
};

// The show/hide button of the confirmation's item list: a chevron that
// turns down while the list shows, and its text, without chrome. Focus the
// keyboard gave it shows the design system's ring around it, drawn by the
// window's overlay; a click that focuses it shows none.
class ConfirmDisclosureButton final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int chevron = 16;
    static constexpr int spacing = 2;
    static constexpr qreal focusRingRadius = 4;

    explicit ConfirmDisclosureButton(QWidget* parent);

    // The old state is compared before it is overwritten, so assistive technology hears of a
    // change only when the list really opened or closed. A new label alone, such as another item
    // count, updates the text and the size without an announcement.
    void setState(bool expanded, const QString& label) {
        const bool turned = expanded != expanded_;
        expanded_ = expanded;
        setText(label);
        setAccessibleName(text());
        // The size hint depends on the text, so the layout has to ask for it again.
        updateGeometry();
        update();
        if (turned && QAccessible::isActive()) {
            QAccessibleValueChangeEvent event(this, stateText());
            QAccessible::updateAccessibility(&event);
        }
    }
    bool isExpanded() const { return expanded_; }
    // What assistive technology reads as the button's value.
    QString stateText() const { return expanded_ ? localized("Expanded") : localized("Collapsed"); }

    // Rounded up so that the last letter is not cut: a text 61.3 wide gives 16 + 2 + 61.3 = 79.3,
    // hence 80. The height is that of the text line, but no less than the chevron's 16.
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        const qreal line = std::max<qreal>(chevron, 12 * lineHeightMultiple);
        return {int(std::ceil(chevron + spacing + metrics.horizontalAdvance(text()))), int(std::ceil(line))};
    }
    // Equal to the preferred size, so a layout does not squeeze the text, which is drawn without
    // eliding.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor foreground = color(MVColorToken::text).resolve(this);
        // Centred on the height: in a button 20 high the chevron starts at 2.
        const QRectF glyph(0, (height() - chevron) / 2.0, chevron, chevron);
        painter.save();
        // The origin moves to the chevron's centre first, so the quarter turn happens in place.
        // The glyph is then drawn from -8 to 8 around that origin; rotating about the button's
        // corner would swing it out of sight.
        painter.translate(glyph.center());
        painter.rotate(expanded_ ? 90 : 0);
        MVIconView::paint(painter, MVIcon::chevron_right,
                          QRectF(-chevron / 2.0, -chevron / 2.0, chevron, chevron), foreground, false);
        // Takes back the shift and the turn, or the text would be drawn rotated too.
        painter.restore();
        painter.setFont(font());
        painter.setPen(foreground);
        painter.drawText(QRectF(chevron + spacing, 0, width() - chevron - spacing, height()),
                         Qt::AlignLeading | Qt::AlignVCenter, text());
    }

private:
    bool expanded_ = false;
};

// The button as assistive technology reads it: named by its text, with
// "Expanded" or "Collapsed" as its value and the matching state.
class ConfirmDisclosureElement final : public QAccessibleWidget {
public:
    explicit ConfirmDisclosureElement(ConfirmDisclosureButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    // The name falls back to the button's text while no accessible name is set, as before the
    // first `setState()`. Kinds other than value and name go to the base class.
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) return button()->stateText();
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) return button()->text();
        return QAccessibleWidget::text(kind);
    }
    // Exactly one of expanded and collapsed is set, both taken from the same flag as the spoken
    // value, so state and value cannot disagree.
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = button()->isExpanded();
        state.collapsed = !button()->isExpanded();
        return state;
    }
    // Replaces the base class's list, so pressing is the one action offered.
    QStringList actionNames() const override { return {pressAction()}; }
    // Goes through `click()`, so the handlers connected to `clicked` run just as they do for the
    // mouse. Other actions, and a press on a disabled button, are ignored.
    void doAction(const QString& action) override {
        if (action == pressAction() && button()->isEnabled()) button()->click();
    }

private:
    // The unchecked cast holds because the constructor accepts nothing but a
    // `ConfirmDisclosureButton`.
    ConfirmDisclosureButton* button() const { return static_cast<ConfirmDisclosureButton*>(widget()); }
};

// Qt may ask a factory again with the names of an object's base classes. This one answers only for
// the object's own class name, and null leaves the object to other factories.
QAccessibleInterface* confirmDisclosureInterface(const QString& className, QObject* object) {
    if (object == nullptr || className != QLatin1String(object->metaObject()->className())) return nullptr;
    if (auto* button = qobject_cast<ConfirmDisclosureButton*>(object)) return new ConfirmDisclosureElement(button);
    return nullptr;
}

ConfirmDisclosureButton::ConfirmDisclosureButton(QWidget* parent) : QAbstractButton(parent) {
    // Accessibility factories belong to the whole process, not to a button. The first button built
    // installs this one, and later buttons find the flag set.
    static std::once_flag installed;
    std::call_once(installed, [] {
        installKitAccessibility();
        QAccessible::installFactory(confirmDisclosureInterface);
    });
    setFont(MVFont::system(12, QFont::Medium));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // The decoration is worked out anew on each call from the focus and enabled state of that
    // moment; nothing here caches whether the ring is on.
    mvFocusRing(this, [this] {
        MVControlDecoration decoration;
        decoration.ring = {.isOn = mvHasKeyboardFocus(this) && isEnabled(),
                           .cornerRadius = focusRingRadius,
                           .width = MVSize::focusRing,
                           .color = MVColorToken::focus,
                           .gap = 0};
        return decoration;
    });
}

// The identifier `prefix` gives a part named `suffix`: none without a
// prefix (the preset sheets name none of their parts).
QString partName(const QString& prefix, const QString& suffix) {
    // For example, "live.cleanup" with ".issue" gives "live.cleanup.issue", while an empty prefix
    // gives an empty name rather than ".issue".
    return prefix.isEmpty() ? QString() : prefix + suffix;
}

// A row of the summary table: label, count and size.
QWidget* summaryRow(const SheetSummaryLine& shown, MVColorToken countColor, bool total, const QString& prefix,
                    QWidget* parent) {
    // Binds by position, so the order of the fields in `SheetSummaryLine` matters: swapping count
    // and size there would compile and silently swap the columns.
    const auto& [label, count, size] = shown;
    const QFont::Weight weight = total ? QFont::DemiBold : QFont::Normal;
    auto* row = new QWidget(parent);
    // All group rows of a table share one identifier; only the total has its own.
    row->setObjectName(partName(prefix, total ? QStringLiteral(".total") : QStringLiteral(".group")));
    row->setFixedHeight(total ? 34 : 32);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 0, 12, 0);
    line->setSpacing(8);
    auto* name = sheetLineText(label, 13, weight, MVColorToken::text, row);
    name->setNumeric(true);
    // The label's own width is ignored and it takes what the columns leave. Margins of 24, two
    // gaps of 8 and two columns of 80 use 200, so a row 420 wide leaves 220 for it. A long label
    // therefore cannot widen the sheet.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(name, 1, Qt::AlignVCenter);
    // Each row is a layout of its own, so only the fixed width of 80 makes counts and sizes line
    // up from row to row. The size is always in the normal text colour; the count's colour is the
    // caller's choice.
    for (const auto& [text, colour] : {std::pair{count, countColor}, std::pair{size, MVColorToken::text}}) {
        auto* column = sheetLineText(text, 13, weight, colour, row);
        column->setNumeric(true);
        column->setLineAlignment(Qt::AlignTrailing);
        column->setFixedWidth(80);
        line->addWidget(column, 0, Qt::AlignVCenter);
    }
    mvAccessibilityCombined(row);
    return row;
}

}  // namespace

// Name above path on the left, size in a fixed column on the right. The margins, the gap and the
// column use 10 + 8 + 70 + 10 = 98 pixels, and the two texts share the rest.
QWidget* sheetItemRow(const QString& name, const QString& path, const QString& size,
                      const QString& identifier, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(identifier);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(10, 5, 10, 5);
    line->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(0);
    auto* nameView = sheetLineText(name, 12, QFont::Normal, MVColorToken::text, row);
    // Cutting in the middle keeps both the start of the name and its extension.
    nameView->setElideMode(Qt::ElideMiddle);
    nameView->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(nameView);
    // The end of a path says most: it is cut at its head.
    auto* pathView = new MVText(path, row);
    pathView->setFont(MVFont::monospaced(11, QFont::Normal));
    pathView->setColor(MVColorToken::text2);
    cssLineBoxMono(*pathView, 11);
    pathView->setElideMode(Qt::ElideLeft);
    // As with the name, the path's length does not count towards the row's width; otherwise one
    // deep folder would stretch the whole list.
    pathView->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(pathView);
    line->addLayout(texts, 1);
    auto* sizeView = sheetLineText(size, 12, QFont::Normal, MVColorToken::text, row);
    sizeView->setNumeric(true);
    sizeView->setLineAlignment(Qt::AlignTrailing);
    sizeView->setFixedWidth(70);
    line->addWidget(sizeView, 0, Qt::AlignVCenter);
    mvAccessibilityCombined(row);
    return row;
}

// Returned as a plain button because its class is private to this file. It starts collapsed and
// without text, so the caller has to follow up with `setSheetDisclosure()`.
QAbstractButton* sheetDisclosureButton(const QString& identifier, QWidget* parent) {
    auto* button = new ConfirmDisclosureButton(parent);
    button->setObjectName(identifier);
    return button;
}

// Does nothing for null or for a button that `sheetDisclosureButton()` did not make.
void setSheetDisclosure(QAbstractButton* button, bool expanded, const QString& label) {
    if (auto* disclosure = qobject_cast<ConfirmDisclosureButton*>(button))
        disclosure->setState(expanded, label);
}

// Three groups give four rows and three separators: two between the groups and a strong one above
// the total. With no groups, the strong separator and the total remain.
QWidget* sheetSummaryTable(const std::vector<SheetSummaryLine>& groups, const SheetSummaryLine& total,
                           const QString& prefix, QWidget* parent) {
    auto* box = new BorderedBox(parent);
    box->setObjectName(partName(prefix, QStringLiteral(".summary")));
    auto* rows = new QVBoxLayout(box);
    // Leaves the outermost pixel free for the border, which the box paints beneath its children;
    // rows reaching the edge could cover it.
    rows->setContentsMargins(1, 1, 1, 1);
    rows->setSpacing(0);
    for (std::size_t index = 0; index < groups.size(); ++index) {
        if (index > 0) rows->addWidget(new MVSeparator(false, false, box));
        rows->addWidget(summaryRow(groups[index], MVColorToken::text2, false, prefix, box));
    }
    rows->addWidget(new MVSeparator(true, false, box));
    QWidget* totalRow = summaryRow(total, MVColorToken::text, true, prefix, box);
    rows->addWidget(totalRow);
    // The total's band is filled by the box rather than by the row, since only the box knows the
    // rounded corners to clip it to.
    box->setFilledBand(totalRow);
    mvAccessibilityContainer(box, localized("Summary"));
    return box;
}

namespace {

// A statistic of the result: label, value and note.
QWidget* statCell(const ResultStatistic& statistic, const QString& identifier, QWidget* parent) {
    // Bound by position, like the summary lines: the order of the fields in `ResultStatistic` is
    // what tells value from note.
    const auto& [label, value, note] = statistic;
    auto* cell = new QWidget(parent);
    cell->setObjectName(identifier);
    auto* stack = new QVBoxLayout(cell);
    stack->setContentsMargins(12, 10, 12, 10);
    stack->setSpacing(2);
    stack->addWidget(sheetLineText(label, 12, QFont::Normal, MVColorToken::text2, cell));
    auto* shown = sheetLineText(value, 17, QFont::DemiBold, MVColorToken::text, cell);
    shown->setNumeric(true);
    stack->addWidget(shown);
    stack->addWidget(new SheetText(note, 12, QFont::Normal, MVColor::text2(), cell));
    // Takes up spare height, so when the other cell is taller because of a longer note, the label
    // and value of both still start at the same level.
    stack->addStretch(1);
    mvAccessibilityCombined(cell);
    return cell;
}

// Removes a widget from its layout and deletes it once the turn is over
// (it may be the sender of what is running).
void discard(QWidget* widget) {
    // Null is accepted, so rebuilding code can call this the first time round, when there is
    // nothing to remove yet.
    if (widget == nullptr) return;
    widget->hide();
    // Losing its parent takes the widget out of the layout at once, so positions counted for an
    // insertion right afterwards no longer include it. The caller's pointer is not cleared;
    // callers overwrite it themselves.
    widget->setParent(nullptr);
    widget->deleteLater();
}

}  // namespace

// --- pieces the operation sheets share ---

QWidget* resultStatistics(const ResultStatistic& left, const ResultStatistic& right, const QString& prefix,
                          QWidget* parent) {
    // No filled band is set, so the box draws its border alone. Both cells have the same stretch
    // and the same identifier; a lookup by name has to tell them apart by their order.
    auto* stats = new BorderedBox(parent);
    stats->setObjectName(partName(prefix, QStringLiteral(".stats")));
    auto* cells = new QHBoxLayout(stats);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(0);
    cells->addWidget(statCell(left, partName(prefix, QStringLiteral(".stat")), stats), 1);
    cells->addWidget(new MVSeparator(false, true, stats));
    cells->addWidget(statCell(right, partName(prefix, QStringLiteral(".stat")), stats), 1);
    return stats;
}

// The error flag alone picks both icon and colour: an issue that is no error gets the skip icon in
// the secondary text colour. The texts pass through unchanged.
ResultIssueLine resultIssueLine(const mvcore::LiveResultModel::Issue& issue) {
    return {.kind = issue.kind,
            .icon = issue.isError ? MVIcon::error : MVIcon::skip_next,
            .color = issue.isError ? MVColorToken::danger : MVColorToken::text2,
            .name = issue.name,
            .reason = issue.reason,
            .size = issue.size};
}

// Converts first and shares the other overload, so an issue looks the same whether it comes from
// the cleanup's model or from lines built elsewhere.
QWidget* resultIssueRow(const mvcore::LiveResultModel::Issue& issue, const QString& prefix, QWidget* parent) {
    return resultIssueRow(resultIssueLine(issue), prefix, parent);
}

SheetCappedList* resultIssueSection(const QString& heading, const QString& listLabel,
                                    std::vector<ResultIssueLine> lines, const QString& prefix,
                                    QVBoxLayout* into, QWidget* parent) {
    auto* section = new QVBoxLayout;
    section->setSpacing(6);
    section->addWidget(new SheetSectionHeading(heading, parent));
    // Read before the lambda below takes the lines over. Arguments are evaluated in no fixed
    // order, so asking for the size inside the call could find the vector already emptied.
    const int count = int(lines.size());
    // The row builder owns its copy of the lines and the prefix, so it stays valid when it is
    // called after this function has returned.
    auto* list = new SheetCappedList(
        count, resultIssuesMaxHeight, 6, std::nullopt,
        [lines = std::move(lines), prefix](int index) {
            return resultIssueRow(lines[std::size_t(index)], prefix, nullptr);
        },
        parent);
    list->setObjectName(partName(prefix, QStringLiteral(".issues")));
    mvAccessibilityContainer(list, listLabel);
    section->addWidget(list);
    into->addLayout(section);
    return list;
}

QWidget* resultIssueRow(const ResultIssueLine& issue, const QString& prefix, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(partName(prefix, QStringLiteral(".issue")));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(10, 7, 10, 7);
    line->setSpacing(8);
    // One colour for both the icon and the leading kind, so the two cannot drift apart.
    const MVColorToken tone = issue.color;
    auto* icon = new MVIconView(issue.icon, 16, tone, false, row);
    icon->setObjectName(partName(prefix, QStringLiteral(".issue.icon")));
    // Pinned to the top, so the icon stays beside the first line when the name or the reason takes
    // several.
    line->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(1);
    auto* title = new MVText(issue.name, row);
    title->setFont(MVFont::system(12, QFont::Medium));
    title->setColor(MVColorToken::text);
    // The kind becomes a coloured lead before the name: a kind of "Skipped" shows as "Skipped:".
    title->setLead(issue.kind + QLatin1Char(':'), MVTextStyle::caption, tone);
    cssLineBox(*title, 12, QFont::Medium);
    // The whole width of the column, and the height of every line: a long
    // name without a place to break between words breaks inside itself, and
    // the reason stays below its last line.
    title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    wrapping(*title);
    texts->addWidget(title);
    texts->addWidget(new SheetText(issue.reason, 12, QFont::Normal, MVColor::text2(), row));
    line->addLayout(texts, 1);
    auto* size = sheetLineText(issue.size, 12, QFont::Normal, MVColorToken::text2, row);
    size->setNumeric(true);
    line->addWidget(size, 0, Qt::AlignTop);
    mvAccessibilityCombined(row);
    return row;
}

// --- calls, texts and content ---

CleanupSheetCalls CleanupSheetCalls::of(mvcore::LiveAppStore& store) {
    // The functions hold the store weakly and may outlive it. Once it is gone the commands do
    // nothing, `canEmptyTrash` answers false and `finish` returns an empty set.
    const QPointer<mvcore::LiveAppStore> held(&store);
    return CleanupSheetCalls{
        .recheckCleanup =
            [held] {
                if (held) held->recheckCleanup();
            },
        .cancelCleanupReview =
            [held] {
                if (held) held->cancelCleanupReview();
            },
        .startScan =
            [held] {
                // The cast marks the return value as dropped on purpose.
                if (held) static_cast<void>(held->startScan({}));
            },
        .confirmCleanup =
            [held] {
                if (held) held->confirmCleanup();
            },
        .stopCleanup =
            [held] {
                if (held) held->stopCleanup();
            },
        .canEmptyTrash = [held] { return held && held->canEmptyTrash(); },
        .askEmptyTrash =
            [held] {
                if (held) held->askEmptyTrash();
            },
        .finish = [held] { return held ? held->cleanup().finish() : std::set<std::string>{}; },
        .removeMovedLarge =
            [held](const std::set<std::string>& ids) {
                if (held) held->large().removeMoved(ids);
            },
        .removeMovedDuplicates =
            [held](const std::set<std::string>& ids) {
                if (held) held->duplicates().removeMoved(ids);
            },
    };
}

// Finishing comes first because it yields the ids of what was moved. Both lists then get the same
// full set, so each is also given ids that may belong to the other. Without a `finish` function
// the set is empty, and the two removals are still called.
void runCleanupFinish(const CleanupSheetCalls& calls) {
    const std::set<std::string> moved = calls.finish ? calls.finish() : std::set<std::string>{};
    if (calls.removeMovedLarge) calls.removeMovedLarge(moved);
    if (calls.removeMovedDuplicates) calls.removeMovedDuplicates(moved);
}

// The switch has no default, so a compiler with switch warnings on can point out a failure that
// has no words yet.
CleanupFailureText cleanupFailureText(LiveCleanupModel::Failure failure) {
    using Failure = LiveCleanupModel::Failure;
    switch (failure) {
        case Failure::nothingCleanable:
            return {
                localized("Nothing could be cleaned"),
                localized("Every selected item changed since the scan or is no longer allowed. Nothing was "
                          "moved. Scan again to see the current state.")};
        case Failure::notStarted:
            return {localized("Cleanup did not start"),
                    localized("Morvane could not start the cleanup. Nothing was moved.")};
        case Failure::preparationLimit:
            return {localized("Cleanup did not start"),
                    localized("Preparing this cleanup exceeded an available limit. Nothing was moved. Review "
                              "fewer items at a time, or scan again before retrying.")};
        case Failure::staleScan:
            return {
                localized("The scan is out of date"),
                localized("This scan is too old to act on safely. Nothing was moved. Scan again, then pick "
                          "the files again.")};
        case Failure::interrupted:
            // The one case that does not claim that nothing was moved; a reworded text has to keep
            // that difference.
            return {
                localized("Cleanup was interrupted"),
                localized("Some items may already be in the Trash. Check the Trash, then scan again. Morvane "
                          "keeps a record of what it moved.")};
        case Failure::exclusionsUnreadable:
            return {localized("Your exclusions could not be read"),
                    localized("Morvane could not read the exclusions saved in your settings, so it cannot tell "
                              "what you excluded. Nothing was moved. Open Settings to check them, then try "
                              "again.")};
    }
    // Reached only for a value none of the cases handles; title and text are then empty.
    return {};
}

// The host compares these numbers to tell an update from a new sheet. It also relies on two of
// them directly: 0 means no sheet, and 3 gets the progress width. Renumbering has to be done in
// both places.
int cleanupCaseNumber(const Flows::Flow& flow) {
    if (std::holds_alternative<Flows::Preparing>(flow)) return 1;
    if (std::holds_alternative<Flows::Confirm>(flow)) return 2;
    if (std::holds_alternative<Flows::Running>(flow)) return 3;
    if (std::holds_alternative<Flows::Result>(flow)) return 4;
    if (std::holds_alternative<Flows::Failed>(flow)) return 5;
    return 0;
}

// Sets the number and at most one of the optional parts. A preparing flow fills none of them, and
// `build()` relies on that to recognise it.
LiveCleanupSheetContent LiveCleanupSheetContent::of(const mvcore::LiveAppStore& store,
                                                    const CleanupSheetCalls& calls) {
    LiveCleanupSheetContent content;
    const Flows::Flow& flow = store.cleanup().flow();
    content.number = cleanupCaseNumber(flow);
    if (const auto* confirm = std::get_if<Flows::Confirm>(&flow)) {
        // A clock that has gone backwards counts as out of date just like an old scan, since the
        // scan's age cannot be told from it.
        const mvengine::ScanStaleness staleness = store.staleness();
        const bool outOfDate = std::holds_alternative<mvengine::ScanStalenessStale>(staleness) ||
                               std::holds_alternative<mvengine::ScanStalenessClockBehind>(staleness);
        content.confirm =
            mvcore::LiveConfirmModel(confirm->plan, outOfDate, store.confirmExpanded(), store.home());
    } else if (const auto* running = std::get_if<Flows::Running>(&flow)) {
        content.progress = mvcore::LiveProgressModel(running->plan, running->stopping);
    } else if (const auto* result = std::get_if<Flows::Result>(&flow)) {
        content.result = mvcore::LiveResultModel(result->outcome);
        // Asked only for a result, the one sheet with a button for it; an unset function counts as
        // no.
        content.canEmptyTrash = calls.canEmptyTrash && calls.canEmptyTrash();
    } else if (const auto* failed = std::get_if<Flows::Failed>(&flow)) {
        content.failure = failed->failure;
    }
    return content;
}

// --- LivePreparingSheet ---

LivePreparingSheet::LivePreparingSheet(QWidget* parent) : OperationSheet(parent) {
    // This sheet has no model and no buttons. While the flow stays in this case there is nothing
    // to update, and `applyInPlace()` passes over it.
    setObjectName(QStringLiteral("live.cleanup.preparing"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);
    auto* title = new SheetText(label(), 15, QFont::DemiBold, MVColor::text(), this);
    mvAccessibilityHeading(title);
    stack->addWidget(title);
    stack->addWidget(new SheetText(
        localized("Morvane is checking that each item is unchanged since the scan. Nothing is moved yet."),
        13, QFont::Normal, MVColor::text2(), this));
}

QString LivePreparingSheet::label() const {
    return localized("Checking the selected items");
}

// --- LiveConfirmSheet ---

LiveConfirmSheet::LiveConfirmSheet(CleanupSheetCalls calls, const mvcore::LiveConfirmModel& model,
                                   bool compact, QWidget* parent)
    : OperationSheet(parent),
      calls_(std::move(calls)),
      model_(model),
      compact_(compact),
      expanded_(model.initiallyExpanded) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    header_ = new SheetHeader(MVIcon::delete_, MVColorToken::accentSoft, MVColorToken::accentText,
                              model_.title, model_.text, 6, nullptr, this);
    stack->addWidget(header_);

    auto* body = new QWidget(this);
    body_ = new QVBoxLayout(body);
    // The disclosure ends the body: room below it for its ring, which the
    // body's scrolling view would cut.
    body_->setContentsMargins(20, 14, 20, int(MVSize::focusRing));
    body_->setSpacing(10);
    disclosure_ = sheetDisclosureButton(QStringLiteral("live.cleanup.toggle"), body);
    // The fixed point of the body. `renderModel()` inserts the notes and the summary in front of
    // it by position, and `rebuildItemList()` appends the list after it, so the order stays:
    // out-of-date note, refused note, summary, disclosure, list.
    body_->addWidget(disclosure_, 0, Qt::AlignLeading);
    stack->addWidget(new SheetScrollingBody(body, this));

    auto* footer = sheetFooterRow(8);
    cancel_ = sheetFooterButton(localized("Cancel"), MVButtonKind::secondary, 56,
                                   QStringLiteral("live.cleanup.cancel"), this);
    scanAgain_ = sheetFooterButton(localized("Scan Again"), MVButtonKind::secondary, 72,
                                      QStringLiteral("live.cleanup.scanagain"), this);
    move_ = sheetFooterButton(localized("Move to Trash"), MVButtonKind::primary, 96,
                                 QStringLiteral("live.cleanup.confirm"), this);
    footer->addWidget(cancel_);
    footer->addWidget(scanAgain_);
    footer->addWidget(move_);
    stack->addLayout(footer);

    connect(disclosure_, &QAbstractButton::clicked, this, [this] {
        if (!isRetired()) setExpanded(!expanded_);
    });
    connect(cancel_, &QAbstractButton::clicked, this, [this] {
        if (!isRetired() && calls_.cancelCleanupReview) calls_.cancelCleanupReview();
    });
    // The review is left before the scan starts. Retirement is tested once, at the top: a second
    // test between the calls would skip the scan if leaving the review had retired this sheet.
    connect(scanAgain_, &QAbstractButton::clicked, this, [this] {
        if (isRetired()) return;
        if (calls_.cancelCleanupReview) calls_.cancelCleanupReview();
        if (calls_.startScan) calls_.startScan();
    });
    // Only a click, or Space while it has focus: Return never reaches it.
    connect(move_, &QAbstractButton::clicked, this, [this] {
        // The same condition that enables the button is tested again here, so the move depends on
        // the model and not on the state of a widget.
        if (!isRetired() && model_.canMove && calls_.confirmCleanup) calls_.confirmCleanup();
    });
    mvAccessibilityContainer(this, model_.title);
    // Comes after the header, the buttons and the disclosure exist, as it writes to all of them.
    // Both flags are set, so the list is built even when it starts out hidden.
    renderModel(true, true);

    // The plan is checked again once the sheet is up; a sheet replaced
    // before then asks nothing.
    const QPointer<LiveConfirmSheet> self(this);
    // Queued, so it runs from the event loop after this constructor has returned. A direct call
    // could change the store, and with it the sheet, while the sheet is still being built.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self && !self->isRetired() && self->calls_.recheckCleanup) self->calls_.recheckCleanup();
        },
        Qt::QueuedConnection);
}

// Works on the text as shown: "1" gives "1 item", while "0" and "12" give "0 items" and "12
// items".
QString LiveConfirmSheet::totalCount(const QString& count) {
    return count + (count == QLatin1String("1") ? localized(" item") : localized(" items"));
}

QWidget* LiveConfirmSheet::focusTarget() const {
    // Cancel and not the move, so a Space pressed as the sheet takes focus cannot confirm the
    // cleanup.
    return cancel_;
}

// An equal model at the same width class changes nothing. `initiallyExpanded` counts only in the
// constructor; later models leave the list open or closed as the user set it.
void LiveConfirmSheet::apply(const mvcore::LiveConfirmModel& model, bool compact) {
    if (model == model_ && compact == compact_) return;
    // Compared before `model_` is overwritten, or nothing would ever differ. If only `canMove`
    // changes, both flags are false and the summary and list widgets stay, while the notes and
    // buttons are brought up to date.
    const bool summaryChanged =
        model.groups != model_.groups || model.count != model_.count || model.size != model_.size;
    // The width class counts as a change of the list because it decides the list's greatest
    // height.
    const bool listChanged = model.items != model_.items || compact != compact_;
    model_ = model;
    compact_ = compact;
    renderModel(summaryChanged, listChanged);
}

void LiveConfirmSheet::setExpanded(bool expanded) {
    if (expanded == expanded_) return;
    expanded_ = expanded;
    // Neither summary nor list depends on this flag, so an existing list is only shown or hidden
    // and its rows are not built again.
    renderModel(false, false);
}

// Brings every part in line with `model_`, `compact_` and `expanded_`. Texts and states are set
// each time; the flags spare the costly parts when their data did not change.
void LiveConfirmSheet::renderModel(bool rebuildSummary, bool rebuildList) {
    header_->titleView()->setText(model_.title);
    header_->textView()->setText(model_.text);
    mvAccessibilityContainer(this, model_.title);

    QWidget* body = body_->parentWidget();
    // Notes: the out-of-date note first; each rebuilt only when its text
    // changed, so one that stays keeps its place.
    const auto note = [&](SheetInfoNote*& view, const std::optional<QString>& text, const char* identifier,
                          int index) {
        // The text last shown is kept as a property on the note itself, so a replaced note takes
        // its old text with it and no separate field can go stale.
        const QString shown = view != nullptr ? view->property("noteText").toString() : QString();
        if (text && view != nullptr && shown == *text) return;
        discard(view);
        view = nullptr;
        if (!text) return;
        view = new SheetInfoNote(*text, body);
        view->setObjectName(QString::fromLatin1(identifier));
        view->setProperty("noteText", *text);
        body_->insertWidget(index, view);
    };
    note(outOfDate_, model_.outOfDateNote, "live.cleanup.outofdate", 0);
    // The first call has already settled `outOfDate_`, so the position is right for both cases. If
    // the out-of-date note appears later, it goes in at 0 and pushes a note that stayed down to 1.
    note(refused_, model_.refusedNote, "live.cleanup.refused", outOfDate_ != nullptr ? 1 : 0);

    if (rebuildSummary || summary_ == nullptr) {
        discard(summary_);
        std::vector<SheetSummaryLine> groups;
        for (const mvcore::LiveConfirmModel::Group& group : model_.groups)
            groups.push_back({group.label, group.count, group.size});
        QWidget* box =
            sheetSummaryTable(groups, {localized("Total (estimate)"), totalCount(model_.count), model_.size},
                              QStringLiteral("live.cleanup"), body);
        summary_ = box;
        // The number of notes is the summary's position: 0 without notes, 1 with one, 2 with both.
        // That is always just before the disclosure, because the old summary has already left the
        // layout.
        body_->insertWidget((outOfDate_ != nullptr ? 1 : 0) + (refused_ != nullptr ? 1 : 0), box);
    }

    // The word stays "items" for every count.
    setSheetDisclosure(
        disclosure_, expanded_,
        expanded_ ? localized("Hide items") : localized("Show all ") + model_.count + localized(" items"));
    // The second condition builds the list on opening if none exists yet, even when the caller did
    // not ask for a rebuild.
    if (rebuildList || (expanded_ && list_ == nullptr)) rebuildItemList();
    if (listSlot_ != nullptr) listSlot_->setVisible(expanded_);

    // Scan Again appears exactly when the move is not possible, so the sheet then offers a way on
    // besides Cancel.
    scanAgain_->setVisible(!model_.canMove);
    move_->setEnabled(model_.canMove);
}

void LiveConfirmSheet::rebuildItemList() {
    QWidget* body = body_->parentWidget();
    discard(listSlot_);
    // The row builder gets its own copy of the items. `apply()` overwrites `model_`, so a builder
    // reading from there would depend on data that can change beneath a list already on show.
    const std::vector<mvcore::LiveConfirmModel::Item> items = model_.items;
    list_ = new SheetCappedList(int(items.size()), MVSize::Panel::sheetList(compact_), 6, std::nullopt,
                                [items](int index) {
                                    const mvcore::LiveConfirmModel::Item& item = items[std::size_t(index)];
                                    return sheetItemRow(item.name, item.path, item.size,
                                                        QStringLiteral("live.cleanup.item"), nullptr);
                                });
    list_->setObjectName(QStringLiteral("live.cleanup.items"));
    mvAccessibilityContainer(list_, localized("Items"));
    // In a sheet capped to the window the list is what gives up height.
    listSlot_ = new SheetFlexibleSlot(list_, listMinimumHeight, body);
    // Set before the slot joins the layout, so a list built while collapsed does not take up room.
    listSlot_->setVisible(expanded_);
    // Appending is enough here: notes and summary are inserted at the front, so the end of the
    // body is the place after the disclosure.
    body_->addWidget(listSlot_);
}

// --- LiveProgressSheet ---

LiveProgressSheet::LiveProgressSheet(CleanupSheetCalls calls, const mvcore::LiveProgressModel& model,
                                     QWidget* parent)
    : OperationSheet(parent), calls_(std::move(calls)), model_(model) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);
    title_ = sheetLineText(model_.title, 15, QFont::DemiBold, MVColorToken::text, this);
    mvAccessibilityHeading(title_);
    stack->addWidget(title_);
    // The bar is given no value and is not updated later; the changing part of the sheet is its
    // texts.
    auto* bar = new MVProgressBar(std::nullopt, localized("Moving items to the Trash"), this);
    bar->setObjectName(QStringLiteral("live.cleanup.progress"));
    stack->addWidget(bar);
    detail_ = sheetLineText(model_.detail, 13, QFont::Normal, MVColorToken::text2, this);
    detail_->setNumeric(true);
    stack->addWidget(detail_);
    stack->addWidget(
        new SheetInfoNote(localized("Stopping finishes the current item and leaves the rest in place. "
                                    "Items already moved stay in the Trash."),
                          this));
    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    stop_ = sheetFooterButton(model_.stopLabel(), MVButtonKind::secondary, 56,
                                 QStringLiteral("live.cleanup.stop"), this);
    footer->addWidget(stop_);
    stack->addLayout(footer);
    connect(stop_, &QAbstractButton::clicked, this, [this] {
        // A second click is ignored once the model says that stopping has been asked for. Until
        // such a model arrives, a click still passes.
        if (!isRetired() && !model_.stopping && calls_.stopCleanup) calls_.stopCleanup();
    });
    mvAccessibilityContainer(this, model_.title);
    // Run once with the sheet's own model so that the button's enabled state is right from the
    // start, for instance when the sheet is built while the cleanup is already stopping.
    apply(model_);
}

// Sets everything without comparing, since nothing is rebuilt: the same widgets get new texts.
void LiveProgressSheet::apply(const mvcore::LiveProgressModel& model) {
    model_ = model;
    title_->setText(model_.title);
    detail_->setText(model_.detail);
    stop_->setText(model_.stopLabel());
    // A disabled button gives up focus; the sheet keeps it, so no key of
    // the window's lands elsewhere.
    const bool hadFocus = stop_->hasFocus();
    stop_->setEnabled(!model_.stopping);
    // Whether the button had focus must be read before it is disabled, as disabling it takes the
    // focus away and the question would then always be answered with no.
    if (hadFocus && !stop_->isEnabled()) setFocus(Qt::OtherFocusReason);
    mvAccessibilityContainer(this, model_.title);
}

QWidget* LiveProgressSheet::focusTarget() const {
    return stop_;
}

// --- LiveResultSheet ---

LiveResultSheet::LiveResultSheet(CleanupSheetCalls calls, const mvcore::LiveResultModel& model,
                                 bool canEmptyTrash, QWidget* parent)
    : OperationSheet(parent), calls_(std::move(calls)), model_(model) {
    // The footer goes in first and stays for the life of the sheet. `rebuildContent()` puts the
    // content above it, so new content does not disturb the buttons or their focus.
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* footer = sheetFooterRow(8);
    emptyTrash_ = sheetFooterButton(localized("Empty Trash…"), MVButtonKind::secondary, 56,
                                       QStringLiteral("live.cleanup.emptytrash"), this);
    done_ = sheetFooterButton(localized("Done"), MVButtonKind::primary, 56,
                                 QStringLiteral("live.cleanup.done"), this);
    footer->addWidget(emptyTrash_);
    footer->addWidget(done_);
    stack->addLayout(footer);
    connect(emptyTrash_, &QAbstractButton::clicked, this, [this] {
        if (!isRetired() && calls_.askEmptyTrash) calls_.askEmptyTrash();
    });
    connect(done_, &QAbstractButton::clicked, this, [this] {
        if (!isRetired()) runCleanupFinish(calls_);
    });
    rebuildContent();
    // Set after the button is in the layout and its handler connected. Both conditions are needed:
    // this cleanup moved something, and the Trash can be emptied now.
    emptyTrash_->setVisible(model_.movedAny && canEmptyTrash);
}

// Whether the Trash can be emptied is kept apart from the model, so a change of that alone shows
// or hides one button without rebuilding the content.
void LiveResultSheet::apply(const mvcore::LiveResultModel& model, bool canEmptyTrash) {
    if (!(model == model_)) {
        model_ = model;
        rebuildContent();
    }
    emptyTrash_->setVisible(model_.movedAny && canEmptyTrash);
}

// Replaces the header, the statistics and the issues as one widget. `issues_` is cleared with it,
// because it points into the content being discarded, and it stays null when the new model has no
// issues.
void LiveResultSheet::rebuildContent() {
    discard(content_);
    issues_ = nullptr;
    auto* content = new QWidget(this);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // Only a tone of `ok` gets the check mark; any other tone shows the error icon in the warning
    // colours.
    const bool ok = model_.tone == mvcore::LiveResultTone::ok;
    stack->addWidget(new SheetHeader(
        ok ? MVIcon::check_circle : MVIcon::error, ok ? MVColorToken::okBg : MVColorToken::warnBg,
        ok ? MVColorToken::ok : MVColorToken::warn, model_.title, model_.text, 4, nullptr, content));

    auto* body = new QVBoxLayout;
    body->setContentsMargins(20, 14, 20, 0);
    body->setSpacing(12);
    body->addWidget(resultStatistics({localized("Moved to Trash"), model_.moved, model_.movedCount},
                                     {localized("Space freed"), model_.freed, model_.freedNote},
                                     QStringLiteral("live.cleanup"), content));
    // Without issues the whole section is left out, its heading included.
    if (!model_.issues.empty()) {
        std::vector<ResultIssueLine> lines;
        for (const mvcore::LiveResultModel::Issue& issue : model_.issues)
            lines.push_back(resultIssueLine(issue));
        issues_ =
            resultIssueSection(localized("ITEMS NEEDING ATTENTION"), localized("Items needing attention"),
                               std::move(lines), QStringLiteral("live.cleanup"), body, content);
    }
    if (model_.stoppedNote) {
        auto* note = new SheetText(*model_.stoppedNote, 12, QFont::Normal, MVColor::text2(), content);
        note->setObjectName(QStringLiteral("live.cleanup.stopped"));
        body->addWidget(note);
    }
    stack->addLayout(body);
    content_ = content;
    // The cast relies on the constructor having installed a `QVBoxLayout`. Position 0 puts the
    // content above the footer.
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, content);
    mvAccessibilityContainer(this, model_.title);
}

QWidget* LiveResultSheet::focusTarget() const {
    return done_;
}
QAbstractButton* LiveResultSheet::defaultButton() const {
    return done_;
}

// --- LiveFailureSheet ---

LiveFailureSheet::LiveFailureSheet(CleanupSheetCalls calls, LiveCleanupModel::Failure failure,
                                   QWidget* parent)
    : OperationSheet(parent), calls_(std::move(calls)), failure_(failure), header_(nullptr) {
    // Found by its identifier, read by its title: which failure it reports.
    setObjectName(QStringLiteral("live.cleanup.failed"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // The footer is built once; `apply()` inserts the header above it and replaces only that.
    auto* footer = sheetFooterRow(6);
    done_ = sheetFooterButton(localized("Done"), MVButtonKind::primary, 56,
                                 QStringLiteral("live.cleanup.failed.done"), this);
    footer->addWidget(done_);
    stack->addLayout(footer);
    connect(done_, &QAbstractButton::clicked, this, [this] {
        if (!isRetired()) runCleanupFinish(calls_);
    });
    // `failure_` already equals the argument here. It is the null `header_` that gets this first
    // call past the early return in `apply()`.
    apply(failure);
}

void LiveFailureSheet::apply(LiveCleanupModel::Failure failure) {
    if (header_ != nullptr && failure == failure_) return;
    failure_ = failure;
    // On the first call there is no header yet, and `discard()` accepts the null.
    discard(header_);
    const CleanupFailureText words = cleanupFailureText(failure_);
    header_ = new SheetHeader(MVIcon::error, MVColorToken::warnBg, MVColorToken::warn, words.title,
                              words.text, 6, nullptr, this);
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, header_);
    mvAccessibilityContainer(this, words.title);
}

QString LiveFailureSheet::label() const {
    // Looked up anew from the current failure, so it always matches the header after an `apply()`.
    return cleanupFailureText(failure_).title;
}
QWidget* LiveFailureSheet::focusTarget() const {
    return done_;
}
QAbstractButton* LiveFailureSheet::defaultButton() const {
    return done_;
}

// --- LiveCleanupSheetHost ---

LiveCleanupSheetHost::LiveCleanupSheetHost(mvcore::LiveAppStore& store,
                                           std::optional<CleanupSheetCalls> calls, QWidget* parent)
    : SheetLayer(parent), calls_(calls ? std::move(*calls) : CleanupSheetCalls::of(store)) {
    setObjectName(QStringLiteral("LiveCleanupSheetHost"));
    // Copied so that the reading function below owns its calls and does not reach into this host.
    // Calls passed in replace the store's own set as a whole; the two are not merged.
    const CleanupSheetCalls held = calls_;
    // Reading and showing are kept apart: the first function turns the store into a plain value,
    // the second acts on that value alone.
    bindToStore<LiveCleanupSheetContent>(
        this, store,
        [held](const mvcore::LiveAppStore& from) { return LiveCleanupSheetContent::of(from, held); },
        [this](const LiveCleanupSheetContent& content) { render(content); });
}

// From 1 to 2 the confirm sheet replaces the preparing one; a new plan while the number stays 2
// reaches the open sheet through `applyInPlace()`, so an opened list stays open; 0 takes the sheet
// down.
void LiveCleanupSheetHost::render(const LiveCleanupSheetContent& content) {
    content_ = content;
    // Settled before anything is built or updated, because the confirm sheet takes its list height
    // from it.
    compact_ = mvCompactWidth(this);
    if (content.number == 0) {
        dismiss();
    } else if (content.number != caseNumber() || sheet() == nullptr) {
        const qreal width = content.number == 3 ? progressWidth : sheetWidth;
        present(content.number, width, build(content));
    } else {
        applyInPlace(content);
    }
}

// The first part that is set decides, and `LiveCleanupSheetContent::of()` sets at most one. With
// none set the case is preparing, since `render()` has already handled 0.
OperationSheet* LiveCleanupSheetHost::build(const LiveCleanupSheetContent& content) {
    if (content.confirm) return new LiveConfirmSheet(calls_, *content.confirm, compact_);
    if (content.progress) return new LiveProgressSheet(calls_, *content.progress);
    if (content.result) return new LiveResultSheet(calls_, *content.result, content.canEmptyTrash);
    if (content.failure) return new LiveFailureSheet(calls_, *content.failure);
    return new LivePreparingSheet;
}

// Updates only when the sheet's class and the part that is set belong together. A preparing sheet,
// or no sheet at all, matches no branch and is left alone.
void LiveCleanupSheetHost::applyInPlace(const LiveCleanupSheetContent& content) {
    OperationSheet* shown = sheet();
    if (auto* confirm = qobject_cast<LiveConfirmSheet*>(shown); confirm != nullptr && content.confirm) {
        confirm->apply(*content.confirm, compact_);
    } else if (auto* progress = qobject_cast<LiveProgressSheet*>(shown);
               progress != nullptr && content.progress) {
        progress->apply(*content.progress);
    } else if (auto* result = qobject_cast<LiveResultSheet*>(shown); result != nullptr && content.result) {
        result->apply(*content.result, content.canEmptyTrash);
    } else if (auto* failure = qobject_cast<LiveFailureSheet*>(shown);
               failure != nullptr && content.failure) {
        failure->apply(*content.failure);
    }
}

bool LiveCleanupSheetHost::event(QEvent* event) {
    if (event->type() == environmentChangeEvent()) {
        const bool compact = mvCompactWidth(this);
        // Environment changes that leave the width class as it was cause no update here.
        if (compact != compact_) {
            compact_ = compact;
            // No new content comes from the store in this case, so the last one is applied again.
            // Among the sheets only the confirm sheet takes the width class; for it the changed
            // class alone is enough to rebuild the list.
            if (content_.number != 0) applyInPlace(content_);
        }
    }
    // The event goes on to the base class in every case; the work above does not consume it.
    return SheetLayer::event(event);
}

}  // namespace mvfeatures

#include "LiveCleanupSheets.moc"
