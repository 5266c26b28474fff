// The accessibility policy and where a widget reads its settings and theme.
#include <gtest/gtest.h>

#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "support/accessibility.h"

namespace mvdesign {
namespace {

using testing::contrast;
using testing::transparency;
using testing::withoutColor;

// Every setting on at once, for checking which rule wins when several apply.
constexpr MVAccessibility all{true, true, true};

TEST(AccessibilityPolicy, IncreasedContrastTurnsLineTokensIntoOpaqueText3) {
    // Channels run from 0 to 255 but alpha from 0 to 1, so the last 1 means fully opaque.
    const MVRGBA lightLine{0x6B, 0x6B, 0x71, 1};
    const MVRGBA darkLine{0xA3, 0xA3, 0xAA, 1};
    for (MVColorToken token : MVAccessibilityPolicy::lineTokens) {
        SCOPED_TRACE(std::string(rawValue(token)));
        EXPECT_EQ(MVAccessibilityPolicy::color(token, MVTheme::light, contrast), lightLine);
        EXPECT_EQ(MVAccessibilityPolicy::color(token, MVTheme::dark, contrast), darkLine);
        // The contrast rule ends the evaluation: reduced transparency adds nothing.
        EXPECT_EQ(MVAccessibilityPolicy::color(token, MVTheme::dark, all), darkLine);
        // With no setting on, the policy hands back the token's own colour unchanged.
        EXPECT_EQ(MVAccessibilityPolicy::color(token, MVTheme::light, MVAccessibility::standard()),
                  spec(token, MVTheme::light));
    }
    // Fills are not lines.
    EXPECT_EQ(MVAccessibilityPolicy::color(MVColorToken::sel, MVTheme::light, contrast),
              spec(MVColorToken::sel, MVTheme::light));
}

TEST(AccessibilityPolicy, ReducedTransparencyCompositesTranslucentFillsOverTheSurface) {
    const MVRGBA sel = MVAccessibilityPolicy::color(MVColorToken::sel, MVTheme::light, transparency);
    // These are the channels 0x0A, 0x66, 0xD8 at 12 percent over white: red is 255 - 0.12 * (255 -
    // 10) = 225.6. The tight tolerance means the policy must keep fractions and not round to whole
    // channel values.
    EXPECT_NEAR(sel.red, 225.6, 1e-9);
    EXPECT_NEAR(sel.green, 236.64, 1e-9);
    EXPECT_NEAR(sel.blue, 250.32, 1e-9);
    EXPECT_EQ(sel.alpha, 1);

    // Indexed by the numeric value of the theme, so the light surface has to come first and the
    // dark one second, in the order of the enum. Both are opaque, which is why every composited
    // result has alpha 1.
    const MVRGBA base[] = {{255, 255, 255, 1}, {0x1E, 0x1E, 0x20, 1}};
    for (MVColorToken token : MVAccessibilityPolicy::translucentFills) {
        for (MVTheme theme : allThemes) {
            SCOPED_TRACE(std::string(rawValue(token)) + " " + std::string(rawValue(theme)));
            const MVRGBA adapted = MVAccessibilityPolicy::color(token, theme, transparency);
            EXPECT_EQ(adapted, spec(token, theme).over(base[std::size_t(theme)]));
            EXPECT_EQ(adapted.alpha, 1);
        }
    }
    // The dimming behind sheets is no fill: it stays translucent.
    EXPECT_EQ(MVAccessibilityPolicy::color(MVColorToken::overlay, MVTheme::dark, transparency),
              spec(MVColorToken::overlay, MVTheme::dark));
}

TEST(AccessibilityPolicy, HairlinesBecomeOnePixelUnderContrastOnly) {
    EXPECT_EQ(MVAccessibilityPolicy::strokeWidth(0.5, contrast), 1);
    EXPECT_EQ(MVAccessibilityPolicy::strokeWidth(1, contrast), 1);
    // Contrast sets a minimum of one pixel, not a fixed width: 0.5 rises to 1, while 2 stays 2.
    EXPECT_EQ(MVAccessibilityPolicy::strokeWidth(2, contrast), 2);
    EXPECT_EQ(MVAccessibilityPolicy::strokeWidth(0.5, MVAccessibility::standard()), 0.5);
    EXPECT_EQ(MVAccessibilityPolicy::strokeWidth(0.5, transparency), 0.5);
    EXPECT_EQ(MVAccessibilityPolicy::strokeWidth(0.5, withoutColor), 0.5);
}

TEST(AccessibilityPolicy, ToneOutlineShowsUnderContrastOrWithoutColourAndSelectionBarWithoutColour) {
    // Walks all eight combinations of the three settings, one bit each; bits = 5 turns on the
    // first and third. The expected values are read back from the named fields, so they hold
    // whatever order the bits fill them in.
    for (int bits = 0; bits < 8; ++bits) {
        const MVAccessibility settings{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
        EXPECT_EQ(MVAccessibilityPolicy::showsToneOutline(settings),
                  settings.increaseContrast || settings.differentiateWithoutColor)
            << bits;
        EXPECT_EQ(MVAccessibilityPolicy::showsSelectionBar(settings), settings.differentiateWithoutColor) << bits;
    }
}

TEST(Environment, AnOverrideHoldsForItsSubtreeAndTheNearestOneWins) {
    QWidget window;
    auto* panel = new QWidget(&window);
    auto* row = new QWidget(panel);
    // Without an override on the widget or its ancestors, the lookup ends at the system settings,
    // and the override itself reads as empty.
    EXPECT_EQ(mvAccessibility(row), systemAccessibility());
    EXPECT_EQ(mvAccessibilityOverride(row), std::nullopt);

    setAccessibilityOverride(&window, contrast);
    EXPECT_EQ(mvAccessibility(row), contrast);
    // An override with everything off still counts as one: it stops the search at the panel, so
    // the window's contrast no longer reaches the row.
    setAccessibilityOverride(panel, MVAccessibility::standard());
    EXPECT_EQ(mvAccessibility(row), MVAccessibility::standard());
    EXPECT_EQ(mvAccessibility(&window), contrast);

    // Passing no value removes the panel's override, which is different from the all-off one
    // above, and the row inherits from the window again.
    setAccessibilityOverride(panel, std::nullopt);
    EXPECT_EQ(mvAccessibility(row), contrast);
}

TEST(Environment, AnAllOffOverrideHidesTheSystemSettings) {
    // The system settings are shared by the whole process, so the last line of this test puts the
    // standard ones back for the tests that run after it.
    setSystemAccessibility(contrast);
    QWidget window;
    auto* row = new QWidget(&window);
    EXPECT_EQ(mvAccessibility(row), contrast);
    setAccessibilityOverride(&window, MVAccessibility::standard());
    EXPECT_EQ(mvAccessibility(row), MVAccessibility::standard());
    setSystemAccessibility(MVAccessibility::standard());
}

TEST(Environment, ThemeComesFromTheNearestWidgetThenTheApplication) {
    QWidget window;
    auto* row = new QWidget(&window);
    // Relies on the application still having its light theme, so a test that changes that theme
    // must restore it, as this one does at its end.
    EXPECT_EQ(theme(row), MVTheme::light);
    EXPECT_EQ(theme(nullptr), MVTheme::light);
    setTheme(&window, MVTheme::dark);
    EXPECT_EQ(theme(row), MVTheme::dark);
    setTheme(row, MVTheme::light);
    EXPECT_EQ(theme(row), MVTheme::light);
    EXPECT_EQ(theme(&window), MVTheme::dark);

    QWidget other;
    setTheme(qApp, MVTheme::dark);
    EXPECT_EQ(theme(&other), MVTheme::dark);
    EXPECT_EQ(theme(nullptr), MVTheme::dark);
    // The row's own theme outranks both the dark window and the dark application.
    EXPECT_EQ(theme(row), MVTheme::light);
    setTheme(qApp, MVTheme::light);
}

TEST(Environment, ChangesAreAnnouncedToTheSubtree) {
    class Listener : public QWidget {
    public:
        using QWidget::QWidget;
        int changes = 0;

    protected:
        bool event(QEvent* event) override {
            // Counts the event and still passes it on, so that the base class handles it as usual.
            if (event->type() == environmentChangeEvent()) ++changes;
            return QWidget::event(event);
        }
    };
    QWidget window;
    // The listener sits two levels below the window, with a plain widget between them, so the
    // announcement has to travel past direct children.
    auto* inner = new Listener(new QWidget(&window));
    Listener outside;
    setTheme(&window, MVTheme::dark);
    setAccessibilityOverride(&window, withoutColor);
    // One event for the theme and one for the accessibility override; the separate top-level
    // widget hears neither.
    EXPECT_EQ(inner->changes, 2);
    EXPECT_EQ(outside.changes, 0);
}

TEST(MVAdaptiveStyle, ResolvesInTheDrawingWidgetsThemeAndSettings) {
    QWidget window;
    auto* row = new QWidget(&window);
    // The style holds a token and not a finished colour, so the same object resolves differently
    // as the window's theme and settings change below.
    const MVAdaptiveStyle selection{MVColorToken::sel};
    EXPECT_EQ(selection.resolve(row), spec(MVColorToken::sel, MVTheme::light).toQColor());
    setTheme(&window, MVTheme::dark);
    EXPECT_EQ(selection.resolve(row), spec(MVColorToken::sel, MVTheme::dark).toQColor());
    setAccessibilityOverride(&window, transparency);
    EXPECT_EQ(selection.resolve(row).alpha(), 255);
    EXPECT_EQ(selection.resolve(row),
              MVAccessibilityPolicy::color(MVColorToken::sel, MVTheme::dark, transparency).toQColor());

    // Clear stays fully transparent even with every setting on: reduced transparency must not
    // composite it over the surface as it does a translucent fill.
    for (const MVAccessibility settings : {MVAccessibility::standard(), all}) {
        setAccessibilityOverride(&window, settings);
        EXPECT_EQ(MVAdaptiveStyle::clear().resolve(row), QColor(Qt::transparent));
    }
}

}  // namespace
}  // namespace mvdesign
