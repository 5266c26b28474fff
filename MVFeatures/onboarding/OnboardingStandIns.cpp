/*
 * Builds one plain page, a caption showing the page's identifier above a Back button, and links
 * that button's click to the callback it is given.
 */
#include "MVFeatures/onboarding/OnboardingStandIns.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVTypography.h"

namespace mvfeatures {

namespace {

mvdesign::MVButton* button(const QString& label, const QString& identifier, mvdesign::MVButtonKind kind,
                           QWidget* parent) {
    auto* made = new mvdesign::MVButton(
        label, mvdesign::MVButtonStyle{kind, mvdesign::MVButtonSize::large, std::nullopt}, parent);
    made->setObjectName(identifier);
    return made;
}

}  // namespace

QWidget* makeOnboardingStepStandIn(const QString& identifier, std::function<void()> back, QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(identifier);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(12);
    // This stretch and its equal at the end share the spare height, which keeps the caption and
    // button in the vertical middle.
    layout->addStretch(1);
    auto* caption = new mvdesign::MVText(identifier, page);
    caption->setFont(mvdesign::MVFont::caption());
    caption->setColor(mvdesign::MVColorToken::text3);
    layout->addWidget(caption, 0, Qt::AlignHCenter);
    auto* backButton = button(QStringLiteral("Back"), identifier + QStringLiteral(".back"),
                              mvdesign::MVButtonKind::secondary, page);
    layout->addWidget(backButton, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    // The page is the context object, so the connection and the callback stored in it end with the
    // page. An empty callback makes the click do nothing; calling an empty std::function would
    // throw.
    QObject::connect(backButton, &QAbstractButton::clicked, page, [back = std::move(back)] {
        if (back) back();
    });
    return page;
}

}  // namespace mvfeatures
