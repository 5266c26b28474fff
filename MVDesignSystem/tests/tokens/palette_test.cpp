// The palette: the shipped file verifies against the compiled-in digest,
// any other bytes are refused before they are parsed, and a file with the
// right digest is still checked strictly.
#include <gtest/gtest.h>

#include <unistd.h>

#include <charconv>
#include <vector>

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVPalette.h"

namespace mvdesign {
namespace {

// Takes palettes through the checks in the order they are made: size, then digest, then schema.
// The shipped bytes come from the Qt resource. Broken palettes are built as text from Entry values
// by document() and passed in with their own digest, so that the digest cannot be what refuses
// them. The BundleOnDisk tests repeat the loading from a real folder, where a missing file, a link
// or a directory can also occur.
QByteArray shippedPalette() {
    QFile file(QStringLiteral(":/MorvaneKit_MVDesignSystem.bundle/Palette.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// SHA-256 as 64 lower-case hex digits, the form expectedPaletteDigest is compared in.
std::string digestOf(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

// Checks bytes with their own digest, so that what is tested is the schema.
std::expected<MVNativePalette, MVPaletteError> verifiedWithOwnDigest(const QByteArray& bytes) {
    // The digest matches by construction, so an error from here comes from the size or schema
    // checks.
    return MVNativePalette::fromData(bytes, digestOf(bytes));
}

std::string number(double value) {
    // Room enough: the shortest form of a double takes at most 24 characters. No terminating zero
    // is written, so the end comes from result.ptr.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// A JSON array in the order red, green, blue, alpha; #0A66D8 becomes [10, 102, 216, 1].
std::string components(const MVRGBA& value) {
    return "[" + number(value.red) + ", " + number(value.green) + ", " + number(value.blue) + ", " +
           number(value.alpha) + "]";
}

// One colour object of a palette written for a test: each member as JSON
// text, a missing one left out, and `extra` written in as it stands.
struct Entry {
    // Includes its JSON quotes, which lets a test put a bare 2 or null in place of a string.
    std::string name;
    std::optional<std::string> light;
    std::optional<std::string> dark;
    // Goes in after the other members, so it has to bring its own leading comma.
    std::string extra;
};

// The designed values of every token, in table order.
std::vector<Entry> designedEntries() {
    // A valid starting point: tests copy it, spoil one thing and expect a refusal. Index i here is
    // token i of the table, which is why they can pick entries by number.
    std::vector<Entry> entries;
    for (MVColorToken token : allColorTokens) {
        entries.push_back(Entry{.name = "\"" + std::string(rawValue(token)) + "\"",
                                .light = components(spec(token, MVTheme::light)),
                                .dark = components(spec(token, MVTheme::dark)),
                                .extra = {}});
    }
    return entries;
}

// A palette document; `schema` and `extra` are written in as they stand.
QByteArray document(const std::vector<Entry>& entries, std::string_view schema = "1", std::string_view extra = "") {
    // Nothing is escaped or checked, so a schema argument such as 1, "schema": 1 yields a repeated
    // key.
    std::string text = "{\"schema\": " + std::string(schema) + std::string(extra) + ", \"colors\": [";
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const Entry& entry = entries[index];
        std::string members = "\"name\": " + entry.name;
        if (entry.light) members += ", \"light\": " + *entry.light;
        if (entry.dark) members += ", \"dark\": " + *entry.dark;
        // The comma goes before every object but the first, so an empty list still gives valid
        // JSON.
        text += (index == 0 ? "\n  {" : ",\n  {") + members + entry.extra + "}";
    }
    return QByteArray::fromStdString(text + "\n]}\n");
}

TEST(Palette, ShippedFileHasTheCompiledInDigestAndVerifies) {
    const QByteArray bytes = shippedPalette();
    EXPECT_EQ(digestOf(bytes), expectedPaletteDigest);
    const auto palette = MVNativePalette::fromData(bytes, expectedPaletteDigest);
    ASSERT_TRUE(palette.has_value());
    EXPECT_EQ(palette->colors().size(), colorTokenCount);
    // The QColor-side name is the token's raw name behind a fixed prefix, and keeps the hyphen.
    EXPECT_EQ(palette->color("surface-2")->name, QStringLiteral("com.tessaryn.morvane.palette.surface-2"));
    // An unknown name gives a null pointer, not an error or a fallback colour.
    EXPECT_EQ(palette->color("surface2"), nullptr);
}

// The file holds each token's designed values, so the palette and the
// compiled-in table never draw differently.
TEST(Palette, ShippedFileHoldsTheCompiledInValuesOfEveryToken) {
    const auto palette = MVNativePalette::fromData(shippedPalette(), expectedPaletteDigest);
    ASSERT_TRUE(palette.has_value());
    for (MVColorToken token : allColorTokens) {
        const MVPaletteColor* entry = palette->color(rawValue(token));
        // Stops before the null pointer would be read below.
        ASSERT_NE(entry, nullptr) << rawValue(token);
        EXPECT_EQ(entry->light, spec(token, MVTheme::light)) << rawValue(token);
        EXPECT_EQ(entry->dark, spec(token, MVTheme::dark)) << rawValue(token);
    }
}

TEST(Palette, ModulePaletteLoadsFromTheLibrarysBundle) {
    ASSERT_TRUE(MVDesignSystem::bundle().has_value());
    // Must hold before the colours below are resolved, as they are expected to come from this
    // palette.
    ASSERT_NE(MVModulePalette::value(), nullptr);
    EXPECT_EQ(MVModulePalette::error(), std::nullopt);
    EXPECT_EQ(resolved(MVColorToken::sel, MVTheme::light), (MVRGBA{10, 102, 216, 0.12}));
    EXPECT_EQ(resolved(MVColorToken::sel, MVTheme::dark), (MVRGBA{46, 124, 246, 0.28}));
    EXPECT_EQ(MVColor::text().resolve(MVTheme::light), QColor(0x1D, 0x1D, 0x1F));
    EXPECT_EQ(MVColor::text().resolve(MVTheme::dark), QColor(0xF2, 0xF2, 0xF5));
    // Compares addresses: the named accessor and the lookup by token hand out the same object, not
    // equal copies.
    EXPECT_EQ(&MVColor::knobShadow(), &color(MVColorToken::knobShadow));
    // Comes last, when the module palette has already been loaded; a replacement is then turned
    // down.
    EXPECT_FALSE(MVModulePalette::replaceResourceForTesting(QByteArray("{}")));
}

TEST(Palette, OneChangedByteIsADigestMismatchBeforeAnyParsing) {
    QByteArray valid = shippedPalette();
    valid[valid.indexOf("255")] = '9';  // still JSON, and valid values
    EXPECT_EQ(MVNativePalette::fromData(valid, expectedPaletteDigest).error(), MVPaletteError::digestMismatch);

    QByteArray broken = shippedPalette();
    broken[0] = '[';  // no longer parses at all
    // Bytes that fail to parse would give invalidSchema, so digestMismatch shows that the digest
    // was compared first.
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
    // The digest given is the right one for no bytes, so only the size can be refused.
    EXPECT_EQ(MVNativePalette::fromData(empty, digestOf(empty)).error(), MVPaletteError::invalidSchema);
    // One byte over the limit, the smallest size that is too long.
    const QByteArray tooLong(maxPaletteBytes + 1, ' ');
    EXPECT_EQ(MVNativePalette::fromData(tooLong, digestOf(tooLong)).error(), MVPaletteError::invalidSchema);
    // Size and digest are both wrong here, and the size error wins.
    EXPECT_EQ(MVNativePalette::fromData(tooLong, expectedPaletteDigest).error(), MVPaletteError::invalidSchema);
}


TEST(Palette, SchemaMustBeTheInteger1) {
    // Shows that the generated document is accepted as it stands; without this the refusals below
    // would prove nothing.
    EXPECT_TRUE(verifiedWithOwnDigest(document(designedEntries())).has_value());
    // 1.0 and 1e0 equal 1 as numbers but are not written as integers, and true must not be
    // converted to 1.
    for (std::string_view schema : {"true", "1.0", "\"1\"", "2", "null", "1e0"}) {
        EXPECT_EQ(verifiedWithOwnDigest(document(designedEntries(), schema)).error(), MVPaletteError::invalidSchema)
            << schema;
    }
}

TEST(Palette, KeySetsAreExact) {
    EXPECT_EQ(verifiedWithOwnDigest(document(designedEntries(), "1", ", \"comment\": \"x\"")).error(),
              MVPaletteError::invalidSchema);
    // The schema member is missing altogether.
    EXPECT_EQ(verifiedWithOwnDigest("{\"colors\": []}").error(), MVPaletteError::invalidSchema);

    std::vector<Entry> extraMember = designedEntries();
    // Entry 3 is toolbar. The extra member is well-formed, so it is refused for being there at
    // all.
    extraMember[3].extra = ", \"use\": \"Toolbar\"";
    EXPECT_EQ(verifiedWithOwnDigest(document(extraMember)).error(), MVPaletteError::invalidSchema);

    std::vector<Entry> missingMember = designedEntries();
    missingMember[3].dark.reset();
    EXPECT_EQ(verifiedWithOwnDigest(document(missingMember)).error(), MVPaletteError::invalidSchema);

    // A repeated key would hide from the key-set test; it is refused too.
    EXPECT_EQ(verifiedWithOwnDigest(document(designedEntries(), "1, \"schema\": 1")).error(),
              MVPaletteError::invalidSchema);
    std::vector<Entry> repeatedMember = designedEntries();
    // Repeats the member with the same value: a duplicate is refused even when it changes nothing.
    repeatedMember[3].extra = ", \"dark\": " + *repeatedMember[3].dark;
    EXPECT_EQ(verifiedWithOwnDigest(document(repeatedMember)).error(), MVPaletteError::invalidSchema);
}

TEST(Palette, HoldsEachTokenNameExactlyOnce) {
    std::vector<Entry> fewer = designedEntries();
    fewer.pop_back();
    EXPECT_EQ(verifiedWithOwnDigest(document(fewer)).error(), MVPaletteError::invalidSchema);

    std::vector<Entry> more = designedEntries();
    // A known name for the second time, one entry more than there are tokens.
    more.push_back(more.front());
    EXPECT_EQ(verifiedWithOwnDigest(document(more)).error(), MVPaletteError::invalidSchema);

    // Entry 1 is surface-2. Renaming it to "surface" keeps the count right but doubles one name
    // and loses another; "surface2" is no token; 2 and null are not strings.
    for (std::string_view name : {"\"surface\"", "\"surface2\"", "2", "null"}) {
        std::vector<Entry> renamed = designedEntries();
        renamed[1].name = name;
        EXPECT_EQ(verifiedWithOwnDigest(document(renamed)).error(), MVPaletteError::invalidSchema) << name;
    }

    std::vector<Entry> reordered = designedEntries();
    // Names identify the entries, so the order in the file is free.
    std::reverse(reordered.begin(), reordered.end());
    EXPECT_TRUE(verifiedWithOwnDigest(document(reordered)).has_value());
}

TEST(Palette, ColourComponentsAreFourFiniteNumbersInRange) {
    struct Case {
        std::string_view components;
        bool accepted;
    };
    // Both ends of the ranges count as valid, 0 and 255 for colours, 0 and 1 for alpha, and
    // fractions such as 127.5 are allowed. 1e999 is valid JSON syntax but too large for a double.
    const Case cases[] = {
        {"[10, 102, 216, 0.12]", true},
        {"[0, 0, 0, 0]", true},
        {"[255, 255, 255, 1]", true},
        {"[127.5, 0, 0, 1.0]", true},
        {"[256, 0, 0, 1]", false},
        {"[-1, 0, 0, 1]", false},
        {"[0, 0, 0, 1.5]", false},
        {"[0, 0, 0]", false},
        {"[0, 0, 0, 1, 1]", false},
        {"[true, 0, 0, 1]", false},
        {"[0, 0, 0, true]", false},
        {"[\"0\", 0, 0, 1]", false},
        {"[0, 0, 0, 1e999]", false},
        {"{}", false},
    };
    for (const Case& each : cases) {
        for (bool light : {true, false}) {
            // A fresh copy each time, so that only one value of entry 5, zebra, is off.
            std::vector<Entry> entries = designedEntries();
            (light ? entries[5].light : entries[5].dark) = std::string(each.components);
            EXPECT_EQ(verifiedWithOwnDigest(document(entries)).has_value(), each.accepted)
                << (light ? "light " : "dark ") << each.components;
        }
    }
}

TEST(Palette, RefusesAnythingAfterTheDocument) {
    QByteArray trailing = shippedPalette();
    // Even a single zero byte after the document counts as content.
    trailing.append('\0');
    EXPECT_EQ(verifiedWithOwnDigest(trailing).error(), MVPaletteError::invalidSchema);
    EXPECT_EQ(verifiedWithOwnDigest(shippedPalette() + "{}").error(), MVPaletteError::invalidSchema);
}

// Gives a test a bundle folder of its own: googletest builds a new fixture for each test, and
// QTemporaryDir removes the folder when that fixture is destroyed.
class BundleOnDisk : public ::testing::Test {
protected:
    // Opening with WriteOnly truncates, so a second call replaces the first file. The QFile closes
    // when the function returns, which puts the bytes on disk before the caller loads them. The
    // returned path is what the link test points at.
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

// A folder without the file and a path without a folder give the same error.
TEST_F(BundleOnDisk, AMissingFileOrFolderIsAMissingResource) {
    EXPECT_EQ(MVNativePalette::fromBundle(folder.path()).error(), MVPaletteError::missingResource);
    EXPECT_EQ(MVNativePalette::fromBundle(folder.filePath(QStringLiteral("absent"))).error(),
              MVPaletteError::missingResource);
}

TEST_F(BundleOnDisk, RefusesAPaletteReachedThroughASymbolicLink) {
    // The right bytes under another name, so that the link is the only thing wrong.
    const QString real = writePalette(shippedPalette(), QStringLiteral("Real.json"));
    ASSERT_EQ(::symlink(real.toLocal8Bit().constData(), folder.filePath(QStringLiteral("Palette.json")).toLocal8Bit()),
              0);
    // Reported as invalidSchema, not as missing: something is there under the name, but not a
    // regular file.
    EXPECT_EQ(MVNativePalette::fromBundle(folder.path()).error(), MVPaletteError::invalidSchema);
}

TEST_F(BundleOnDisk, RefusesAnEmptyOrOversizedFileAndADirectory) {
    writePalette(QByteArray());
    EXPECT_EQ(MVNativePalette::fromBundle(folder.path()).error(), MVPaletteError::invalidSchema);
    writePalette(QByteArray(maxPaletteBytes + 1, ' '));
    EXPECT_EQ(MVNativePalette::fromBundle(folder.path()).error(), MVPaletteError::invalidSchema);

    // A second folder, because the first already has a file called Palette.json and mkdir would
    // fail there.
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
    // The enumerator's spelling is not a raw value; the hyphenated form is.
    EXPECT_EQ(paletteErrorFromRawValue("digestMismatch"), std::nullopt);
}

}  // namespace
}  // namespace mvdesign
