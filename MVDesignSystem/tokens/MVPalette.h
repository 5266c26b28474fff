// The palette: the colours that views draw, one light and one dark value
// per token, read from the library's resource bundle and verified byte for
// byte against the digest compiled in here before it is parsed, then checked
// strictly (size, schema, exact key sets, value ranges).
//
// The module-wide palette is loaded once per process. When it cannot be
// loaded or fails verification, the error is reported once through the log
// and views draw the compiled-in token values instead (MVColor.h), so a
// packaging slip never gives an invisible window; `resolved()` still answers
// nothing then.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtGui/QColor>

#include "MVDesignSystem/tokens/MVTheme.h"

class QWidget;

namespace mvdesign {

enum class MVPaletteError : std::uint8_t {
    // The resource is absent or a file-system call failed.
    missingResource,
    // The bytes do not hash to the expected digest.
    digestMismatch,
    // Every other refusal: size, location, symbolic links, JSON shape and values.
    invalidSchema,
};

inline constexpr std::array allPaletteErrors = {
    MVPaletteError::missingResource, MVPaletteError::digestMismatch, MVPaletteError::invalidSchema};

// "missing-resource", "digest-mismatch", "invalid-schema".
std::string_view rawValue(MVPaletteError error) noexcept;
std::optional<MVPaletteError> paletteErrorFromRawValue(std::string_view rawValue) noexcept;

// The SHA-256 of the exact palette file that ships with the library, in
// lower-case hexadecimal. Any edit of the file needs a new digest here.
inline constexpr std::string_view expectedPaletteDigest =
    "d571184eab034537ce4eca7e019337f072ec5fcbbf6c8d19163ec819c54859db";

// A palette file holds between 1 and this many bytes.
inline constexpr qsizetype maxPaletteBytes = 65536;

// The palette's colour of one token: it follows the theme of whatever draws
// it, so one value serves light and dark windows at once.
struct MVPaletteColor {
    // "com.tessaryn.morvane.palette." followed by the token's raw name.
    QString name;
    MVRGBA light;
    MVRGBA dark;

    // The token's compiled-in values under the palette's name for it.
    static MVPaletteColor compiledIn(MVColorToken token);

    const MVRGBA& value(MVTheme theme) const { return theme == MVTheme::dark ? dark : light; }
    QColor resolve(MVTheme theme) const { return value(theme).toQColor(); }
    // In the theme of the widget that draws it (MVEnvironment.h).
    QColor resolve(const QWidget* drawing) const;
};

namespace MVPaletteManifest {
// The 52 token raw names; a palette holds exactly these.
const std::set<std::string, std::less<>>& expectedNames();
}  // namespace MVPaletteManifest

// A verified palette; immutable once built.
class MVNativePalette {
public:
    // Reads "Palette.json" from a bundle folder (the library's resource
    // folder, or a folder on disk) and verifies it with the compiled-in
    // digest.
    static std::expected<MVNativePalette, MVPaletteError> fromBundle(const QString& bundleFolder);
    // Verifies bytes already read against a lower-case hexadecimal digest.
    static std::expected<MVNativePalette, MVPaletteError> fromData(const QByteArray& data,
                                                                   std::string_view expectedDigest);

    // The colour stored under a raw name, or nothing.
    const MVPaletteColor* color(std::string_view name) const;
    const std::map<std::string, MVPaletteColor, std::less<>>& colors() const { return colors_; }

private:
    std::map<std::string, MVPaletteColor, std::less<>> colors_;
};

namespace MVDesignSystem {
// The library's resource bundle, ":/MorvaneKit_MVDesignSystem.bundle";
// nothing if it is not compiled in (then the palette counts as missing).
std::optional<QString> bundle();
}  // namespace MVDesignSystem

namespace MVModulePalette {
// The module-wide palette, loaded and verified once on first use and never
// retried; nothing when that failed.
const MVNativePalette* value();
// Why it failed, when it did.
std::optional<MVPaletteError> error();
// Test seam: the module palette is read from these bytes instead of the
// resource. Only before the first use; answers false once it was loaded.
bool replaceResourceForTesting(const QByteArray& bytes);
}  // namespace MVModulePalette

}  // namespace mvdesign
