/*
 * Builds the form that edits the Old Files filters, along with the token colours, focus rings,
 * pop-ups and number fields it is made of. Controls write the user's choices into one working
 * copy, draft_, and then call refresh(), which shows that copy in the widgets again; the store's
 * model gets the draft only through Apply or Reset. In the other direction, a change signal from
 * the model replaces the draft when the model's revision is new, and otherwise just refreshes the
 * form. Saving and folder picking are coroutines that may outlive the form, so they hold it by
 * QPointer and test it again after each wait.
 */
#include "MVFeatures/sections/LiveOldFilesFilters.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <utility>

#include "MVCore/foundation/FolderPicker.h"
#include "MVCore/foundation/PathText.h"
#include "MVCore/old_files_treemap/OldFilesModel.h"
#include "MVCore/old_files_treemap/OldFilesViewModel.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVCheckbox.h"
#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/ControlWidths.h"
#include "MVFeatures/kit/D2Flow.h"
#include "MVFeatures/kit/FocusHandOff.h"
#include "MVFeatures/kit/InSight.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/kit/SheetFocusMemory.h"
#include "MVFeatures/overview/OverviewWidgets.h"

namespace mvfeatures {

using namespace mvdesign;
using mvcore::FolderPickerPurpose;
using mvcore::OldFilesFilters;
using mvcore::OldFilesSize;
using mvcore::OldFilesSizeUnit;

namespace {

// The ceiling for typed numbers and for amounts put on screen: sizes are stored unsigned with 64
// bits, but are parsed and formatted as signed numbers, so a larger amount is shown as this one.
constexpr std::int64_t largestWhole = std::numeric_limits<std::int64_t>::max();

// Re-colours its control from the tokens on every change of environment.
class TokenColors final : public QObject {
public:
    // The control is parent as well as target, so this object dies with it and control_ needs no
    // null check. The first colours are set here, before any event arrives.
    explicit TokenColors(QWidget* control) : QObject(control), control_(control) { apply(); }

    // Returns false in every case: the filter just listens, and the control still gets the event
    // for its own handling.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == control_ && event->type() == environmentChangeEvent()) apply();
        return false;
    }

    // Builds the whole palette from the control's current one and sets it in one go. Tokens are
    // resolved against the control itself, so they follow the environment at its place in the
    // window.
    void apply() {
        const QWidget* at = control_;
        QPalette palette = control_->palette();
        // QPalette::All writes the active, inactive and disabled groups together, so one call per
        // role covers the three states.
        const auto set = [&](QPalette::ColorRole role, const MVPaletteColor& token) {
            palette.setColor(QPalette::All, role, token.resolve(at));
        };
        set(QPalette::Window, MVColor::surface());
        set(QPalette::WindowText, MVColor::text());
        set(QPalette::Base, MVColor::field());
        set(QPalette::AlternateBase, MVColor::surface2());
        set(QPalette::Text, MVColor::text());
        set(QPalette::PlaceholderText, MVColor::text3());
        set(QPalette::Button, MVColor::ctl());
        set(QPalette::ButtonText, MVColor::text());
        set(QPalette::Highlight, MVColor::accent());
        set(QPalette::HighlightedText, MVColor::onAccent());
        set(QPalette::Light, MVColor::ctl());
        set(QPalette::Midlight, MVColor::ctl());
        set(QPalette::Mid, MVColor::ctlBorder());
        set(QPalette::Dark, MVColor::ctlBorder());
        set(QPalette::Shadow, MVColor::sepStrong());
        set(QPalette::ToolTipBase, MVColor::sheet());
        set(QPalette::ToolTipText, MVColor::text());
        // These two come after the calls above because those also wrote the disabled group; set
        // earlier, they would be overwritten and a disabled control would show its text at full
        // strength.
        palette.setColor(QPalette::Disabled, QPalette::Text, MVColor::text3().resolve(at));
        palette.setColor(QPalette::Disabled, QPalette::ButtonText, MVColor::text3().resolve(at));
        control_->setPalette(palette);
        // The pop-up list and the calendar are windows of their own: they
        // inherit nothing from the control.
        if (auto* combo = qobject_cast<QComboBox*>(control_)) combo->view()->setPalette(palette);
        // calendarWidget() is null while the date field has no calendar pop-up, hence the test
        // before its palette is set.
        if (auto* date = qobject_cast<QDateEdit*>(control_)) {
            if (date->calendarWidget() != nullptr) date->calendarWidget()->setPalette(palette);
        }
    }

private:
    QWidget* control_;
};

// The English title doubles as the lookup key for the translation. The UTF-8 bytes are a temporary
// that lives until the end of the full expression, so the pointer must not be stored for later
// use.
QString unitTitle(OldFilesSizeUnit unit) {
    return localized(mvcore::englishTitle(unit).toUtf8().constData());
}

// A one-line text that keeps its whole width in a row.
MVText* unsqueezed(MVText* text) {
    // The minimum is taken from the size hint at this moment, so the text must already have its
    // final wording and font; a longer text set later would not widen it. captionedPopUp() also
    // reads this minimum back as the caption's width.
    text->setMinimumWidth(text->sizeHint().width());
    text->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return text;
}

MVText* caption(const QString& text, QWidget* parent) {
    return unsqueezed(detail::styledText(text, MVTextStyle::caption, MVColorToken::text2, false, parent));
}

QHBoxLayout* row(QWidget* widget, int spacing) {
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Uses the default locale, the same one the commit methods hand to parseWholeNumber(), so a number
// written here with group separators can be read back from the field.
QString wholeNumberText(std::int64_t value) {
    return QLocale().toString(qlonglong(value));
}

// A text field with a rounded border for a whole number, `width` wide or
// as wide as the largest number it shows needs.
QLineEdit* numberField(int width, const QString& label, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setFont(mvdesign::font(MVTextStyle::body));
    field->setAccessibleName(label);
    // The sample is the longest number the form can show, 19 digits plus the locale's separators,
    // because refresh() and the commit methods cap amounts at largestWhole.
    fitFieldWidth(field, width, {wholeNumberText(largestWhole)});
    colorFromTokens(field);
    ringFromTokens(field);
    return field;
}

// A pop-up whose face cuts a label longer than its room with "…" at the
// end, never in the middle of a word without a mark; its list shows every
// label whole.
class ElidingPopUp final : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        painter.setPen(palette().color(QPalette::Text));
        QStyleOptionComboBox option;
        // initStyleOption() fills in the full current text. It is replaced further down, after the
        // frame and arrow are drawn and just before the label, so the shortened text exists only
        // in this option.
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        option.currentText = popUpFaceText(this);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
};

// A pop-up without a width of its own: its caller fits it to its labels.
QComboBox* popUp(const QString& label, QWidget* parent) {
    auto* combo = new ElidingPopUp(parent);
    // With the policy below, the size hint comes from four characters and not from the longest
    // item, so a long label cannot push the row wider by itself. The real width is set by the
    // callers.
    combo->setMinimumContentsLength(4);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setFont(mvdesign::font(MVTextStyle::body));
    combo->setAccessibleName(label);
    colorFromTokens(combo);
    ringFromTokens(combo);
    return combo;
}

// A pop-up after its caption, the two `width` wide together, or wider
// where the longest of `labels` needs it: the pop-up takes what the caption
// leaves.
QComboBox* captionedPopUp(const QString& title, int width, const QStringList& labels, QWidget* parent) {
    auto* group = new QWidget(parent);
    auto* layout = row(group, 8);
    MVText* label = caption(title, group);
    layout->addWidget(label);
    QComboBox* combo = popUp(title, group);
    combo->addItems(labels);
    const int needed = popUpWidthFor(*combo, labels);
    combo->setMinimumWidth(needed);
    layout->addWidget(combo, 1);
    // For example, with width 260, a caption of 70 and a spacing of 8, a pop-up needing 150 makes
    // 228, so the group stays at 260 and the stretch gives the pop-up 182. One needing 200 makes
    // the group 278.
    group->setFixedWidth(std::max(width, label->minimumWidth() + layout->spacing() + needed));
    return combo;
}

MVButton* smallButton(const QString& title, MVButtonKind kind, QWidget* parent) {
    return new MVButton(
        title, MVButtonStyle{.kind = kind, .size = MVButtonSize::small, .horizontalPadding = std::nullopt},
        parent);
}

// Returns a reference into the given filters, so callers edit the list in place. Any purpose other
// than scanFolders selects the exclusions.
std::vector<std::string>& listOf(OldFilesFilters& filters, FolderPickerPurpose purpose) {
    return purpose == FolderPickerPurpose::scanFolders ? filters.roots : filters.exclusions;
}

// Trims spaces and tabs, not line breaks.
QString trimmedPattern(const QString& text) {
    // Moves two indexes inwards: for two blanks, "*.tmp" and one blank, start ends at 2 and end at
    // 7, so five characters are kept. A text of blanks alone lets start reach end and gives an
    // empty string, which callers take as no pattern.
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text[start])) ++start;
    while (end > start && blank(text[end - 1])) --end;
    return text.mid(start, end - start);
}

}  // namespace

void colorFromTokens(QWidget* control) {
    // Owned by the control through the QObject parent, so nobody has to remove the filter or
    // delete it. Call this once per control, since each call adds another filter.
    auto* colors = new TokenColors(control);
    control->installEventFilter(colors);
}

// The ring is described by a function and not a fixed value, so enabled state and focus are read
// whenever it is called. A disabled control gets no ring even if it still holds focus.
void ringFromTokens(QWidget* control) {
    // The overlay draws no ring for focus a click gave.
    mvFocusRing(control, [control] {
        MVControlDecoration decoration;
        decoration.ring = {.isOn = control->isEnabled() && control->hasFocus(),
                           .cornerRadius = MVRadius::sm,
                           .width = MVSize::focusRing,
                           .color = MVColorToken::focus,
                           .gap = 0};
        return decoration;
    });
}

// Works out how much of the current label fits the closed pop-up. The option is filled by hand
// from public getters because QComboBox::initStyleOption() is protected and this is a free
// function; editable and frame are set since styles use them to place the text field.
QString popUpFaceText(const QComboBox* popUp) {
    QStyleOptionComboBox option;
    option.initFrom(popUp);
    option.editable = popUp->isEditable();
    option.frame = popUp->hasFrame();
    const QRect field =
        popUp->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, popUp);
    // The style draws the label one pixel in from each side of the field.
    return QFontMetricsF(popUp->font())
        .elidedText(popUp->currentText(), Qt::ElideRight, qreal(std::max(0, field.width() - 2)));
}

// Reads a whole number as the locale writes it and gives nullopt for text that is not one, which
// callers take as "keep the stored value". A number too large is not refused but pinned to the end
// of the range: 9223372036854775808 gives largestWhole, and the same with more digits and a minus
// sign gives the smallest value.
std::optional<std::int64_t> parseWholeNumber(const QString& text, const QLocale& locale) {
    const QString trimmed = text.trimmed();
    bool ok = false;
    const qlonglong value = locale.toLongLong(trimmed, &ok);
    if (ok) return std::int64_t(value);
    // Too large for the type: a whole number still, written with the
    // locale's signs and group separators.
    QString digits = trimmed;
    // Separators go first, so that what remains after the sign can be tested as plain digits.
    digits.remove(locale.groupSeparator());
    bool negative = false;
    if (digits.startsWith(locale.negativeSign())) {
        negative = true;
        digits.remove(0, locale.negativeSign().size());
    } else if (digits.startsWith(locale.positiveSign())) {
        digits.remove(0, locale.positiveSign().size());
    }
    // The emptiness test is needed because all_of is true for an empty range: without it, an empty
    // field or a lone minus sign would count as a huge number. Text such as "12.5" fails on the
    // point.
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); }))
        return std::nullopt;
    return negative ? std::numeric_limits<std::int64_t>::min() : largestWhole;
}

// Builds all the rows first and fills them last. The closing modelChanged() runs refresh(), which
// touches widgets from every row without null checks, so any new widget that refresh() uses must
// be created before that call.
LiveOldFilesFilterForm::LiveOldFilesFilterForm(mvcore::LiveAppStore& store,
                                               std::shared_ptr<mvcore::FolderPicking> folderPicker,
                                               QWidget* parent)
    : QWidget(parent), store_(store), folderPicker_(std::move(folderPicker)) {
    setObjectName(QStringLiteral("live.oldfiles.filters"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(12);

    // The bounds wrap onto a second line where the window is too narrow
    // for all of them (the custom days field makes the row longest).
    auto* bounds = new QWidget(this);
    auto* boundsRow = new D2Flow(16, 8, bounds);
    boundsRow->setContentsMargins(0, 0, 0, 0);
    boundsRow->addWidget(
        sizeField(localized("Smallest"), Bound::minimum, QStringLiteral("live.oldfiles.size.min")));
    boundsRow->addWidget(
        sizeField(localized("Largest"), Bound::maximum, QStringLiteral("live.oldfiles.size.max")));
    boundsRow->addWidget(agePicker());
    QStringList rules;
    for (const mvengine::OldDateRule each : mvcore::selectableDateRules)
        rules << localized(mvcore::englishTitle(each).toUtf8().constData());
    // The pop-up with its label takes 260 in all, or what its longest rule
    // needs.
    dateRule_ = captionedPopUp(localized("Date used"), 260, rules, bounds);
    dateRule_->setObjectName(QStringLiteral("live.oldfiles.daterule"));
    // activated is sent for a user's choice and not for setCurrentIndex(), so refresh() can set
    // the index without coming back here. The index refers to selectableDateRules because the
    // labels were added in that order.
    connect(dateRule_, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= int(mvcore::selectableDateRules.size())) return;
        draft_.dateRule = mvcore::selectableDateRules[std::size_t(index)];
        refresh();
    });
    // The pop-up's parent is the group holding the caption too, so this places both.
    boundsRow->addWidget(dateRule_->parentWidget());
    stack->addWidget(bounds);

    stack->addWidget(windowRow());

    auto* note = detail::styledText(
        localized(
            "Search uses the completed scan folders. Saving folder preferences does not change this scope."),
        MVTextStyle::caption, MVColorToken::text2, true, this);
    stack->addWidget(note);

    stack->addWidget(listEditor(localized("Saved folder preferences"), QStringLiteral("folders"),
                                localized("Add Folder..."), FolderPickerPurpose::scanFolders));
    stack->addWidget(listEditor(localized("Exclusions"), QStringLiteral("exclusions"),
                                localized("Add Exclusion..."), FolderPickerPurpose::exclusions));
    stack->addWidget(actionRow());
    mvAccessibilityContainer(this);
    // Apply and Reset go disabled while the filters they save are saved
    // (Apply stays so once they are): Reset takes the focus of either once
    // the save has returned, rather than a control further off that was
    // enabled meanwhile.
    mvKeepFocusWithin(this, [this](const FocusLoss& lost) -> QWidget* {
        return lost.control == apply_ || lost.control == reset_ ? reset_ : nullptr;
    });

    connect(&store_.oldFiles(), &mvcore::PhasedModelSignals::changed, this, [this] { modelChanged(); });
    modelChanged();
}

LiveOldFilesFilterForm::~LiveOldFilesFilterForm() = default;

// Makes the caption, amount field and unit pop-up for one bound and stores the two controls in the
// members of that bound. The pop-up is left for refresh() to fill, since its items depend on the
// draft.
QWidget* LiveOldFilesFilterForm::sizeField(const QString& title, Bound bound, const QString& id) {
    auto* group = new QWidget(this);
    auto* layout = row(group, 8);
    layout->addWidget(caption(title, group));
    QLineEdit* field = numberField(80, title, group);
    field->setObjectName(id);
    // The amount is taken on Return or when the field loses focus, not at each key, so a
    // half-typed number never reaches the draft.
    connect(field, &QLineEdit::editingFinished, this, [this, bound] { commitAmount(bound); });
    layout->addWidget(field);
    QComboBox* units = popUp(title + localized(" unit"), group);
    QStringList unitTitles;
    for (const OldFilesSizeUnit unit : {OldFilesSizeUnit::byte, OldFilesSizeUnit::mb, OldFilesSizeUnit::gb})
        unitTitles << unitTitle(unit);
    // "bytes" comes and goes with the unit: the width holds it always.
    fitPopUpWidth(units, 72, unitTitles);
    connect(units, &QComboBox::activated, this, [this, bound](int index) {
        // The list is worked out again at the time of the choice because its positions shift:
        // index 0 means bytes while the draft's unit is bytes, and the first selectable unit once
        // it is not.
        const std::vector<OldFilesSizeUnit> offered = offeredUnits(bound);
        if (index >= 0 && index < int(offered.size())) changeUnit(bound, offered[std::size_t(index)]);
    });
    layout->addWidget(units);
    (bound == Bound::minimum ? minAmount_ : maxAmount_) = field;
    (bound == Bound::minimum ? minUnit_ : maxUnit_) = units;
    return group;
}

// The age is held in two parts: the number of days in the draft, and customAge_, which says
// whether the custom field is open. Both are needed, because a number typed there may equal a
// preset.
QWidget* LiveOldFilesFilterForm::agePicker() {
    auto* group = new QWidget(this);
    auto* layout = row(group, 8);
    layout->addWidget(caption(localized("Older than"), group));
    for (const std::int64_t days : mvcore::OldFilesAge::presets) {
        MVButton* button =
            smallButton(mvcore::OldFilesAge::presetTitle(days), MVButtonKind::secondary, group);
        button->setObjectName(QStringLiteral("live.oldfiles.age.") + QString::number(days));
        connect(button, &QAbstractButton::clicked, this, [this, days] {
            draft_.age.days = days;
            customAge_ = false;
            refresh();
        });
        layout->addWidget(button);
        // refresh() walks these pairs to highlight the button whose days match the draft.
        presets_.emplace_back(button, days);
    }
    custom_ = smallButton(localized("Custom"), MVButtonKind::secondary, group);
    custom_->setObjectName(QStringLiteral("live.oldfiles.age.custom"));
    // Only opens the field; the days stay as they are, so after choosing a preset the custom field
    // starts from that preset's number.
    connect(custom_, &QAbstractButton::clicked, this, [this] {
        customAge_ = true;
        refresh();
    });
    layout->addWidget(custom_);
    customGroup_ = new QWidget(group);
    auto* customRow = row(customGroup_, 8);
    customDays_ = numberField(70, localized("Custom days"), customGroup_);
    customDays_->setObjectName(QStringLiteral("live.oldfiles.age.days"));
    connect(customDays_, &QLineEdit::editingFinished, this, [this] { commitCustomDays(); });
    customRow->addWidget(customDays_);
    customRow->addWidget(caption(localized("days"), customGroup_));
    layout->addWidget(customGroup_);
    return group;
}

QWidget* LiveOldFilesFilterForm::windowRow() {
    auto* window = new QWidget(this);
    auto* layout = row(window, 16);
    // Builds one checkbox with its date field, for the start of the period when from is true and
    // for the end otherwise. The lambda captures locals by reference and is used only inside this
    // method, while the signal handlers capture by value because they outlive it.
    const auto toggle = [&](bool from) {
        auto* pair = new QWidget(window);
        auto* pairRow = row(pair, 6);
        const QString title = from ? localized("Used from") : localized("Used until");
        auto* box = new MVCheckbox(MVCheckState::off, title, false, {}, {}, pair);
        box->setObjectName(from ? QStringLiteral("live.oldfiles.usedfrom.toggle")
                                : QStringLiteral("live.oldfiles.usedto.toggle"));
        connect(box, &MVCheckbox::toggled, this,
                [this, from, box] { setUsedBound(from, box->state() != MVCheckState::on); });
        pairRow->addWidget(box);
        pairRow->addWidget(
            unsqueezed(detail::styledText(title, MVTextStyle::body, MVColorToken::text, false, pair)));
        layout->addWidget(pair);
        auto* date = new QDateEdit(window);
        // Must come before colorFromTokens(): without a calendar pop-up, calendarWidget() is null,
        // and the calendar would miss its colours until the next change of environment.
        date->setCalendarPopup(true);
        date->setFont(mvdesign::font(MVTextStyle::body));
        date->setAccessibleName(from ? localized("Used from date") : localized("Used until date"));
        colorFromTokens(date);
        ringFromTokens(date);
        connect(date, &QDateEdit::userDateChanged, this, [this, from](QDate day) { pickDay(from, day); });
        layout->addWidget(date);
        (from ? usedFrom_ : usedTo_) = box;
        (from ? usedFromDate_ : usedToDate_) = date;
    };
    toggle(true);
    toggle(false);
    QStringList groupings;
    for (const mvengine::OldFilesGroup each : mvcore::selectableGroups)
        groupings << localized(mvcore::englishTitle(each).toUtf8().constData());
    group_ = captionedPopUp(localized("Grouping"), 240, groupings, window);
    group_->setObjectName(QStringLiteral("live.oldfiles.group"));
    connect(group_, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= int(mvcore::selectableGroups.size())) return;
        draft_.group = mvcore::selectableGroups[std::size_t(index)];
        refresh();
    });
    layout->addWidget(group_->parentWidget());
    layout->addStretch(1);
    return window;
}

// Makes a header with an add button above a strip of chips that scrolls sideways. Only the strip's
// layout is kept in a member; refreshChips() finds the chips' parent through it.
QWidget* LiveOldFilesFilterForm::listEditor(const QString& title, const QString& id, const QString& addLabel,
                                            FolderPickerPurpose purpose) {
    auto* editor = new QWidget(this);
    editor->setObjectName(QStringLiteral("live.oldfiles.") + id);
    auto* stack = new QVBoxLayout(editor);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    auto* header = new QWidget(editor);
    auto* headerRow = row(header, 8);
    headerRow->addWidget(caption(title, header));
    MVButton* add = smallButton(addLabel, MVButtonKind::secondary, header);
    add->setObjectName(QStringLiteral("live.oldfiles.") + id + QStringLiteral(".add"));
    connect(add, &QAbstractButton::clicked, this,
            [this, purpose] { keepFocusAcross(this, [this, purpose] { return pick(purpose); }); });
    headerRow->addWidget(add);
    headerRow->addStretch(1);
    stack->addWidget(header);

    auto* scroll = new QScrollArea(editor);
    scroll->setFrameShape(QFrame::NoFrame);
    // The area itself is no stop for the Tab key; the chips' remove buttons inside it are what the
    // user needs to reach.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    auto* chips = new QWidget(scroll);
    chips->setAutoFillBackground(false);
    auto* chipRow = row(chips, 8);
    // This stretch stays last and pushes the chips to the left. refreshChips() inserts each chip
    // at its own index, ahead of it.
    chipRow->addStretch(1);
    scroll->setWidget(chips);
    colorFromTokens(scroll->horizontalScrollBar());
    // The area draws nothing of its own: the chips sit on the form's colour.
    chips->setAutoFillBackground(false);
    // The 8 matches the chip's top and bottom margins of 4 each, set in refreshChips(). The rest
    // is extra height, so that the horizontal scroll bar can appear without the form changing its
    // height.
    scroll->setFixedHeight(QFontMetrics(mvdesign::font(MVTextStyle::caption)).height() + 8 + 14);
    stack->addWidget(scroll);
    (purpose == FolderPickerPurpose::scanFolders ? folderChips_ : exclusionChips_) = chipRow;
    return editor;
}

QWidget* LiveOldFilesFilterForm::actionRow() {
    auto* actions = new QWidget(this);
    auto* layout = row(actions, 8);
    pattern_ = new QLineEdit(actions);
    pattern_->setObjectName(QStringLiteral("live.oldfiles.exclusion.field"));
    pattern_->setPlaceholderText(localized("Exclusion pattern"));
    pattern_->setFont(mvdesign::font(MVTextStyle::body));
    fitFieldWidth(pattern_, 260, {pattern_->placeholderText()});
    colorFromTokens(pattern_);
    ringFromTokens(pattern_);
    // newExclusion_ mirrors the field at every key, and the button is enabled only while something
    // besides spaces and tabs is typed. Clearing the field in addPattern() also passes through
    // here and empties the copy.
    connect(pattern_, &QLineEdit::textChanged, this, [this](const QString& text) {
        newExclusion_ = text;
        addPattern_->setEnabled(!trimmedPattern(newExclusion_).isEmpty());
    });
    layout->addWidget(pattern_);
    addPattern_ = smallButton(localized("Add Pattern"), MVButtonKind::secondary, actions);
    addPattern_->setEnabled(false);
    connect(addPattern_, &QAbstractButton::clicked, this, [this] { addPattern(); });
    layout->addWidget(addPattern_);
    layout->addStretch(1);
    // The message takes all the width the row leaves free and wraps within
    // it, never cut: it sits beside Reset while it fits on one line.
    messageView_ = detail::styledText(QString(), MVTextStyle::caption, MVColorToken::danger, true, actions);
    messageView_->setObjectName(QStringLiteral("live.oldfiles.formerror"));
    messageView_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    messageView_->hide();
    layout->addWidget(messageView_, 0, Qt::AlignVCenter);
    reset_ = smallButton(localized("Reset"), MVButtonKind::secondary, actions);
    reset_->setObjectName(QStringLiteral("live.oldfiles.reset"));
    // Dropping the returned task does not stop the work: a QCoro task starts at once and runs on
    // by itself, which is why its body guards against the form being gone.
    connect(reset_, &QAbstractButton::clicked, this, [this] { static_cast<void>(reset()); });
    layout->addWidget(reset_);
    apply_ = smallButton(localized("Apply"), MVButtonKind::primary, actions);
    apply_->setObjectName(QStringLiteral("live.oldfiles.apply"));
    connect(apply_, &QAbstractButton::clicked, this, [this] { static_cast<void>(apply()); });
    layout->addWidget(apply_);
    return actions;
}

// --- editing ---

OldFilesSize& LiveOldFilesFilterForm::size(Bound bound) {
    return bound == Bound::minimum ? draft_.minSize : draft_.maxSize;
}

// Bytes are offered only while the draft holds a size in bytes. Once the user picks another unit
// they leave the list, so one cannot go back to them. The pop-up's items and its activated handler
// both rely on this order.
std::vector<OldFilesSizeUnit> LiveOldFilesFilterForm::offeredUnits(Bound bound) const {
    std::vector<OldFilesSizeUnit> units;
    const OldFilesSize& shown = bound == Bound::minimum ? draft_.minSize : draft_.maxSize;
    if (shown.unit == OldFilesSizeUnit::byte) units.push_back(OldFilesSizeUnit::byte);
    units.insert(units.end(), mvcore::selectableSizeUnits.begin(), mvcore::selectableSizeUnits.end());
    return units;
}

void LiveOldFilesFilterForm::changeUnit(Bound bound, OldFilesSizeUnit unit) {
    OldFilesSize& edited = size(bound);
    if (unit != edited.unit) {
        // Converts the amount together with the unit, so the size stays the same. Where that gives
        // no result, as 1 MB is not a whole number of GB, the draft keeps its old amount and unit
        // and refresh() puts the pop-up back to the old unit.
        if (const std::optional<OldFilesSize> converted = edited.converted(unit)) {
            edited = *converted;
            setMessage(std::nullopt);
        } else {
            setMessage(localized("This size is not a whole number of ") + unitTitle(unit) +
                       localized(". The value was kept unchanged."));
        }
    } else {
        // Choosing the unit already shown changes nothing in the draft but clears a message left
        // by an earlier attempt.
        setMessage(std::nullopt);
    }
    refresh();
}

// Text that is no number leaves the draft alone and the field falls back to the stored amount;
// "-5" is stored as 0.
void LiveOldFilesFilterForm::commitAmount(Bound bound) {
    QLineEdit* field = amountField(bound);
    if (const std::optional<std::int64_t> number = parseWholeNumber(field->text(), QLocale()))
        size(bound).amount = std::uint64_t(std::max<std::int64_t>(*number, 0));
    // The stored value, as the locale writes it, whatever was typed.
    field->setText(wholeNumberText(std::int64_t(std::min<std::uint64_t>(size(bound).amount, largestWhole))));
    refresh();
}

// Works like commitAmount(), but the lower limit is minimumCustomDays, so a smaller or negative
// entry is raised to it. customAge_ is untouched: typing a preset's number keeps the custom field
// open.
void LiveOldFilesFilterForm::commitCustomDays() {
    if (const std::optional<std::int64_t> number = parseWholeNumber(customDays_->text(), QLocale()))
        draft_.age.days = std::max(*number, mvcore::OldFilesAge::minimumCustomDays);
    customDays_->setText(wholeNumberText(draft_.age.days));
    refresh();
}

// Turning a bound on starts it at the current time from the store; one that is already set is
// kept. Turning it off discards the day and time, so turning it on again starts from the present
// and not from the earlier choice.
void LiveOldFilesFilterForm::setUsedBound(bool from, bool on) {
    std::optional<std::int64_t>& bound = from ? draft_.usedFromSecs : draft_.usedToSecs;
    if (!on)
        bound.reset();
    else if (!bound)
        bound = std::int64_t(mvcore::oldFilesEpochSeconds(store_.now()));
    refresh();
}

void LiveOldFilesFilterForm::pickDay(bool from, QDate day) {
    std::optional<std::int64_t>& bound = from ? draft_.usedFromSecs : draft_.usedToSecs;
    // A bound that is off stays off: a day alone must not switch it on, since the checkbox decides
    // that.
    if (!bound || !day.isValid()) return;
    // The picked day at the bound's local time of day, in whole seconds.
    const QDateTime before = QDateTime::fromSecsSinceEpoch(*bound);
    // A bound on the 10th at 14:30 moved to the 12th becomes the 12th at 14:30. Building it from
    // local day and time, not by adding 86400 seconds per day, keeps the clock time when daylight
    // saving changes in between.
    bound = QDateTime(day, before.time()).toSecsSinceEpoch();
    refresh();
}

// An exact duplicate is not added twice, but the field is cleared all the same, because the
// pattern is then in the list either way.
void LiveOldFilesFilterForm::addPattern() {
    const QString pattern = trimmedPattern(newExclusion_);
    if (!pattern.isEmpty()) {
        const std::string item = pattern.toStdString();
        if (std::find(draft_.exclusions.begin(), draft_.exclusions.end(), item) == draft_.exclusions.end())
            draft_.exclusions.push_back(item);
    }
    pattern_->clear();
    refresh();
}

// The index was fixed when the chip was built. It stays right because refreshChips() rebuilds the
// chips whenever the list differs from the one shown; the range test covers an index past the end.
void LiveOldFilesFilterForm::removeItem(FolderPickerPurpose purpose, std::size_t index) {
    std::vector<std::string>& items = listOf(draft_, purpose);
    if (index < items.size()) items.erase(items.begin() + std::ptrdiff_t(index));
    refresh();
}

// Replaces the draft, dropping edits that were not applied. If the form was seeded before and the
// values are equal, it returns early and leaves everything alone, including a custom days field
// opened on a preset's number.
void LiveOldFilesFilterForm::seed(const OldFilesFilters& filters) {
    if (seeded_ && draft_ == filters) return;
    draft_ = filters;
    customAge_ = filters.age.isCustom();
    seeded_ = true;
    // The fields show the new values even where the user was typing.
    minAmount_->setModified(false);
    maxAmount_->setModified(false);
    customDays_->setModified(false);
    refresh();
}

// The revision tells new filters from other changes of the model. Without that test, any change
// signal would overwrite what the user is editing.
void LiveOldFilesFilterForm::modelChanged() {
    const mvcore::OldFilesModel& model = store_.oldFiles();
    if (seededRevision_ != model.revision()) {
        seededRevision_ = model.revision();
        seed(model.filters());
        return;
    }
    // Apply compares with the model's filters, which may change alone.
    refresh();
}

void LiveOldFilesFilterForm::setMessage(std::optional<QString> message) {
    // Every new message resets this mark, so pickBody() has to set it after calling here, not
    // before.
    refusalShown_ = false;
    message_ = std::move(message);
    messageView_->setText(message_.value_or(QString()));
    messageView_->setVisible(message_.has_value());
}

// --- saving and picking ---

QCoro::Task<> LiveOldFilesFilterForm::apply() {
    // Hands over a copy of the draft, so edits made during the save do not alter what is being
    // saved. The body works through the QPointer and not through this, which may be gone by the
    // time it resumes.
    return applyBody(QPointer<LiveOldFilesFilterForm>(this), draft_);
}

QCoro::Task<> LiveOldFilesFilterForm::reset() {
    // The defaults appear in the form at once and are then saved like any other draft. If the save
    // is rejected or fails, they stay in the draft and the message explains why.
    draft_ = OldFilesFilters::defaults();
    customAge_ = draft_.age.isCustom();
    refresh();
    return applyBody(QPointer<LiveOldFilesFilterForm>(this), draft_);
}

QCoro::Task<> LiveOldFilesFilterForm::applyBody(QPointer<LiveOldFilesFilterForm> form,
                                                OldFilesFilters draft) {
    // Allows one save at a time: a second call returns without doing anything, and refresh() keeps
    // both buttons disabled while the count is above 0.
    if (!form || form->saving_ > 0) co_return;
    ++form->saving_;
    form->refresh();
    const mvcore::OldFilesModel::ApplyOutcome outcome =
        co_await form->store_.oldFiles().apply(std::move(draft));
    // The form may have been destroyed during the wait. Nothing of it may be touched before this
    // test, and then the count goes down before the final refresh(), which would otherwise leave
    // the buttons disabled.
    if (!form) co_return;
    --form->saving_;
    using Outcome = mvcore::OldFilesModel::ApplyOutcome;
    if (const auto* rejected = std::get_if<Outcome::Rejected>(&outcome.value)) {
        QStringList messages;
        for (const QString& message : rejected->rejection.messages()) messages << message;
        form->setMessage(messages.join(QLatin1Char(' ')));
    } else if (std::holds_alternative<Outcome::NotSaved>(outcome.value)) {
        form->setMessage(form->store_.oldFiles().saveNotice());
    } else {
        form->setMessage(std::nullopt);
    }
    form->refresh();
}

// Passes the picker as a shared pointer copied into the coroutine, so it stays alive through the
// wait even if the form that also holds it is destroyed.
QCoro::Task<> LiveOldFilesFilterForm::pick(FolderPickerPurpose purpose) {
    return pickBody(QPointer<LiveOldFilesFilterForm>(this), folderPicker_, purpose);
}

QCoro::Task<> LiveOldFilesFilterForm::pickBody(QPointer<LiveOldFilesFilterForm> form,
                                               std::shared_ptr<mvcore::FolderPicking> picker,
                                               FolderPickerPurpose purpose) {
    if (!form || !picker) co_return;
    // Exclusions already in the draft are handed to the picker as disabled. For scan folders the
    // list stays empty, and duplicates are dealt with only when the result is merged.
    QStringList disabled;
    if (purpose == FolderPickerPurpose::exclusions) {
        for (const std::string& item : form->draft_.exclusions) disabled << QString::fromStdString(item);
    }
    const mvcore::FolderPickerOutcome outcome =
        co_await picker->pick(mvcore::FolderPickerRequest(purpose, disabled));
    if (!form) co_return;
    const auto* chosen = std::get_if<mvcore::FolderPickerChosen>(&outcome);
    // Any outcome other than a choice leaves the draft and the current message as they were.
    if (chosen == nullptr) co_return;
    // Looked up only after the wait, once the form is known to exist. The draft may have been
    // seeded anew meanwhile, and the paths are then added to the new lists.
    std::vector<std::string>& items = listOf(form->draft_, purpose);
    bool refused = false;
    for (const QString& path : chosen->paths) {
        // The filters keep UTF-8 paths only; a name in other bytes would be
        // kept as another that reads alike, so it is refused, and said so.
        if (mvcore::PathText::keepsBytes(path)) {
            refused = true;
            continue;
        }
        const std::string item = path.toStdString();
        // Compares with the list as it grows, so a path that occurs twice in one choice is also
        // added once. A refused path does not hold back the others: of three paths with one
        // refused, two are added and the message is shown.
        if (std::find(items.begin(), items.end(), item) == items.end()) items.push_back(item);
    }
    if (refused) {
        qWarning("A folder chosen for the Old Files filters was refused: its name is not UTF-8.");
        form->setMessage(mvcore::FolderPickerPolicy::unkeptNameMessage());
        form->refusalShown_ = true;
        // Two rows below the opener: on a page scrolled to the opener it
        // may stand below the view.
        mvBringIntoSight(form->messageView_);
    } else if (form->refusalShown_) {
        // A choice taken whole answers the refusal of an earlier one; what
        // Apply or a unit change said stays until they say otherwise.
        form->setMessage(std::nullopt);
    }
    form->refresh();
}

// --- showing ---

QStringList LiveOldFilesFilterForm::chipTexts(FolderPickerPurpose purpose) const {
    // Reads the draft and not the widgets, in the same order in which refreshChips() lays out the
    // chips.
    QStringList texts;
    const std::vector<std::string>& items =
        purpose == FolderPickerPurpose::scanFolders ? draft_.roots : draft_.exclusions;
    for (const std::string& item : items) texts << QString::fromStdString(item);
    return texts;
}

// The one place where the draft is turned into what the widgets show. It can be called after any
// change, however small, because it works from the whole draft and not from what changed. Handlers
// that edit the draft should end here, or the form and its buttons fall out of step.
void LiveOldFilesFilterForm::refresh() {
    for (const Bound bound : {Bound::minimum, Bound::maximum}) {
        const OldFilesSize& shown = size(bound);
        QLineEdit* field = amountField(bound);
        // Never under the user's typing; a committed field shows the value.
        if (!field->hasFocus() || !field->isModified())
            field->setText(
                wholeNumberText(std::int64_t(std::min<std::uint64_t>(shown.amount, largestWhole))));
        QComboBox* units = unitPicker(bound);
        const QSignalBlocker quiet(units);
        const std::vector<OldFilesSizeUnit> offered = offeredUnits(bound);
        // Comparing counts is enough: the possible lists differ only by the bytes entry in front,
        // so equal length means equal items. Refilling only then avoids rebuilding the pop-up at
        // every refresh.
        if (units->count() != int(offered.size())) {
            units->clear();
            for (const OldFilesSizeUnit unit : offered) units->addItem(unitTitle(unit));
        }
        const auto at = std::find(offered.begin(), offered.end(), shown.unit);
        units->setCurrentIndex(int(at - offered.begin()));
    }

    for (const auto& [button, days] : presets_) {
        // A preset is highlighted only while the custom field is closed, so at most one choice
        // looks selected even if the typed days equal a preset.
        const bool selected = !customAge_ && draft_.age.days == days;
        button->setButtonStyle(
            MVButtonStyle{.kind = selected ? MVButtonKind::primary : MVButtonKind::secondary,
                          .size = MVButtonSize::small,
                          .horizontalPadding = std::nullopt});
    }
    custom_->setButtonStyle(
        MVButtonStyle{.kind = customAge_ ? MVButtonKind::primary : MVButtonKind::secondary,
                      .size = MVButtonSize::small,
                      .horizontalPadding = std::nullopt});
    customGroup_->setVisible(customAge_);
    // The same rule as for the amounts: an unfinished entry is left alone until commitCustomDays()
    // has read it.
    if (!customDays_->hasFocus() || !customDays_->isModified())
        customDays_->setText(wholeNumberText(draft_.age.days));

    {
        const QSignalBlocker quietRule(dateRule_);
        const auto rule = std::find(mvcore::selectableDateRules.begin(), mvcore::selectableDateRules.end(),
                                    draft_.dateRule);
        // A rule that the pop-up does not offer gives an index one past the last, which QComboBox
        // turns into no selection, so it is not shown as some other rule. The grouping below works
        // the same way.
        dateRule_->setCurrentIndex(int(rule - mvcore::selectableDateRules.begin()));
        const QSignalBlocker quietGroup(group_);
        const auto grouping =
            std::find(mvcore::selectableGroups.begin(), mvcore::selectableGroups.end(), draft_.group);
        group_->setCurrentIndex(int(grouping - mvcore::selectableGroups.begin()));
    }

    for (const bool from : {true, false}) {
        const std::optional<std::int64_t>& bound = from ? draft_.usedFromSecs : draft_.usedToSecs;
        (from ? usedFrom_ : usedTo_)->setOn(bound.has_value());
        QDateEdit* date = from ? usedFromDate_ : usedToDate_;
        // The date field shows only while its bound is set, which is also the condition under
        // which pickDay() accepts a day.
        date->setVisible(bound.has_value());
        if (bound) {
            // userDateChanged also follows a date set from code. Unblocked, setDate() would call
            // pickDay(), which calls refresh() again from inside this one.
            const QSignalBlocker quiet(date);
            date->setDate(QDateTime::fromSecsSinceEpoch(*bound).date());
        }
    }

    refreshChips(FolderPickerPurpose::scanFolders);
    refreshChips(FolderPickerPurpose::exclusions);
    // Set after both calls, because each list needs its first pass with the mark still false.
    chipsShown_ = true;

    addPattern_->setEnabled(!trimmedPattern(newExclusion_).isEmpty());
    // Apply compares whole filters, so changing a value and then changing it back disables the
    // button again. Reset does not look at the draft and is available whenever no save is running.
    apply_->setEnabled(saving_ == 0 && draft_ != store_.oldFiles().filters());
    reset_->setEnabled(saving_ == 0);
}

void LiveOldFilesFilterForm::refreshChips(FolderPickerPurpose purpose) {
    const bool folders = purpose == FolderPickerPurpose::scanFolders;
    const std::vector<std::string>& items = folders ? draft_.roots : draft_.exclusions;
    std::vector<std::string>& shown = folders ? shownRoots_ : shownExclusions_;
    // Skips the rebuild when the list has not changed. As refresh() runs after every edit,
    // rebuilding each time would take the focus from a remove button and create the chips again
    // for nothing.
    if (chipsShown_ && shown == items) return;
    shown = items;
    QHBoxLayout* chips = folders ? folderChips_ : exclusionChips_;
    QWidget* holder = chips->parentWidget();
    // Only direct children are chips; their labels and buttons go with them. After a click on a
    // remove button this runs inside that button's own clicked signal, so a plain delete here
    // would destroy the sender while it is still in use.
    for (QWidget* chip : holder->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        detail::discardWidget(chip);
    for (std::size_t index = 0; index < items.size(); ++index) {
        const QString text = QString::fromStdString(items[index]);
        auto* chip = new ChromeBox(holder);
        chip->setFill(MVColorToken::surface2);
        chip->setShape(MVShape::roundedRectangle(8));
        auto* layout = row(chip, 4);
        layout->setContentsMargins(8, 4, 8, 4);
        layout->addWidget(
            unsqueezed(detail::styledText(text, MVTextStyle::caption, MVColorToken::text, false, chip)));
        auto* remove = new MVIconButton(MVIcon::close, localized("Remove ") + text, chip);
        remove->setFixedSize(16, 16);
        // Captures the position and not the text, which holds only as long as chips and list
        // match; that is why a changed list rebuilds all the chips and not just one.
        connect(remove, &QAbstractButton::clicked, this,
                [this, purpose, index] { removeItem(purpose, index); });
        layout->addWidget(remove);
        // A chip keeps its own height: the area is taller than the chips
        // while its scroll bar is hidden.
        chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // With two items, the chips take positions 0 and 1 and the stretch from listEditor() ends
        // up at 2.
        chips->insertWidget(int(index), chip, 0, Qt::AlignTop);
    }
}

}  // namespace mvfeatures
