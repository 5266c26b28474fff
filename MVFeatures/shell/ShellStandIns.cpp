#include "MVFeatures/shell/ShellStandIns.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <utility>

#include "MVCore/foundation/FolderPicker.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVCore/view_models/LiveScanViewModel.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVDesignSystem/tokens/MVTypography.h"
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

}  // namespace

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

namespace {

// The scan's figures as texts, one per line, kept current.
class ScanFigures final : public QWidget {
public:
    ScanFigures(mvcore::LiveAppStore& store, const QString& identifier, QWidget* parent)
        : QWidget(parent), store_(store) {
        setObjectName(identifier);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 16, 20, 16);
        layout->setSpacing(6);
        title_ = addLine(QStringLiteral("title"), mvdesign::MVFont::title2());
        counters_ = addLine(QStringLiteral("counters"), mvdesign::MVFont::body());
        totalFound_ = addLine(QStringLiteral("totalFound"), mvdesign::MVFont::headline());
        reclaimable_ = addLine(QStringLiteral("reclaimable"), mvdesign::MVFont::body());
        layout->addStretch(1);
        connect(&store_, &mvcore::LiveAppStore::changed, this, &ScanFigures::refresh);
        connect(&store_.state(), &mvcore::LiveScanState::changed, this, &ScanFigures::refresh);
        refresh();
    }

private:
    mvdesign::MVText* addLine(const QString& name, const QFont& font) {
        auto* line = new mvdesign::MVText(QString(), this);
        line->setObjectName(objectName() + QLatin1Char('.') + name);
        line->setFont(font);
        layout()->addWidget(line);
        return line;
    }

    void refresh() {
        const mvcore::LiveScanViewModel scan(store_);
        title_->setText(scan.title);
        QStringList counters;
        for (const mvcore::LiveScanCounter& counter : scan.counters) counters << counter.label + QStringLiteral(" ") + counter.value;
        counters_->setText(counters.join(QStringLiteral(" · ")));
        totalFound_->setText(scan.totalFound);
        reclaimable_->setText(scan.reclaimable);
    }

    mvcore::LiveAppStore& store_;
    mvdesign::MVText* title_;
    mvdesign::MVText* counters_;
    mvdesign::MVText* totalFound_;
    mvdesign::MVText* reclaimable_;
};

}  // namespace

QWidget* makeScanningStandIn(mvcore::LiveAppStore& store, QWidget* parent) {
    return new ScanFigures(store, QStringLiteral("live.scanning"), parent);
}

QWidget* makeSummaryStandIn(mvcore::LiveAppStore& store, QWidget* parent) {
    return new ScanFigures(store, QStringLiteral("live.summary"), parent);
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
