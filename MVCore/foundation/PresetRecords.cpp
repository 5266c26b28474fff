/*
 * Fills in what the preset records derive from their own data: dates parsed from display texts, a
 * bundle path, ordered or named children, and a total. The factories take their texts by value and
 * move them into the record; the other methods leave their record unchanged.
 */
#include "MVCore/foundation/PresetRecords.h"

#include <algorithm>

#include "MVCore/foundation/SourceDates.h"

namespace mvcore {

using namespace Qt::Literals::StringLiterals;

// Designated initialisers run in declaration order. The dates are declared ahead of the texts, so
// each text is parsed before it is moved from; moving the date fields below the texts would break
// that.
DuplicateCopy DuplicateCopy::make(QString path, QString modified, QString created, bool keep) {
    return DuplicateCopy{
        .createdDate = DemoSourceDate::parse(created),
        .modifiedDate = DemoSourceDate::parse(modified),
        .path = std::move(path),
        .modified = std::move(modified),
        .created = std::move(created),
        .keep = keep,
    };
}

// Relies on `modifiedDate` being declared before `modified`, as in `DuplicateCopy::make`.
DevItem DevItem::make(QString name, QString project, QString path, ByteSize size, QString modified, bool off,
                      std::optional<QString> hint) {
    return DevItem{
        .modifiedDate = DemoSourceDate::parse(modified),
        .name = std::move(name),
        .project = std::move(project),
        .path = std::move(path),
        .size = size,
        .modified = std::move(modified),
        .off = off,
        .hint = std::move(hint),
    };
}

QString InstalledApp::bundlePath() const {
    return u"/Applications/"_s + name + u".app"_s;
}

std::vector<TreeNode> TreeNode::sortedChildren() const {
    // Sorts a copy, so the tree keeps its own order; a leaf gives an empty list.
    std::vector<TreeNode> sorted = children.value_or(std::vector<TreeNode>{});
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TreeNode& a, const TreeNode& b) { return a.size > b.size; });
    return sorted;
}

// The pointer refers into this node's own vector, so it lasts only until `children` is changed or
// destroyed. Null means a leaf or no match.
const TreeNode* TreeNode::child(QStringView named) const {
    if (!children) return nullptr;
    const auto found = std::find_if(children->begin(), children->end(),
                                    [&](const TreeNode& node) { return node.name == named; });
    return found == children->end() ? nullptr : &*found;
}

ByteSize Operation::totalSize() const {
    ByteSize total;
    for (const OperationItem& item : list) total += item.size;
    return total;
}

}  // namespace mvcore
