/*
 * Builds the whole card once, in the constructor, from a copy of the given data: a row with icon,
 * header texts and button, then the notes beneath it. There is no way to update it, so a new card
 * needs a new view. The texts wrap, so the card's height depends on its width and is worked out by
 * its layout. A click on the button runs the callback the host passed in.
 */
#include "MVFeatures/overview/RestoredOverviewCardView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/overview/OverviewEmptyCard.h"

namespace mvfeatures {

using namespace mvdesign;

namespace {

MVText* cssText(const QString& text, MVTextStyle style, MVColorToken color, QWidget* parent, bool numeric = false) {
    auto* view = new MVText(text, parent);
    view->mvCSSText(style, numeric).setColor(color);
    wrapping(*view);
    return view;
}

}  // namespace

// With scanned "12 GB" and files "340 files" this gives "12 GB - 340 files".
QString RestoredOverviewCardView::totalsLine(const mvcore::RestoredOverviewCard& card) {
    return card.scanned + QStringLiteral(" - ") + card.files;
}

RestoredOverviewCardView::RestoredOverviewCardView(const mvcore::RestoredOverviewCard& card,
                                                   std::function<void()> scanAgain, QWidget* parent)
    : QWidget(parent), card_(card), scanAgain_(std::move(scanAgain)) {
    setObjectName(QStringLiteral("live.overview.restored"));
    mvAccessibilityContainer(this);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(17, 17, 17, 17);
    stack->setSpacing(12);

    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    row->addWidget(new MVIconView(MVIcon::radar, 28, MVColorToken::accentText, false, this), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    header_.push_back(cssText(card.title, MVTextStyle::bodyStrong, MVColorToken::text, this));
    header_.push_back(cssText(card.ageLine, MVTextStyle::body, MVColorToken::text2, this));
    header_.push_back(cssText(card.scopeLine, MVTextStyle::body, MVColorToken::text2, this));
    // The optional note goes in before the totals, so the totals line is entry 3 of header_
    // without it and entry 4 with it.
    if (card.scopeNote) header_.push_back(cssText(*card.scopeNote, MVTextStyle::caption, MVColorToken::text2, this));
    header_.push_back(cssText(totalsLine(card), MVTextStyle::body, MVColorToken::text2, this, true));
    for (MVText* text : header_) texts->addWidget(text);
    row->addLayout(texts, 1);
    button_ = new MVButton(localized("Scan Again"), MVButtonStyle{MVButtonKind::primary, MVButtonSize::large, std::nullopt},
                           this);
    button_->setObjectName(QStringLiteral("live.overview.primary"));
    row->addWidget(button_, 0, Qt::AlignVCenter);
    stack->addLayout(row);
    // The callback may be empty, and calling an empty std::function throws, hence the test.
    connect(button_, &QAbstractButton::clicked, this, [this] {
        if (scanAgain_) scanAgain_();
    });

    for (const QString& note : card.coverageNotes) {
        notes_.push_back(cssText(note, MVTextStyle::caption, MVColorToken::text2, this));
        stack->addWidget(notes_.back());
    }
    // Added after the coverage notes, so notes_ has at least this entry and it is the last.
    notes_.push_back(cssText(card.scanAgainNote, MVTextStyle::caption, MVColorToken::text2, this));
    stack->addWidget(notes_.back());

    // Minimum makes the preferred height a floor: the card may grow but is not squeezed below it.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Relies on the layout the constructor installs; without one, layout() would be null here.
int RestoredOverviewCardView::heightForWidth(int width) const { return layout()->heightForWidth(width); }

void RestoredOverviewCardView::paintEvent(QPaintEvent*) { paintCardBorder(this); }

}  // namespace mvfeatures
