#include "MVFeatures/kit/StateBlock.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/kit/KitChrome.h"

namespace mvfeatures::detail {

using namespace mvdesign;

StateBlockParts buildStateBlock(QWidget* host, QWidget* top, const QString& title, const QString& text,
                                const std::optional<QString>& button, std::function<void()> action) {
    StateBlockParts parts;
    auto* outer = new QVBoxLayout(host);
    outer->setContentsMargins(32, 32, 32, 32);
    outer->setSpacing(0);
    host->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    parts.column = new QWidget(host);
    parts.column->setMaximumWidth(380);
    auto* stack = new QVBoxLayout(parts.column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    if (top != nullptr) {
        top->setParent(parts.column);
        stack->addWidget(top, 0, Qt::AlignHCenter);
    }
    parts.title = new MVText(title, parts.column);
    wrapping(parts.title->mvText(MVTextStyle::headline)).setLineAlignment(Qt::AlignHCenter);
    stack->addWidget(parts.title);
    parts.text = new MVText(text, parts.column);
    wrapping(parts.text->mvText(MVTextStyle::body).setColor(MVColorToken::text2)).setLineAlignment(Qt::AlignHCenter);
    stack->addWidget(parts.text);
    if (button) {
        stack->addSpacing(6);
        parts.button = new MVButton(*button, {.kind = MVButtonKind::primary, .size = MVButtonSize::regular,
                                              .horizontalPadding = std::nullopt},
                                    parts.column);
        if (action) QObject::connect(parts.button, &QAbstractButton::clicked, parts.button, [action] { action(); });
        stack->addWidget(parts.button, 0, Qt::AlignHCenter);
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    parts.column->setSizePolicy(policy);
    // Centred between stretches rather than by alignment: an aligned item
    // is measured at the whole width it is offered, where its text takes
    // fewer lines than at the 380 it is drawn at, and a host that gets only
    // the height it asks for would cut the last line.
    auto* centred = new QHBoxLayout;
    centred->setContentsMargins(0, 0, 0, 0);
    centred->setSpacing(0);
    centred->addStretch(1);
    centred->addWidget(parts.column);
    centred->addStretch(1);
    outer->addStretch(1);
    outer->addLayout(centred);
    outer->addStretch(1);
    return parts;
}

}  // namespace mvfeatures::detail
