#include "MVCore/preset_view_models/PresetSearchText.h"

#include "MVCore/foundation/TextComparison.h"

namespace mvcore::preset {

QString presetSearchText(QStringView query) {
    // Every space separator lies in the Basic Multilingual Plane, so one
    // UTF-16 unit at a time finds them all.
    const auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = query.size();
    while (begin < end && blank(query[begin])) ++begin;
    while (end > begin && blank(query[end - 1])) --end;
    return TextComparison::lowercased(query.sliced(begin, end - begin));
}

}  // namespace mvcore::preset
