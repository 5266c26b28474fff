/*
 * Turns the compiled-in text lists into lookup tables and maps languages and keys to their codes
 * and back. Build-time checks ensure that a key's enum value is its position in the code list,
 * which the lookup by key depends on. The tables are built on first use and only read afterwards.
 */
#include "MVCore/consent/ConsentStrings.h"

#include "MVCore/consent/ConsentStringTexts.h"

namespace mvcore {

namespace {

// `code(ConsentKey)` uses the enum value as an index. If two entries of `keyCodes` changed places,
// it would return the other key's code; this check stops the build instead.
consteval bool codesFollowTheKeys() {
    for (std::size_t index = 0; index < consentKeyCount; ++index) {
        if (static_cast<std::size_t>(consent_texts::keyCodes[index].key) != index) return false;
    }
    return true;
}

static_assert(codesFollowTheKeys(), "the key codes must list every key once, in declaration order");
// A duplicate would go unnoticed at run time, because `emplace` in `textsOf` keeps the first text
// and ignores the second.
static_assert(namesEachKeyOnce(consent_texts::english), "a key is named twice in the English texts");
static_assert(namesEachKeyOnce(consent_texts::german), "a key is named twice in the German texts");
static_assert(namesEachKeyOnce(consent_texts::french), "a key is named twice in the French texts");
static_assert(namesEachKeyOnce(consent_texts::spanish), "a key is named twice in the Spanish texts");

// A string view need not end in a null character, so the length is passed along.
QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

template <std::size_t count>
ConsentTexts textsOf(const std::array<ConsentTextEntry, count>& entries) {
    ConsentTexts texts;
    for (const ConsentTextEntry& entry : entries) {
        QString text = fromUtf8(entry.before);
        // `after` counts only together with `namesService`; without the flag it is not read.
        if (entry.namesService) text += fromUtf8(consentDiagnosticsServiceName) + fromUtf8(entry.after);
        texts.emplace(entry.key, std::move(text));
    }
    return texts;
}

}  // namespace

QString code(ConsentLanguage language) {
    switch (language) {
        case ConsentLanguage::en: return QStringLiteral("en");
        case ConsentLanguage::de: return QStringLiteral("de");
        case ConsentLanguage::fr: return QStringLiteral("fr");
        case ConsentLanguage::es: return QStringLiteral("es");
    }
    // Reached only by a value outside the enumerators. With no default case above, a compiler can
    // warn when a new language has no code.
    return {};
}

std::optional<ConsentLanguage> consentLanguage(QStringView text) {
    for (const ConsentLanguage language : allConsentLanguages) {
        // Comparing with `code` keeps both directions in step: a changed code is recognised here
        // as well.
        if (text == code(language)) return language;
    }
    return std::nullopt;
}

const std::array<ConsentKey, consentKeyCount>& allConsentKeys() {
    static const std::array<ConsentKey, consentKeyCount> keys = [] {
        std::array<ConsentKey, consentKeyCount> all{};
        for (std::size_t index = 0; index < consentKeyCount; ++index) all[index] = consent_texts::keyCodes[index].key;
        return all;
    }();
    return keys;
}

QString code(ConsentKey key) {
    // `at` throws for a value cast from beyond the list, where plain indexing would read past its
    // end.
    return fromUtf8(consent_texts::keyCodes.at(static_cast<std::size_t>(key)).code);
}

std::optional<ConsentKey> consentKey(QStringView text) {
    for (const ConsentKeyCode& entry : consent_texts::keyCodes) {
        if (text == fromUtf8(entry.code)) return entry.key;
    }
    return std::nullopt;
}

const std::unordered_map<ConsentLanguage, ConsentTexts, ConsentLanguageHash>& ConsentStringTable::table() {
    static const std::unordered_map<ConsentLanguage, ConsentTexts, ConsentLanguageHash> built{
        {ConsentLanguage::en, textsOf(consent_texts::english)},
        {ConsentLanguage::de, textsOf(consent_texts::german)},
        {ConsentLanguage::fr, textsOf(consent_texts::french)},
        {ConsentLanguage::es, textsOf(consent_texts::spanish)},
    };
    return built;
}

QString ConsentStringTable::text(ConsentLanguage language, ConsentKey key) {
    const auto& languages = table();
    // A key missing in French is found on the second pass, in English. When English itself was
    // asked for, the second pass repeats the first and changes nothing.
    for (const ConsentLanguage candidate : {language, ConsentLanguage::en}) {
        const auto texts = languages.find(candidate);
        if (texts == languages.end()) continue;
        const auto found = texts->second.find(key);
        if (found != texts->second.end()) return found->second;
    }
    return {};
}

}  // namespace mvcore
