/*
 * Draws the hatched placeholder, presents it to assistive technology as one graphic, and holds the
 * small helpers used around it. Constructing a box registers the accessibility factory on first
 * use; Qt then obtains the box's interface through that factory. The file actions each start a
 * coroutine and let go of its task. setFocusKey stores a dynamic property on a control, and
 * passFocus later compares that property to find the control's successor.
 */
#include "MVFeatures/preset/PreviewBox.h"

#include <QtGui/QAccessible>
#include <QtGui/QPainter>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>

#include <QCoro/QCoroTask>

#include <mutex>
#include <utility>

#include "MVCore/foundation/FileActions.h"
#include "MVDesignSystem/controls/MVBorder.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/D2Hatch.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/KitChrome.h"

namespace mvfeatures::preset {

using namespace mvdesign;

namespace {

// The box is one picture: its caption is not read on its own.
class PreviewBoxElement final : public QAccessibleWidget {
public:
    explicit PreviewBoxElement(PreviewBox* box) : QAccessibleWidget(box, QAccessible::Graphic) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return localized("Preview");
        if (kind == QAccessible::Value) return box()->value().value_or(QString());
        return QAccessibleWidget::text(kind);
    }
    // The three overrides have to agree: with only the count at zero, the base class would still
    // hand out the caption through child().
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

private:
    PreviewBox* box() const { return static_cast<PreviewBox*>(widget()); }
};

QAccessibleInterface* previewBoxInterface(const QString& className, QObject* object) {
    // Qt asks with the object's own class name first and then with those of its base classes; only
    // the first is answered. Comparing with the object's meta-object instead of a fixed name also
    // covers classes derived from PreviewBox.
    if (object == nullptr || className != QLatin1String(object->metaObject()->className())) return nullptr;
    if (auto* box = qobject_cast<PreviewBox*>(object)) return new PreviewBoxElement(box);
    return nullptr;
}

void installPreviewBoxAccessibility() {
    static std::once_flag installed;
    // Qt tries the factory installed last first, so registering after the kit's call puts this one
    // ahead of any that call installs.
    std::call_once(installed, [] {
        installKitAccessibility();
        QAccessible::installFactory(previewBoxInterface);
    });
}

// The parameters are taken by value so that the coroutine's frame owns the service pointer and the
// paths. References could dangle once the caller returns while the body is suspended. The two
// bodies below follow the same rule.
QCoro::Task<> revealBody(std::shared_ptr<mvcore::FileActionsService> fileActions, QStringList paths) {
    static_cast<void>(co_await fileActions->revealInFinder(std::move(paths)));
}

QCoro::Task<> quickLookBody(std::shared_ptr<mvcore::FileActionsService> fileActions, QString path) {
    static_cast<void>(co_await fileActions->quickLook(std::move(path)));
}

QCoro::Task<> copyPathBody(std::shared_ptr<mvcore::FileActionsService> fileActions, QString path) {
    static_cast<void>(co_await fileActions->copyPath(std::move(path)));
}

}  // namespace

MVCheckState presetCheckState(mvcore::CheckState check) {
    switch (check) {
        case mvcore::CheckState::on: return MVCheckState::on;
        case mvcore::CheckState::mixed: return MVCheckState::mixed;
        // Off leaves the switch, so it and a value outside the enumeration share the final return.
        case mvcore::CheckState::off: break;
    }
    return MVCheckState::off;
}

QVBoxLayout* presetVBox(QWidget* owner, int spacing, QMargins margins) {
    auto* stack = new QVBoxLayout(owner);
    stack->setContentsMargins(margins);
    stack->setSpacing(spacing);
    return stack;
}

QHBoxLayout* presetHBox(QWidget* owner, int spacing, QMargins margins) {
    auto* line = new QHBoxLayout(owner);
    line->setContentsMargins(margins);
    line->setSpacing(spacing);
    return line;
}

void revealInFinder(const std::shared_ptr<mvcore::FileActionsService>& fileActions,
                    const QStringList& paths) {
    // Without a service the request is silently ignored. Dropping the task does not cancel it: a
    // QCoro task starts at once and runs on without its handle.
    if (fileActions) static_cast<void>(revealBody(fileActions, paths));
}

void quickLook(const std::shared_ptr<mvcore::FileActionsService>& fileActions, const QString& path) {
    if (fileActions) static_cast<void>(quickLookBody(fileActions, path));
}

void copyPath(const std::shared_ptr<mvcore::FileActionsService>& fileActions, const QString& path) {
    if (fileActions) static_cast<void>(copyPathBody(fileActions, path));
}

namespace {
constexpr const char* focusKeyProperty = "presetFocusKey";
}

void setFocusKey(QWidget* control, const QString& key) {
    control->setProperty(focusKeyProperty, key);
}

// Has to run while the old control still exists and has the focus, since the key is read from it.
// In every other case the focus stays where it is.
void passFocus(QWidget* from, QWidget* to) {
    QWidget* focused = QApplication::focusWidget();
    if (from == nullptr || to == nullptr || focused == nullptr || !from->isAncestorOf(focused)) return;
    const QVariant key = focused->property(focusKeyProperty);
    // Unmarked controls yield an invalid variant, and two invalid variants compare equal. Without
    // this check, focus on an unmarked control would jump to the first enabled unmarked child of
    // `to`.
    if (!key.isValid()) return;
    for (QWidget* candidate : to->findChildren<QWidget*>()) {
        // A disabled control cannot take the focus, so the search goes on past it. If nothing
        // matches, the focus is left alone.
        if (candidate->property(focusKeyProperty) == key && candidate->isEnabled()) {
            candidate->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

// ---- PreviewBox

PreviewBox::PreviewBox(const QString& caption, std::optional<QString> value, std::optional<MVColorToken> fill,
                       QWidget* parent)
    : QWidget(parent), value_(std::move(value)), fill_(fill), caption_(new MVText(caption, this)) {
    installPreviewBoxAccessibility();
    caption_->setFont(MVFont::monospaced(11, QFont::Normal));
    caption_->setColor(MVColorToken::text2);
    caption_->setLineAlignment(Qt::AlignCenter);
    presetVBox(this, 0)->addWidget(caption_, 0, Qt::AlignCenter);
}

QString PreviewBox::caption() const {
    return caption_->text();
}

void PreviewBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const MVShape shape = MVShape::roundedRectangle(radius);
    // The clip applies to the fill and the stripes only. It is undone before the border is drawn,
    // so that the rounded clip cannot cut into the outline.
    painter.save();
    painter.setClipPath(shape.path(bounds));
    // The fill goes first because the stripes are painted over it. Colours are resolved on each
    // paint and not kept.
    if (fill_) painter.fillRect(bounds, MVAdaptiveStyle{*fill_}.resolve(this));
    paintD2Hatch(painter, bounds, color(MVColorToken::track).resolve(this), hatchPeriod, hatchBand);
    painter.restore();
    MVBorder{shape, MVColorToken::sep, 1}.paint(painter, bounds, this);
}

}  // namespace mvfeatures::preset
