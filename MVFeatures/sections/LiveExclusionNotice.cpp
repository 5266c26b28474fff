#include "MVFeatures/sections/LiveExclusionNotice.h"

#include <QEvent>
#include <QLayout>
#include <QWidget>

#include <algorithm>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVToast.h"
#include "MVDesignSystem/tokens/MVIcon.h"
#include "MVFeatures/kit/KitChrome.h"

namespace mvfeatures {

LiveExclusionNotice::LiveExclusionNotice(QWidget& host, Actions actions)
    : QObject(&host), host_(host), actions_(std::move(actions)) {
    host_.installEventFilter(this);
}

mvdesign::MVToast* LiveExclusionNotice::toast() const {
    return toast_.data();
}

QString LiveExclusionNotice::message(const mvcore::LiveExclusionToast& toast) {
    return toast.from + QStringLiteral(". ") + mvcore::LiveExclusionToast::consequence();
}

void LiveExclusionNotice::render(const std::optional<mvcore::LiveExclusionToast>& toast) {
    if (toast == shown_ && (toast_ || !toast)) return;
    shown_ = toast;
    discard();
    if (!toast) return;
    // The closures run from the toast's buttons, which the call may take
    // away: they hold the actions, not the notice.
    const std::function<void()> undo = actions_.undo;
    const std::function<void()> close = actions_.close;
    auto* shown = new mvdesign::MVToast(
        mvdesign::MVIcon::block, toast->subject(), message(*toast),
        {mvdesign::MVToastAction{localized("Undo"), false,
                                 [undo] {
                                     if (undo) undo();
                                 }}},
        [close] {
            if (close) close();
        },
        &host_);
    shown->setObjectName(QStringLiteral("live.exclusion"));
    shown->textView()->setObjectName(QStringLiteral("live.exclusion.text"));
    if (!shown->actionButtons().empty())
        shown->actionButtons().front()->setObjectName(QStringLiteral("live.exclusion.undo"));
    toast_ = shown;
    place();
    shown->raise();
    shown->show();
}

void LiveExclusionNotice::discard() {
    if (!toast_) return;
    mvdesign::MVToast* leaving = toast_.data();
    toast_ = nullptr;
    // Focus on one of its buttons is handed on by the host, which keeps the
    // focus of what it holds (`mvKeepFocusWithin`).
    leaving->hide();
    // The removal may come from one of the toast's own buttons.
    leaving->deleteLater();
}

void LiveExclusionNotice::place() {
    if (!toast_) return;
    const int width = std::min(maximumWidth, std::max(0, host_.width() - 2 * margin));
    QLayout* layout = toast_->layout();
    const int height = layout != nullptr && layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                                        : toast_->sizeHint().height();
    toast_->setGeometry((host_.width() - width) / 2, host_.height() - margin - height, width, height);
}

bool LiveExclusionNotice::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &host_ && event->type() == QEvent::Resize) place();
    return QObject::eventFilter(watched, event);
}

}  // namespace mvfeatures
