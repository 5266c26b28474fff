// The one door through which the application changes the user's settings
// file. Several stores share that file (consent, the install identifier, the
// usage schedule, the evidence identifier, the window frame, the appearance
// hint, the access memory), and QSettings rewrites the whole file from what it
// read whenever one key changes: a line it could not parse or a value it
// could not decode would silently vanish with the next write of any of them.
// A change is made only when the file reads whole; otherwise the file is left
// byte for byte and the writer is told.
#pragma once

#include <QSettings>
#include <QString>

#include <functional>

namespace mvcore::SettingsFile {

// True when every line of the INI file `fileName` parses and every value in
// it decodes, so that a rewrite keeps all of it. A file that does not exist
// yet reads whole; one that cannot be read does not. Comments and layout are
// not kept by a rewrite either, but they hold nothing that is read.
bool readsWhole(const QString& fileName);
// Applies `change` to the file and flushes it, but only when the file reads
// whole. False when the change was refused or the flush failed.
bool change(const QString& fileName, const std::function<void(QSettings&)>& change);
// The same through a settings object the caller keeps open: the change is
// applied to it only when its file reads whole, and then flushed. False when
// the change was refused or the flush failed.
bool change(QSettings& settings, const std::function<void(QSettings&)>& change);

}  // namespace mvcore::SettingsFile
