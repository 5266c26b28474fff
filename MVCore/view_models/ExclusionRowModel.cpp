/*
 * Builds the rows of the excluded locations. Live rows take their icon from the stored directory
 * flag, while iconOf guesses it for callers that have only the text of a path.
 */
#include "MVCore/view_models/ExclusionRowModel.h"

#include <QRegularExpression>

namespace mvcore {

using namespace Qt::StringLiterals;

QString ExclusionRowModel::iconOf(const QString& path) {
    // Compiled once and reused. "/a/disk.DMG" matches and gives "draft"; "/a/Photos.library" has
    // seven letters after the dot and gives "folder".
    static const QRegularExpression fileExtension(u"\\.[a-z0-9]{2,5}$"_s,
                                                  QRegularExpression::CaseInsensitiveOption);
    return fileExtension.match(path).hasMatch() ? u"draft"_s : u"folder"_s;
}

std::vector<ExclusionRowModel> liveExclusionRows(const std::vector<mvengine::RememberedLocation>& exclusions,
                                                 const std::optional<QString>& removal) {
    std::vector<ExclusionRowModel> rows;
    rows.reserve(exclusions.size());
    for (const mvengine::RememberedLocation& location : exclusions) {
        const QString path = QString::fromStdString(location.path);
        // An empty removal equals no path, not even an empty one, so no row is selected then.
        rows.push_back({.path = path,
                        .from = QString(),
                        .icon = location.directory ? u"folder"_s : u"draft"_s,
                        .isSelected = removal == path});
    }
    return rows;
}

}  // namespace mvcore
