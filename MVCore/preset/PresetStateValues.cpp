/*
 * Builds the wording of the exclusion notice and keeps a list of paths free of duplicates. The
 * notice's texts are computed from its fields on each call, and the announcement joins the title
 * and text with the action on offer. The path set stores every member twice, in a vector for order
 * and in a set for lookup, so each change must update both.
 */
#include "MVCore/preset/PresetStateValues.h"

#include <algorithm>

namespace mvcore::preset {

using namespace Qt::Literals::StringLiterals;

QString Toast::icon() const {
    return kind == Kind::exclude ? u"block"_s : u"history"_s;
}

QString Toast::title() const {
    if (kind == Kind::restore)
        return u"\u201C"_s + name.value_or(QString()) + u"\u201D is no longer excluded"_s;
    if (!name) return QString::number(count) + u" items are excluded"_s;
    const QString quoted = u"\u201C"_s + *name + u"\u201D"_s;
    // With the name "Cache" and 3 copies this gives “Cache” (3 copies) is excluded; with copies at
    // 0 the bracket is left out.
    if (copies >= 1) return quoted + u" ("_s + QString::number(copies) + u" copies) is excluded"_s;
    return quoted + u" is excluded"_s;
}

QString Toast::text() const {
    return kind == Kind::exclude ? u"It won\u2019t be scanned, counted or suggested for removal."_s
                                 : u"It will appear in results after the next scan."_s;
}

QString Toast::announcement() const {
    return title() + u". "_s + text() +
           (kind == Kind::exclude ? u" Undo is available."_s : u" Scan Now is available."_s);
}

OrderedPathSet::OrderedPathSet(const std::vector<QString>& paths) {
    for (const QString& path : paths) insert(path);
}

OrderedPathSet::OrderedPathSet(std::initializer_list<QString> paths) {
    for (const QString& path : paths) insert(path);
}

void OrderedPathSet::insert(const QString& path) {
    if (members_.insert(path).second) elements_.push_back(path);
}

void OrderedPathSet::remove(const QString& path) {
    if (members_.erase(path) == 0) return;
    // The erase above proved membership, so the search finds the path and the iterator is valid.
    elements_.erase(std::find(elements_.begin(), elements_.end(), path));
}

void OrderedPathSet::removeAll(const std::function<bool(const QString&)>& predicate) {
    std::vector<QString> kept;
    kept.reserve(elements_.size());
    // Kept strings are moved out during the loop, so the predicate must not read this set.
    for (QString& path : elements_) {
        if (predicate(path)) {
            members_.erase(path);
        } else {
            kept.push_back(std::move(path));
        }
    }
    elements_ = std::move(kept);
}

}  // namespace mvcore::preset
