// The large and developer files screens' tests: a window of the screens'
// area in the shell (1208 × 907) on the surface colour, holding one screen
// over a store. A store either has never scanned (a fresh one over the
// scripted engine) or is the reviews rig, whose scan "s1" has completed and
// whose large files, claims and cleanup flow the test sets.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QVBoxLayout>

#include <memory>
#include <string>
#include <vector>

#include "MVCore/store/LiveAppStore.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVFeatures/kit/KitChrome.h"
#include "store/ReviewsTestSupport.h"
#include "store/StoreTestSupport.h"
#include "support/appearances.h"
#include "support/grab.h"

namespace mvfeatures::testing {

inline constexpr QSize sectionArea{1208, 907};

// A store that has never scanned.
struct FreshStore {
    mvcore::testing::FinishingEngineCalls calls;
    std::shared_ptr<mvcore::testing::ScriptedEngine> engine =
        std::make_shared<mvcore::testing::ScriptedEngine>();
    std::unique_ptr<mvcore::LiveAppStore> app;

    FreshStore() {
        app = std::make_unique<mvcore::LiveAppStore>(
            engine,
            mvcore::testing::quietOptions(nullptr, std::make_shared<mvcore::testing::ScriptedActivity>()));
    }
    ~FreshStore() {
        app.reset();
        mvcore::testing::settle();
    }
    mvcore::LiveAppStore& store() { return *app; }
};

// A window of the screens' size holding one screen.
struct SectionHost {
    std::unique_ptr<ChromeBox> window = std::make_unique<ChromeBox>();
    QVBoxLayout* layout;

    SectionHost() : layout(new QVBoxLayout(window.get())) {
        window->setFill(mvdesign::MVColorToken::surface);
        mvdesign::setTheme(window.get(), mvdesign::MVTheme::light);
        layout->setContentsMargins(0, 0, 0, 0);
        window->resize(sectionArea);
    }
    template <class Screen>
    Screen* place(Screen* screen) {
        layout->addWidget(screen);
        window->show();
        QApplication::setActiveWindow(window.get());
        settle();
        return screen;
    }
    static void settle() {
        for (int turn = 0; turn < 6; ++turn) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    auto grabAll(const QString& name) { return grabAppearances(*window, name); }

    template <class W = QWidget>
    W* shown(const QString& identifier) const {
        W* widget = window->findChild<W*>(identifier);
        return widget != nullptr && widget->isVisibleTo(window.get()) ? widget : nullptr;
    }
};

// The pixel of the window's grab at a point of `widget`.
inline QColor pixelAt(const QImage& image, const QWidget* widget, QPoint at) {
    return image.pixelColor(widget->mapTo(widget->window(), at) * image.devicePixelRatio());
}

}  // namespace mvfeatures::testing
