/*
 * Fills in a picker request from its purpose and decides by text alone which paths are blocked.
 * `isDisabled` brings both sides to one form with `normalized` and tests for equality or
 * containment; `accepted` runs a choice through it and drops repeats. The message methods return
 * fixed sentences.
 */
#include "MVCore/foundation/FolderPicker.h"

#include <QSet>

#include <utility>

namespace mvcore {

FolderPickerRequest::FolderPickerRequest(FolderPickerPurpose purpose, QStringList disabledPaths)
    : purpose(purpose), disabledPaths(std::move(disabledPaths)) {
    // `canChooseFiles` has no default value, so each purpose must set it here before the request
    // is read or compared.
    switch (purpose) {
    case FolderPickerPurpose::scanFolders:
        canChooseFiles = false;
        prompt = QStringLiteral("Choose");
        message = QStringLiteral("Choose the folders Morvane may scan.");
        break;
    case FolderPickerPurpose::exclusions:
        canChooseFiles = true;
        prompt = QStringLiteral("Exclude");
        message = QStringLiteral("Choose folders or files to leave out of scans. Already excluded items are dimmed.");
        break;
    }
}

// "/Private/var/../tmp/./A//b/" leaves Private, tmp, A and b on the stack, then loses Private and
// becomes "/tmp/a/b". The result is for comparing only, since its case is lost.
QString FolderPickerPolicy::normalized(const QString& path) {
    QStringList stack;
    for (const QString& piece : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (piece == QLatin1String(".")) continue;
        if (piece == QLatin1String("..")) {
            // A ".." at the root has nothing to remove and is dropped, so "/../a" gives "/a".
            if (!stack.isEmpty()) stack.removeLast();
            continue;
        }
        stack.append(piece);
    }
    // Runs after ".." is applied, so it sees the final first two pieces. "/private" alone and
    // "/private/variant" keep their prefix.
    if (stack.size() >= 2 && stack[0].toLower() == QLatin1String("private")) {
        const QString second = stack[1].toLower();
        if (second == QLatin1String("var") || second == QLatin1String("tmp") || second == QLatin1String("etc")) {
            stack.removeFirst();
        }
    }
    // Unicode's own lower-casing, the same under every locale.
    return QLatin1Char('/') + stack.join(QLatin1Char('/')).toLower();
}

bool FolderPickerPolicy::isDisabled(const QString& path, const QStringList& disabled) {
    const QString candidate = normalized(path);
    for (const QString& entry : disabled) {
        const QString folder = normalized(entry);
        if (candidate == folder) return true;
        // The closing slash keeps "/data" from also dimming "/database". The root is already "/",
        // and a second slash would make a prefix that no normalized path starts with.
        const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
        if (candidate.startsWith(prefix)) return true;
    }
    return false;
}

QString FolderPickerPolicy::unkeptNameMessage() {
    return QStringLiteral("This folder's name can't be kept as a scan folder or an exclusion");
}

QString FolderPickerPolicy::goneMessage() {
    return QStringLiteral("This folder is no longer there or can no longer be read. Choose it again.");
}

QString FolderPickerPolicy::unreadableMessage() {
    return QStringLiteral("Morvane can't read this folder. Choose another, or change its permissions.");
}

QString FolderPickerPolicy::unresolvableMessage() {
    return QStringLiteral(
        "This path can't be followed: its links lead in a loop or it is too long. Choose another.");
}

QString FolderPickerPolicy::notAFolderMessage() {
    return QStringLiteral("This is no longer a folder. Choose a folder to scan.");
}

QString FolderPickerPolicy::notAFolderOrFileMessage() {
    return QStringLiteral("This is neither a folder nor a file. Only folders and files can be excluded.");
}

QStringList FolderPickerPolicy::accepted(const QStringList& paths, const QStringList& disabled) {
    QStringList kept;
    QSet<QString> seen;
    for (const QString& path : paths) {
        // Repeats are compared as raw text, so "/A" and "/a" are both kept, although `isDisabled`
        // treats them as equal.
        if (path.isEmpty() || seen.contains(path) || isDisabled(path, disabled)) continue;
        seen.insert(path);
        kept.append(path);
    }
    return kept;
}

}  // namespace mvcore
