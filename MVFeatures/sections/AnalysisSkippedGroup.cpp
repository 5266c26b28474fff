/*
 * Pairs a clickable label with a panel of sentences, while the open or closed state is decided
 * outside. A click only calls the callback with the opposite of the current flag; the chevron and
 * the panel change when `render` is called with the new value. `render` also remembers the
 * sentences it last built, so their widgets are replaced only when the list differs.
 */
#include "MVFeatures/sections/AnalysisSkippedGroup.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/overview/OverviewWidgets.h"

namespace mvfeatures {

using namespace mvdesign;

namespace {
constexpr int chevronSide = 14;
constexpr int chevronSpacing = 6;
}  // namespace

SkippedDisclosureButton::SkippedDisclosureButton(QWidget* parent) : QAbstractButton(parent) {
    // `paintEvent` draws nothing, so this text is never painted by the button; it gives the button
    // its accessible name.
    setText(localized("Skipped items"));
    setFocusPolicy(Qt::StrongFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(chevronSpacing);
    chevron_ = new MVIconView(MVIcon::chevron_right, chevronSide, MVColorToken::text2, false, this);
    row->addWidget(chevron_, 0, Qt::AlignTop);
    auto* label = new QWidget(this);
    auto* stack = new QVBoxLayout(label);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    stack->addWidget(detail::styledText(localized("Skipped items"), MVTextStyle::bodyStrong,
                                        MVColorToken::text, true, label));
    summary_ = detail::styledText(QString(), MVTextStyle::caption, MVColorToken::text2, true, label);
    summary_->setObjectName(QStringLiteral("live.skipped.summary"));
    stack->addWidget(summary_);
    row->addWidget(label, 1);
    // The label's texts are read through the button, not on their own.
    for (QWidget* child : label->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The height-for-width flag makes the parent layout ask `heightForWidth`, so a summary that
    // needs more lines in a narrow window gets a taller button.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The new text may need another height, so the parent layout is told to measure the button again.
void SkippedDisclosureButton::setSummary(const QString& summary) {
    summary_->setText(summary);
    setAccessibleDescription(summary);
    updateGeometry();
}

void SkippedDisclosureButton::setExpanded(bool expanded) {
    // `render` calls this on each pass; without the early return, assistive tools would hear of a
    // change that did not happen.
    if (expanded == expanded_) return;
    expanded_ = expanded;
    chevron_->setIcon(expanded ? MVIcon::expand_more : MVIcon::chevron_right);
    // In this event the bits name the states that changed, not their new values, so both are set
    // whether the group opens or closes.
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

QSize SkippedDisclosureButton::sizeHint() const {
    return layout()->sizeHint();
}

QSize SkippedDisclosureButton::minimumSizeHint() const {
    return layout()->minimumSize();
}

int SkippedDisclosureButton::heightForWidth(int width) const {
    return layout()->totalHeightForWidth(width);
}

void SkippedDisclosureButton::paintEvent(QPaintEvent*) {
    // The texts and the chevron draw themselves; a focused button shows the
    // shared focus ring.
}

AnalysisSkippedGroup::AnalysisSkippedGroup(std::function<void(bool)> setExpanded, QWidget* parent)
    : QWidget(parent), setExpanded_(std::move(setExpanded)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    button_ = new SkippedDisclosureButton(this);
    stack->addWidget(button_);
    content_ = new QWidget(this);
    sentences_ = new QVBoxLayout(content_);
    // The left inset is 14 + 6 = 20, the chevron and its gap, so the sentences line up under the
    // title.
    sentences_->setContentsMargins(chevronSide + chevronSpacing, 4, 0, 0);
    sentences_->setSpacing(4);
    stack->addWidget(content_);
    // Hidden to match the button's initial `expanded_` of false.
    content_->hide();
    connect(button_, &QAbstractButton::clicked, this, [this] {
        if (setExpanded_) setExpanded_(!button_->expanded());
    });
}

void AnalysisSkippedGroup::render(const QString& summary, const std::vector<QString>& sentences,
                                  bool expanded) {
    button_->setSummary(summary);
    button_->setExpanded(expanded);
    if (sentences != shown_) {
        // A layout item does not own its widget, so the widget and the item are disposed of
        // separately. `takeAt(0)` returns null once the layout is empty, which ends the loop.
        while (QLayoutItem* item = sentences_->takeAt(0)) {
            detail::discardWidget(item->widget());
            delete item;
        }
        for (std::size_t position = 0; position < sentences.size(); ++position) {
            auto* sentence = detail::styledText(sentences[position], MVTextStyle::caption, MVColorToken::warn,
                                                true, content_);
            sentence->setObjectName(QStringLiteral("live.issue.") + QString::number(position));
            sentences_->addWidget(sentence);
        }
        shown_ = sentences;
    }
    // Kept outside the comparison, so opening or closing works when the sentences are unchanged.
    content_->setVisible(expanded);
}

}  // namespace mvfeatures
