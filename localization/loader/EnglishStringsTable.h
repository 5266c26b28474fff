// The check of the English strings table's bytes, the part of
// `Catalog::load` after the file is read: the reader's map must be the
// built-in English table, and the entries as written must be as many, each
// key once.
#pragma once

#include <QByteArrayView>
#include <QString>

#include <expected>
#include <map>

#include "localization/catalog/CatalogFailure.h"

namespace mvlocalization::EnglishStringsTable {

std::expected<std::map<QString, QString>, CatalogFailure> verify(QByteArrayView bytes);

}  // namespace mvlocalization::EnglishStringsTable
