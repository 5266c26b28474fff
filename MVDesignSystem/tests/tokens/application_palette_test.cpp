// The application palette Qt's own widgets draw (menus, scroll bars,
// message boxes, file dialogs): every role from the tokens in the light,
// dark and increased-contrast appearances, set on the application only when
// it changes, with the platform's own palette kept for reading the
// desktop's lightness.
#include <gtest/gtest.h>

#include <QtCore/QEvent>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include "MVDesignSystem/tokens/MVApplicationPalette.h"

namespace mvdesign {
namespace {

constexpr QPalette::ColorGroup groups[] = {QPalette::Active, QPalette::Inactive, QPalette::Disabled};

// Counts the palette changes the application is told of.
class PaletteChanges final : public QObject {
public:
    PaletteChanges() { qApp->installEventFilter(this); }
    ~PaletteChanges() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) ++count;
        return false;
    }
};

TEST(ApplicationPalette, EveryRoleComesFromTheTokensInEachAppearance) {
    struct Case {
        MVTheme theme;
        bool increaseContrast;
    };
    const Case cases[] = {
        {MVTheme::light, false}, {MVTheme::dark, false}, {MVTheme::light, true}, {MVTheme::dark, true}};
    for (const Case& each : cases) {
        SCOPED_TRACE(std::string(rawValue(each.theme)) +
                     (each.increaseContrast ? " increased contrast" : ""));
        const QPalette palette =
            mvApplicationPalette(each.theme, {.increaseContrast = each.increaseContrast});
        const auto token = [&each](MVColorToken token) { return spec(token, each.theme); };
        const MVRGBA window = token(MVColorToken::toolbar);
        for (QPalette::ColorGroup group : groups) {
            for (int role = 0; role < QPalette::NColorRoles; ++role) {
                if (role == QPalette::NoRole) continue;
                EXPECT_EQ(palette.color(group, QPalette::ColorRole(role)).alpha(), 255)
                    << group << " " << role;
            }
            EXPECT_EQ(palette.color(group, QPalette::Window), window.toQColor());
            EXPECT_EQ(palette.color(group, QPalette::Base), token(MVColorToken::field).toQColor());
            EXPECT_EQ(palette.color(group, QPalette::AlternateBase), token(MVColorToken::zebra).toQColor());
            EXPECT_EQ(palette.color(group, QPalette::Button), token(MVColorToken::ctl).toQColor());
            EXPECT_EQ(palette.color(group, QPalette::Highlight), token(MVColorToken::accent).toQColor());
            EXPECT_EQ(palette.color(group, QPalette::HighlightedText),
                      token(MVColorToken::onAccent).toQColor());
            EXPECT_EQ(palette.color(group, QPalette::Link), token(MVColorToken::accentText).toQColor());
            EXPECT_EQ(palette.color(group, QPalette::PlaceholderText), token(MVColorToken::text3).toQColor());
            EXPECT_EQ(palette.color(group, QPalette::ToolTipBase), token(MVColorToken::sheet).toQColor());
            const QColor text =
                token(group == QPalette::Disabled ? MVColorToken::text3 : MVColorToken::text).toQColor();
            for (QPalette::ColorRole role :
                 {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText}) {
                EXPECT_EQ(palette.color(group, role), text) << role;
            }
            // The lines: the design's, or opaque `text3` under increased contrast.
            const MVRGBA text3 = token(MVColorToken::text3);
            EXPECT_EQ(
                palette.color(group, QPalette::Mid),
                (each.increaseContrast ? text3 : token(MVColorToken::sepStrong).over(window)).toQColor());
            EXPECT_EQ(
                palette.color(group, QPalette::Dark),
                (each.increaseContrast ? text3 : token(MVColorToken::checkBorder).over(window)).toQColor());
        }
        // Dark means dark surfaces under light text, and the other way round;
        // text stays readable on every surface.
        const bool dark = each.theme == MVTheme::dark;
        for (QPalette::ColorRole surface : {QPalette::Window, QPalette::Base, QPalette::Button}) {
            EXPECT_EQ(palette.color(surface).lightnessF() < 0.3, dark) << surface;
            EXPECT_EQ(palette.color(surface).lightnessF() > 0.9, !dark) << surface;
        }
        EXPECT_EQ(palette.color(QPalette::Text).lightnessF() > 0.9, dark);
        const MVRGBA text = token(MVColorToken::text);
        for (MVColorToken surface : {MVColorToken::toolbar, MVColorToken::field, MVColorToken::ctl}) {
            EXPECT_GE(MVRGBA::contrast(text, token(surface)), 7.0) << rawValue(surface);
        }
    }
}

TEST(ApplicationPalette, IsSetOnTheApplicationOnlyWhenItChangesAndKeepsThePlatformsOwn) {
    const QPalette platform = QGuiApplication::palette();
    PaletteChanges changes;

    applyApplicationPalette(MVTheme::dark, MVAccessibility::standard());
    EXPECT_EQ(QGuiApplication::palette(), mvApplicationPalette(MVTheme::dark, MVAccessibility::standard()));
    EXPECT_EQ(changes.count, 1);
    // A widget made now draws the dark palette without being told.
    QScrollBar bar(Qt::Vertical);
    EXPECT_EQ(bar.palette().color(QPalette::Window), spec(MVColorToken::toolbar, MVTheme::dark).toQColor());
    EXPECT_EQ(bar.palette().color(QPalette::Button), spec(MVColorToken::ctl, MVTheme::dark).toQColor());

    // The same appearance again changes nothing; increased contrast does.
    applyApplicationPalette(MVTheme::dark, MVAccessibility::standard());
    EXPECT_EQ(changes.count, 1);
    applyApplicationPalette(MVTheme::dark, {.increaseContrast = true});
    EXPECT_EQ(changes.count, 2);
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Mid),
              spec(MVColorToken::text3, MVTheme::dark).toQColor());
    applyApplicationPalette(MVTheme::light, MVAccessibility::standard());
    EXPECT_EQ(changes.count, 3);
    EXPECT_EQ(QScrollBar().palette().color(QPalette::Window),
              spec(MVColorToken::toolbar, MVTheme::light).toQColor());

    // What the platform gave is still known, whatever was set since.
    EXPECT_EQ(platformPalette(), platform);
    applyApplicationPalette(MVTheme::dark, MVAccessibility::standard());
    EXPECT_EQ(platformPalette().color(QPalette::Window), platform.color(QPalette::Window));

    QApplication::setPalette(platformPalette());
}

}  // namespace
}  // namespace mvdesign
