// The first run's access page, after the setup questions and before the
// usage-data question: which locations the first scan reads (the folder
// table, with "Choose Folders…"), Full Disk Access with its status badge,
// the three steps to turn it on and the wait for it, and the footer that
// goes on with or without that access. A plain view over one content value
// and four actions: it holds no model, starts no timer and calls nothing
// itself; a new content is shown in place, so the page keeps its scroll
// position and focus while the status changes.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

#include "MVCore/view_models/AccessViewModels.h"

class QAbstractButton;
class QVBoxLayout;

namespace mvdesign {
class MVButton;
class MVIconView;
class MVSeparator;
class MVSpinner;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {

class FdaBadge;
class OnboardingFooter;
class OnboardingHeader;

// One row of the folder table: the folder icon, the name run on into the
// path on one line, and the status in the tone's colour. Rows after the
// first start with a hairline.
class AccessFolderRow final : public QWidget {
    Q_OBJECT

public:
    static constexpr int rowHeight = 36;

    AccessFolderRow(const mvcore::AccessFolderModel& folder, bool first, QWidget* parent = nullptr);

    const mvcore::AccessFolderModel& folder() const { return folder_; }
    bool isFirst() const { return first_; }

    // The hairline over the row's top edge; none on the first row.
    mvdesign::MVSeparator* hairline() const { return hairline_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    mvcore::AccessFolderModel folder_;
    bool first_;
    mvdesign::MVSeparator* hairline_ = nullptr;
};

// The folder table: one row per folder, in order, inside a rounded border.
// Rows are kept apart by their position, so two folders with one name both
// show.
class AccessFolderTable final : public QWidget {
    Q_OBJECT

public:
    explicit AccessFolderTable(QWidget* parent = nullptr);

    void setFolders(const std::vector<mvcore::AccessFolderModel>& folders);
    std::vector<AccessFolderRow*> rows() const { return rows_; }

private:
    QVBoxLayout* stack_;
    std::vector<mvcore::AccessFolderModel> folders_;
    std::vector<AccessFolderRow*> rows_;
};

// The Full Disk Access card: the summary with the badge, then, while access
// is off, the three steps, the waiting row while the model waits for the
// user, and "Open System Settings"; while access is on, "Checked just now".
class FullDiskAccessCard final : public QWidget {
    Q_OBJECT

public:
    FullDiskAccessCard(std::function<void()> openSystemSettings, QWidget* parent = nullptr);

    void setContent(const mvcore::AccessStepContent& content);

    FdaBadge* badge() const { return badge_; }

private:
    FdaBadge* badge_;
    QWidget* steps_;
    QWidget* waiting_;
    mvdesign::MVButton* openSettings_;
    mvdesign::MVText* checked_;
};

class AccessStepView final : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> chooseFolders;
        std::function<void()> openSystemSettings;
        std::function<void()> continueLimited;
        std::function<void()> continueFull;
    };

    AccessStepView(mvcore::AccessStepContent content, Actions actions, QString eyebrow,
                   QWidget* parent = nullptr);

    const mvcore::AccessStepContent& content() const { return content_; }
    // Shows a new content in place.
    void setContent(const mvcore::AccessStepContent& content);

    // The window's default button: "Continue".
    QAbstractButton* continueButton() const;

    // The page's title and intro for a content: the live scan scope or the
    // folders the user allows.
    static QString title(bool liveScope);
    static QString intro(bool liveScope);

private:
    void present();

    mvcore::AccessStepContent content_;
    Actions actions_;
    QString eyebrow_;
    OnboardingHeader* header_ = nullptr;
    AccessFolderTable* table_ = nullptr;
    mvdesign::MVText* refusal_ = nullptr;
    FullDiskAccessCard* card_ = nullptr;
    OnboardingFooter* footer_ = nullptr;
    mvdesign::MVButton* continueLimited_ = nullptr;
    mvdesign::MVButton* continue_ = nullptr;
};

}  // namespace mvfeatures
