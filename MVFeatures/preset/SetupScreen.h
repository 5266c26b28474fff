// The preset interface's setup page: the first run's setup questions over
// the preset store. On every change it builds the form from the state's own
// answers and the heading and buttons from the onboarding model (other
// labels, and no Skip, when the questions are answered again from the
// settings), and sends every choice to the store. It holds no state.
#pragma once

#include <QString>
#include <QWidget>

#include "MVCore/view_models/SetupFormModel.h"

namespace mvcore::preset {
struct AppState;
class AppStore;
}  // namespace mvcore::preset

namespace mvfeatures {
class SetupForm;
}

namespace mvfeatures::preset {

class SetupScreen final : public QWidget {
    Q_OBJECT

public:
    // What one render shows.
    struct Shown {
        QString eyebrow;
        bool showsSkip = false;
        QString backLabel;
        QString nextLabel;
        mvcore::SetupFormModel form;

        static Shown of(const mvcore::preset::AppState& state);
        bool operator==(const Shown&) const = default;
    };

    explicit SetupScreen(mvcore::preset::AppStore& store, QWidget* parent = nullptr);

    SetupForm* form() const { return form_; }

private:
    void render(const Shown& shown);

    mvcore::preset::AppStore& store_;
    SetupForm* form_ = nullptr;
    Shown shown_;
};

}  // namespace mvfeatures::preset
