#include "Morvane/app/DesktopActivity.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

#include "MVFeatures/kit/SheetBackdrop.h"
#include "MVFeatures/sheets/SheetLayer.h"
#include "Morvane/backends/FolderPickerDialog.h"

namespace morvane {

namespace {

// A sheet counts while it is shown within its window, also when the window
// itself is minimised; a folder panel only while it is on screen.
bool holdsSheetOrPanel(QWidget* window) {
    if (const auto* picker = qobject_cast<FolderPickerDialog*>(window)) return picker->isVisible();
    // Both kinds of sheet: those hung on a backdrop, and the operation
    // sheets of the shell's layer while it shows one.
    const QList<mvfeatures::SheetBackdrop*> backdrops = window->findChildren<mvfeatures::SheetBackdrop*>();
    for (const mvfeatures::SheetBackdrop* backdrop : backdrops) {
        if (backdrop->isVisibleTo(window)) return true;
    }
    const QList<mvfeatures::SheetLayer*> layers = window->findChildren<mvfeatures::SheetLayer*>();
    for (const mvfeatures::SheetLayer* layer : layers) {
        if (layer->caseNumber() != 0 && layer->isVisibleTo(window)) return true;
    }
    const QList<FolderPickerDialog*> pickers = window->findChildren<FolderPickerDialog*>();
    for (const FolderPickerDialog* picker : pickers) {
        if (picker->isVisible()) return true;
    }
    return false;
}

}  // namespace

std::optional<mvcore::ApplicationActivityFacts> desktopActivityFacts() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return std::nullopt;
    mvcore::ApplicationActivityFacts facts;
    facts.active = QGuiApplication::applicationState() == Qt::ApplicationActive;
    facts.hasModalWindow = QApplication::activeModalWidget() != nullptr;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (holdsSheetOrPanel(window)) {
            facts.hasSheetOrOpenPanel = true;
            break;
        }
    }
    return facts;
}

}  // namespace morvane
