// The preset interface's operation sheets over the whole window, following
// the store's open sheet: nothing while none is open; otherwise the
// clicks-swallowing scrim and the sheet of its case, 460 wide for the
// progress and 540 for the others. The host never changes the store: the
// sheets open, change and close through the store's operations their
// buttons call. A new case replaces the sheet (its focus starts again);
// the same case takes the new models in place.
#pragma once

#include <optional>

#include "MVFeatures/preset/SheetModels.h"
#include "MVFeatures/sheets/SheetLayer.h"

namespace mvcore::preset {
class AppStore;
}

namespace mvfeatures::preset {

// Everything a render of the host shows, rebuilt from the store's state.
struct SheetHostContent {
    // none 0, confirm 1, progress 2, result 3, permanent 4.
    int number = 0;
    std::optional<ConfirmModel> confirm;
    std::optional<ProgressModel> progress;
    // None also while the result sheet is open without a result.
    std::optional<ResultModel> result;
    std::optional<PermanentModel> permanent;

    static SheetHostContent of(const mvcore::preset::AppState& state);

    bool operator==(const SheetHostContent&) const = default;
};

class SheetHost final : public SheetLayer {
    Q_OBJECT

public:
    static constexpr qreal sheetWidth = 540;
    static constexpr qreal progressWidth = 460;

    explicit SheetHost(mvcore::preset::AppStore& store, QWidget* parent = nullptr);

    const SheetHostContent& content() const { return content_; }

protected:
    bool event(QEvent* event) override;

private:
    void render(const SheetHostContent& content);
    OperationSheet* build(const SheetHostContent& content);
    void applyInPlace(const SheetHostContent& content);

    mvcore::preset::AppStore& store_;
    SheetHostContent content_;
    bool compact_ = false;
};

}  // namespace mvfeatures::preset
