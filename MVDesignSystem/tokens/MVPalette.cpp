/*
 * Loads the colour palette from a bundle folder and accepts it whole or not at all: size, SHA-256
 * digest, JSON shape, then the entries, the first failure deciding the error. The palette shared
 * by the module is loaded on the first call to `value()` or `error()`, and its colours or its
 * refusal are kept for the rest of the process. Replacement bytes for tests must therefore be
 * stored before that call. `compiledIn` builds a colour from the token specs and does not depend
 * on the load.
 */
#include "MVDesignSystem/tokens/MVPalette.h"

#include <atomic>
#include <cmath>
#include <vector>

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <nlohmann/json.hpp>

#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVDesignSystem/tokens/MVRawValue.h"

Q_LOGGING_CATEGORY(mvPaletteLog, "mvdesign.palette")

namespace mvdesign {

namespace {

using json = nlohmann::json;
using Refusal = std::unexpected<MVPaletteError>;

constexpr const char* resourceFileName = "Palette.json";
constexpr const char* bundlePath = ":/MorvaneKit_MVDesignSystem.bundle";

QString colorName(std::string_view rawName) {
    // The length is passed along because a string_view need not end in a NUL.
    return QStringLiteral("com.tessaryn.morvane.palette.") +
           QString::fromUtf8(rawName.data(), qsizetype(rawName.size()));
}

// Reads the palette file of a bundle folder: a regular file, not reached
// through a symbolic link, of 1 to 65,536 bytes.
std::expected<QByteArray, MVPaletteError> resourceData(const QString& bundleFolder) {
    const QFileInfo folder(bundleFolder);
    const QString root = folder.canonicalFilePath();
    const QFileInfo named(QDir::cleanPath(folder.absoluteFilePath()) + '/' + resourceFileName);
    // `exists()` follows links and is false for a dangling one; `isSymLink()` lets that case
    // through, to be refused below as invalid-schema instead of missing-resource.
    if (root.isEmpty() || (!named.exists() && !named.isSymLink())) return Refusal(MVPaletteError::missingResource);

    // Links in the folder's path are already resolved in `root`, so the test below concerns the
    // file name alone.
    const QFileInfo file(root + '/' + resourceFileName);
    if (file.isSymLink()) return Refusal(MVPaletteError::invalidSchema);
    if (!file.isFile() || file.size() < 1 || file.size() > maxPaletteBytes) {
        return Refusal(MVPaletteError::invalidSchema);
    }

    QFile input(file.filePath());
    if (!input.open(QIODevice::ReadOnly)) return Refusal(MVPaletteError::missingResource);
    // One byte more than allowed tells a file that grew since its size was read.
    const QByteArray data = input.read(maxPaletteBytes + 1);
    if (input.error() != QFileDevice::NoError) return Refusal(MVPaletteError::missingResource);
    if (data.isEmpty() || data.size() > maxPaletteBytes) return Refusal(MVPaletteError::invalidSchema);
    return data;
}

// Parses without exceptions, refuses anything after the document and an
// object that repeats a key (the key sets below would not see the
// repetition).
std::optional<json> parseStrictly(const QByteArray& data) {
    // The parser takes a NUL byte for the end of the input and would let
    // anything after it through.
    if (data.contains('\0')) return std::nullopt;
    // One key set for each object still open, innermost last: `name` in two sibling entries is no
    // repetition, `name` twice in one entry is.
    std::vector<std::set<std::string>> openObjects;
    bool repeatedKey = false;
    json::parser_callback_t callback = [&](int, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_start) {
            openObjects.emplace_back();
        } else if (event == json::parse_event_t::object_end) {
            openObjects.pop_back();
        } else if (event == json::parse_event_t::key && !openObjects.empty()) {
            if (!openObjects.back().insert(parsed.get<std::string>()).second) repeatedKey = true;
        }
        // True keeps the parsed value; a repeated key is only noted here and refuses the document
        // after the parse.
        return true;
    };
    // With exceptions off, malformed input comes back as a discarded value, tested next.
    json document = json::parse(data.constBegin(), data.constEnd(), callback, false);
    if (document.is_discarded() || repeatedKey) return std::nullopt;
    return document;
}

bool hasExactKeys(const json& object, std::initializer_list<std::string_view> keys) {
    // With equal sizes, finding every listed key also proves there is no extra one, provided the
    // listed keys are distinct.
    if (!object.is_object() || object.size() != keys.size()) return false;
    for (std::string_view key : keys) {
        if (!object.contains(key)) return false;
    }
    return true;
}

// [r, g, b, a]: four finite numbers (never booleans), r, g and b in 0 to
// 255 and a in 0 to 1, bounds included.
std::optional<MVRGBA> componentColor(const json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_array() || found->size() != 4) return std::nullopt;
    double values[4];
    for (std::size_t index = 0; index < 4; ++index) {
        const json& element = (*found)[index];
        if (!element.is_number()) return std::nullopt;
        // Integers are widened, so 255 and 255.0 give the same component.
        values[index] = element.get<double>();
        if (!std::isfinite(values[index])) return std::nullopt;
    }
    for (std::size_t index = 0; index < 3; ++index) {
        if (!(values[index] >= 0 && values[index] <= 255)) return std::nullopt;
    }
    if (!(values[3] >= 0 && values[3] <= 1)) return std::nullopt;
    return MVRGBA{.red = values[0], .green = values[1], .blue = values[2], .alpha = values[3]};
}

// The kept outcome of the load: exactly one of the two members is set.
struct ModulePalette {
    std::optional<MVNativePalette> palette;
    std::optional<MVPaletteError> error;
};

// No value means no replacement. An empty byte array still counts as one, and is refused as
// invalid-schema.
std::optional<QByteArray>& replacementBytes() {
    static std::optional<QByteArray> bytes;
    return bytes;
}

std::atomic<bool> modulePaletteLoaded{false};

ModulePalette loadModulePalette() {
    // Raised before the replacement is looked at, so that one offered after the load is turned
    // away instead of being stored without effect.
    modulePaletteLoaded = true;
    // This error stands when there is neither a replacement nor a bundle folder.
    std::expected<MVNativePalette, MVPaletteError> loaded = Refusal(MVPaletteError::missingResource);
    if (replacementBytes()) {
        // A replacement is held to the same digest as the bundled file, so altered bytes lead to a
        // refusal and the compiled-in colours, not to altered colours.
        loaded = MVNativePalette::fromData(*replacementBytes(), expectedPaletteDigest);
    } else if (const std::optional<QString> folder = MVDesignSystem::bundle()) {
        loaded = MVNativePalette::fromBundle(*folder);
    }
    if (!loaded) {
        // Said once: the window still draws, in the compiled-in colours.
        qCWarning(mvPaletteLog, "the palette was refused (%s); drawing the compiled-in token colours",
                  std::string(rawValue(loaded.error())).c_str());
        return ModulePalette{.palette = std::nullopt, .error = loaded.error()};
    }
    return ModulePalette{.palette = std::move(*loaded), .error = std::nullopt};
}

const ModulePalette& modulePalette() {
    // A local static is initialised once even if several threads arrive together, so the file is
    // read, and a refusal logged, at most once.
    static const ModulePalette palette = loadModulePalette();
    return palette;
}

}  // namespace

std::string_view rawValue(MVPaletteError error) noexcept {
    switch (error) {
    case MVPaletteError::missingResource: return "missing-resource";
    case MVPaletteError::digestMismatch: return "digest-mismatch";
    case MVPaletteError::invalidSchema: return "invalid-schema";
    }
    return "invalid-schema";
}

std::optional<MVPaletteError> paletteErrorFromRawValue(std::string_view rawValue) noexcept {
    return detail::caseWithRawValue(
        allPaletteErrors, [](MVPaletteError error) { return mvdesign::rawValue(error); }, rawValue);
}

// The name is formed as for a loaded entry, so a token's colour has the same name from either
// source.
MVPaletteColor MVPaletteColor::compiledIn(MVColorToken token) {
    return MVPaletteColor{
        .name = colorName(rawValue(token)), .light = spec(token, MVTheme::light), .dark = spec(token, MVTheme::dark)};
}

// The theme is looked up at each call; a caller that keeps the result must resolve again after an
// environment change.
QColor MVPaletteColor::resolve(const QWidget* drawing) const { return resolve(theme(drawing)); }

// Derived from the token list, so adding a token also changes what `fromData` demands of the file.
const std::set<std::string, std::less<>>& MVPaletteManifest::expectedNames() {
    static const std::set<std::string, std::less<>> names = [] {
        std::set<std::string, std::less<>> result;
        for (MVColorToken token : allColorTokens) result.emplace(rawValue(token));
        return result;
    }();
    return names;
}

std::expected<MVNativePalette, MVPaletteError> MVNativePalette::fromBundle(const QString& bundleFolder) {
    const auto data = resourceData(bundleFolder);
    if (!data) return Refusal(data.error());
    return fromData(*data, expectedPaletteDigest);
}

std::expected<MVNativePalette, MVPaletteError> MVNativePalette::fromData(const QByteArray& data,
                                                                         std::string_view expectedDigest) {
    // Checked here as well because replacement bytes do not pass through `resourceData`.
    if (data.isEmpty() || data.size() > maxPaletteBytes) return Refusal(MVPaletteError::invalidSchema);
    // The digest comes before any parsing: bytes that are not the shipped
    // file are never interpreted.
    const QByteArray digest = QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
    // `toHex` writes lowercase digits, so the expected digest must be lowercase too.
    if (std::string_view(digest.constData(), std::size_t(digest.size())) != expectedDigest) {
        return Refusal(MVPaletteError::digestMismatch);
    }

    const std::optional<json> document = parseStrictly(data);
    if (!document || !hasExactKeys(*document, {"schema", "colors"})) return Refusal(MVPaletteError::invalidSchema);
    // An integer 1: not true, not 1.0, not "1".
    const json& schema = (*document)["schema"];
    if (!schema.is_number_integer() || schema.get<std::int64_t>() != 1) return Refusal(MVPaletteError::invalidSchema);

    const auto& expected = MVPaletteManifest::expectedNames();
    const json& entries = (*document)["colors"];
    // Two tokens sharing a raw name would collapse in the set and leave it smaller than
    // `colorTokenCount`; every file is then refused.
    if (expected.size() != colorTokenCount || !entries.is_array() || entries.size() != expected.size()) {
        return Refusal(MVPaletteError::invalidSchema);
    }

    MVNativePalette palette;
    for (const json& entry : entries) {
        if (!hasExactKeys(entry, {"name", "light", "dark"}) || !entry["name"].is_string()) {
            return Refusal(MVPaletteError::invalidSchema);
        }
        const std::string name = entry["name"].get<std::string>();
        // The entry count already equals the token count, so with no unknown and no repeated name,
        // every token ends up with a colour.
        if (!expected.contains(name) || palette.colors_.contains(name)) return Refusal(MVPaletteError::invalidSchema);
        const std::optional<MVRGBA> light = componentColor(entry, "light");
        // The dark colour is read only after a valid light one, so the test of `dark` covers both.
        const std::optional<MVRGBA> dark = light ? componentColor(entry, "dark") : std::nullopt;
        if (!dark) return Refusal(MVPaletteError::invalidSchema);
        palette.colors_.emplace(
            name, MVPaletteColor{.name = colorName(name), .light = *light, .dark = *dark});
    }
    if (palette.colors_.size() != expected.size()) return Refusal(MVPaletteError::invalidSchema);
    return palette;
}

// Null for an unknown name. The pointer leads into this palette's own storage and must not outlive
// it.
const MVPaletteColor* MVNativePalette::color(std::string_view name) const {
    const auto found = colors_.find(name);
    return found == colors_.end() ? nullptr : &found->second;
}

std::optional<QString> MVDesignSystem::bundle() {
    // The folder is tested once and the answer kept, so a resource registered after the first call
    // goes unnoticed.
    static const std::optional<QString> folder =
        QFileInfo(bundlePath).isDir() ? std::optional<QString>(bundlePath) : std::nullopt;
    return folder;
}

// Null after a refusal, with the reason in `error()`. The palette lives in a static, so the
// pointer can be kept.
const MVNativePalette* MVModulePalette::value() {
    const ModulePalette& palette = modulePalette();
    return palette.palette ? &*palette.palette : nullptr;
}

std::optional<MVPaletteError> MVModulePalette::error() { return modulePalette().error; }

// True says only that the bytes were stored; they are checked at the load. Before it, a later call
// replaces the bytes of an earlier one.
bool MVModulePalette::replaceResourceForTesting(const QByteArray& bytes) {
    if (modulePaletteLoaded) return false;
    replacementBytes() = bytes;
    return true;
}

}  // namespace mvdesign
