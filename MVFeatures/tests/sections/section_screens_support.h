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
#include "support/screen_host.h"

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
struct SectionHost : ScreenHost {
    SectionHost() : ScreenHost(sectionArea) {}
};

// The pixel of the window's grab at a point of `widget`.
inline QColor pixelAt(const QImage& image, const QWidget* widget, QPoint at) {
    return image.pixelColor(widget->mapTo(widget->window(), at) * image.devicePixelRatio());
}

}  // namespace mvfeatures::testing
