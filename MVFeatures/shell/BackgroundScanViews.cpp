/*
 * Builds the widgets that show and steer scheduled scans: a status row, a question card and a
 * settings block. Values come in as plain structs or bindings, and clicks go out through callbacks
 * the host passes in. The row and the block can take new values in place, while the card is fixed
 * at construction except for its interval, which it reads again on request. The card and the block
 * share one interval picker builder and find the control inside it again by its object name, so
 * the names given there must match the names looked up.
 */
#include "MVFeatures/shell/BackgroundScanViews.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <utility>
#include <vector>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVSegmentedControl.h"
#include "MVDesignSystem/controls/MVSwitch.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVIcon.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/KitAccessibility.h"

namespace mvfeatures {

using mvcore::BackgroundScanInterval;

namespace {

// Closing the main window quits Morvane on this desktop, so the schedule
// runs only while the window is open, minimised or behind other windows.
const QString openWhileScanningNote =
    QStringLiteral("Scans run while Morvane stays open, including while it is minimised or behind other "
                   "windows. Quitting stops scheduled scans.");

// A caption that takes as many lines as it needs.
mvdesign::MVText* caption(const QString& text, mvdesign::MVColorToken color, QWidget* parent) {
    auto* label = new mvdesign::MVText(text, parent);
    label->setFont(mvdesign::MVFont::caption());
    label->setColor(color);
    label->setWraps(true);
    return label;
}

// The button is also the context object of the connection, so the stored action goes when the
// button goes. An empty action makes a click do nothing. The lambda takes no argument and so drops
// the checked flag that `clicked` sends.
mvdesign::MVButton* smallButton(const QString& title, mvdesign::MVButtonKind kind, const QString& identifier,
                                std::function<void()> action, QWidget* parent) {
    auto* button = new mvdesign::MVButton(
        title, mvdesign::MVButtonStyle{kind, mvdesign::MVButtonSize::small, {}}, parent);
    button->setObjectName(identifier);
    QObject::connect(button, &QAbstractButton::clicked, button, [action = std::move(action)] {
        if (action) action();
    });
    return button;
}

}  // namespace

// Whether the row has a Cancel Scan button is settled here, from the first fields, and never
// changes afterwards. That is why `apply` turns down fields with another `isRunning`.
BackgroundScanStatusBar::BackgroundScanStatusBar(Fields fields, std::function<void()> openSettings,
                                                 std::function<void()> cancelScan, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)) {
    setObjectName(QStringLiteral("background.status"));
    mvAccessibilityContainer(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(8);
    // The clock is decoration: the text says it all.
    auto* clock =
        new mvdesign::MVIconView(mvdesign::MVIcon::schedule, 13, mvdesign::MVColorToken::text2, false, this);
    row->addWidget(clock);
    text_ = caption(fields_.statusText, mvdesign::MVColorToken::text2, this);
    text_->setObjectName(QStringLiteral("background.status.text"));
    // The stretch of 1 gives the text the spare width, which keeps the buttons at the trailing
    // edge.
    row->addWidget(text_, 1);
    row->addSpacing(8);
    if (fields_.isRunning) {
        row->addWidget(smallButton(QStringLiteral("Cancel Scan"), mvdesign::MVButtonKind::secondary,
                                   QStringLiteral("background.status.cancel"), std::move(cancelScan), this));
    }
    auto* settings = smallButton(QStringLiteral("Settings"), mvdesign::MVButtonKind::secondary,
                                 QStringLiteral("background.status.settings"), std::move(openSettings), this);
    // Read out without the row around it, "Settings" alone would not tell which settings open.
    settings->setAccessibleName(QStringLiteral("Background scan settings"));
    settings->setEnabled(fields_.canOpenSettings);
    row->addWidget(settings);
    settings_ = settings;
}

bool BackgroundScanStatusBar::apply(const Fields& next) {
    // Compared before anything is written, so a refusal leaves text, button and `fields_` as they
    // were. For example, with `isRunning` false and a next value of true the call returns false
    // and the host replaces the bar; with false and false it goes on and updates both widgets.
    if (next.isRunning != fields_.isRunning) return false;
    text_->setText(next.statusText);
    settings_->setEnabled(next.canOpenSettings);
    fields_ = next;
    return true;
}

void BackgroundScanStatusBar::paintEvent(QPaintEvent*) {
    // The colour is resolved at each paint instead of being kept, so a repaint is enough to pick
    // up a changed one.
    QPainter painter(this);
    painter.fillRect(rect(), mvdesign::MVColor::surface2().resolve(this));
}

// Returns the holder around caption and control, not the control itself. `identifier` goes on the
// inner control, and callers that need to refresh it look it up under that name. Disabling the
// holder disables the caption and the control with it.
QWidget* makeBackgroundScanIntervalPicker(mvdesign::MVBinding<BackgroundScanInterval> selection,
                                          const QString& identifier, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* title = new mvdesign::MVText(QStringLiteral("Scan frequency"), holder);
    title->setFont(mvdesign::MVFont::caption());
    layout->addWidget(title);
    std::vector<mvdesign::MVSegmentedControl<BackgroundScanInterval>::Option> options;
    // The segments appear in the order of `allBackgroundScanIntervals`, so an interval added to
    // that list shows up here, in the question and in the settings alike.
    for (const BackgroundScanInterval each : mvcore::allBackgroundScanIntervals) {
        options.push_back({each, mvcore::label(each)});
    }
    auto* picker = new mvdesign::MVSegmentedControl<BackgroundScanInterval>(
        QStringLiteral("Scan frequency"), std::move(options), std::move(selection),
        mvdesign::MVSegmentedSize::small, holder);
    picker->setObjectName(identifier);
    // The alignment keeps the control at its own width; without it the layout would stretch it
    // across the holder.
    layout->addWidget(picker, 0, Qt::AlignLeft);
    return holder;
}

// `canChangeSchedule` and `saveErrorText` are read only here and have no setter. The shell
// therefore makes both part of its prompt key and builds a new card when either changes. The
// chosen interval outlives such a rebuild because it sits behind the binding, not in the card.
BackgroundScanPromptView::BackgroundScanPromptView(mvdesign::MVBinding<BackgroundScanInterval> interval,
                                                   bool canChangeSchedule,
                                                   const std::optional<QString>& saveErrorText,
                                                   Respond respond, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("background.prompt"));
    mvAccessibilityContainer(this);
    // No answer can be saved now: the whole card waits.
    setEnabled(canChangeSchedule);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    titleRow->addWidget(
        new mvdesign::MVIconView(mvdesign::MVIcon::schedule, 14, mvdesign::MVColorToken::text, false, this));
    auto* title = new mvdesign::MVText(QStringLiteral("Keep scan results up to date?"), this);
    title->setObjectName(QStringLiteral("background.prompt.title"));
    title->setFont(mvdesign::MVFont::bodyStrong());
    title->setColor(mvdesign::MVColorToken::text);
    mvAccessibilityHeading(title);
    titleRow->addWidget(title, 1);
    layout->addLayout(titleRow);

    layout->addWidget(caption(
        QStringLiteral("Morvane can refresh your saved scan scope automatically. No files are cleaned."),
        mvdesign::MVColorToken::text2, this));
    // `interval` is copied, not moved: the answers below still need its `get`.
    auto* picker =
        makeBackgroundScanIntervalPicker(interval, QStringLiteral("background.prompt.interval"), this);
    // Here `picker_` is the inner control, unlike in the settings section, where the member of
    // that name is the holder.
    picker_ =
        picker->findChild<mvdesign::MVSegmentedControlWidget*>(QStringLiteral("background.prompt.interval"));
    layout->addWidget(picker);
    layout->addWidget(caption(openWhileScanningNote, mvdesign::MVColorToken::text2, this));
    layout->addWidget(
        caption(QStringLiteral("You can change this anytime in Settings. Scans wait until Morvane is in "
                               "the background and idle."),
                mvdesign::MVColorToken::text2, this));
    layout->addWidget(new BackgroundScanSaveError(saveErrorText, this));

    // Each answer goes with the interval selected at the moment of the press.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // Called once for each button, so `respond` is moved into the outer lambda and copied into
    // each answer; moving it on would leave the second button without a callback. `get` is stored
    // and run only on the click. If the user picks another interval after the card is built, that
    // later one is sent.
    const auto answer = [respond = std::move(respond), get = interval.get](bool enable) {
        return [respond, get, enable] {
            if (respond) respond(enable, get());
        };
    };
    buttons->addWidget(smallButton(QStringLiteral("Enable Background Scans"), mvdesign::MVButtonKind::primary,
                                   QStringLiteral("background.prompt.enable"), answer(true), this));
    // Declining passes the selected interval too, with `enable` false; what becomes of it is up to
    // the host.
    buttons->addWidget(smallButton(QStringLiteral("Not Now"), mvdesign::MVButtonKind::secondary,
                                   QStringLiteral("background.prompt.decline"), answer(false), this));
    buttons->addStretch(1);
    layout->addLayout(buttons);
}

// The base starts with an empty text and `setMessage` fills it, so construction and later changes
// follow the same path.
BackgroundScanSaveError::BackgroundScanSaveError(const std::optional<QString>& message, QWidget* parent)
    : mvdesign::MVText({}, parent) {
    setObjectName(QStringLiteral("background.save-error"));
    setFont(mvdesign::MVFont::caption());
    setColor(mvdesign::MVColorToken::danger);
    setWraps(true);
    setMessage(message);
}

void BackgroundScanSaveError::setMessage(const std::optional<QString>& message) {
    message_ = message;
    setText(message.value_or(QString()));
    // Visibility follows whether a message is present, not its length: an empty text that is
    // present still shows the line and takes up its row. While the parent is not shown yet, the
    // line only appears together with it.
    setVisible(message.has_value());
}

// `isEnabled` is copied into the member before the parameter is moved into the switch, because
// `present` reads the binding as well. Both copies refer to the host's value.
BackgroundScanSettingsSection::BackgroundScanSettingsSection(
    mvdesign::MVBinding<bool> isEnabled, mvdesign::MVBinding<BackgroundScanInterval> interval, State state,
    std::function<void()> cancelScan, QWidget* parent)
    : QWidget(parent), isEnabled_(isEnabled) {
    setObjectName(QStringLiteral("background.settings"));
    mvAccessibilityContainer(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* title = new mvdesign::MVText(QStringLiteral("Background scans"), this);
    title->setFont(mvdesign::MVFont::bodyStrong());
    title->setColor(mvdesign::MVColorToken::text);
    mvAccessibilityHeading(title);
    layout->addWidget(title);

    // The switch's label is its own text on the leading side; the switch
    // sits at the trailing edge.
    auto* switchRow = new QHBoxLayout;
    switchRow->setSpacing(8);
    switchLabel_ = new mvdesign::MVText(QStringLiteral("Run scans in background"), this);
    switchLabel_->setFont(mvdesign::MVFont::body());
    switchLabel_->setColor(mvdesign::MVColorToken::text);
    switchRow->addWidget(switchLabel_, 1);
    switch_ = new mvdesign::MVSwitch(QStringLiteral("Run scans in background"), std::move(isEnabled), false,
                                     {}, this);
    switch_->setObjectName(QStringLiteral("background.settings.enabled"));
    switchRow->addWidget(switch_);
    layout->addLayout(switchRow);

    // Keeps the holder, so that enabling and disabling covers the caption too.
    picker_ = makeBackgroundScanIntervalPicker(std::move(interval),
                                               QStringLiteral("background.settings.interval"), this);
    layout->addWidget(picker_);
    status_ = caption({}, mvdesign::MVColorToken::text2, this);
    status_->setObjectName(QStringLiteral("background.settings.status"));
    layout->addWidget(status_);
    layout->addWidget(caption(openWhileScanningNote, mvdesign::MVColorToken::text2, this));
    layout->addWidget(
        caption(QStringLiteral("Scans wait until Morvane is in the background and idle. Your Mac will "
                               "not be woken."),
                mvdesign::MVColorToken::text2, this));
    layout->addWidget(
        caption(QStringLiteral("Uses your saved scan scope and exclusions. Files are never cleaned "
                               "automatically."),
                mvdesign::MVColorToken::text2, this));
    error_ = new BackgroundScanSaveError(std::nullopt, this);
    layout->addWidget(error_);
    runningNote_ =
        caption(QStringLiteral("Turning this off stops future scheduled scans. Use Cancel Scan to stop "
                               "the current scan."),
                mvdesign::MVColorToken::text2, this);
    layout->addWidget(runningNote_);
    // Built whether or not a scan runs, and only hidden by `present`. A scan that starts or ends
    // therefore needs no rebuild here, unlike in the status bar.
    cancel_ = smallButton(QStringLiteral("Cancel Scan"), mvdesign::MVButtonKind::secondary,
                          QStringLiteral("background.settings.cancel"), std::move(cancelScan), this);
    layout->addWidget(cancel_, 0, Qt::AlignLeft);
    // Must stay last: `present` uses the switch, its label, the picker, the status, the error, the
    // note and the button, and those pointers have no value until they are assigned above.
    present(state);
}

void BackgroundScanSettingsSection::apply(const State& next) {
    present(next);
}

// Brings every changing control in line with `state` and the bindings. It runs from the
// constructor and from each `apply`, without comparing against the previous state, since a bound
// value can change while `state` stays equal.
void BackgroundScanSettingsSection::present(const State& state) {
    state_ = state;
    const bool enabled = isEnabled_.get();
    switch_->setOn(enabled);
    switch_->setEnabled(state.canChangeSchedule);
    switchLabel_->setEnabled(state.canChangeSchedule);
    // An interval can be chosen only while scans are on. With `canChangeSchedule` true and the
    // switch off, the switch stays usable and the picker is disabled; with `canChangeSchedule`
    // false both are disabled.
    picker_->setEnabled(state.canChangeSchedule && enabled);
    if (auto* picker = picker_->findChild<mvdesign::MVSegmentedControlWidget*>(
            QStringLiteral("background.settings.interval"))) {
        // The lookup goes through the non-template base, as a class template cannot carry
        // `Q_OBJECT` for `findChild`. The cast holds because `makeBackgroundScanIntervalPicker`
        // gives this name to a control of exactly this type; another interval type there needs the
        // same change here and in `refreshInterval`.
        static_cast<mvdesign::MVSegmentedControl<BackgroundScanInterval>*>(picker)->refresh();
    }
    status_->setText(state.statusText);
    error_->setMessage(state.saveErrorText);
    // Hidden rows take no space and no spacing in the stack.
    runningNote_->setVisible(state.isRunning);
    cancel_->setVisible(state.isRunning);
}

void BackgroundScanSettingsSection::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // Only the rounded shape is filled, so the corners outside the radius of 8 show what lies
    // behind the card.
    card.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(card, mvdesign::MVColor::surface2().resolve(this));
}

void BackgroundScanPromptView::refreshInterval() {
    // `picker_` is a `QPointer` and reads as null once the control is destroyed; the call then
    // does nothing. The cast relies on the type built by `makeBackgroundScanIntervalPicker`.
    if (auto* picker = static_cast<mvdesign::MVSegmentedControl<BackgroundScanInterval>*>(picker_.data())) {
        picker->refresh();
    }
}

void BackgroundScanPromptView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // Same radius and colour as the settings block; a change to one card's look has to be made in
    // both paint methods.
    card.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(card, mvdesign::MVColor::surface2().resolve(this));
}

}  // namespace mvfeatures
