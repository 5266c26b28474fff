// Text comparisons of the core that must give the same answer on every
// machine, whatever the user's locale: the case-, accent- and number-aware
// ordering of table texts, the plain scalar ordering of row ids, and the
// canonical prefix match of type-to-select. No function here reads the
// process locale or Qt's default locale.
#pragma once

#include <QString>
#include <QStringView>

#include <string>

namespace mvcore::TextComparison {

// A text folded for comparison: canonically decomposed, marks removed and
// case folded (École and ecole fold alike; ß folds to ss).
std::u32string fold(QStringView text);

// The folded text as a string, for keys that are folded before they are
// compared.
QString foldedText(QStringView text);

// Compares two folded texts scalar by scalar, except that runs of ASCII
// digits compare by their value ("file9" before "file10"; "07" equals "7").
// Answers <0, 0 or >0.
int compareFolded(const std::u32string& a, const std::u32string& b);

// Compares texts case-, accent- and number-aware: fold, then compareFolded.
int compareNaturally(QStringView a, QStringView b);

// The text in canonical composition as Unicode scalars: comparing two of
// these with < is plain string ordering by scalar after normalisation.
std::u32string orderedScalars(QStringView text);

// The Unicode lower-case mapping without a locale (an upper-case I becomes
// i, also where the user's language is Turkish).
QString lowercased(QStringView text);

// Whether `text` begins with `prefix` under canonical equivalence, on whole
// characters: an accented e does not begin with a plain e.
bool hasCanonicalPrefix(QStringView text, QStringView prefix);

}  // namespace mvcore::TextComparison
