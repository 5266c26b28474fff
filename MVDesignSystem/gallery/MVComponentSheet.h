// The gallery's specimen sheet of the shared controls for one theme: every
// control side by side in the states a reviewer compares, each labelled,
// under short group titles that also state the control's size rule.
//
// The sheet sets no colour scheme: whatever holds it does, and the theme
// only picks the heading. It is a drawing, not a screen: every action is
// empty and nothing is stored. Six sample values live with the sheet while
// it exists, so that the search fields, the "Applications" switch, the two
// setup cards and the segmented control can be tried by hand; a new sheet
// starts from the initial values again.
#pragma once

#include <optional>

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVCheckbox.h"
#include "MVDesignSystem/controls/MVTable.h"
#include "MVDesignSystem/tokens/MVInteraction.h"
#include "MVDesignSystem/tokens/MVTheme.h"

namespace mvdesign {

// The short user name of the sample account whose home folder is the first
// place of the drawn open panel.
inline constexpr const char* sampleAccountName = "robin";

class MVComponentSheet : public QWidget {
    Q_OBJECT

public:
    static constexpr int spacing = 24;
    static constexpr int padding = 20;
    static constexpr qreal cornerRadius = 12;
    static constexpr int groupSpacing = 10;

    explicit MVComponentSheet(MVTheme theme, QWidget* parent = nullptr);

    MVTheme theme() const { return theme_; }

    // The sample values as they stand now.
    const QString& search() const { return search_; }
    const QString& searchFocused() const { return searchFocused_; }
    const QString& schedule() const { return schedule_; }
    bool switchOn() const { return switchOn_; }
    bool card1() const { return card1_; }
    bool card2() const { return card2_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // A title in the strong body font over the content, one item or several
    // stacked; the wrapper takes them over.
    QWidget* group(const QString& title, std::initializer_list<QWidget*> content);
    class ButtonMatrix;
    // One row of the button matrix: the name, then the button in the
    // Default, Hover and Focus states and disabled.
    void buttonRow(ButtonMatrix* matrix, const QString& name, MVButtonKind kind, const QString& title);
    // The content with a caption after it, dimmed on request.
    QWidget* labeled(const QString& caption, bool dim, QWidget* content);
    QWidget* tableRow(const QString& name, const QString& note, const QString& date, const QString& size,
                      MVCheckState check, MVRowState state, bool alternate, bool focused,
                      std::optional<MVInteraction> force);
    QWidget* openPanel();

    QWidget* buttons();
    QWidget* checkboxes();
    QWidget* sidebarItems();
    QWidget* tableRows();
    QWidget* statusLabels();
    QWidget* bannerAndSearch();
    QWidget* toasts();
    QWidget* notification();
    QWidget* cards();
    QWidget* chipsAndSegments();
    QWidget* progress();

    MVTheme theme_;
    QString search_;
    QString searchFocused_ = QStringLiteral("invoice");
    QString schedule_ = QStringLiteral("Weekly");
    bool switchOn_ = true;
    bool card1_ = true;
    bool card2_ = false;
};

}  // namespace mvdesign
