// The texts of the usage-data consent page, of the settings privacy card and
// of two onboarding step labels. They come from one table compiled into the
// consent layer in four languages, not from the localization catalogs, so the
// words the user agreed to are fixed with the program. The shipped screens
// use English; the other languages are available to them.
#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace mvcore {

enum class ConsentLanguage : std::uint8_t { en, de, fr, es };

inline constexpr std::array<ConsentLanguage, 4> allConsentLanguages{ConsentLanguage::en, ConsentLanguage::de,
                                                                    ConsentLanguage::fr, ConsentLanguage::es};

// "en", "de", "fr" or "es".
QString code(ConsentLanguage language);
// Exactly one of the four lower-case codes; nothing for anything else ("EN",
// "en-US").
std::optional<ConsentLanguage> consentLanguage(QStringView code);

enum class ConsentKey : std::uint8_t {
    sStep,
    aStep,
    anStep,
    anTitle,
    anText,
    anNever,
    anOff,
    anAllowU,
    anNotNow,
    anLearn,
    wsNet,
    wsSkip,
    pvTitle,
    pvToggleU,
    pvOn,
    pvOff,
    pvUnset,
    pvSaving,
    pvSavedOn,
    pvSavedOff,
    pvErrT,
    pvErrOn,
    pvErrOff,
    pvWithdraw,
    pvResetId,
    pvResetIdHelp,
    pvResetIdDone,
    pvLast,
    pvLastNone,
    setRetry,
    aOn,
    aOff,
};

inline constexpr std::size_t consentKeyCount = 32;

// Every key, in declaration order.
const std::array<ConsentKey, consentKeyCount>& allConsentKeys();
// The key's code, "pv_toggleU" for `pvToggleU`.
QString code(ConsentKey key);
// By exact match only: "pv_toggleu" is no key.
std::optional<ConsentKey> consentKey(QStringView code);

// The display name of the service that error and crash reports go to, set
// between the pieces of the texts that name it. One constant until a service
// is chosen.
inline constexpr std::string_view consentDiagnosticsServiceName = "Tessaryn Diagnostics";

// A key and its code, as the compiled-in table lists them.
struct ConsentKeyCode {
    ConsentKey key;
    std::string_view code;
};

// One text of a language's list: `before`, then, when `namesService`, the
// service's name and `after`.
struct ConsentTextEntry {
    ConsentKey key;
    std::string_view before;
    bool namesService = false;
    std::string_view after{};
};

// True when no key appears twice in `texts`. The table's lists are checked
// with it when the program is built.
template <std::size_t count>
consteval bool namesEachKeyOnce(const std::array<ConsentTextEntry, count>& texts) {
    std::array<bool, consentKeyCount> seen{};
    for (const ConsentTextEntry& entry : texts) {
        const auto index = static_cast<std::size_t>(entry.key);
        if (seen[index]) return false;
        seen[index] = true;
    }
    return true;
}

struct ConsentLanguageHash {
    std::size_t operator()(ConsentLanguage language) const noexcept { return static_cast<std::size_t>(language); }
};
struct ConsentKeyHash {
    std::size_t operator()(ConsentKey key) const noexcept { return static_cast<std::size_t>(key); }
};

using ConsentTexts = std::unordered_map<ConsentKey, QString, ConsentKeyHash>;

struct ConsentStringTable {
    // Every language with its 32 texts; built once, on first use, from any
    // thread, and never changed.
    static const std::unordered_map<ConsentLanguage, ConsentTexts, ConsentLanguageHash>& table();

    // The language's text, else the English one, else the empty text.
    static QString text(ConsentLanguage language, ConsentKey key);
};

}  // namespace mvcore
