/*
 * Builds plain captioned widgets under a given identifier: a screen placed directly, or a sheet
 * shown on a layer while a store condition holds. makeSheetHostStandIn ties the layer to the store
 * through a binding whose handler presents a new sheet on true and dismisses on false.
 */
#include "MVFeatures/shell/ShellStandIns.h"

#include <QPointer>
#include <QVBoxLayout>

#include <utility>

#include "MVCore/foundation/FolderPicker.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "MVFeatures/sheets/SheetLayer.h"

namespace mvfeatures {

namespace {

class StandInSheet final : public OperationSheet {
public:
    explicit StandInSheet(const QString& name) : name_(name) {
        // The minimum height keeps the sheet from shrinking to its one caption line.
        setMinimumSize(int(mvdesign::MVSize::sheet), 160);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 16, 20, 16);
        auto* caption = new mvdesign::MVText(name, this);
        caption->setFont(mvdesign::MVFont::caption());
        caption->setColor(mvdesign::MVColorToken::text3);
        layout->addWidget(caption);
        layout->addStretch(1);
    }

    QString label() const override { return name_; }

private:
    QString name_;
};

}  // namespace

SheetLayer* makeSheetHostStandIn(mvcore::LiveAppStore& store, const QString& identifier,
                                 const std::function<bool(const mvcore::LiveAppStore&)>& busy,
                                 QWidget* parent) {
    auto* layer = new SheetLayer(parent);
    layer->setObjectName(identifier);
    const QPointer<SheetLayer> held(layer);
    bindToStore<bool>(layer, store, busy, [held, identifier](const bool& shown) {
        // The handler keeps only a guarded pointer to the layer, so a call after the layer is
        // destroyed does nothing.
        if (!held) return;
        if (shown) {
            // A new sheet is made for each presentation; its label and its caption are both the
            // identifier.
            held->present(1, mvdesign::MVSize::sheet, new StandInSheet(identifier));
        } else {
            held->dismiss();
        }
    });
    return layer;
}

QWidget* makeScreenStandIn(const QString& identifier, QWidget* parent) {
    auto* screen = new QWidget(parent);
    screen->setObjectName(identifier);
    auto* layout = new QVBoxLayout(screen);
    layout->setContentsMargins(20, 16, 20, 16);
    auto* caption = new mvdesign::MVText(identifier, screen);
    caption->setFont(mvdesign::MVFont::caption());
    caption->setColor(mvdesign::MVColorToken::text3);
    layout->addWidget(caption);
    // Takes the spare height, so the caption stays at the top.
    layout->addStretch(1);
    return screen;
}

}  // namespace mvfeatures
