// The preset interface's access page: the first run's access page, shown
// over the preset store. It builds the page's content from the store's state
// on every change and shows it in the same page, and sends each action to
// the store. The folder picker it hands to the store comes from the
// environment value `folderPicker`; no view of the application sets one, so
// the store marks the folders chosen without a panel. It holds no state of
// its own: every callback acts on the store it was built with and does
// nothing once that store is gone.
#pragma once

#include <QString>
#include <QWidget>

#include <memory>

#include "MVCore/foundation/FolderPicker.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"

namespace mvcore::preset {
class AppStore;
}

namespace mvfeatures {

class AccessStepView;

// The folder picker the preset access page asks for folders; set on a
// widget, it holds for everything inside it. None by default.
inline const mvdesign::MVEnvironmentValue<std::shared_ptr<mvcore::FolderPicking>> folderPicker{
    "folderPicker", std::shared_ptr<mvcore::FolderPicking>()};

class AccessScreen final : public QWidget {
    Q_OBJECT

public:
    // The preset first run has no usage-data step: access is its last.
    static QString eyebrow() { return QStringLiteral("STEP 2 OF 2"); }

    explicit AccessScreen(mvcore::preset::AppStore& store, QWidget* parent = nullptr);

    AccessStepView* page() const { return page_; }

private:
    AccessStepView* page_;
};

}  // namespace mvfeatures
