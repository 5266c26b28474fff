// What the preset duplicates and large files screens share: the hatched
// preview box that stands in for a file's preview (a caption over diagonal
// stripes, outlined, read as one image "Preview"), the check state of a row
// model as the design system's check box shows it, the file actions whose
// outcome nobody waits for, and the focus kept across a rebuilt part.
#pragma once

#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

#include "MVCore/view_models/PresentationModels.h"
#include "MVDesignSystem/controls/MVCheckbox.h"
#include "MVDesignSystem/tokens/MVColorToken.h"

class QHBoxLayout;
class QVBoxLayout;

namespace mvcore {
class FileActionsService;
}

namespace mvdesign {
class MVText;
}

namespace mvfeatures::preset {

mvdesign::MVCheckState presetCheckState(mvcore::CheckState check);

// A box layout set on `owner`, its items `spacing` apart within `margins`.
QVBoxLayout* presetVBox(QWidget* owner, int spacing, QMargins margins = {});
QHBoxLayout* presetHBox(QWidget* owner, int spacing, QMargins margins = {});

// Runs one action of the file-actions service on a later turn of the main
// thread; what it answers is dropped: the file manager shows what it can.
void revealInFinder(const std::shared_ptr<mvcore::FileActionsService>& fileActions, const QStringList& paths);
void quickLook(const std::shared_ptr<mvcore::FileActionsService>& fileActions, const QString& path);
void copyPath(const std::shared_ptr<mvcore::FileActionsService>& fileActions, const QString& path);

// Controls rebuilt on a render keep the keyboard focus: a control marked
// with a key takes the focus from the control of the same key it replaces.
void setFocusKey(QWidget* control, const QString& key);
// When the focus is on a marked control inside `from`, moves it to the
// control of the same key inside `to`.
void passFocus(QWidget* from, QWidget* to);

// The caption in 11-point monospaced `text2`, centred over `track` stripes
// 9 apart and 1 wide, on `fill` (none: clear), clipped to a rounded
// rectangle of radius 8 and outlined in `sep`. One image element "Preview"
// whose value is `value` (none: no value).
class PreviewBox : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal radius = 8;
    static constexpr qreal hatchPeriod = 9;
    static constexpr qreal hatchBand = 1;

    PreviewBox(const QString& caption, std::optional<QString> value,
               std::optional<mvdesign::MVColorToken> fill, QWidget* parent = nullptr);

    QString caption() const;
    const std::optional<QString>& value() const { return value_; }
    mvdesign::MVText* captionView() const { return caption_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QString> value_;
    std::optional<mvdesign::MVColorToken> fill_;
    mvdesign::MVText* caption_;
};

}  // namespace mvfeatures::preset
