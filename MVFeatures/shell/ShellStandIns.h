// The screens, sheet hosts, bars and prompts the shell places whose own
// widgets are not built yet: each is a plain widget carrying its
// identifier, replaced by the real one when it exists.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace mvcore {
class FolderPicking;
class LiveAppStore;
}  // namespace mvcore

namespace mvfeatures {

class SheetLayer;

// A screen not built yet: its identifier as its object name, and as a quiet
// caption.
QWidget* makeScreenStandIn(const QString& identifier, QWidget* parent);

// A sheet host not built yet (named `identifier`): on the sheet layer, a
// plain 540-wide sheet with its name while `busy` holds for the store,
// nothing otherwise.
SheetLayer* makeSheetHostStandIn(mvcore::LiveAppStore& store, const QString& identifier,
                                 const std::function<bool(const mvcore::LiveAppStore&)>& busy,
                                 QWidget* parent);

}  // namespace mvfeatures
