#include "MVFeatures/shell/ShellStandIns.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <utility>

#include "MVCore/foundation/FolderPicker.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "MVFeatures/sheets/SheetLayer.h"
#include "MVFeatures/shell/LiveToolbar.h"

namespace mvfeatures {

namespace {

class SheetPanel final : public QWidget {
public:
    using QWidget::QWidget;

    QSize sizeHint() const override { return {int(mvdesign::MVSize::sheet), QWidget::sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(mvdesign::MVColor::sheet().resolve(this));
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};

class StandInSheet final : public OperationSheet {
public:
    explicit StandInSheet(const QString& name) : name_(name) {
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
        if (!held) return;
        if (shown) {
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
    layout->addStretch(1);
    return screen;
}

QWidget* makeHistoryToolbar(const std::function<void()>& clear, bool canClear, QWidget* parent) {
    auto* button = new mvdesign::MVButton(QStringLiteral("Clear History…"), {});
    button->setObjectName(QStringLiteral("live.history.clear"));
    button->setEnabled(canClear);
    QObject::connect(button, &QAbstractButton::clicked, button, [clear] {
        if (clear) clear();
    });
    auto* toolbar = new LiveToolbar(QStringLiteral("History"), std::nullopt, button, parent);
    toolbar->setObjectName(QStringLiteral("HistoryToolbar"));
    return toolbar;
}

QWidget* makeClearHistorySheet(const std::function<void()>& cancel, const std::function<void()>& confirm,
                               bool canConfirm, QWidget* parent) {
    auto* sheet = new SheetPanel(parent);
    sheet->setObjectName(QStringLiteral("live.history.confirmation"));
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(16);
    auto* title = new mvdesign::MVText(QStringLiteral("Clear cleanup history?"), sheet);
    title->setFont(mvdesign::MVFont::headline());
    layout->addWidget(title);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancelButton = new mvdesign::MVButton(QStringLiteral("Cancel"), {}, sheet);
    cancelButton->setObjectName(QStringLiteral("live.history.cancel"));
    auto* confirmButton = new mvdesign::MVButton(QStringLiteral("Clear History"),
                                                 mvdesign::MVButtonStyle{mvdesign::MVButtonKind::destructive, mvdesign::MVButtonSize::regular, std::nullopt}, sheet);
    confirmButton->setObjectName(QStringLiteral("live.history.confirm"));
    confirmButton->setEnabled(canConfirm);
    QObject::connect(cancelButton, &QAbstractButton::clicked, sheet, [cancel] { cancel(); });
    QObject::connect(confirmButton, &QAbstractButton::clicked, sheet, [confirm] { confirm(); });
    buttons->addWidget(cancelButton);
    buttons->addWidget(confirmButton);
    layout->addLayout(buttons);
    return sheet;
}

}  // namespace mvfeatures
