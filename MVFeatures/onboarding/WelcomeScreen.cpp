/*
 * Lays out the welcome page: an empty band at the top, and below it a centred column with the icon
 * tile, title, feature rows and the two buttons. Small helpers build the parts as children of the
 * widget passed in, and the main WelcomeScreen constructor stacks them in display order. A click
 * runs a callback handed to that constructor and changes nothing on the page itself. The
 * store-based constructor wraps two calls on the store in such callbacks and delegates to the main
 * one.
 */
#include "MVFeatures/onboarding/WelcomeScreen.h"

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGraphicsDropShadowEffect>

#include <cmath>

#include "MVCore/preset/AppStore.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVSeparator.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/DefaultButton.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/onboarding/OnboardingChrome.h"

namespace mvfeatures {

namespace {

using mvdesign::MVColorToken;
using mvdesign::MVIcon;
using mvdesign::MVText;

// The application's tile: the accent square with rounded corners under the
// icon, with a faint drop shadow. Drawn as an icon view, so assistive
// technology passes over it as over every icon.
class WelcomeIconTile final : public mvdesign::MVIconView {
public:
    static constexpr int side = 80;
    static constexpr qreal cornerRadius = 18;
    static constexpr qreal glyphFrame = 44;

    explicit WelcomeIconTile(QWidget* parent)
        : MVIconView(MVIcon::donut_small, glyphFrame, MVColorToken::onAccent, false, parent) {
        setFixedSize(side, side);
        // The effect shades whatever paintEvent draws, so the shadow follows the rounded tile and
        // not the square widget. setGraphicsEffect takes ownership of it.
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(1);
        shadow->setOffset(0, 1);
        // The same faint black in every appearance.
        shadow->setColor(mvdesign::color(MVColorToken::controlShadow).resolve(mvdesign::MVTheme::light));
        setGraphicsEffect(shadow);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        painter.fillPath(mvdesign::MVShape::roundedRectangle(cornerRadius).path(bounds),
                         mvdesign::MVAdaptiveStyle{MVColorToken::accent}.resolve(this));
        // Centres the glyph: (80 - 44) / 2 is 18, so its frame spans 18 to 62 on both axes.
        const QRectF frame((side - glyphFrame) / 2, (side - glyphFrame) / 2, glyphFrame, glyphFrame);
        paint(painter, icon(), frame, mvdesign::MVAdaptiveStyle{MVColorToken::onAccent}.resolve(this), false);
    }
};

// Size and weight go to the font and to cssLineBox alike, so a later change to either has to be
// made in both.
MVText* sizedText(const QString& content, int size, QFont::Weight weight, MVColorToken color,
                  QWidget* parent) {
    auto* text = new MVText(content, parent);
    text->setFont(mvdesign::MVFont::system(size, weight));
    cssLineBox(*text, size, weight);
    text->setColor(color);
    return text;
}

QWidget* titleBlock(QWidget* parent) {
    auto* block = new QWidget(parent);
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    MVText* title =
        sizedText(localized("Welcome to Morvane"), 26, QFont::DemiBold, MVColorToken::text, block);
    // The font is copied, changed and set again, since changing the copy alone does not touch the
    // widget. Absolute spacing is in pixels and does not scale: -0.26 is one hundredth of the size
    // 26, so it has to be reconsidered if the size changes.
    QFont font = title->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.26);
    title->setFont(font);
    title->setLineAlignment(Qt::AlignHCenter);
    wrapping(*title);
    mvAccessibilityHeading(title);
    layout->addWidget(title);

    MVText* sentence =
        sizedText(localized("See what’s using space on your Mac, review what could go, and remove "
                            "only what you choose."),
                  14, QFont::Normal, MVColorToken::text2, block);
    sentence->setLineAlignment(Qt::AlignHCenter);
    wrapping(*sentence);
    layout->addWidget(sentence);
    return block;
}

QWidget* featureRow(const WelcomeFeature& feature, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto* iconBox = new QWidget(row);
    iconBox->setFixedWidth(24);
    auto* icon = new mvdesign::MVIconView(feature.icon, 22, MVColorToken::accentText, false, iconBox);
    // iconBox has no layout, so the icon is placed by hand: an icon 22 wide lands at x = 1. The
    // box then takes the icon's height, as nothing else would give it one.
    icon->move((24 - icon->width()) / 2, 0);
    iconBox->setFixedHeight(icon->height());
    // Top alignment here and on the texts keeps the icon level with the title when the text wraps
    // to more lines.
    layout->addWidget(iconBox, 0, Qt::AlignTop);

    auto* texts = new QWidget(row);
    auto* stack = new QVBoxLayout(texts);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    auto* title = new MVText(feature.title, texts);
    title->setFont(mvdesign::MVFont::bodyStrong());
    cssLineBox(*title, 13, QFont::DemiBold);
    title->setColor(MVColorToken::text);
    wrapping(*title);
    stack->addWidget(title);
    auto* text = new MVText(feature.text, texts);
    text->setFont(mvdesign::MVFont::body());
    cssLineBox(*text, 13, QFont::Normal);
    text->setColor(MVColorToken::text2);
    wrapping(*text);
    stack->addWidget(text);
    // The stretch of 1 gives the texts the width left beside the icon box, which is the width they
    // wrap to.
    layout->addWidget(texts, 1, Qt::AlignTop);

    // The row is read as one element: its title, then its text.
    mvAccessibilityCombined(row);
    return row;
}

// The feature rows between two hairlines laid over its top and bottom edges.
class FeatureList final : public ChromeBox {
public:
    // The hairlines are children but not layout items, so they take no room of their own;
    // resizeEvent places them.
    explicit FeatureList(QWidget* parent)
        : ChromeBox(parent),
          top_(new mvdesign::MVSeparator(false, false, this)),
          bottom_(new mvdesign::MVSeparator(false, false, this)) {
        setObjectName(QStringLiteral("welcome.features"));
        auto* layout = new QVBoxLayout(this);
        // 16 and one pixel more above and below, where the hairlines lie.
        layout->setContentsMargins(0, 17, 0, 17);
        layout->setSpacing(16);
        for (const WelcomeFeature& feature : welcomeFeatures()) layout->addWidget(featureRow(feature, this));
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        ChromeBox::resizeEvent(event);
        // Repeated on each resize because no layout moves the hairlines. In a list 200 high the
        // lower one sits at y = 199, inside the 17 pixel margin and clear of the rows.
        top_->setGeometry(0, 0, width(), 1);
        bottom_->setGeometry(0, height() - 1, width(), 1);
    }

private:
    mvdesign::MVSeparator* top_;
    mvdesign::MVSeparator* bottom_;
};

}  // namespace

const std::vector<WelcomeFeature>& welcomeFeatures() {
    // Built on the first call and kept until the program ends, so callers can hold on to the
    // returned reference.
    static const std::vector<WelcomeFeature> features = {
        {MVIcon::laptop_mac, QStringLiteral("Everything stays on this Mac"),
         QStringLiteral("Scanning and analysis run locally. No account, nothing uploaded.")},
        {MVIcon::checklist, QStringLiteral("You review every item"),
         QStringLiteral("Nothing is removed without your confirmation. Items go to the Trash first.")},
        {MVIcon::info, QStringLiteral("Clear about what you get back"),
         QStringLiteral("Sizes are estimates. Space is freed when the Trash is emptied.")},
    };
    return features;
}

WelcomeScreen::WelcomeScreen(std::function<void()> getStarted, std::function<void()> skipSetup,
                             QWidget* parent)
    : ChromeBox(parent) {
    setObjectName(QStringLiteral("onboarding.welcome"));
    setFill(MVColorToken::surface);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The band keeps its fixed height, while the holder added at the end has the stretch and takes
    // the rest.
    auto* band = new QWidget(this);
    band->setFixedHeight(bandHeight);
    layout->addWidget(band);

    column_ = new QWidget;
    auto* stack = new QVBoxLayout(column_);
    stack->setContentsMargins(columnSidePadding, 0, columnSidePadding, columnBottomPadding);
    stack->setSpacing(spacing);

    stack->addWidget(new WelcomeIconTile(column_), 0, Qt::AlignHCenter);
    stack->addWidget(titleBlock(column_));
    stack->addWidget(new FeatureList(column_));

    // The button and the skip block below it, closer together than the
    // column's spacing.
    auto* actions = new QWidget(column_);
    auto* actionStack = new QVBoxLayout(actions);
    actionStack->setContentsMargins(0, 0, 0, 0);
    actionStack->setSpacing(skipGap);

    auto* start = new mvdesign::MVButton(
        localized("Get Started"),
        mvdesign::MVButtonStyle{mvdesign::MVButtonKind::primary, mvdesign::MVButtonSize::large, 20}, actions);
    start->setObjectName(QStringLiteral("welcome.getStarted"));
    start->setMinimumWidth(100);
    getStarted_ = start;
    mvDefaultButton(start);
    actionStack->addWidget(start, 0, Qt::AlignHCenter);

    auto* skipBlock = new QWidget(actions);
    auto* skipStack = new QVBoxLayout(skipBlock);
    skipStack->setContentsMargins(0, 0, 0, 0);
    skipStack->setSpacing(4);
    // The link button takes this callback directly, while getStarted is wired by the connect at
    // the end.
    skip_ = new OnboardingLinkButton(QStringLiteral("Skip Setup"), 24, std::move(skipSetup), skipBlock);
    skip_->setObjectName(QStringLiteral("welcome.skipSetup"));
    skipStack->addWidget(skip_, 0, Qt::AlignHCenter);
    auto* note = new MVText(
        localized("Starts with default settings and limited access. You can finish setup later in Settings."),
        skipBlock);
    note->setFont(mvdesign::MVFont::caption());
    note->mvLineHeight(mvdesign::MVTextStyle::caption);
    note->setColor(MVColorToken::text3);
    note->setLineAlignment(Qt::AlignHCenter);
    wrapping(*note);
    skipStack->addWidget(note);
    actionStack->addWidget(skipBlock);
    stack->addWidget(actions);

    // The maximum counts the padding inside the column: 520 + 2 * 32 = 584, which leaves 520 for
    // the content.
    auto* holder =
        new OnboardingCentredColumn(column_, columnMaximumWidth + 2 * columnSidePadding, true, this);
    layout->addWidget(holder, 1);

    // The lambda owns the callback from here on, so the moved-from parameter must not be used
    // after this. The check lets a caller pass an empty callback.
    connect(start, &QAbstractButton::clicked, this, [getStarted = std::move(getStarted)] {
        if (getStarted) getStarted();
    });
}

// QPointer turns null when the store is destroyed, and each lambda holds its own, so a click after
// that is ignored instead of reaching a dead object. The page does not own the store, which need
// not outlive it.
WelcomeScreen::WelcomeScreen(mvcore::preset::AppStore& store, QWidget* parent)
    : WelcomeScreen(
          [held = QPointer<mvcore::preset::AppStore>(&store)] {
              if (held) held->getStarted();
          },
          [held = QPointer<mvcore::preset::AppStore>(&store)] {
              if (held) held->skipAll();
          },
          parent) {}

}  // namespace mvfeatures
