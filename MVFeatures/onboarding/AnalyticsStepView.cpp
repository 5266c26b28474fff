/*
 * Builds the consent page once, in the constructor, with every text left empty, and then fills it
 * from a single content value. The constructor ends in present(), and setContent() stores a
 * different value and calls present() again, so that method is the one place where content reaches
 * the widgets. Clicks go the other way: each button calls its entry in the stored actions and
 * changes nothing on the page by itself. The page moves on when its owner hands in new content.
 */
#include "MVFeatures/onboarding/AnalyticsStepView.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVProgress.h"
#include "MVDesignSystem/controls/MVSeparator.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/onboarding/OnboardingChrome.h"
#include "MVFeatures/onboarding/StepCardOutline.h"

namespace mvfeatures {

using namespace mvdesign;

namespace {

// Makes a secondary button without a title, which present() sets later. The button is also the
// context object of its own connection, so the stored action is released together with it.
MVButton* consentButton(const QString& identifier, MVButtonSize size, std::optional<qreal> padding,
                        std::function<void()> action, QWidget* parent) {
    auto* button = new MVButton({}, MVButtonStyle{MVButtonKind::secondary, size, padding}, parent);
    button->setObjectName(identifier);
    QObject::connect(button, &QAbstractButton::clicked, button, [action = std::move(action)] {
        // Calling an empty std::function throws std::bad_function_call, so a click without an
        // action has to do nothing instead.
        if (action) action();
    });
    return button;
}

// A row of the card: an icon in `ok` beside a wrapping text.
QWidget* consentCardRow(MVIcon icon, MVText*& text, bool strong, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(10);
    layout->addWidget(new MVIconView(icon, 20, MVColorToken::ok, false, row), 0, Qt::AlignTop);
    // Handed back through the reference so that present() can fill it later; the row stays its
    // parent and owner.
    text = new MVText({}, row);
    text->mvText(strong ? MVTextStyle::bodyStrong : MVTextStyle::body);
    text->setColor(MVColorToken::text);
    wrapping(*text);
    // The stretch gives the text all the width the icon leaves. Both are aligned to the top, so
    // the icon stays beside the first line when the text wraps.
    layout->addWidget(text, 1, Qt::AlignTop);
    return row;
}

MVText* consentNote(QWidget* parent) {
    auto* text = new MVText({}, parent);
    text->mvText(MVTextStyle::caption).mvLineHeight(12, QFont::Normal, false, lineHeightMultiple);
    text->setColor(MVColorToken::text2);
    wrapping(*text);
    return text;
}

// The choice row: 16 pixels of room under a hairline across its top edge.
class ChoiceRow final : public QWidget {
public:
    // The hairline is a plain child outside the row's layout. Inside it, the hairline would become
    // one more item between the margins, next to the buttons.
    explicit ChoiceRow(QWidget* parent) : QWidget(parent), hairline_(new MVSeparator(false, false, this)) {}

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // No layout moves the hairline, so every resize has to stretch it to the new width.
        hairline_->setGeometry(0, 0, width(), 1);
    }

private:
    MVSeparator* hairline_;
};

}  // namespace

AnalyticsStepView::AnalyticsStepView(mvcore::AnalyticsStepContent content, Actions actions, QWidget* parent)
    : QWidget(parent), content_(std::move(content)), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("onboarding.analytics"));
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    auto* page = new OnboardingPage(20, this);
    frame->addWidget(page);
    // The scroll area turns its content's own fill on when it takes it; the
    // page's surface must show through in every appearance.
    page->scrollArea()->widget()->setAutoFillBackground(false);

    auto* header = new QWidget(page);
    auto* headerStack = new QVBoxLayout(header);
    headerStack->setContentsMargins(0, 0, 0, 0);
    headerStack->setSpacing(6);
    eyebrow_ = new OnboardingEyebrow({}, header);
    headerStack->addWidget(eyebrow_);
    title_ = new MVText({}, header);
    title_->mvText(MVTextStyle::title1).mvLineHeight(22, QFont::DemiBold, false, lineHeightMultiple);
    title_->setColor(MVColorToken::text);
    mvAccessibilityHeading(title_);
    headerStack->addWidget(title_);
    text_ = new MVText({}, header);
    text_->mvText(MVTextStyle::body).mvLineHeight(13, QFont::Normal, false, lineHeightMultiple);
    text_->setColor(MVColorToken::text2);
    wrapping(*text_);
    headerStack->addWidget(text_);
    page->addBlock(header);

    // The card: what leaves the computer, what never does, and the link.
    auto* card = new QWidget(page);
    auto* cardStack = new QVBoxLayout(card);
    cardStack->setContentsMargins(0, 0, 0, 0);
    cardStack->setSpacing(0);
    cardStack->addWidget(consentCardRow(MVIcon::lock, network_, true, card));
    cardStack->addWidget(new MVSeparator(false, false, card));
    cardStack->addWidget(consentCardRow(MVIcon::info, never_, false, card));
    cardStack->addWidget(new MVSeparator(false, false, card));
    auto* link = new QHBoxLayout;
    // The left margin lines the link's title up with the row texts above: 34 plus the link's own
    // side padding of 8 gives 42, the same as a row's margin of 12, icon size of 20 and spacing of
    // 10.
    link->setContentsMargins(34, 4, 12, 6);
    learnMore_ = new OnboardingLinkButton(
        {}, 24,
        [this] {
            // The callback is looked up in actions_ at click time, and a missing one makes the
            // click do nothing. The other buttons of the page work in the same way.
            if (actions_.learnMore) actions_.learnMore();
        },
        card);
    learnMore_->setObjectName(QStringLiteral("analytics.learnMore"));
    link->addWidget(learnMore_);
    link->addStretch(1);
    cardStack->addLayout(link);
    new StepCardOutline(card);
    page->addBlock(card);

    // Notes.
    auto* notes = new QWidget(page);
    auto* notesStack = new QVBoxLayout(notes);
    notesStack->setContentsMargins(0, 0, 0, 0);
    notesStack->setSpacing(2);
    off_ = consentNote(notes);
    skipNote_ = consentNote(notes);
    notesStack->addWidget(off_);
    notesStack->addWidget(skipNote_);
    page->addBlock(notes);

    // The error with its retry, only while there is one.
    errorRow_ = new QWidget(page);
    auto* errorLayout = new QHBoxLayout(errorRow_);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(8);
    error_ = new MVText({}, errorRow_);
    error_->setObjectName(QStringLiteral("analytics.error"));
    error_->mvText(MVTextStyle::body);
    error_->setColor(MVColorToken::danger);
    wrapping(*error_);
    retry_ = consentButton(
        QStringLiteral("analytics.retry"), MVButtonSize::small, std::nullopt,
        [this] {
            if (actions_.retry) actions_.retry();
        },
        errorRow_);
    // The two share their first baseline: whichever sits higher moves down
    // by the difference.
    const QFontMetricsF textMetrics(MVFont::body());
    const QFontMetricsF labelMetrics(MVFont::system(12, QFont::Normal));
    // Both baselines are measured from the top of their widget: the text starts below its vertical
    // padding, while the label's line is centred in the button's height. Baselines of 15.6 and
    // 13.2 give a shift of 2, which moves the button down by 2; swapped, they give -2, which moves
    // the text down by 2.
    const qreal textBaseline = error_->verticalPadding() + textMetrics.ascent();
    const qreal labelBaseline =
        (mvdesign::height(MVButtonSize::small) - labelMetrics.height()) / 2 + labelMetrics.ascent();
    const int shift = int(std::lround(textBaseline - labelBaseline));
    // Wraps a widget in a column with `top` pixels above it. The stretch below keeps the widget at
    // the top when the other column is taller, as when the error wraps over several lines;
    // otherwise the baselines would part.
    const auto column = [](QWidget* widget, int top) {
        auto* stack = new QVBoxLayout;
        stack->setContentsMargins(0, top, 0, 0);
        stack->setSpacing(0);
        stack->addWidget(widget);
        stack->addStretch(1);
        return stack;
    };
    errorLayout->addLayout(column(error_, std::max(-shift, 0)));
    errorLayout->addLayout(column(retry_, std::max(shift, 0)));
    // Takes the spare width, so the button follows the error text instead of standing at the far
    // edge.
    errorLayout->addStretch(1);
    page->addBlock(errorRow_);

    // The two choices, of one style; neither is the default button.
    auto* choices = new ChoiceRow(page);
    auto* choiceLayout = new QHBoxLayout(choices);
    choiceLayout->setContentsMargins(0, 16, 0, 0);
    choiceLayout->setSpacing(8);
    // The stretch stands before the spinner, so a spinner that appears or goes takes its width
    // from the stretch and the two buttons keep their places.
    choiceLayout->addStretch(1);
    spinner_ = new MVSpinner(choices);
    choiceLayout->addWidget(spinner_, 0, Qt::AlignVCenter);
    notNow_ = consentButton(
        QStringLiteral("analytics.notNow"), MVButtonSize::regular, 16,
        [this] {
            if (actions_.notNow) actions_.notNow();
        },
        choices);
    choiceLayout->addWidget(notNow_, 0, Qt::AlignVCenter);
    allow_ = consentButton(
        QStringLiteral("analytics.allow"), MVButtonSize::regular, 16,
        [this] {
            if (actions_.allow) actions_.allow();
        },
        choices);
    choiceLayout->addWidget(allow_, 0, Qt::AlignVCenter);
    page->addBlock(choices);

    // Comes last because present() writes through every widget pointer, and these are null until
    // the code above has set them.
    present();
}

void AnalyticsStepView::setContent(const mvcore::AnalyticsStepContent& content) {
    // Equal content leaves the widgets untouched.
    if (content == content_) return;
    content_ = content;
    present();
}

// Writes all of content_ every time, whatever has changed, so nothing of an earlier state stays
// behind. Callers must store the new content first.
void AnalyticsStepView::present() {
    eyebrow_->setText(content_.eyebrow);
    title_->setText(content_.title);
    text_->setText(content_.text);
    network_->setText(content_.network);
    never_->setText(content_.never);
    // The link has a fixed size policy and starts without a title, so its width has to follow this
    // text; setText() makes the layout ask for the size hint again.
    learnMore_->setText(content_.learnMore);
    off_->setText(content_.off);
    skipNote_->setText(content_.skipNote);
    error_->setText(content_.error.value_or(QString()));
    retry_->setText(content_.retryLabel);
    // A box layout gives a hidden widget neither space nor spacing, so without an error the row
    // and its gap of 20 both disappear.
    errorRow_->setVisible(content_.error.has_value());
    spinner_->setVisible(content_.saving);
    notNow_->setText(content_.notNow);
    allow_->setText(content_.allow);
    // Disabled by the same flag that shows the spinner, so no second choice can be clicked while
    // one is being saved.
    notNow_->setEnabled(!content_.saving);
    allow_->setEnabled(!content_.saving);
}

}  // namespace mvfeatures
