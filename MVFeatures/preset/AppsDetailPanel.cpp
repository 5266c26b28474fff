/*
 * Builds the side panel for one application from a detail model, and the small widgets it is made
 * of. The constructor stacks the parts that scroll, from the header down to the closing note, then
 * sets the footer apart from them. Labels, counts and enabled states are read from the model once,
 * during construction; a click only calls the store, so a changed state shows up when a panel is
 * built from a new model. The callbacks of the select-all link, the review button and the exclude
 * link read the stored `panel_`, while the quit button and the item rows carry their own copy of
 * an id or path.
 */
#include "MVFeatures/preset/AppsDetailPanel.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <utility>

#include "MVCore/preset/AppStore.h"
#include "MVDesignSystem/controls/MVBorder.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVCheckbox.h"
#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/SheetInvokerModifier.h"
#include "MVFeatures/sections/AppTile.h"
#include "MVFeatures/sections/AppsCells.h"

namespace mvfeatures::preset {

using namespace mvdesign;
using mvcore::preset::AppDetailModel;
using mvcore::preset::AppRelatedRowModel;
using mvcore::preset::AppStore;
using mvcore::preset::AppsViewModel;

// ---- AppsSelection

std::optional<QString> AppsSelection::after(const QString& excluding, const std::vector<QString>& in,
                                            const std::optional<QString>& current) {
    // With a, b, c listed, leaving b (index 1) gives c, since 2 < 3; leaving c (index 2) fails
    // that test and falls back to b at index 1. With a alone both tests fail and nothing is
    // selected.
    const auto found = std::find(in.begin(), in.end(), excluding);
    // An application that is not in the list does not disturb the selection, so the caller gets
    // `current` back, which may itself be empty.
    if (found == in.end()) return current;
    const auto index = std::size_t(found - in.begin());
    if (index + 1 < in.size()) return in[index + 1];
    if (index > 0) return in[index - 1];
    return std::nullopt;
}

// ---- AppsLinkBody

AppsLinkBody::AppsLinkBody(const QString& label, std::function<void()> action, QWidget* parent)
    : OnboardingLinkButton(label, height, std::move(action), parent) {
    // The vertical policy is fixed to match the constant height given to the base; only the width
    // follows the layout.
    setFont(MVFont::caption());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The painting depends on `isDown()`, so both ends of a press ask for a repaint. `update` is
    // overloaded, and the empty `qOverload` picks the one without arguments.
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
}

// Covers both sources of the fill: the hover, which the base class draws, and a held press with
// the pointer elsewhere, which `paintEvent` below adds. A change to either condition must be made
// in both places.
bool AppsLinkBody::filled() const {
    return hovering() || isDown();
}

QSize AppsLinkBody::sizeHint() const {
    return {OnboardingLinkButton::sizeHint().width(), height};
}

// A minimum width of 0 lets a narrow panel squeeze the link below the width of its label, which
// `sizeHint` still asks for. Without it a long application name could force the panel wider.
QSize AppsLinkBody::minimumSizeHint() const {
    return {0, height};
}

void AppsLinkBody::paintEvent(QPaintEvent* event) {
    // A press the pointer left still shows the fill the hover gives.
    if (isDown() && !hovering()) {
        // The painter lives only inside this block: Qt allows one active painter on a widget at a
        // time, and the base class paints next.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(MVShape::roundedRectangle(cornerRadius).path(QRectF(rect())),
                         MVAdaptiveStyle{MVColorToken::hover}.resolve(this));
    }
    // The base paints last so that the label lands on top of the fill and not under it.
    OnboardingLinkButton::paintEvent(event);
}

// The caller's parent may be null; in that case the layout the body is added to gives it one.
AppsLinkBody* AppsLinkButtonStyle::makeBody(const QString& label, std::function<void()> action,
                                            QWidget* parent) {
    return new AppsLinkBody(label, std::move(action), parent);
}

// ---- AppsBorderedBox

AppsBorderedBox::AppsBorderedBox(qreal radius, MVColorToken border, QWidget* parent)
    : ChromeBox(parent), radius_(radius), border_(border) {
    // The fill is cut to the same radius that `paintEvent` gives the border, so no corner of the
    // fill shows outside the outline.
    setFill(MVColorToken::surface);
    setShape(MVShape::roundedRectangle(radius));
}

// The fill comes first and the 1 wide border over it; the other way round the fill would cover the
// border.
void AppsBorderedBox::paintEvent(QPaintEvent* event) {
    ChromeBox::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    MVBorder{MVShape::roundedRectangle(radius_), border_, 1}.paint(painter, QRectF(rect()), this);
}

// ---- AppsRelatedRow

AppsRelatedRow::AppsRelatedRow(const AppRelatedRowModel& item, bool first, std::function<void()> toggle,
                               QWidget* parent)
    : ChromeBox(parent), item_(item) {
    // Each row but the first draws the line above itself, so three rows get two lines and none
    // doubles the border of the box around them.
    if (!first) setSeparator(Edge::top);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(10);
    // A mixed item shows an empty box.
    checkbox_ = new MVCheckbox(item.check == mvcore::CheckState::on ? MVCheckState::on : MVCheckState::off,
                               item.accessibilityLabel, false, QString(), toggle);
    // The wrapper exists for its top margin of 2, which sets the check box slightly lower than the
    // texts. Top alignment keeps it by the first line when the path or note wraps.
    auto* checkCell = new QWidget;
    auto* checkPad = new QVBoxLayout(checkCell);
    checkPad->setContentsMargins(0, 2, 0, 0);
    checkPad->addWidget(checkbox_);
    row->addWidget(checkCell, 0, Qt::AlignTop);

    MVText* kind = appsText(item.kind);
    kind->setFont(MVFont::system(13, QFont::Medium));
    kind->setColor(MVColorToken::text);
    MVText* size = new MVText(item.size);
    size->mvText(MVTextStyle::body, true).setColor(MVColorToken::text);
    QWidget* line = appsRowOf({kind, size}, 8, Qt::AlignVCenter, kind);
    path_ = appsBreakingPath(item.path, MVColorToken::text2);
    std::vector<QWidget*> lines{line, path_};
    // An empty note adds no line at all, and `note_` stays null, which `noteView` passes on to its
    // callers.
    if (!item.note.isEmpty()) {
        note_ = appsWrappedText(item.note, MVTextStyle::footnote, MVColorToken::text2);
        lines.push_back(note_);
    }
    QWidget* texts = appsColumn(lines, 1);
    // The kind, size, path and note are combined for assistive technology, so they are not met as
    // separate stops.
    mvAccessibilityCombined(texts);
    row->addWidget(texts, 1, Qt::AlignTop);

    // Only a fully checked item counts as on. A mixed one offers "Select", in step with the empty
    // box drawn for it above.
    const bool on = item.check == mvcore::CheckState::on;
    // `toggle` was copied into the check box and is moved only here, at its last use. Moving it
    // earlier would leave the other control without a dependable callback.
    mvAccessibilityListRow(this, item.kind + QStringLiteral(", ") + item.path, std::nullopt,
                           {{on ? QStringLiteral("Deselect") : QStringLiteral("Select"), std::move(toggle)}});
}

// ---- AppsDetailPanel

AppsDetailPanel::AppsDetailPanel(AppStore& store, const AppsViewModel& model, const AppDetailModel& panel,
                                 bool compact, QWidget* parent)
    : D2Inspector(MVSize::Panel::aside(compact), spacing, {}, parent), store_(store), panel_(panel) {
    // The ids are kept in the order shown, because `exclude` looks for the neighbour of the
    // excluded application in this list.
    for (const mvcore::preset::AppRowModel& app : model.apps) listed_.push_back(app.id);
    setPanelWidth(int(MVSize::Panel::aside(compact)));

    // The order of this vector is the order on screen, top to bottom. The alert goes in only for a
    // running application, so its views stay null otherwise.
    std::vector<QWidget*> content{header(panel)};
    if (panel.isRunning) content.push_back(runningAlert(panel));

    auto* heading = new D2PanelHeading(QStringLiteral("APP AND RELATED DATA"));
    // Whether the click selects or clears comes from the model's `selectAllSelects`, next to the
    // label from the same model; the panel does not work it out from its rows.
    auto* selectAll = new OnboardingLinkButton(
        panel.selectAllLabel, 18, [this] { store_.setPaths(panel_.paths, panel_.selectAllSelects); });
    selectAll->setFont(MVFont::caption());
    selectAll_ = selectAll;
    content.push_back(appsRowOf({heading, selectAll}, 8, Qt::AlignVCenter, heading));
    content.push_back(relatedList(panel));
    content.push_back(
        appsWrappedText(QStringLiteral("Removing only the app leaves its data behind. Documents you "
                                       "created with the app are not included and stay where they are."),
                        MVTextStyle::caption, MVColorToken::text2));
    // Each widget goes in just before the last item of the layout, which therefore stays at the
    // end. With one item there already, the first widget takes index 0, the next index 1, and so
    // on in order. The cast is unchecked and relies on the content widget having a vertical box
    // layout.
    auto* stack = static_cast<QVBoxLayout*>(contentWidget()->layout());
    for (QWidget* widget : content) stack->insertWidget(stack->count() - 1, widget);

    setFooter(buildFooter(panel));
    setObjectName(QStringLiteral("apps.detail"));
    mvAccessibilityContainer(this, QStringLiteral("App details"));
}

QWidget* AppsDetailPanel::header(const AppDetailModel& panel) {
    // No icon path: the tile shows the letter on the application's colour.
    auto* tile = new AppTile(panel.letter, panel.color, 48, 11, 17, std::nullopt, nullptr);
    // Only the name keeps to one line; the version and last use wrap under
    // it in a narrow panel rather than lose their end.
    name_ = appsText(panel.name);
    name_->mvText(MVTextStyle::headline);
    name_->setElideMode(Qt::ElideRight);
    version_ = appsText(QStringLiteral("Version ") + panel.version + QStringLiteral(" \u00B7 Last used ") +
                        panel.lastUsed);
    version_->setFont(MVFont::caption());
    version_->setColor(MVColorToken::text2);
    wrapping(*version_);
    QWidget* texts = appsColumn({name_, version_}, 2);
    mvAccessibilityCombined(texts);
    return appsRowOf({tile, texts}, 12, Qt::AlignVCenter, texts);
}

// Called only while the application runs. It fills `alert_`, `alertText_` and `quit_`, and
// `quitNotice_` only if the model has a notice.
QWidget* AppsDetailPanel::runningAlert(const AppDetailModel& panel) {
    auto* alert = new ChromeBox;
    alert->setFill(MVColorToken::warnBg);
    alert->setShape(MVShape::roundedRectangle(8));
    alert->setObjectName(QStringLiteral("apps.running"));
    auto* row = new QHBoxLayout(alert);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    row->addWidget(new MVIconView(MVIcon::warning, 18, MVColorToken::warn, false), 0, Qt::AlignTop);

    alertText_ =
        new MVText(QStringLiteral("Quit it before removing it, so its files aren\u2019t in use. Save your "
                                  "work in the app first."));
    alertText_->mvText(MVTextStyle::body).setColor(MVColorToken::text);
    // The lead names the application, which the "it" in the sentence above refers to.
    alertText_->setLead(panel.name + QStringLiteral(" is open."), MVTextStyle::bodyStrong,
                        MVColorToken::text);
    wrapping(*alertText_);
    quit_ =
        new MVButton(QStringLiteral("Quit ") + panel.name, MVButtonStyle{.kind = MVButtonKind::secondary,
                                                                         .size = MVButtonSize::small,
                                                                         .horizontalPadding = std::nullopt});
    // The id is copied into the callback, so the click does not depend on the model reference
    // passed to this method.
    const QString appID = panel.appID;
    connect(quit_, &QAbstractButton::clicked, this, [this, appID] { store_.quitApp(appID); });
    std::vector<QWidget*> lines{alertText_, appsRowOf({quit_}, 0, Qt::AlignVCenter)};
    if (panel.quitNotice) {
        quitNotice_ = appsWrappedText(*panel.quitNotice, MVTextStyle::caption, MVColorToken::text2);
        lines.push_back(quitNotice_);
    }
    row->addWidget(appsColumn(lines, 6), 1, Qt::AlignTop);
    mvAccessibilityContainer(alert);
    alert_ = alert;
    return alert;
}

QWidget* AppsDetailPanel::relatedList(const AppDetailModel& panel) {
    auto* box = new AppsBorderedBox(8, MVColorToken::sepStrong);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    bool first = true;
    for (const AppRelatedRowModel& item : panel.items) {
        // The path is captured by value: `item` refers to an element of the caller's model, which
        // need not exist any more when the box is clicked.
        const QString path = item.path;
        auto* row = new AppsRelatedRow(item, first, [this, path] { store_.toggle(path); });
        first = false;
        rows_.push_back(row);
        column->addWidget(row);
    }
    mvClipDecorations(box);
    mvAccessibilityContainer(box, QStringLiteral("App and related data"));
    // An app whose items all wait for the next scan lists none: no empty
    // frame stands for the list.
    if (panel.items.empty()) box->hide();
    related_ = box;
    return box;
}

// Builds the part that stays in view while the list scrolls: the summary line, the review button
// and the exclude link.
QWidget* AppsDetailPanel::buildFooter(const AppDetailModel& panel) {
    auto* footer = new ChromeBox;
    footer->setSeparator(ChromeBox::Edge::top);
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(16, 13, 16, 12);
    column->setSpacing(8);

    selectedCount_ = appsText(panel.selectedCount);
    selectedCount_->mvText(MVTextStyle::body, true).setColor(MVColorToken::text2);
    selectedSize_ = new MVText(panel.selectedSize);
    selectedSize_->mvText(MVTextStyle::bodyStrong, true).setColor(MVColorToken::text);
    auto* summary = new QWidget;
    auto* line = new QHBoxLayout(summary);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    // The count takes the spare width, which pushes the size to the right end; the gap of 8 keeps
    // them apart when the line is tight.
    line->addWidget(selectedCount_, 1, Qt::AlignVCenter);
    line->addSpacing(8);
    line->addWidget(selectedSize_, 0, Qt::AlignVCenter);
    mvAccessibilityCombined(summary);
    column->addWidget(summary);

    review_ = new MVButton(
        QStringLiteral("Review Files to Remove\u2026"),
        MVButtonStyle{
            .kind = MVButtonKind::primary, .size = MVButtonSize::large, .horizontalPadding = std::nullopt});
    review_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    review_->setEnabled(!panel.reviewDisabled);
    // One callback serves both the click and the sheet invoker, so the review opens with the same
    // paths, title and application id either way.
    const auto review = [this] { store_.openReview(panel_.paths, panel_.reviewTitle, panel_.appID); };
    connect(review_, &QAbstractButton::clicked, this, review);
    mvSheetInvoker(review_, SheetInvoker::review, review);
    column->addWidget(review_);

    exclude_ = AppsLinkButtonStyle::makeBody(
        QStringLiteral("Exclude ") + panel.name + QStringLiteral(" from Scans"), [this] { exclude(panel_); });
    exclude_->setToolTip(QStringLiteral("Never scan or suggest this app and its data again"));
    column->addWidget(exclude_);
    footer_ = footer;
    return footer;
}

// Leaves the application out of later scans and moves the selection on. The neighbour must be
// found first, then the exclusion stored, then the selection changed.
void AppsDetailPanel::exclude(const AppDetailModel& panel) {
    // The next selection comes from the list as drawn, before the exclusion
    // takes the application out of it.
    const std::optional<QString> next =
        AppsSelection::after(panel.appID, listed_, store_.state().appSelection);
    // The argument refers to `panel_`, so a copy is taken to keep the paths and name independent
    // of the panel while the store works.
    const AppDetailModel excluded = panel;
    store_.exclude(excluded.excludePaths, QStringLiteral("Applications"), excluded.name);
    store_.selectApp(next);
}

}  // namespace mvfeatures::preset
