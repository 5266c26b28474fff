/*
 * Works out which accessibility settings a widget draws with and adapts colours and strokes to
 * them. One static value holds the system's settings; an override sits on a widget as a dynamic
 * property packed into an integer. The nearest override up the parent chain replaces the system's
 * settings as a whole, not flag by flag. The policy functions depend only on the settings and
 * values passed in, and MVAdaptiveStyle joins lookup and policy at draw time.
 */
#include "MVDesignSystem/tokens/MVAccessibility.h"

#include <algorithm>

#include <QtCore/QCoreApplication>
#include <QtWidgets/QWidget>

#include "MVDesignSystem/tokens/MVEnvironment.h"

namespace mvdesign {

namespace {

constexpr const char* overrideProperty = "mvAccessibilityOverride";

MVAccessibility& systemSettings() {
    static MVAccessibility settings;
    return settings;
}

// Packs the flags into bits 0 to 3: increased contrast with reduced motion gives 1 | 8 = 9. decode
// reads the same bits, so a new flag needs its bit in both.
int encode(MVAccessibility settings) {
    return (settings.increaseContrast ? 1 : 0) | (settings.reduceTransparency ? 2 : 0) |
           (settings.differentiateWithoutColor ? 4 : 0) | (settings.reduceMotion ? 8 : 0);
}

MVAccessibility decode(int bits) {
    return MVAccessibility{.increaseContrast = (bits & 1) != 0,
                           .reduceTransparency = (bits & 2) != 0,
                           .differentiateWithoutColor = (bits & 4) != 0,
                           .reduceMotion = (bits & 8) != 0};
}

template <std::size_t count>
bool contains(const std::array<MVColorToken, count>& tokens, MVColorToken token) {
    return std::find(tokens.begin(), tokens.end(), token) != tokens.end();
}

}  // namespace

MVAccessibility systemAccessibility() { return systemSettings(); }

void setSystemAccessibility(MVAccessibility settings) {
    if (systemSettings() == settings) return;
    // Stored before the announcement, so code that reads the settings in response gets the new
    // ones.
    systemSettings() = settings;
    if (QCoreApplication* application = QCoreApplication::instance()) detail::announceEnvironmentChange(application);
}

std::optional<MVAccessibility> mvAccessibilityOverride(const QWidget* widget) {
    for (const QWidget* current = widget; current != nullptr; current = current->parentWidget()) {
        // Only ever a dynamic property: `QObject::property` would first
        // compare the name with every declared property of the widget's
        // classes, for each ancestor, on every paint that resolves a colour.
        const QList<QByteArray> names = current->dynamicPropertyNames();
        for (const QByteArray& name : names) {
            if (name != overrideProperty) continue;
            const QVariant value = current->property(overrideProperty);
            // An override with all flags off is stored as 0, which is still a valid QVariant, so
            // it ends the walk here and hides the system's settings.
            if (value.isValid()) return decode(value.toInt());
        }
    }
    return std::nullopt;
}

void setAccessibilityOverride(QWidget* widget, std::optional<MVAccessibility> settings) {
    detail::setEnvironmentProperty(widget, overrideProperty, settings ? QVariant(encode(*settings)) : QVariant());
}

MVAccessibility mvAccessibility(const QWidget* widget) {
    return mvAccessibilityOverride(widget).value_or(systemAccessibility());
}

MVRGBA MVAccessibilityPolicy::color(MVColorToken token, MVTheme theme, MVAccessibility settings) {
    if (settings.increaseContrast && contains(lineTokens, token)) return spec(MVColorToken::text3, theme);
    const MVRGBA value = spec(token, theme);
    if (settings.reduceTransparency && contains(translucentFills, token)) {
        // Light `hover`, black at 0.04 over white, comes out as an opaque grey of about 245 per
        // channel (255 × 0.96).
        return value.over(spec(MVColorToken::surface, theme));
    }
    return value;
}

qreal MVAccessibilityPolicy::strokeWidth(qreal width, MVAccessibility settings) {
    // 0.5 becomes 1 and 1.5 stays; a width of 0 also becomes 1.
    return settings.increaseContrast && width <= 1 ? 1 : width;
}

bool MVAccessibilityPolicy::showsToneOutline(MVAccessibility settings) {
    return settings.increaseContrast || settings.differentiateWithoutColor;
}

bool MVAccessibilityPolicy::showsSelectionBar(MVAccessibility settings) { return settings.differentiateWithoutColor; }

QColor MVAdaptiveStyle::resolve(const QWidget* drawing) const {
    if (!token) return QColor(Qt::transparent);
    return MVAccessibilityPolicy::color(*token, theme(drawing), mvAccessibility(drawing)).toQColor();
}

}  // namespace mvdesign
