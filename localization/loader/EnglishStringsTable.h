// The check of the English strings table's bytes, the part of
// `Catalog::load` after the file is read: the reader's map must be the
// built-in English table, and the entries as written must be as many, each
// key once. A table above `maxTableBytes` is `invalidTable`.
#pragma once

#include <QByteArrayView>
#include <QString>

#include <expected>
#include <map>

#include "localization/catalog/CatalogFailure.h"

namespace mvlocalization::EnglishStringsTable {

// The largest table read. The shipped one is under a kilobyte; the bound
// keeps the memory a hostile file can claim (the text form's characters are
// segmented in full) to a fixed multiple of this.
inline constexpr qsizetype maxTableBytes = 1 << 20;

std::expected<std::map<QString, QString>, CatalogFailure> verify(QByteArrayView bytes);

}  // namespace mvlocalization::EnglishStringsTable
