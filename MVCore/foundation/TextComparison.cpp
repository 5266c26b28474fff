/*
 * Folds texts for comparison with utf8proc and compares the resulting scalar sequences, with no
 * use of a locale. fold() produces the form that compareFolded() expects, and compareNaturally()
 * joins the two. orderedScalars() and hasCanonicalPrefix() skip the folding and only normalise
 * through Qt, so case and accents still count there. The functions share no state and may be
 * called in any order.
 */
#include "MVCore/foundation/TextComparison.h"

#include <utf8proc.h>
#include <QList>

#include <array>

namespace mvcore::TextComparison {

namespace {

std::u32string scalarsOf(const QString& text) {
    std::u32string scalars;
    scalars.reserve(static_cast<std::size_t>(text.size()));
    for (const char32_t scalar : text.toUcs4()) scalars.push_back(scalar);
    return scalars;
}

bool isAsciiDigit(char32_t c) {
    return c >= U'0' && c <= U'9';
}

// Compares the digit runs starting at i and j by value and moves both past
// their runs.
int compareDigitRuns(const std::u32string& a, std::size_t& i, const std::u32string& b, std::size_t& j) {
    while (i < a.size() && a[i] == U'0') ++i;
    while (j < b.size() && b[j] == U'0') ++j;
    // Leading zeros are gone here, so a longer run is a larger number and equal lengths compare
    // digit by digit; no number is built that could overflow. "007" against "10" is one digit
    // against two and answers -1, while "0" and "00" both leave an empty run and are equal.
    const std::size_t aStart = i;
    const std::size_t bStart = j;
    while (i < a.size() && isAsciiDigit(a[i])) ++i;
    while (j < b.size() && isAsciiDigit(b[j])) ++j;
    const std::size_t aLength = i - aStart;
    const std::size_t bLength = j - bStart;
    if (aLength != bLength) return aLength < bLength ? -1 : 1;
    return a.compare(aStart, aLength, b, bStart, bLength);
}

}  // namespace

std::u32string fold(QStringView text) {
    constexpr auto options =
        static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_STRIPMARK | UTF8PROC_CASEFOLD);
    std::u32string folded;
    folded.reserve(static_cast<std::size_t>(text.size()));
    std::array<utf8proc_int32_t, 32> buffer{};
    // Each scalar is decomposed alone. A mark writes nothing because it is stripped, so there are
    // no marks left that would need sorting across scalars.
    for (const char32_t scalar : text.toString().toUcs4()) {
        int boundClass = UTF8PROC_BOUNDCLASS_START;
        const auto written = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(scalar), buffer.data(),
                                                     buffer.size(), options, &boundClass);
        if (written < 0 || static_cast<std::size_t>(written) > buffer.size()) {
            folded.push_back(scalar);  // not a valid scalar (an unpaired surrogate): kept as it is
            continue;
        }
        for (utf8proc_ssize_t k = 0; k < written; ++k) folded.push_back(static_cast<char32_t>(buffer[k]));
    }
    return folded;
}

QString foldedText(QStringView text) {
    const std::u32string folded = fold(text);
    return QString::fromUcs4(folded.data(), static_cast<qsizetype>(folded.size()));
}

int compareFolded(const std::u32string& a, const std::u32string& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isAsciiDigit(a[i]) && isAsciiDigit(b[j])) {
            if (const int order = compareDigitRuns(a, i, b, j); order != 0) return order;
            // Both indexes have moved at least one digit, so the loop goes on.
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    // At most one text has scalars left here, and the one that continues sorts after its own
    // beginning.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

int compareNaturally(QStringView a, QStringView b) {
    return compareFolded(fold(a), fold(b));
}

std::u32string orderedScalars(QStringView text) {
    return scalarsOf(text.toString().normalized(QString::NormalizationForm_C));
}

QString lowercased(QStringView text) {
    return text.toString().toLower();
}

bool hasCanonicalPrefix(QStringView text, QStringView prefix) {
    // Decomposing both sides lets either spelling of an accented letter match the other.
    const std::u32string whole = scalarsOf(text.toString().normalized(QString::NormalizationForm_D));
    const std::u32string start = scalarsOf(prefix.toString().normalized(QString::NormalizationForm_D));
    if (start.size() > whole.size() || whole.compare(0, start.size(), start) != 0) return false;
    if (start.empty() || start.size() == whole.size()) return true;
    // The match must end between two characters, not inside one (before a
    // combining accent, for example).
    utf8proc_int32_t state = 0;
    bool boundary = true;
    // whole[k] stays in range because an equal length has returned above. The walk begins at the
    // first scalar since the break rules depend on what came before: flags, for example, are pairs
    // of regional indicators.
    for (std::size_t k = 1; k <= start.size(); ++k) {
        boundary = utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(whole[k - 1]),
                                                    static_cast<utf8proc_int32_t>(whole[k]), &state);
    }
    return boundary;
}

}  // namespace mvcore::TextComparison
