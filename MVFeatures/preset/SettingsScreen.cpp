/*
 * Builds the settings page once as a centred column of titled sections, then keeps those widgets
 * in step with a view model made from the store's state and the page's own `ui_` state. The
 * constructor must fill `model_` first, because the section builders read it, and binds to the
 * store last, because `render` touches widgets from those sections. A user's change takes one of
 * two ways: theme, goals, level, reminder and stale days go to the store, while scan scope, the
 * selected exclusion and the unlocked switches change `ui_` and ask the queue for a render through
 * `uiChanged`. Rendering updates rows in place where it can and remakes them when the list
 * differs, so the tab order is laid again at the end of each render.
 */
#include "MVFeatures/preset/SettingsScreen.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "MVCore/preset/AppStore.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVCheckbox.h"
#include "MVDesignSystem/controls/MVChip.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVSegmentedControl.h"
#include "MVDesignSystem/controls/MVSeparator.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/controls/MVSwitch.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/SectionBars.h"
#include "MVFeatures/kit/ToneColor.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "MVFeatures/settings/SettingsBlocks.h"
#include "MVFeatures/settings/SettingsFlowLayout.h"

namespace mvfeatures::preset {

using mvcore::CleanupLevel;
using mvcore::ReminderFrequency;
using mvcore::ThemePreference;
using mvcore::preset::AppStore;
using mvcore::preset::ConfirmationSettingKind;
using mvcore::preset::SettingsViewModel;
using mvdesign::MVColorToken;
using mvdesign::MVIcon;
using mvdesign::MVText;

namespace {

// The footer of the exclusion list: `surface2` to the card's outline, its
// two lower corners rounded as the card's are, so the fill never covers the
// outline's arcs.
class ExclusionsFooter : public QWidget {
public:
    // The card's corner less its 1-pixel outline.
    static constexpr qreal cornerRadius = 7;

    using QWidget::QWidget;

protected:
    // Traces the outline clockwise from the top left corner. The upper corners stay square because
    // the footer meets the list there; only the lower two are rounded.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        const qreal r = cornerRadius;
        QPainterPath ground(box.topLeft());
        ground.lineTo(box.topRight());
        ground.lineTo(box.right(), box.bottom() - r);
        // Qt measures arc angles counter-clockwise from three o'clock, so a sweep of -90 runs
        // clockwise. In a box 600 wide and 28 high with a radius of 7, this arc sits in the
        // 14-pixel square at (586, 14) and goes from (600, 21) to (593, 28); the second starts at
        // 270 degrees and goes from (7, 28) to (0, 21).
        ground.arcTo(QRectF(box.right() - 2 * r, box.bottom() - 2 * r, 2 * r, 2 * r), 0, -90);
        ground.lineTo(box.left() + r, box.bottom());
        ground.arcTo(QRectF(box.left(), box.bottom() - 2 * r, 2 * r, 2 * r), 270, -90);
        ground.closeSubpath();
        painter.fillPath(ground, mvdesign::MVColor::surface2().resolve(this));
    }
};

// A text in the caption font and secondary colour with the 12-point line
// box, wrapping instead of being cut.
MVText* captionNote(const QString& text, QWidget* parent) {
    auto* view = new MVText(text, parent);
    view->setFont(mvdesign::MVFont::caption());
    view->setColor(MVColorToken::text2);
    cssLineBox(*view, 12, QFont::Normal);
    wrapping(*view);
    return view;
}

// A text in the inherited body font with the 13-point line box.
MVText* lineText(const QString& text, QFont::Weight weight, QWidget* parent) {
    auto* view = new MVText(text, parent);
    view->setFont(mvdesign::MVFont::system(13, weight));
    cssLineBox(*view, 13, weight);
    return view;
}

// Stacks the children from top to bottom in a new box, which takes them over as their parent. The
// box itself has no parent yet, so the caller must put it into a layout or a card, or nothing will
// own it.
QWidget* column(const QList<QWidget*>& children, int spacing, const QMargins& margins = {}) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    for (QWidget* child : children) layout->addWidget(child);
    return box;
}

template <class Value>
using Segmented = mvdesign::MVSegmentedControl<Value>;

// Copies the value and label of each option in the given order, so the segments appear in the
// order the view model lists them.
template <class Value>
std::vector<typename Segmented<Value>::Option> segmentOptions(
    const std::vector<mvcore::OptionModel<Value>>& options) {
    std::vector<typename Segmented<Value>::Option> result;
    for (const auto& option : options) result.push_back({option.value, option.label});
    return result;
}

// Gives an empty string when the setting is not a selection, so callers can ask without testing
// the kind first.
QString selectValue(const mvcore::preset::ConfirmationSettingModel& setting) {
    const auto* select = std::get_if<ConfirmationSettingKind::Select>(&setting.kind.value);
    return select != nullptr ? select->value : QString();
}

}  // namespace

// The view models name icons by string. A name the icon set does not know gives the fallback
// instead of failing, so a row still has an icon.
MVIcon iconOr(const QString& name, MVIcon fallback) {
    return mvdesign::iconFromRawValue(name.toStdString()).value_or(fallback);
}

// --- the small views ---------------------------------------------------------

SettingsRow::SettingsRow(qreal minHeight, qreal spacing, bool topBorder, const QList<QWidget*>& content,
                         QWidget* parent)
    : ChromeBox(parent), topBorder_(topBorder) {
    // The row paints no ground of its own, so the surface of whatever holds it shows through.
    setFill(std::nullopt);
    setSeparator(topBorder ? Edge::top : Edge::none);
    auto* layout = new QHBoxLayout(this);
    // The border takes one pixel at the top, so both the top margin and the minimum height grow by
    // one and the content keeps its full space. A `minHeight` of 44 gives 44 + 12 + 1 = 57 with a
    // border, and 40 without one gives 52, the 12 being the two margins of 6.
    const int extra = topBorder ? 1 : 0;
    layout->setContentsMargins(12, 6 + extra, 12, 6);
    layout->setSpacing(static_cast<int>(spacing));
    // No child gets a stretch factor, so the spare width goes to the children whose size policy is
    // expanding. That is how a title pushes the control after it to the right edge.
    for (QWidget* child : content) layout->addWidget(child, 0, Qt::AlignVCenter);
    setMinimumHeight(static_cast<int>(minHeight) + 12 + extra);
}

SettingsNote::SettingsNote(const QString& text, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    text_ = captionNote(text, this);
    layout->addWidget(text_);
}

TitleNote::TitleNote(const QString& title, const QString& note, qreal spacing, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(static_cast<int>(spacing));
    title_ = lineText(title, QFont::Normal, this);
    note_ = captionNote(note, this);
    layout->addWidget(title_);
    layout->addWidget(note_);
    // Expanding across makes the texts take the free width of a `SettingsRow`, which keeps the
    // control beside them at the right edge and gives the wrapping note as much room as there is.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void TitleNote::setTexts(const QString& title, const QString& note) {
    title_->setText(title);
    note_->setText(note);
}

StatusBadge::StatusBadge(MVIcon icon, const QString& title, MVColorToken color, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    icon_ = new mvdesign::MVIconView(icon, 15, color, false, this);
    title_ = new MVText(title, this);
    title_->setFont(mvdesign::MVFont::caption());
    title_->setColor(color);
    layout->addWidget(icon_, 0, Qt::AlignVCenter);
    layout->addWidget(title_, 0, Qt::AlignVCenter);
    mvAccessibilityCombined(this);
}

// The icon and the title take the colour together, as in the constructor, so the two never show
// different states.
void StatusBadge::apply(MVIcon icon, const QString& title, MVColorToken color) {
    icon_->setIcon(icon);
    icon_->setColor(color);
    title_->setText(title);
    title_->setColor(color);
}

// Keeps its own copy of the row model: `renderExclusions` compares the path in it to decide
// whether the row can stay, and `paintEvent` reads the selection from it.
ExclusionRow::ExclusionRow(const mvcore::ExclusionRowModel& row, std::function<void()> pick, QWidget* parent)
    : PresetPressable(0, parent), row_(row) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(8);
    icon_ =
        new mvdesign::MVIconView(iconOr(row.icon, MVIcon::folder), 16, MVColorToken::accentText, true, this);
    path_ = new MVText(row.path, this);
    path_->setFont(mvdesign::MVFont::monospaced(12, QFont::Normal));
    // A long path loses its beginning, so the file or folder name at the end stays readable. The
    // ignored width policy belongs to this: without it the full path's width would count as the
    // wanted width and could push the row wider than the column.
    path_->setElideMode(Qt::ElideLeft);
    path_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    from_ = new MVText(row.from, this);
    from_->setFont(mvdesign::MVFont::footnote());
    from_->setColor(MVColorToken::text3);
    layout->addWidget(icon_, 0, Qt::AlignVCenter);
    layout->addWidget(path_, 1, Qt::AlignVCenter);
    layout->addWidget(from_, 0, Qt::AlignVCenter);
    setMinimumHeight(minHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The two texts are joined for assistive tools, so the row is announced as the path, a comma
    // and the `from` text.
    setAccessibleName(row.path + QStringLiteral(", ") + row.from);
    // The callback is moved into the connection and lives as long as it does. The test matters
    // because calling an empty `std::function` throws.
    connect(this, &QAbstractButton::clicked, this, [pick = std::move(pick)] {
        if (pick) pick();
    });
}

// Does nothing when the state is unchanged, so a render that touches the whole list repaints only
// the rows whose selection moved, usually the old one and the new one.
void ExclusionRow::setSelected(bool isSelected) {
    if (row_.isSelected == isSelected) return;
    row_.isSelected = isSelected;
    update();
}

// The selection fill goes first and the separator on the bottom pixel second; the other way round
// the fill would cover the line.
void ExclusionRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF bounds(rect());
    if (row_.isSelected) painter.fillRect(bounds, mvdesign::MVAdaptiveStyle{MVColorToken::sel}.resolve(this));
    mvdesign::MVSeparator::paint(painter, QRectF(0, bounds.height() - 1, bounds.width(), 1), false, this);
}

// The glyph is kept as the button's text, which `paintEvent` draws. The accessible name is set
// apart from it, since a bare "+" or "-" says little when read aloud.
ListFooterButton::ListFooterButton(const QString& glyph, const QString& label, std::function<void()> action,
                                   QWidget* parent)
    : PresetPressable(0, parent) {
    setText(glyph);
    setFont(mvdesign::MVFont::system(16, QFont::Normal));
    setFixedSize(side, side);
    setAccessibleName(label);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
}

// Draws the separator on the right-hand pixel, inside the button's own square, so buttons placed
// side by side with no spacing are still divided.
void ListFooterButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF bounds(rect());
    painter.setFont(font());
    painter.setPen(mvdesign::MVColor::text().resolve(this));
    painter.drawText(bounds, Qt::AlignCenter, text());
    mvdesign::MVSeparator::paint(painter, QRectF(bounds.width() - 1, 0, 1, bounds.height()), false, this);
}

// --- the screen --------------------------------------------------------------

SettingsScreen::SettingsScreen(AppStore& store, QWidget* parent) : QWidget(parent), store_(&store) {
    // The first model must be stored before any section is built: the builders dereference
    // `model_` without a test.
    const SettingsViewModel first(store.state(), ui_);
    model_ = first;

    auto* body = new QVBoxLayout(this);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(new SectionToolbar(QStringLiteral("Settings"), std::nullopt, nullptr, this));

    QScrollArea* scroll = verticalScrollArea(this);
    body->addWidget(scroll, 1);

    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(24, 20, 24, 32);
    centring->setSpacing(0);
    auto* content = new QWidget(page);
    // The content has the only stretch factor, so it takes the width first, up to `columnWidth`.
    // Beyond that the surplus is split between the two side stretches, which centres the column;
    // in a narrower window they shrink to nothing.
    content->setMaximumWidth(columnWidth);
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* blocks = new QVBoxLayout(content);
    blocks->setContentsMargins(0, 0, 0, 0);
    blocks->setSpacing(20);
    centring->addStretch(0);
    centring->addWidget(content, 1, Qt::AlignTop);
    centring->addStretch(0);

    // The binding holds no theme itself: it reads the store at each call and writes back to it.
    // Without a store it reads as light and drops the change.
    appearance_ = new SettingsAppearanceSection(
        mvdesign::MVBinding<ThemePreference>{
            [this] { return store_ ? store_->state().themePreference : ThemePreference::light; },
            [this](const ThemePreference& theme) {
                if (store_) store_->setTheme(theme);
            }},
        QStringLiteral("settings-theme"), content);
    // The blocks stand on the page in this order, and `restoreTabOrder` lists their controls in
    // the same one. A block that is moved here must be moved there too.
    blocks->addWidget(appearance_);
    blocks->addWidget(preferencesBlock());
    blocks->addWidget(scopeBlock());
    blocks->addWidget(exclusionsBlock());
    blocks->addWidget(permissionsBlock());
    blocks->addWidget(confirmationsBlock());
    blocks->addWidget(aboutBlock());
    blocks->addStretch(1);
    scroll->setWidget(page);
    // The scroll area fills what it holds; the page's surface shows here.
    page->setAutoFillBackground(false);

    // Bound last, since `render` uses widgets from the blocks above. The model is built from both
    // the store's state and `ui_`, so a request made by `uiChanged` takes the same path as a
    // change of the store.
    queue_ = bindToStore<SettingsViewModel>(
        this, store, [this](const AppStore& held) { return SettingsViewModel(held.state(), ui_); },
        [this](const SettingsViewModel& model) { render(model); });
}

// Needs `model_` to be set. The note and the chip box are kept as members because `renderGoals`
// fills them, both here and in later renders.
QWidget* SettingsScreen::preferencesBlock() {
    const SettingsViewModel& model = *model_;
    goalNote_ = new TitleNote(QStringLiteral("Focus areas"), model.goalNote, 1);
    chipBox_ = new QWidget;
    new SettingsFlowLayout(6, chipBox_);
    QWidget* goals = column({goalNote_, chipBox_}, 8, QMargins(12, 10, 12, 10));

    // Writes the new title into the member passed by reference, so that `render` can change its
    // note later. The rows always have a top border because the focus areas stand above them in
    // the card.
    const auto segmentRow = [this](const QString& title, const QString& note, TitleNote*& noteView,
                                   QWidget* control) {
        noteView = new TitleNote(title, note, 0);
        return new SettingsRow(44, 12, true, {noteView, control});
    };
    auto* level =
        new Segmented<CleanupLevel>(QStringLiteral("Preselect after a scan"), segmentOptions(model.levels),
                                    {[this] { return store_ ? store_->state().level : CleanupLevel::safe; },
                                     [this](const CleanupLevel& value) {
                                         if (store_) store_->setLevel(value);
                                     }},
                                    mvdesign::MVSegmentedSize::small);
    // The member forgets the value type, and `render` casts it back to `Segmented<CleanupLevel>`.
    // The type made here and the one in that cast must stay the same, and likewise for `remind_`.
    level_ = level;
    auto* remind = new Segmented<ReminderFrequency>(
        QStringLiteral("Scan reminder"), segmentOptions(model.reminds),
        {[this] { return store_ ? store_->state().remind : ReminderFrequency::monthly; },
         [this](const ReminderFrequency& value) {
             if (store_) store_->setRemind(value);
         }},
        mvdesign::MVSegmentedSize::small);
    remind_ = remind;
    runSetup_ = settingsButton(localized("Run Setup Again"), {}, nullptr);
    connect(runSetup_, &QAbstractButton::clicked, this, [this] {
        if (store_) store_->runSetup();
    });
    QWidget* card = column(
        {goals, segmentRow(QStringLiteral("Preselect after a scan"), model.levelNote, levelNote_, level),
         segmentRow(QStringLiteral("Scan reminder"), model.remindNote, remindNote_, remind),
         segmentRow(QStringLiteral("Setup questions"), model.setupNote, setupNote_, runSetup_)},
        0);
    // Makes the first chips, so it has to come after `goalNote_` and `chipBox_` have been set.
    renderGoals(model);
    return new SettingsSection(
        QStringLiteral("Preferences"),
        column({new SettingsNote(QStringLiteral(
                    "Your answers from setup. They set which sections the Overview shows first and what is "
                    "preselected after a scan. Nothing is removed without your review.")),
                new SettingsCard(card)},
               6));
}

QWidget* SettingsScreen::scopeBlock() {
    auto* rows = new QWidget;
    scopeRows_ = new QVBoxLayout(rows);
    scopeRows_->setContentsMargins(0, 0, 0, 0);
    scopeRows_->setSpacing(0);
    // Fills the layout made just above; `scopeRows_` must exist by now because the rows are added
    // straight to it.
    renderScope(*model_);
    return new SettingsSection(QStringLiteral("Scan scope"), new SettingsCard(rows));
}

QWidget* SettingsScreen::exclusionsBlock() {
    auto* list = new QWidget;
    exclusionList_ = new QVBoxLayout(list);
    exclusionList_->setContentsMargins(0, 0, 0, 0);
    exclusionList_->setSpacing(0);
    mvAccessibilityContainer(list, localized("Excluded from scans"));

    auto* empty = new ChromeBox;
    empty->setSeparator(ChromeBox::Edge::bottom);
    auto* emptyStack = new QVBoxLayout(empty);
    emptyStack->setContentsMargins(12, 14, 12, 14);
    emptyStack->setSpacing(2);
    emptyStack->addWidget(lineText(localized("No exclusions"), QFont::Medium, empty));
    emptyStack->addWidget(
        captionNote(localized("Morvane scans every folder in the scan scope above. Add a folder "
                              "or file with +, or choose Exclude from Scans on any item."),
                    empty));
    // The empty state shares the layout with the exclusion rows and is never removed.
    // `renderExclusions` inserts rows above it and only shows or hides it.
    noExclusions_ = empty;
    exclusionList_->addWidget(empty);

    auto* footer = new ExclusionsFooter;
    footer->setFixedHeight(28);
    auto* buttons = new QHBoxLayout(footer);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    add_ = new ListFooterButton(QStringLiteral("+"), localized("Add folder or file"), [this] {
        if (store_) store_->openPanel();
    });
    remove_ = new ListFooterButton(QStringLiteral("-"), localized("Remove selected exclusion"),
                                   [this] { removeSelected(); });
    buttons->addWidget(add_);
    buttons->addWidget(remove_);
    buttons->addStretch(1);

    // Called once the list, the empty state and the remove button all exist, because it inserts
    // rows into the first, sets the visibility of the second and dims the third.
    renderExclusions(*model_);
    return new SettingsSection(
        QStringLiteral("Excluded from scans"),
        column({new SettingsNote(QStringLiteral(
                    "Morvane never scans, counts or suggests removing these files and anything inside these "
                    "folders. Disk Analysis still shows their size. You can also exclude an item from its "
                    "details panel or context menu.")),
                new SettingsCard(column({list, footer}, 0))},
               6));
}

QWidget* SettingsScreen::permissionsBlock() {
    const SettingsViewModel& model = *model_;
    // This row is fixed: its badge does not follow the model, so neither widget is kept in a
    // member. Only the Full Disk Access row below is updated by `render`.
    auto* chosen = lineText(localized("Folders you chose"), QFont::Normal, nullptr);
    chosen->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* allowed = new StatusBadge(MVIcon::check_circle, QStringLiteral("Allowed"), MVColorToken::ok);
    fdaTitle_ = new TitleNote(QStringLiteral("Full Disk Access"), model.fdaNote, 0);
    // The icon, label and tone all come from the model, with a lock for an icon name that is not
    // known. `render` repeats the same mapping, so a change here belongs there too.
    fdaBadge_ =
        new StatusBadge(iconOr(model.fdaIcon, MVIcon::lock), model.fdaLabel, toneColor(model.fdaTone));
    openSettings_ = settingsButton(localized("Open System Settings"), {}, nullptr);
    connect(openSettings_, &QAbstractButton::clicked, this, [this] {
        if (store_) store_->openSystemSettings();
    });
    QWidget* card = column({new SettingsRow(40, 10, false, {chosen, allowed}),
                            new SettingsRow(40, 10, true, {fdaTitle_, fdaBadge_, openSettings_})},
                           0);
    return new SettingsSection(QStringLiteral("Permissions"), new SettingsCard(card));
}

QWidget* SettingsScreen::confirmationsBlock() {
    auto* rows = new QWidget;
    confirmationRows_ = new QVBoxLayout(rows);
    confirmationRows_->setContentsMargins(0, 0, 0, 0);
    confirmationRows_->setSpacing(0);
    // The rows are made by the same method that updates them later: with no titles kept yet, a
    // model that has confirmations takes its rebuilding branch.
    renderConfirmations(*model_);
    return new SettingsSection(QStringLiteral("Confirmations"), new SettingsCard(rows));
}

// Returns a plain bordered strip and not a titled section with a card. Nothing in it depends on
// the view model, so `render` leaves it alone; `help_` is kept for the tab order.
QWidget* SettingsScreen::aboutBlock() {
    auto* about = new ChromeBox;
    about->setSeparator(ChromeBox::Edge::top);
    auto* row = new QHBoxLayout(about);
    row->setContentsMargins(0, 12, 0, 0);
    row->setSpacing(12);

    auto* tile = new ChromeBox(about);
    tile->setFill(MVColorToken::accent);
    tile->setShape(mvdesign::MVShape::roundedRectangle(8));
    tile->setFixedSize(32, 32);
    auto* tileStack = new QHBoxLayout(tile);
    tileStack->setContentsMargins(0, 0, 0, 0);
    tileStack->addWidget(
        new mvdesign::MVIconView(MVIcon::donut_small, 20, MVColorToken::onAccent, false, tile), 0,
        Qt::AlignCenter);
    row->addWidget(tile, 0, Qt::AlignVCenter);

    aboutTitle_ = lineText(localized("Morvane 1.0 (124)"), QFont::DemiBold, nullptr);
    mvAccessibilityHeading(aboutTitle_);
    auto* line = new MVText(localized("Runs entirely on this Mac. No account required."));
    line->setFont(mvdesign::MVFont::caption());
    line->setColor(MVColorToken::text2);
    cssLineBox(*line, 12, QFont::Normal);
    QWidget* texts = column({aboutTitle_, line}, 0);
    texts->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(texts, 1, Qt::AlignVCenter);

    // A link that leads nowhere yet: it is read as a link and a press does
    // nothing.
    auto* help = new PresetPressable(4, about);
    auto* helpText = new MVText(localized("Morvane Help"), help);
    QFont underlined = mvdesign::MVFont::caption();
    underlined.setUnderline(true);
    helpText->setFont(underlined);
    helpText->setColor(MVColorToken::accentText);
    auto* helpStack = new QHBoxLayout(help);
    helpStack->setContentsMargins(0, 0, 0, 0);
    helpStack->addWidget(helpText);
    mvAccessibilityLink(help);
    help->setAccessibleName(localized("Morvane Help"));
    help->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    help_ = help;
    row->addWidget(help, 0, Qt::AlignVCenter);
    return about;
}

// --- rendering ---------------------------------------------------------------

void SettingsScreen::render(const SettingsViewModel& model) {
    // Stored before the widgets are touched because the stale days button reads `model_` when it
    // is pressed, long after the reference passed in here has gone.
    model_ = model;
    appearance_->refresh();
    renderGoals(model);
    levelNote_->setTexts(QStringLiteral("Preselect after a scan"), model.levelNote);
    remindNote_->setTexts(QStringLiteral("Scan reminder"), model.remindNote);
    setupNote_->setTexts(QStringLiteral("Setup questions"), model.setupNote);
    // These casts are valid only because `preferencesBlock` put controls of exactly these types
    // into the two members.
    static_cast<Segmented<CleanupLevel>*>(level_)->refresh();
    static_cast<Segmented<ReminderFrequency>*>(remind_)->refresh();
    renderScope(model);
    renderExclusions(model);
    fdaTitle_->setTexts(QStringLiteral("Full Disk Access"), model.fdaNote);
    fdaBadge_->apply(iconOr(model.fdaIcon, MVIcon::lock), model.fdaLabel, toneColor(model.fdaTone));
    renderConfirmations(model);
    // Must come last: the steps above may have replaced chips, exclusion rows and confirmation
    // rows, and new widgets do not join the focus chain at their place on the page.
    restoreTabOrder();
}

// Collects the controls from the top of the page to the bottom and chains them. Widgets that wait
// for deletion are already out of the member lists, so they do not get into the chain.
void SettingsScreen::restoreTabOrder() {
    std::vector<QWidget*> controls{appearance_->control()};
    controls.insert(controls.end(), chips_.begin(), chips_.end());
    controls.insert(controls.end(), {level_, remind_, runSetup_});
    controls.insert(controls.end(), scopeBoxes_.begin(), scopeBoxes_.end());
    controls.insert(controls.end(), exclusionRows_.begin(), exclusionRows_.end());
    controls.insert(controls.end(), {add_, remove_, openSettings_});
    for (std::size_t index = 0; index < confirmationTitles_.size(); ++index) {
        // Each confirmation row holds one control after its title.
        for (QWidget* child : confirmationLines_[index]->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // The title is left out by identity and other children by their focus policy. The
            // titles and lines are filled and cleared together, so one index fits both lists.
            if (child != confirmationTitles_[index] && child->focusPolicy() != Qt::NoFocus)
                controls.push_back(child);
        }
    }
    controls.push_back(help_);
    chainTabOrder(controls);
}

void SettingsScreen::renderGoals(const SettingsViewModel& model) {
    goalNote_->setTexts(QStringLiteral("Focus areas"), model.goalNote);
    // A chip's icon changes with its state, so the chips are made again;
    // the keyboard stays on the chip it pressed.
    int focused = -1;
    for (std::size_t index = 0; index < chips_.size(); ++index) {
        if (chips_[index]->hasFocus()) focused = static_cast<int>(index);
        // Deletion waits for the event loop, so the old chip is hidden at once; otherwise it could
        // be seen beside its replacement until then.
        chips_[index]->hide();
        chips_[index]->deleteLater();
    }
    chips_.clear();
    for (const auto& goal : model.goals) {
        // The handler captures a copy of the goal, because `goal` refers into the model passed to
        // this call, which need not outlive it.
        const mvcore::SetupGoal value = goal.goal;
        auto* chip =
            new mvdesign::MVChip(iconOr(goal.icon, MVIcon::check), goal.label, goal.isOn, [this, value] {
                if (store_) store_->toggleGoal(value);
            });
        chipBox_->layout()->addWidget(chip);
        chips_.push_back(chip);
    }
    if (focused >= 0 && focused < static_cast<int>(chips_.size()))
        chips_[static_cast<std::size_t>(focused)]->setFocus(Qt::OtherFocusReason);
}

void SettingsScreen::renderScope(const SettingsViewModel& model) {
    // Boxes and rows are matched by position, not by key, so the scope rows must keep their order
    // from one model to the next. An equal count leaves the widgets alone and passes on only the
    // checked state.
    if (scopeBoxes_.size() == model.scope.size()) {
        for (std::size_t index = 0; index < model.scope.size(); ++index)
            scopeBoxes_[index]->setOn(model.scope[index].isOn);
        return;
    }
    for (std::size_t index = 0; index < model.scope.size(); ++index) {
        const auto& row = model.scope[index];
        const mvcore::ScopeKey key = row.key;
        auto* box = new mvdesign::MVCheckbox(
            mvdesign::MVBinding<bool>{[this, key] {
                                          // A key with no entry reads as off. Looking it up with
                                          // `find` matters: the map's index operator would add an
                                          // entry merely because the box was read.
                                          const auto found = ui_.scope.find(key);
                                          return found != ui_.scope.end() && found->second;
                                      },
                                      [this, key](const bool& isOn) {
                                          // The scope lives in `ui_`, not in the store, so no
                                          // store change will announce it and the render has to be
                                          // asked for here.
                                          ui_.scope[key] = isOn;
                                          uiChanged();
                                      }},
            row.label);
        auto* label = lineText(row.label, QFont::Normal, nullptr);
        auto* path = new MVText(row.path);
        path->setFont(mvdesign::MVFont::monospaced(11, QFont::Normal));
        path->setColor(MVColorToken::text2);
        cssLineBoxMono(*path, 11);
        QWidget* texts = column({label, path}, 0);
        texts->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // The line divides a row from the one above, so the first row has none. With a minimum of
        // 40 the first row is at least 52 high and the following ones 53.
        scopeRows_->addWidget(new SettingsRow(40, 10, index > 0, {box, texts}));
        scopeBoxes_.push_back(box);
    }
}

// Compares the paths in order to decide between updating and rebuilding. This form of `std::equal`
// takes both ends, so lists of different length count as different and neither is read past its
// end; two empty lists are equal.
void SettingsScreen::renderExclusions(const SettingsViewModel& model) {
    const bool samePaths = std::equal(exclusionRows_.begin(), exclusionRows_.end(), model.exclusions.begin(),
                                      model.exclusions.end(),
                                      [](const ExclusionRow* shown, const mvcore::ExclusionRowModel& row) {
                                          return shown->row().path == row.path;
                                      });
    if (samePaths) {
        for (std::size_t index = 0; index < exclusionRows_.size(); ++index)
            exclusionRows_[index]->setSelected(model.exclusions[index].isSelected);
    } else {
        for (ExclusionRow* row : exclusionRows_) {
            row->hide();
            row->deleteLater();
        }
        exclusionRows_.clear();
        int position = 0;
        for (const auto& row : model.exclusions) {
            // Copied for the click handler, since `row` belongs to the model. The path, and not
            // the position, names the selection, so it stays right when the list changes.
            const QString path = row.path;
            auto* view = new ExclusionRow(row, [this, path] {
                // Only records the choice. The highlight follows in the next render, when the
                // model's `isSelected` reaches `setSelected`.
                ui_.exclusionSelection = path;
                uiChanged();
            });
            // Rows are inserted from index 0, so they come before the empty state and any old rows
            // still waiting for deletion. Two exclusions go to 0 and 1, and everything already in
            // the layout moves down. Adding them at the end would put them below the empty state.
            exclusionList_->insertWidget(position++, view);
            exclusionRows_.push_back(view);
        }
    }
    noExclusions_->setVisible(model.noExclusions);
    dimWhileDisabled(remove_, model.removeDisabled, disabledOpacity);
}

void SettingsScreen::renderConfirmations(const SettingsViewModel& model) {
    // The sizes are compared first because this form of `std::equal` takes no end for the second
    // range: with fewer confirmations than titles it would read past the end. The label identifies
    // a row.
    const bool sameRows =
        confirmationTitles_.size() == model.confirmations.size() &&
        std::equal(confirmationTitles_.begin(), confirmationTitles_.end(), model.confirmations.begin(),
                   [](const TitleNote* title, const auto& setting) {
                       return title->titleView()->text() == setting.label;
                   });
    if (sameRows) {
        for (std::size_t index = 0; index < model.confirmations.size(); ++index) {
            const auto& setting = model.confirmations[index];
            confirmationTitles_[index]->setTexts(setting.label, setting.note);
        }
        if (stale_ != nullptr) {
            for (const auto& setting : model.confirmations) {
                if (std::holds_alternative<ConfirmationSettingKind::Select>(setting.kind.value))
                    stale_->setText(selectValue(setting));
            }
        }
        // A locked switch is handed its own present state, which changes nothing. The unlocked
        // ones show `ui_.expand`, the one flag they share.
        for (mvdesign::MVSwitch* control : switches_)
            control->setOn(control->isLocked() ? control->isOn() : ui_.expand);
        return;
    }
    // A line owns its title and its control, so deleting it deletes both. That is why the lists of
    // titles and switches and `stale_` are emptied along with the lines: none of them may keep a
    // pointer to a widget about to go.
    for (QWidget* line : confirmationLines_) {
        line->hide();
        line->deleteLater();
    }
    confirmationLines_.clear();
    confirmationTitles_.clear();
    switches_.clear();
    stale_ = nullptr;
    for (std::size_t index = 0; index < model.confirmations.size(); ++index) {
        const auto& setting = model.confirmations[index];
        auto* title = new TitleNote(setting.label, setting.note, 0);
        QWidget* control = nullptr;
        // A locked toggle gets a constant binding, so it has nothing to write to, and a tip. An
        // unlocked one reads and writes `ui_.expand` and asks for a render.
        if (const auto* toggle = std::get_if<ConfirmationSettingKind::Toggle>(&setting.kind.value)) {
            auto* toggleControl =
                toggle->isLocked
                    ? new mvdesign::MVSwitch(setting.label, mvdesign::MVBinding<bool>::constant(toggle->isOn),
                                             true, toggle->tip)
                    : new mvdesign::MVSwitch(setting.label,
                                             mvdesign::MVBinding<bool>{[this] { return ui_.expand; },
                                                                       [this](const bool& isOn) {
                                                                           ui_.expand = isOn;
                                                                           uiChanged();
                                                                       }});
            switches_.push_back(toggleControl);
            control = toggleControl;
        } else {
            auto* button = new mvdesign::MVButton(
                selectValue(setting),
                mvdesign::MVButtonStyle{mvdesign::MVButtonKind::secondary, mvdesign::MVButtonSize::small, 8});
            button->setAccessibleName(setting.label);
            connect(button, &QAbstractButton::clicked, this, [this] {
                // Reads the next value from `model_` at the moment of the press, not from the
                // model the button was built with. The button survives many renders, so a value
                // captured here would send the same number of days each time.
                if (store_ && model_) store_->setStaleDays(model_->nextStaleDays);
            });
            stale_ = button;
            control = button;
        }
        auto* line = new SettingsRow(44, 12, index > 0, {title, control});
        confirmationRows_->addWidget(line);
        // The line and its title are added in the same turn of the loop; `restoreTabOrder` relies
        // on both having the same index.
        confirmationLines_.push_back(line);
        confirmationTitles_.push_back(title);
    }
}

// A change of `ui_` does not pass through the store, so this is what brings it to the screen. The
// queue is null until the end of the constructor, hence the test.
void SettingsScreen::uiChanged() {
    if (queue_ != nullptr) queue_->request();
}

void SettingsScreen::removeSelected() {
    // The path is copied before the selection is cleared, because the reset destroys the string.
    // Clearing comes before `unexclude`, so a model built as a result of that call no longer has
    // the removed path selected. With nothing selected, the store is left alone.
    const std::optional<QString> selected = ui_.exclusionSelection;
    ui_.exclusionSelection.reset();
    if (selected && store_) store_->unexclude(*selected);
    uiChanged();
}

}  // namespace mvfeatures::preset
