// Paths as the core's texts carry them. The engine keeps a path's bytes as
// the file system gave them, and a name need not be UTF-8; a QString made
// the usual way would turn such a name into replacement characters and never
// find it again. `fromBytes` keeps every byte: the bytes of a UTF-8 sequence
// become their characters, and each byte that is not part of one becomes the
// lone surrogate U+DC80 + (byte - 0x80), which no decoded text holds;
// `toBytes` undoes it exactly. A UTF-8 path reads the same as it always did.
// `readable` is what a person sees: each kept byte as U+FFFD.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <string>
#include <string_view>
#include <vector>

namespace mvcore::PathText {

QString fromBytes(std::string_view bytes);
std::string toBytes(QStringView text);
QString readable(QStringView text);
// Whether the text keeps a byte that is not part of UTF-8: its bytes are not
// a UTF-8 name.
bool keepsBytes(QStringView text);

// The same for each path of a list.
std::vector<std::string> eachToBytes(const QStringList& texts);

}  // namespace mvcore::PathText
