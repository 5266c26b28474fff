// The Old Files filter form ("live.oldfiles.filters"): the smallest and
// largest size, the age, the date rule, the window of last use, the
// grouping, the saved folders, the exclusions and a pattern field, with
// Reset and Apply. The Old Files screen shows it under its header while the
// user has the filters open.
//
// The form edits a private draft, seeded from the Old Files model whenever
// the model's revision changes, and hands the whole draft to the model only
// on Apply or Reset; the model validates and saves it and the form shows
// the outcome in its one error line. While a save waits, Apply and Reset
// are disabled: a second press would save against the same revision and be
// refused as a conflict for an edit that was in fact saved.
//
// The whole-number fields take a number in the user's locale on Return or
// when they lose focus: more than the largest signed 64-bit integer is
// stored as that, a negative amount as 0, and text that is no number is
// dropped and the stored value shown again.
//
// The pop-ups and fields of fixed width take at least their designed width,
// and more where their longest label, or the largest number a field shows,
// needs it at this platform's font.
#pragma once

#include <QWidget>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "MVCore/foundation/FolderPicker.h"
#include "MVCore/old_files_treemap/OldFilesValues.h"

class QComboBox;
class QDateEdit;
class QHBoxLayout;
class QLineEdit;

namespace mvcore {
class LiveAppStore;
class OldFilesModel;
}  // namespace mvcore

namespace mvdesign {
class MVButton;
class MVCheckbox;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {

// Colours a Qt control (a pop-up, a text field, a date field and its
// calendar) from the design system's tokens, and again whenever its theme
// or accessibility settings change: Qt's own palette knows neither dark nor
// increased contrast.
void colorFromTokens(QWidget* control);

// Gives a Qt control of the form (a pop-up, a text field, a date field) the
// design system's ring while it has the keyboard's focus, on its edge as a
// secondary button's, in place of the ring the platform draws around its
// own controls: Qt's style marks the focus only with a frame inside them.
void ringFromTokens(QWidget* control);

// What the face of one of the form's pop-ups shows: its current label, cut
// with "…" at the end where the label is wider than the face's text field.
QString popUpFaceText(const QComboBox* popUp);

// A whole number typed in `locale`: its value, the largest signed 64-bit
// integer for more, none for text that is no whole number.
std::optional<std::int64_t> parseWholeNumber(const QString& text, const QLocale& locale);

class LiveOldFilesFilterForm final : public QWidget {
    Q_OBJECT

public:
    enum class Bound { minimum, maximum };

    LiveOldFilesFilterForm(mvcore::LiveAppStore& store, std::shared_ptr<mvcore::FolderPicking> folderPicker,
                           QWidget* parent = nullptr);
    ~LiveOldFilesFilterForm() override;

    const mvcore::OldFilesFilters& draft() const { return draft_; }
    bool seeded() const { return seeded_; }
    bool customAge() const { return customAge_; }
    const QString& newExclusion() const { return newExclusion_; }
    const std::optional<QString>& message() const { return message_; }
    // Apply or Reset awaits its outcome.
    bool isSaving() const { return saving_ > 0; }

    // Takes the model's filters unless already seeded with equal ones.
    void seed(const mvcore::OldFilesFilters& filters);
    // Asks the folder picker and appends what it returns to the list.
    QCoro::Task<> pick(mvcore::FolderPickerPurpose purpose);
    QCoro::Task<> apply();
    QCoro::Task<> reset();

    // What a unit pop-up offers now, in order.
    std::vector<mvcore::OldFilesSizeUnit> offeredUnits(Bound bound) const;
    // Picks a unit for a bound, as the pop-up does.
    void changeUnit(Bound bound, mvcore::OldFilesSizeUnit unit);

    QLineEdit* amountField(Bound bound) const { return bound == Bound::minimum ? minAmount_ : maxAmount_; }
    QComboBox* unitPicker(Bound bound) const { return bound == Bound::minimum ? minUnit_ : maxUnit_; }
    QLineEdit* customDaysField() const { return customDays_; }
    QComboBox* dateRulePicker() const { return dateRule_; }
    QComboBox* groupPicker() const { return group_; }
    mvdesign::MVCheckbox* usedFromToggle() const { return usedFrom_; }
    mvdesign::MVCheckbox* usedToToggle() const { return usedTo_; }
    QDateEdit* usedFromPicker() const { return usedFromDate_; }
    QDateEdit* usedToPicker() const { return usedToDate_; }
    QLineEdit* patternField() const { return pattern_; }
    mvdesign::MVButton* addPatternButton() const { return addPattern_; }
    mvdesign::MVButton* applyButton() const { return apply_; }
    mvdesign::MVButton* resetButton() const { return reset_; }
    mvdesign::MVText* messageView() const { return messageView_; }
    // The items of a list as its chips show them.
    QStringList chipTexts(mvcore::FolderPickerPurpose purpose) const;

private:
    QWidget* sizeField(const QString& title, Bound bound, const QString& id);
    QWidget* agePicker();
    QWidget* listEditor(const QString& title, const QString& id, const QString& addLabel,
                        mvcore::FolderPickerPurpose purpose);
    QWidget* windowRow();
    QWidget* actionRow();

    mvcore::OldFilesSize& size(Bound bound);
    void commitAmount(Bound bound);
    void commitCustomDays();
    void setUsedBound(bool from, bool on);
    void pickDay(bool from, QDate day);
    void addPattern();
    void removeItem(mvcore::FolderPickerPurpose purpose, std::size_t index);
    void modelChanged();
    void refresh();
    void refreshChips(mvcore::FolderPickerPurpose purpose);
    void setMessage(std::optional<QString> message);

    static QCoro::Task<> applyBody(QPointer<LiveOldFilesFilterForm> form, mvcore::OldFilesFilters draft);
    static QCoro::Task<> pickBody(QPointer<LiveOldFilesFilterForm> form,
                                  std::shared_ptr<mvcore::FolderPicking> picker,
                                  mvcore::FolderPickerPurpose purpose);

    mvcore::LiveAppStore& store_;
    std::shared_ptr<mvcore::FolderPicking> folderPicker_;
    mvcore::OldFilesFilters draft_ = mvcore::OldFilesFilters::defaults();
    bool seeded_ = false;
    bool customAge_ = false;
    QString newExclusion_;
    std::optional<QString> message_;
    // The error line says why the last choice from the picker was refused.
    bool refusalShown_ = false;
    int saving_ = 0;
    std::optional<std::uint64_t> seededRevision_;

    QLineEdit* minAmount_ = nullptr;
    QLineEdit* maxAmount_ = nullptr;
    QComboBox* minUnit_ = nullptr;
    QComboBox* maxUnit_ = nullptr;
    std::vector<std::pair<mvdesign::MVButton*, std::int64_t>> presets_;
    mvdesign::MVButton* custom_ = nullptr;
    QWidget* customGroup_ = nullptr;
    QLineEdit* customDays_ = nullptr;
    QComboBox* dateRule_ = nullptr;
    mvdesign::MVCheckbox* usedFrom_ = nullptr;
    mvdesign::MVCheckbox* usedTo_ = nullptr;
    QDateEdit* usedFromDate_ = nullptr;
    QDateEdit* usedToDate_ = nullptr;
    QComboBox* group_ = nullptr;
    QHBoxLayout* folderChips_ = nullptr;
    QHBoxLayout* exclusionChips_ = nullptr;
    std::vector<std::string> shownRoots_;
    std::vector<std::string> shownExclusions_;
    bool chipsShown_ = false;
    QLineEdit* pattern_ = nullptr;
    mvdesign::MVButton* addPattern_ = nullptr;
    mvdesign::MVText* messageView_ = nullptr;
    mvdesign::MVButton* reset_ = nullptr;
    mvdesign::MVButton* apply_ = nullptr;
};

}  // namespace mvfeatures
