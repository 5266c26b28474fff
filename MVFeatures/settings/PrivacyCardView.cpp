/*
 * Builds the privacy card's widgets once, without their final texts, and fills them from a content
 * value. The constructor ends with `present()`, and `setContent()` runs it again when a different
 * value arrives, so one method decides what is shown, hidden and enabled. Clicks travel the other
 * way, through the actions the host gave; a click leaves `content_` as it is, and the card changes
 * when the host hands in new content.
 */
#include "MVFeatures/settings/PrivacyCardView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <utility>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVSwitch.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/KitAccessibility.h"

namespace mvfeatures {

namespace {

// The text starts empty because `present()` supplies it. Wrapping is on by default here; a caller
// that needs a single line turns it off afterwards.
mvdesign::MVText* privacyCaption(const QString& identifier, QWidget* parent) {
    auto* text = new mvdesign::MVText({}, parent);
    text->setObjectName(identifier);
    text->setFont(mvdesign::MVFont::caption());
    text->setColor(mvdesign::MVColorToken::text2);
    text->setWraps(true);
    return text;
}

// The button is both sender and context of the connection, so the handler goes away with the
// button. An empty action makes the click do nothing instead of throwing `std::bad_function_call`.
mvdesign::MVButton* privacyButton(const QString& identifier, std::function<void()> action, QWidget* parent) {
    auto* button = new mvdesign::MVButton(
        {}, mvdesign::MVButtonStyle{mvdesign::MVButtonKind::secondary, mvdesign::MVButtonSize::small, {}},
        parent);
    button->setObjectName(identifier);
    QObject::connect(button, &QAbstractButton::clicked, button, [action = std::move(action)] {
        if (action) action();
    });
    return button;
}

}  // namespace

// `content_` and `actions_` are set before the body runs because the switch's label and its
// binding read them.
PrivacyCardView::PrivacyCardView(mvcore::PrivacyCardContent content, Actions actions, QWidget* parent)
    : QWidget(parent), content_(std::move(content)), actions_(std::move(actions)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    title_ = new mvdesign::MVText({}, this);
    title_->setFont(mvdesign::MVFont::bodyStrong());
    mvAccessibilityHeading(title_);
    layout->addWidget(title_);

    auto* toggleRow = new QHBoxLayout;
    toggleRow->setSpacing(8);
    toggleLabel_ = new mvdesign::MVText({}, this);
    toggleLabel_->setFont(mvdesign::MVFont::body());
    // The stretch of 1 gives the label the spare width and keeps the switch at the trailing edge.
    toggleRow->addWidget(toggleLabel_, 1);
    // The switch shows the model's value: a write only asks for the change,
    // and the switch follows when the model has made it.
    toggle_ = new mvdesign::MVSwitch(content_.toggleLabel,
                                     mvdesign::MVBinding<bool>{[this] { return content_.isOn; },
                                                               [this](const bool& on) {
                                                                   // Only the request goes out here; `content_.isOn`
                                                                   // stays as it was, so the binding's getter still
                                                                   // reports the old value until `setContent()`
                                                                   // replaces it.
                                                                   if (actions_.setOn) actions_.setOn(on);
                                                               }},
                                     false, {}, this);
    toggle_->setObjectName(QStringLiteral("live-settings-usage-toggle"));
    toggleRow->addWidget(toggle_);
    layout->addLayout(toggleRow);

    state_ = privacyCaption(QStringLiteral("live-settings-usage-state"), this);
    layout->addWidget(state_);

    auto* lastRow = new QHBoxLayout;
    lastRow->setSpacing(12);
    lastChoice_ = privacyCaption(QStringLiteral("live-settings-usage-last"), this);
    // Unlike the other captions, the last choice stays on one line beside its button.
    lastChoice_->setWraps(false);
    lastRow->addWidget(lastChoice_, 1);
    // The lambda looks up `actions_.withdraw` at the time of the click and tolerates an empty one,
    // so a host may leave the action out. The reset and retry buttons work the same way.
    withdraw_ = privacyButton(
        QStringLiteral("live-settings-usage-withdraw"),
        [this] {
            if (actions_.withdraw) actions_.withdraw();
        },
        this);
    lastRow->addWidget(withdraw_);
    layout->addLayout(lastRow);

    auto* resetRow = new QHBoxLayout;
    resetRow->setSpacing(12);
    resetHelp_ = privacyCaption(QStringLiteral("live-settings-usage-reset-help"), this);
    // Both widgets are aligned to the top so that the button stays level with the first line when
    // the help text wraps over several.
    resetRow->addWidget(resetHelp_, 1, Qt::AlignTop);
    reset_ = privacyButton(
        QStringLiteral("live-settings-usage-reset"),
        [this] {
            if (actions_.resetInstallID) actions_.resetInstallID();
        },
        this);
    resetRow->addWidget(reset_, 0, Qt::AlignTop);
    layout->addLayout(resetRow);

    resetNotice_ = privacyCaption(QStringLiteral("live-settings-usage-reset-done"), this);
    layout->addWidget(resetNotice_);

    // A widget rather than a bare layout, so that `present()` can hide the status text and its
    // button in one call. Its margins are zero because the card already pads its content.
    statusRow_ = new QWidget(this);
    auto* statusLayout = new QHBoxLayout(statusRow_);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(8);
    status_ = privacyCaption(QStringLiteral("live-settings-usage-status"), statusRow_);
    statusLayout->addWidget(status_, 1, Qt::AlignTop);
    retry_ = privacyButton(
        QStringLiteral("live-settings-usage-retry"),
        [this] {
            if (actions_.retry) actions_.retry();
        },
        statusRow_);
    statusLayout->addWidget(retry_, 0, Qt::AlignTop);
    layout->addWidget(statusRow_);

    // Must stay last: `present()` uses every widget pointer without a null check.
    present();
}

void PrivacyCardView::setContent(const mvcore::PrivacyCardContent& content) {
    // Equal content stops here, so a host may call this on each of its renders without touching
    // the widgets.
    if (content == content_) return;
    // Stored before `present()`, which takes its values from `content_`, as does the switch's
    // binding.
    content_ = content;
    present();
}

void PrivacyCardView::present() {
    title_->setText(content_.title);
    toggleLabel_->setText(content_.toggleLabel);
    toggle_->setOn(content_.isOn);
    // No second save while one runs.
    toggle_->setEnabled(!content_.saving);
    toggleLabel_->setEnabled(!content_.saving);
    state_->setText(content_.stateText);
    lastChoice_->setText(content_.lastChoice);
    withdraw_->setText(content_.withdrawLabel);
    // Withdraw and reset follow their own flags in the content; `saving` locks just the switch and
    // its label here, so whoever builds the content decides about these two buttons.
    withdraw_->setEnabled(content_.withdrawEnabled);
    resetHelp_->setText(content_.resetHelp);
    reset_->setText(content_.resetLabel);
    reset_->setEnabled(content_.resetEnabled);
    // Without a notice the text is cleared and the label hidden, and a hidden widget takes no room
    // in the box layout, so no gap is left above the status row.
    resetNotice_->setText(content_.resetNotice.value_or(QString()));
    resetNotice_->setVisible(content_.resetNotice.has_value());
    status_->setText(content_.status.value_or(QString()));
    status_->setColor(content_.isError ? mvdesign::MVColorToken::danger : mvdesign::MVColorToken::text2);
    retry_->setText(content_.retryLabel);
    // The button sits inside `statusRow_`, so `showsRetry` has a visible effect only while there
    // is also a status; without one the whole row is hidden.
    retry_->setVisible(content_.showsRetry);
    statusRow_->setVisible(content_.status.has_value());
}

// The surface colour is resolved for this widget on every paint instead of being stored.
void PrivacyCardView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(card, mvdesign::MVColor::surface2().resolve(this));
}

}  // namespace mvfeatures
