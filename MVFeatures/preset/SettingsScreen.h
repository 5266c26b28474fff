// The preset interface's settings page: the theme, the first-run answers,
// the scan scope, the exclusions with their add and remove buttons, the
// permissions with Full Disk Access, the confirmation rules with the age at
// which scan results go out of date, and an about row, in one scrolling
// column at most 640 wide. Every value comes from the settings view model,
// rebuilt from the preset store and the screen's own small state on each
// render; changes to the theme, the answers, the staleness and the
// exclusions go to the store, while the scope boxes, the picked exclusion
// and the expanded-list switch change only the screen's own state.
//
// The small views the page is assembled from come first: a padded row of a
// card, the grey notes, a title with its note, a status badge, an
// exclusion's row and a list footer's one-character button.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "MVCore/preset_view_models/SettingsViewModel.h"
#include "MVDesignSystem/tokens/MVColorToken.h"
#include "MVDesignSystem/tokens/MVIcon.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/preset/PresetPressable.h"

class QHBoxLayout;
class QVBoxLayout;

namespace mvcore::preset {
class AppStore;
}

namespace mvdesign {
class MVButton;
class MVCheckbox;
class MVChip;
class MVIconView;
class MVSegmentedControlWidget;
class MVSwitch;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {
class SettingsAppearanceSection;
class StoreRenderQueue;
}  // namespace mvfeatures

namespace mvfeatures::preset {

// The icon of a model's name, or `fallback` when no icon has that name.
mvdesign::MVIcon iconOr(const QString& name, mvdesign::MVIcon fallback);

// One row of a settings card: its children side by side, centred
// vertically, `spacing` apart, padded 6 above and below and 12 at the
// sides, at least `minHeight` high inside that padding; with a top border a
// hairline runs along its top edge and the row is one point taller.
class SettingsRow : public ChromeBox {
    Q_OBJECT

public:
    SettingsRow(qreal minHeight, qreal spacing, bool topBorder, const QList<QWidget*>& content,
                QWidget* parent = nullptr);

    bool topBorder() const { return topBorder_; }

private:
    bool topBorder_;
};

// The grey note under a section's title: caption size, wrapping onto as
// many lines as it needs.
class SettingsNote : public QWidget {
    Q_OBJECT

public:
    explicit SettingsNote(const QString& text, QWidget* parent = nullptr);

    mvdesign::MVText* textView() const { return text_; }

private:
    mvdesign::MVText* text_;
};

// A title over its secondary note; the note line is there even when empty.
class TitleNote : public QWidget {
    Q_OBJECT

public:
    TitleNote(const QString& title, const QString& note, qreal spacing, QWidget* parent = nullptr);

    mvdesign::MVText* titleView() const { return title_; }
    mvdesign::MVText* noteView() const { return note_; }
    void setTexts(const QString& title, const QString& note);

private:
    mvdesign::MVText* title_;
    mvdesign::MVText* note_;
};

// An icon and a short status word in one colour, read as one element.
class StatusBadge : public QWidget {
    Q_OBJECT

public:
    StatusBadge(mvdesign::MVIcon icon, const QString& title, mvdesign::MVColorToken color,
                QWidget* parent = nullptr);

    void apply(mvdesign::MVIcon icon, const QString& title, mvdesign::MVColorToken color);
    mvdesign::MVIconView* iconView() const { return icon_; }
    mvdesign::MVText* titleView() const { return title_; }

private:
    mvdesign::MVIconView* icon_;
    mvdesign::MVText* title_;
};

// One exclusion: its icon, its path cut at the head so the end stays, and
// where it was excluded from; the selection fill when picked. Anywhere in
// it, a click or Space picks it.
class ExclusionRow : public PresetPressable {
    Q_OBJECT

public:
    static constexpr int minHeight = 36;

    ExclusionRow(const mvcore::ExclusionRowModel& row, std::function<void()> pick, QWidget* parent = nullptr);

    const mvcore::ExclusionRowModel& row() const { return row_; }
    void setSelected(bool isSelected);
    mvdesign::MVIconView* iconView() const { return icon_; }
    mvdesign::MVText* pathView() const { return path_; }
    mvdesign::MVText* fromView() const { return from_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    mvcore::ExclusionRowModel row_;
    mvdesign::MVIconView* icon_;
    mvdesign::MVText* path_;
    mvdesign::MVText* from_;
};

// A list footer's square button: one glyph, 28 × 28, a hairline along its
// trailing edge; it is announced by its label, never by the glyph.
class ListFooterButton : public PresetPressable {
    Q_OBJECT

public:
    static constexpr int side = 28;

    ListFooterButton(const QString& glyph, const QString& label, std::function<void()> action,
                     QWidget* parent = nullptr);

    QSize sizeHint() const override { return {side, side}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

class SettingsScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr int columnWidth = 640;
    // The opacity of the remove button while nothing is picked.
    static constexpr qreal disabledOpacity = 0.35;

    explicit SettingsScreen(mvcore::preset::AppStore& store, QWidget* parent = nullptr);

    const mvcore::preset::SettingsUI& ui() const { return ui_; }

    SettingsAppearanceSection* appearance() const { return appearance_; }
    const std::vector<mvdesign::MVChip*>& chips() const { return chips_; }
    TitleNote* goalNote() const { return goalNote_; }
    mvdesign::MVSegmentedControlWidget* levelControl() const { return level_; }
    mvdesign::MVSegmentedControlWidget* remindControl() const { return remind_; }
    mvdesign::MVButton* runSetupButton() const { return runSetup_; }
    const std::vector<mvdesign::MVCheckbox*>& scopeBoxes() const { return scopeBoxes_; }
    const std::vector<ExclusionRow*>& exclusionRows() const { return exclusionRows_; }
    QWidget* noExclusions() const { return noExclusions_; }
    ListFooterButton* addButton() const { return add_; }
    ListFooterButton* removeButton() const { return remove_; }
    TitleNote* fdaTitle() const { return fdaTitle_; }
    StatusBadge* fdaBadge() const { return fdaBadge_; }
    mvdesign::MVButton* openSettingsButton() const { return openSettings_; }
    const std::vector<TitleNote*>& confirmationTitles() const { return confirmationTitles_; }
    const std::vector<mvdesign::MVSwitch*>& switches() const { return switches_; }
    mvdesign::MVButton* staleButton() const { return stale_; }
    QWidget* helpLink() const { return help_; }
    mvdesign::MVText* aboutTitle() const { return aboutTitle_; }
    StoreRenderQueue* queue() const { return queue_; }

private:
    QWidget* preferencesBlock();
    QWidget* scopeBlock();
    QWidget* exclusionsBlock();
    QWidget* permissionsBlock();
    QWidget* confirmationsBlock();
    QWidget* aboutBlock();

    void render(const mvcore::preset::SettingsViewModel& model);
    void renderGoals(const mvcore::preset::SettingsViewModel& model);
    void renderScope(const mvcore::preset::SettingsViewModel& model);
    void renderExclusions(const mvcore::preset::SettingsViewModel& model);
    void renderConfirmations(const mvcore::preset::SettingsViewModel& model);
    void restoreTabOrder();
    // The screen's own state changed: render it on the next turn.
    void uiChanged();
    void removeSelected();

    QPointer<mvcore::preset::AppStore> store_;
    mvcore::preset::SettingsUI ui_;
    std::optional<mvcore::preset::SettingsViewModel> model_;

    SettingsAppearanceSection* appearance_ = nullptr;
    QWidget* chipBox_ = nullptr;
    std::vector<mvdesign::MVChip*> chips_;
    TitleNote* goalNote_ = nullptr;
    TitleNote* levelNote_ = nullptr;
    TitleNote* remindNote_ = nullptr;
    TitleNote* setupNote_ = nullptr;
    mvdesign::MVSegmentedControlWidget* level_ = nullptr;
    mvdesign::MVSegmentedControlWidget* remind_ = nullptr;
    mvdesign::MVButton* runSetup_ = nullptr;
    QVBoxLayout* scopeRows_ = nullptr;
    std::vector<mvdesign::MVCheckbox*> scopeBoxes_;
    QVBoxLayout* exclusionList_ = nullptr;
    std::vector<ExclusionRow*> exclusionRows_;
    QWidget* noExclusions_ = nullptr;
    ListFooterButton* add_ = nullptr;
    ListFooterButton* remove_ = nullptr;
    TitleNote* fdaTitle_ = nullptr;
    StatusBadge* fdaBadge_ = nullptr;
    mvdesign::MVButton* openSettings_ = nullptr;
    QVBoxLayout* confirmationRows_ = nullptr;
    std::vector<QWidget*> confirmationLines_;
    std::vector<TitleNote*> confirmationTitles_;
    std::vector<mvdesign::MVSwitch*> switches_;
    mvdesign::MVButton* stale_ = nullptr;
    QWidget* help_ = nullptr;
    mvdesign::MVText* aboutTitle_ = nullptr;
    StoreRenderQueue* queue_ = nullptr;
};

}  // namespace mvfeatures::preset
