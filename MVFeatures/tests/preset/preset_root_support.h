// The preset root's tests: a real preset store on a manual clock, shown by
// the root view in a main window of the catalog's sizes (1440 × 960, or
// 1100 × 760 for the compact width), and small readers of what it shows.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QTest>

#include <memory>
#include <optional>

#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVFeatures/preset/RootView.h"
#include "MVFeatures/shell/AppAppearance.h"
#include "MVFeatures/shell/ShellFrame.h"
#include "preset_screens_support.h"
#include "support/focus_rings.h"

namespace mvfeatures::testing {

// Records the appearance the root sets.
struct AppearanceRecorder final : AppearanceTarget {
    std::optional<mvdesign::MVTheme> current;
    int sets = 0;
    std::optional<mvdesign::MVTheme> appearance() const override { return current; }
    void setAppearance(std::optional<mvdesign::MVTheme> appearance) override {
        current = appearance;
        ++sets;
    }
};

struct RootHost {
    PresetStore store;
    std::unique_ptr<QMainWindow> window = std::make_unique<QMainWindow>();
    preset::RootView* root;

    explicit RootHost(std::optional<mvcore::preset::ScreenPreset> preset = std::nullopt,
                      QSize size = {1440, 960}, preset::RootView::WindowCallback onWindow = nullptr,
                      mvdesign::MVTheme theme = mvdesign::MVTheme::light)
        : store(preset), root(new preset::RootView(store.store(), std::move(onWindow))) {
        mvdesign::setTheme(window.get(), theme);
        window->setCentralWidget(root);
        window->resize(size);
        window->show();
        QApplication::setActiveWindow(window.get());
        settle();
    }
    mvcore::preset::AppStore& app() { return store.store(); }
    const mvcore::preset::AppState& state() const { return store.state(); }
    static void settle() { PresetHost::settle(); }

    template <class W = QWidget>
    W* shown(const QString& identifier) const {
        W* widget = window->findChild<W*>(identifier);
        return widget != nullptr && widget->isVisibleTo(window.get()) ? widget : nullptr;
    }
    // A shown button with exactly this text.
    QAbstractButton* button(const QString& text) const {
        for (QAbstractButton* each : window->findChildren<QAbstractButton*>()) {
            if (each->isVisibleTo(window.get()) && each->text() == text) return each;
        }
        return nullptr;
    }
    // Whether a shown text view reads exactly `text`.
    bool showsText(const QString& text) const {
        for (const mvdesign::MVText* each : window->findChildren<mvdesign::MVText*>()) {
            if (each->isVisibleTo(window.get()) && each->text() == text) return true;
        }
        return false;
    }
    void click(QWidget* widget, QPoint at = {}) {
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at.isNull() ? widget->rect().center() : at);
        settle();
    }
};

}  // namespace mvfeatures::testing
