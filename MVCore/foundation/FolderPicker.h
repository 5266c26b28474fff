// The choice of folders to scan, and of folders or files to leave out of
// scans. The core describes one choice as a `FolderPickerRequest` and asks a
// `FolderPicking` implementation (the application's picker dialog) to run it.
// `FolderPickerPolicy` holds the rule that dims a path and the filtering of
// the chosen paths; the callers apply it again to the outcome.
#pragma once

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <variant>

#include "MVCore/foundation/RawValues.h"

namespace mvcore {

enum class FolderPickerPurpose : std::uint8_t { scanFolders, exclusions };
template <>
struct RawValueTable<FolderPickerPurpose> {
    static constexpr RawValueCase<FolderPickerPurpose> cases[] = {
        {FolderPickerPurpose::scanFolders, "scanFolders"},
        {FolderPickerPurpose::exclusions, "exclusions"},
    };
};

struct FolderPickerRequest {
    // The other fields follow from the purpose.
    FolderPickerRequest(FolderPickerPurpose purpose, QStringList disabledPaths);

    FolderPickerPurpose purpose;
    // Rows of these paths (and of everything inside them) are dimmed and
    // never returned.
    QStringList disabledPaths;
    bool canChooseFiles;
    QString prompt;   // the confirm button's title
    QString message;  // shown at the top of the picker

    bool operator==(const FolderPickerRequest&) const = default;
};

struct FolderPickerChosen {
    QStringList paths;  // never empty
    bool operator==(const FolderPickerChosen&) const = default;
};
struct FolderPickerCancelled {
    bool operator==(const FolderPickerCancelled&) const = default;
};
using FolderPickerOutcome = std::variant<FolderPickerCancelled, FolderPickerChosen>;

// Runs a choice; called on the main thread. A dismissed picker, or a choice
// made only of disabled or empty paths, answers cancelled.
class FolderPicking {
public:
    virtual ~FolderPicking() = default;
    virtual QCoro::Task<FolderPickerOutcome> pick(FolderPickerRequest request) = 0;
};

// Paths compare without touching the file system: "." and ".." are applied as
// text, doubled and trailing "/" vanish, "/private/var", "/private/tmp" and
// "/private/etc" stand for "/var", "/tmp" and "/etc", and case is ignored.
class FolderPickerPolicy {
public:
    FolderPickerPolicy() = delete;

    // True when `path` is one of `disabled` or lies inside one of them.
    static bool isDisabled(const QString& path, const QStringList& disabled);
    // The paths, in their order and exactly as given, that are not empty, not
    // disabled and not already kept (the same text twice is kept once).
    static QStringList accepted(const QStringList& paths, const QStringList& disabled);

    // What every opener of the picker tells the user when a chosen path
    // cannot be kept: the settings keep only UTF-8 paths, while the picker
    // offers every folder it lists.
    static QString unkeptNameMessage();
    // What every opener tells the user when a chosen folder or file is no
    // longer there, or can no longer be read, by the time the choice is kept
    // (removed, or its parent closed, while the picker was open).
    static QString goneMessage();
    // What every scan-folder opener tells the user when a chosen folder is
    // there but cannot be opened and listed by this account: a scan could
    // never enter it. An exclusion of such a folder is kept.
    static QString unreadableMessage();
    // What every opener tells the user when a chosen path cannot be
    // resolved: its links lead round in a loop, or it is longer than the
    // system takes.
    static QString unresolvableMessage();
    // What every scan-folder opener tells the user when a chosen folder has
    // become something else, a file, by the time the choice is kept.
    static QString notAFolderMessage();
    // What every exclusion opener tells the user when what was chosen is
    // neither a folder nor a file (a pipe, a socket, a device), which the
    // settings cannot keep.
    static QString notAFolderOrFileMessage();

private:
    static QString normalized(const QString& path);
};

}  // namespace mvcore
