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

WelcomeScreen::WelcomeScreen(std::function<void()> getStarted, std::function<void()> skipSetup, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("onboarding.welcome"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(12);
    layout->addStretch(1);

    auto* title = new mvdesign::MVText(QStringLiteral("Welcome to Morvane"), this);
    title->setObjectName(QStringLiteral("welcome.title"));
    title->setFont(mvdesign::MVFont::title1());
    title->setColor(mvdesign::MVColorToken::text);
    layout->addWidget(title, 0, Qt::AlignHCenter);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    auto* skip = button(QStringLiteral("Skip Setup"), QStringLiteral("welcome.skipSetup"),
                        mvdesign::MVButtonKind::secondary, this);
    auto* start = button(QStringLiteral("Get Started"), QStringLiteral("welcome.getStarted"),
                         mvdesign::MVButtonKind::primary, this);
    actions->addStretch(1);
    actions->addWidget(skip);
    actions->addWidget(start);
    actions->addStretch(1);
    layout->addSpacing(12);
    layout->addLayout(actions);
    layout->addStretch(1);

    connect(start, &QAbstractButton::clicked, this, [getStarted = std::move(getStarted)] {
        if (getStarted) getStarted();
    });
    connect(skip, &QAbstractButton::clicked, this, [skipSetup = std::move(skipSetup)] {
        if (skipSetup) skipSetup();
    });
}

QWidget* makeOnboardingStepStandIn(const QString& identifier, std::function<void()> back, QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(identifier);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(12);
    layout->addStretch(1);
    auto* caption = new mvdesign::MVText(identifier, page);
    caption->setFont(mvdesign::MVFont::caption());
    caption->setColor(mvdesign::MVColorToken::text3);
    layout->addWidget(caption, 0, Qt::AlignHCenter);
    auto* backButton = button(QStringLiteral("Back"), identifier + QStringLiteral(".back"),
                              mvdesign::MVButtonKind::secondary, page);
    layout->addWidget(backButton, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    QObject::connect(backButton, &QAbstractButton::clicked, page, [back = std::move(back)] {
        if (back) back();
    });
    return page;
}

}  // namespace mvfeatures
