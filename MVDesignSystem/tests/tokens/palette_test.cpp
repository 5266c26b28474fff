// The palette: the shipped file verifies against the compiled-in digest,
// any other bytes are refused before they are parsed, and a file with the
// right digest is still checked strictly.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <nlohmann/json.hpp>

#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVPalette.h"

namespace mvdesign {
namespace {

using json = nlohmann::ordered_json;

QByteArray shippedPalette() {
    QFile file(QStringLiteral(":/MorvaneKit_MVDesignSystem.bundle/Palette.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

std::string digestOf(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

// Checks bytes with their own digest, so that what is tested is the schema.
std::expected<MVNativePalette, MVPaletteError> verifiedWithOwnDigest(const QByteArray& bytes) {
    return MVNativePalette::fromData(bytes, digestOf(bytes));
}

std::expected<MVNativePalette, MVPaletteError> verifiedWithOwnDigest(const json& document) {
    return verifiedWithOwnDigest(QByteArray::fromStdString(document.dump()));
}

json shippedDocument() { return json::parse(shippedPalette().toStdString()); }

TEST(Palette, ShippedFileHasTheCompiledInDigestAndVerifies) {
    const QByteArray bytes = shippedPalette();
    EXPECT_EQ(digestOf(bytes), expectedPaletteDigest);
    const auto palette = MVNativePalette::fromData(bytes, expectedPaletteDigest);
    ASSERT_TRUE(palette.has_value());
    EXPECT_EQ(palette->colors().size(), colorTokenCount);
    EXPECT_EQ(palette->color("surface-2")->name, QStringLiteral("com.tessaryn.morvane.palette.surface-2"));
    EXPECT_EQ(palette->color("surface2"), nullptr);
}

// The file holds each token's designed values, so the palette and the
// compiled-in table never draw differently.
TEST(Palette, ShippedFileHoldsTheCompiledInValuesOfEveryToken) {
    const auto palette = MVNativePalette::fromData(shippedPalette(), expectedPaletteDigest);
    ASSERT_TRUE(palette.has_value());
    for (MVColorToken token : allColorTokens) {
        const MVPaletteColor* entry = palette->color(rawValue(token));
        ASSERT_NE(entry, nullptr) << rawValue(token);
        EXPECT_EQ(entry->light, spec(token, MVTheme::light)) << rawValue(token);
        EXPECT_EQ(entry->dark, spec(token, MVTheme::dark)) << rawValue(token);
    }
}

TEST(Palette, ModulePaletteLoadsFromTheLibrarysBundle) {
    ASSERT_TRUE(MVDesignSystem::bundle().has_value());
    ASSERT_NE(MVModulePalette::value(), nullptr);
    EXPECT_EQ(MVModulePalette::error(), std::nullopt);
    EXPECT_EQ(resolved(MVColorToken::sel, MVTheme::light), (MVRGBA{10, 102, 216, 0.12}));
    EXPECT_EQ(resolved(MVColorToken::sel, MVTheme::dark), (MVRGBA{46, 124, 246, 0.28}));
    EXPECT_EQ(MVColor::text().resolve(MVTheme::light), QColor(0x1D, 0x1D, 0x1F));
    EXPECT_EQ(MVColor::text().resolve(MVTheme::dark), QColor(0xF2, 0xF2, 0xF5));
    EXPECT_EQ(&MVColor::knobShadow(), &color(MVColorToken::knobShadow));
    EXPECT_FALSE(MVModulePalette::replaceResourceForTesting(QByteArray("{}")));
}

TEST(Palette, OneChangedByteIsADigestMismatchBeforeAnyParsing) {
    QByteArray valid = shippedPalette();
    valid[valid.indexOf("255")] = '9';  // still JSON, and valid values
    EXPECT_EQ(MVNativePalette::fromData(valid, expectedPaletteDigest).error(), MVPaletteError::digestMismatch);

    QByteArray broken = shippedPalette();
    broken[0] = '[';  // no longer parses at all
    EXPECT_EQ(MVNativePalette::fromData(broken, expectedPaletteDigest).error(), MVPaletteError::digestMismatch);

    // The comparison is exact: an upper-case digest does not match.
    EXPECT_EQ(MVNativePalette::fromData(shippedPalette(), QByteArray::fromStdString(std::string(expectedPaletteDigest))
                                                              .toUpper()
                                                              .toStdString())
                  .error(),
              MVPaletteError::digestMismatch);
}

TEST(Palette, SizeIsCheckedBeforeTheDigest) {
    const QByteArray empty;
    EXPECT_EQ(MVNativePalette::fromData(empty, digestOf(empty)).error(), MVPaletteError::invalidSchema);
    const QByteArray tooLong(maxPaletteBytes + 1, ' ');
    EXPECT_EQ(MVNativePalette::fromData(tooLong, digestOf(tooLong)).error(), MVPaletteError::invalidSchema);
    EXPECT_EQ(MVNativePalette::fromData(tooLong, expectedPaletteDigest).error(), MVPaletteError::invalidSchema);
}

TEST(Palette, SchemaMustBeTheInteger1) {
    EXPECT_TRUE(verifiedWithOwnDigest(shippedDocument()).has_value());
    for (const json& schema : {json(true), json(1.0), json("1"), json(2), json(nullptr)}) {
        json document = shippedDocument();
        document["schema"] = schema;
        EXPECT_EQ(verifiedWithOwnDigest(document).error(), MVPaletteError::invalidSchema) << schema.dump();
    }
}

TEST(Palette, KeySetsAreExact) {
    json extraTop = shippedDocument();
    extraTop["comment"] = "x";
    EXPECT_EQ(verifiedWithOwnDigest(extraTop).error(), MVPaletteError::invalidSchema);

    json missingTop = shippedDocument();
    missingTop.erase("schema");
    EXPECT_EQ(verifiedWithOwnDigest(missingTop).error(), MVPaletteError::invalidSchema);

    json extraEntry = shippedDocument();
    extraEntry["colors"][3]["use"] = "Toolbar";
    EXPECT_EQ(verifiedWithOwnDigest(extraEntry).error(), MVPaletteError::invalidSchema);

    json missingEntry = shippedDocument();
    missingEntry["colors"][3].erase("dark");
    EXPECT_EQ(verifiedWithOwnDigest(missingEntry).error(), MVPaletteError::invalidSchema);

    // A repeated key would hide from the key-set test; it is refused too.
    QByteArray repeated = shippedPalette();
    repeated.replace("\"schema\": 1,", "\"schema\": 1, \"schema\": 1,");
    EXPECT_EQ(verifiedWithOwnDigest(repeated).error(), MVPaletteError::invalidSchema);
}

TEST(Palette, HoldsEachTokenNameExactlyOnce) {
    json fewer = shippedDocument();
    fewer["colors"].erase(fewer["colors"].size() - 1);
    EXPECT_EQ(verifiedWithOwnDigest(fewer).error(), MVPaletteError::invalidSchema);

    json more = shippedDocument();
    more["colors"].push_back(more["colors"][0]);
    EXPECT_EQ(verifiedWithOwnDigest(more).error(), MVPaletteError::invalidSchema);

    json repeatedName = shippedDocument();
    repeatedName["colors"][1]["name"] = "surface";
    EXPECT_EQ(verifiedWithOwnDigest(repeatedName).error(), MVPaletteError::invalidSchema);

    json unknownName = shippedDocument();
    unknownName["colors"][1]["name"] = "surface2";
    EXPECT_EQ(verifiedWithOwnDigest(unknownName).error(), MVPaletteError::invalidSchema);

    json numericName = shippedDocument();
    numericName["colors"][1]["name"] = 2;
    EXPECT_EQ(verifiedWithOwnDigest(numericName).error(), MVPaletteError::invalidSchema);

    json reordered = shippedDocument();
    std::reverse(reordered["colors"].begin(), reordered["colors"].end());
    EXPECT_TRUE(verifiedWithOwnDigest(reordered).has_value());
}

TEST(Palette, ColourComponentsAreFourFiniteNumbersInRange) {
    struct Case {
        json components;
        bool accepted;
    };
    const Case cases[] = {
        {json::array({10, 102, 216, 0.12}), true},
        {json::array({0, 0, 0, 0}), true},
        {json::array({255, 255, 255, 1}), true},
        {json::array({127.5, 0, 0, 1}), true},
        {json::array({256, 0, 0, 1}), false},
        {json::array({-1, 0, 0, 1}), false},
        {json::array({0, 0, 0, 1.5}), false},
        {json::array({0, 0, 0}), false},
        {json::array({0, 0, 0, 1, 1}), false},
        {json::array({true, 0, 0, 1}), false},
        {json::array({0, 0, 0, true}), false},
        {json::array({"0", 0, 0, 1}), false},
        {json::object(), false},
    };
    for (const Case& each : cases) {
        for (const char* key : {"light", "dark"}) {
            json document = shippedDocument();
            document["colors"][5][key] = each.components;
            EXPECT_EQ(verifiedWithOwnDigest(document).has_value(), each.accepted) << key << each.components.dump();
        }
    }
}

TEST(Palette, RefusesTextAfterTheDocument) {
    QByteArray trailing = shippedPalette();
    trailing.append('\0');
    EXPECT_EQ(verifiedWithOwnDigest(trailing).error(), MVPaletteError::invalidSchema);
    EXPECT_EQ(verifiedWithOwnDigest(shippedPalette() + "{}").error(), MVPaletteError::invalidSchema);
}

class BundleOnDisk : public ::testing::Test {
protected:
    QString writePalette(const QByteArray& bytes, const QString& name = QStringLiteral("Palette.json")) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    QTemporaryDir folder;
};

TEST_F(BundleOnDisk, VerifiesTheShippedFile) {
    writePalette(shippedPalette());
    EXPECT_TRUE(MVNativePalette::fromBundle(folder.path()).has_value());
}

TEST_F(BundleOnDisk, AMissingFileOrFolderIsAMissingResource) {
    EXPECT_EQ(MVNativePalette::fromBundle(folder.path()).error(), MVPaletteError::missingResource);
    EXPECT_EQ(MVNativePalette::fromBundle(folder.filePath(QStringLiteral("absent"))).error(),
              MVPaletteError::missingResource);
}

TEST_F(BundleOnDisk, RefusesAPaletteReachedThroughASymbolicLink) {
    const QString real = writePalette(shippedPalette(), QStringLiteral("Real.json"));
    ASSERT_EQ(::symlink(real.toLocal8Bit().constData(), folder.filePath(QStringLiteral("Palette.json")).toLocal8Bit()),
              0);
    EXPECT_EQ(MVNativePalette::fromBundle(folder.path()).error(), MVPaletteError::invalidSchema);
}

TEST_F(BundleOnDisk, RefusesAnEmptyOrOversizedFileAndADirectory) {
    writePalette(QByteArray());
    EXPECT_EQ(MVNativePalette::fromBundle(folder.path()).error(), MVPaletteError::invalidSchema);
    writePalette(QByteArray(maxPaletteBytes + 1, ' '));
    EXPECT_EQ(MVNativePalette::fromBundle(folder.path()).error(), MVPaletteError::invalidSchema);

    QTemporaryDir other;
    ASSERT_TRUE(QDir(other.path()).mkdir(QStringLiteral("Palette.json")));
    EXPECT_EQ(MVNativePalette::fromBundle(other.path()).error(), MVPaletteError::invalidSchema);
}

TEST(PaletteError, HasItsRawValues) {
    const std::pair<MVPaletteError, std::string_view> rows[] = {
        {MVPaletteError::missingResource, "missing-resource"},
        {MVPaletteError::digestMismatch, "digest-mismatch"},
        {MVPaletteError::invalidSchema, "invalid-schema"},
    };
    for (const auto& [error, raw] : rows) {
        EXPECT_EQ(rawValue(error), raw);
        EXPECT_EQ(paletteErrorFromRawValue(raw), error);
    }
    EXPECT_EQ(paletteErrorFromRawValue("digestMismatch"), std::nullopt);
}

}  // namespace
}  // namespace mvdesign
