/*
 * Checks the consent text table against the lists of languages and keys, and checks how codes are
 * turned into enumerators and back. Two compile-time assertions cover the duplicate check; the
 * tests then look up a text for each language and key, try near misses of valid codes, and compare
 * chosen texts character for character. The tests share no state and only read the table, so their
 * order does not matter. Expected texts with characters outside ASCII pass through one helper that
 * decodes them.
 */
#include <gtest/gtest.h>

#include <array>

#include "MVCore/consent/ConsentStrings.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

// The build refuses a language list that names a key twice.
static_assert(!namesEachKeyOnce(std::array<ConsentTextEntry, 2>{{{ConsentKey::aOn, "On"}, {ConsentKey::aOn, "Off"}}}));
// The accepting half: two different keys pass, which shows that the assertion above turns on the
// repeated key and not on the shape of the list.
static_assert(namesEachKeyOnce(std::array<ConsentTextEntry, 2>{{{ConsentKey::aOn, "On"}, {ConsentKey::aOff, "Off"}}}));

// Decodes a narrow literal as UTF-8, so accented letters and typographic marks compare as
// characters, not as single bytes. The compiler must store narrow literals as UTF-8 too.
QString utf8(const char* text) {
    return QString::fromUtf8(text);
}

TEST(ConsentStringsTest, EveryLanguageHasAllThirtyTwoTextsAndNoneIsEmpty) {
    const auto& table = ConsentStringTable::table();
    EXPECT_EQ(table.size(), 4u);
    // Counts the lookups of both loops, so a language or key missing from its list shows in the
    // total: 4 languages times 32 keys is 128.
    std::size_t texts = 0;
    for (const ConsentLanguage language : allConsentLanguages) {
        // The at() below needs the language to be present, so a missing one ends the test here.
        ASSERT_TRUE(table.contains(language)) << code(language).toStdString();
        EXPECT_EQ(table.at(language).size(), consentKeyCount) << code(language).toStdString();
        for (const ConsentKey key : allConsentKeys()) {
            const QString text = ConsentStringTable::text(language, key);
            EXPECT_FALSE(text.isEmpty()) << code(language).toStdString() << " " << code(key).toStdString();
            ++texts;
        }
        // A translation that drops or misspells the placeholder gives a count of 0, and one that
        // repeats it gives 2.
        const QString last = ConsentStringTable::text(language, ConsentKey::pvLast);
        EXPECT_EQ(last.count(QStringLiteral("{date}")), 1) << code(language).toStdString();
    }
    EXPECT_EQ(texts, 128u);
    EXPECT_EQ(ConsentStringTable::text(ConsentLanguage::fr, ConsentKey::aOff), utf8("Désactivé"));
}

TEST(ConsentStringsTest, CodesMatchExactly) {
    // One letter in another case, or the enumerator's own spelling without the underscore, gives
    // nullopt and not the nearest key.
    EXPECT_EQ(consentKey(u"pv_toggleU"), ConsentKey::pvToggleU);
    EXPECT_EQ(consentKey(u"pv_toggleu"), std::nullopt);
    EXPECT_EQ(consentKey(u"pvToggleU"), std::nullopt);
    EXPECT_EQ(consentLanguage(u"en"), ConsentLanguage::en);
    EXPECT_EQ(consentLanguage(u"EN"), std::nullopt);
    // A region tag does not fall back to its language; a caller holding one must cut it down
    // before the lookup.
    EXPECT_EQ(consentLanguage(u"en-US"), std::nullopt);
    EXPECT_EQ(consentLanguage(u""), std::nullopt);

    ASSERT_EQ(allConsentKeys().size(), 32u);
    // The two ends pin the order of the list, which its size alone would not show.
    EXPECT_EQ(allConsentKeys().front(), ConsentKey::sStep);
    EXPECT_EQ(allConsentKeys().back(), ConsentKey::aOff);
    // Two keys sharing one code would fail this round trip, since a code leads back to one key
    // only.
    for (const ConsentKey key : allConsentKeys()) EXPECT_EQ(consentKey(code(key)), key) << code(key).toStdString();
    for (const ConsentLanguage language : allConsentLanguages) EXPECT_EQ(consentLanguage(code(language)), language);
    EXPECT_EQ(code(ConsentKey::pvResetIdHelp), QStringLiteral("pv_resetIdHelp"));
}

TEST(ConsentStringsTest, TextsKeepTheirTypography) {
    struct Case {
        ConsentLanguage language;
        ConsentKey key;
        const char* text;
    };
    // Each case holds marks that are easily lost in editing: paired German quotation marks,
    // guillemets, a curved apostrophe, a middle dot, and an ellipsis as one character, where three
    // full stops would fail.
    const Case cases[] = {
        {ConsentLanguage::de, ConsentKey::anOff,
         "Standardmäßig aus. Mit „Jetzt nicht“ bleiben alle Funktionen verfügbar. Du kannst das jederzeit unter "
         "Einstellungen › Datenschutz ändern."},
        {ConsentLanguage::fr, ConsentKey::wsNet,
         "Rien n’est envoyé sur le réseau avant votre accord. « Pas maintenant » n’envoie rien."},
        {ConsentLanguage::es, ConsentKey::anOff,
         "Desactivado por omisión. Con «Ahora no» todas las funciones siguen disponibles. Puedes cambiarlo cuando "
         "quieras en Ajustes › Privacidad."},
        {ConsentLanguage::en, ConsentKey::pvSaving, "Saving…"},
        {ConsentLanguage::en, ConsentKey::sStep, "STEP 1 OF 3 · OPTIONAL"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(ConsentStringTable::text(test.language, test.key), utf8(test.text)) << test.text;
    }
}

TEST(ConsentStringsTest, TheServiceNameSitsBetweenThePiecesInEveryLanguage) {
    // Whole sentences are compared because the count below cannot see a missing space beside the
    // name. In the German text a hyphen joins the name to the next word.
    EXPECT_EQ(ConsentStringTable::text(ConsentLanguage::en, ConsentKey::anText),
              QStringLiteral("If you allow it, Morvane shares usage summaries and sends error and crash reports to "
                             "Tessaryn Diagnostics to help us fix problems. Reports contain app code addresses and "
                             "version information."));
    EXPECT_EQ(ConsentStringTable::text(ConsentLanguage::de, ConsentKey::anNever),
              utf8("Nicht in Tessaryn Diagnostics-Berichten enthalten: Datei- und Ordnernamen, Pfade, Dateiinhalte "
                   "oder Kontokennungen. Deine Netzwerk-IP ist bei der Übertragung sichtbar."));
    for (const ConsentLanguage language : allConsentLanguages) {
        for (const ConsentKey key : {ConsentKey::anText, ConsentKey::anNever}) {
            EXPECT_EQ(ConsentStringTable::text(language, key).count(QStringLiteral("Tessaryn Diagnostics")), 1)
                << code(language).toStdString() << " " << code(key).toStdString();
        }
    }
}

}  // namespace
}  // namespace mvcore
