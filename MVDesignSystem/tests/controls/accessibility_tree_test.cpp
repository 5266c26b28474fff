// The accessible tree of every control of the design system, alone and
// inside plain widgets as screens hold them: each element's children are
// elements (never null), report it as their parent and sit at the index
// they are listed at. Icon views, separators and radio dots are no element,
// so they are not listed.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QtCore/QSet>
#include <QtGui/QAccessible>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "MVDesignSystem/controls/MVBanner.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVCard.h"
#include "MVDesignSystem/controls/MVCheckbox.h"
#include "MVDesignSystem/controls/MVChip.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVPanelRow.h"
#include "MVDesignSystem/controls/MVProgress.h"
#include "MVDesignSystem/controls/MVSearchField.h"
#include "MVDesignSystem/controls/MVSegmentedControl.h"
#include "MVDesignSystem/controls/MVSeparator.h"
#include "MVDesignSystem/controls/MVShadowEffect.h"
#include "MVDesignSystem/controls/MVSheetContainer.h"
#include "MVDesignSystem/controls/MVSidebarItem.h"
#include "MVDesignSystem/controls/MVStageList.h"
#include "MVDesignSystem/controls/MVStatusLabel.h"
#include "MVDesignSystem/controls/MVSwitch.h"
#include "MVDesignSystem/controls/MVTable.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/controls/MVToast.h"
#include "MVDesignSystem/controls/MVTopLayer.h"

namespace mvdesign {
namespace {

// Walks the tree under `element`, collecting the objects of the elements
// met, itself included.
void checkTree(QAccessibleInterface* element, const QString& path, QSet<QObject*>& reached) {
    // An interface with no QObject behind it adds a null entry. That does no harm, as qobject_cast
    // accepts null and gives null back.
    reached.insert(element->object());
    const int count = element->childCount();
    for (int index = 0; index < count; ++index) {
        // The path names the place in failure messages: "panel/2/1" is the second child of the
        // panel's third child.
        const QString at = path + QStringLiteral("/%1").arg(index);
        QAccessibleInterface* child = element->child(index);
        EXPECT_NE(child, nullptr) << at.toStdString() << " of " << count;
        // The expectation above only records the failure. Skipping here keeps the lines below from
        // using a null child and lets the remaining siblings be checked.
        if (child == nullptr) continue;
        EXPECT_EQ(child->parent(), element) << at.toStdString();
        // The way back from child to index must agree with the way down. An element that counts a
        // skipped widget in one direction but not in the other fails here, even when no child is
        // null.
        EXPECT_EQ(element->indexOfChild(child), index) << at.toStdString();
        checkTree(child, at, reached);
    }
}

// One control of each class, built into `parent`.
struct Control {
    // Starts the path in the first test's failure messages, so a failure can be traced to its
    // control.
    const char* name;
    // Called with a null parent, the caller owns the widget and must delete it. Called with a
    // parent, the widget goes when that parent does.
    std::function<QWidget*(QWidget* parent)> make;
};

// Both tests run over this table, and the second expects one row for each entry, so a new control
// is covered by adding it here. The widgets are built inside the lambdas because this array is set
// up before main, when no QApplication exists yet and no QWidget may be made.
const Control controls[] = {
    {"MVText", [](QWidget* parent) { return new MVText(QStringLiteral("Documents"), parent); }},
    {"MVStatusLabel", [](QWidget* parent) { return MVStatusLabel::completed(QStringLiteral("Done"), parent); }},
    {"MVIconView",
     [](QWidget* parent) { return new MVIconView(MVIcon::folder, 16, MVColorToken::text2, false, parent); }},
    {"mvShadow",
     [](QWidget* parent) {
         // A plain widget that only carries a shadow. isNoElement does not name it, so it has to
         // be an element like the other controls.
         auto* card = new QWidget(parent);
         mvShadow(card, MVShadow::popover(), 10);
         return card;
     }},
    {"MVButton",
     [](QWidget* parent) {
         return new MVButton(QStringLiteral("Scan"), {MVButtonKind::primary, MVButtonSize::regular, std::nullopt},
                             parent);
     }},
    {"MVIconButton", [](QWidget* parent) { return new MVIconButton(MVIcon::folder, QStringLiteral("Reveal"), parent); }},
    {"MVBanner",
     [](QWidget* parent) {
         // The action has no handler. The tests only read the tree and click nothing, so empty
         // callbacks are enough throughout this table.
         return new MVBanner(MVTone::warning, MVIcon::warning, QStringLiteral("Limited access."),
                             QStringLiteral("Some folders could not be read."), MVBanner::Layout::stacked,
                             {{QStringLiteral("Details"), nullptr}}, parent);
     }},
    {"MVSeparator", [](QWidget* parent) { return new MVSeparator(false, false, parent); }},
    {"MVTableRow",
     [](QWidget* parent) {
         // The cells hold an icon beside a text, so the row mixes a widget that must be left out
         // with one that must be listed.
         return new MVTableRow(MVRowState::selected, false, true, 12, {{QStringLiteral("Open"), nullptr}},
                               [](QBoxLayout* cells) {
                                   // Made without a parent: a layout installed on a widget gives
                                   // that widget the items added to it.
                                   cells->addWidget(new MVIconView(MVIcon::folder, 16, MVColorToken::text2));
                                   cells->addWidget(new MVText(QStringLiteral("Report.pdf")));
                               },
                               parent);
     }},
    {"MVTableHeader",
     [](QWidget* parent) {
         return new MVTableHeader([](QBoxLayout* titles) { titles->addWidget(new MVText(QStringLiteral("Name"))); },
                                  parent);
     }},
    {"MVListContainer",
     [](QWidget* parent) {
         // Nests other controls of this table, with a separator between the header and the row.
         // The two must be listed as neighbours, with no gap or null child where the separator
         // stands.
         return new MVListContainer(
             [](QBoxLayout* stack) {
                 stack->addWidget(new MVTableHeader({}));
                 stack->addWidget(new MVSeparator);
                 stack->addWidget(new MVTableRow(MVRowState::normal, false, false, 12, {}, {}));
             },
             parent);
     }},
    {"MVSidebarItem",
     [](QWidget* parent) {
         return new MVSidebarItem(MVIcon::folder, QStringLiteral("Large Files"), QStringLiteral("7.4 GB"), true,
                                  std::nullopt, {}, parent);
     }},
    {"MVCheckbox",
     [](QWidget* parent) { return new MVCheckbox(MVCheckState::mixed, QStringLiteral("All"), false, {}, {}, parent); }},
    {"MVSearchField",
     [](QWidget* parent) {
         return new MVSearchField(QStringLiteral("Search"), MVBinding<QString>::constant({}), parent);
     }},
    {"MVSegmentedControl",
     [](QWidget* parent) {
         return new MVSegmentedControl<int>(QStringLiteral("Theme"),
                                            {{0, QStringLiteral("Light")}, {1, QStringLiteral("Dark")}},
                                            MVBinding<int>::constant(0), MVSegmentedSize::small, parent);
     }},
    {"MVSwitch",
     [](QWidget* parent) {
         return new MVSwitch(QStringLiteral("Confirm"), MVBinding<bool>::constant(true), false, {}, parent);
     }},
    {"MVRadioCard",
     [](QWidget* parent) {
         return new MVRadioCard(QStringLiteral("Balanced"), QStringLiteral("Recommended"),
                                QStringLiteral("Keeps downloads."), true, {}, parent);
     }},
    {"MVRadioDot", [](QWidget* parent) { return new MVRadioDot(true, parent); }},
    {"MVSetupCard",
     [](QWidget* parent) {
         return new MVSetupCard(MVIcon::folder, QStringLiteral("Caches"), QStringLiteral("Safe to remove"),
                                MVBinding<bool>::constant(false), parent);
     }},
    {"MVChip", [](QWidget* parent) { return new MVChip(MVIcon::folder, QStringLiteral("Caches"), true, {}, parent); }},
    // Progress, stages and surfaces.
    {"MVSpinner", [](QWidget* parent) { return new MVSpinner(parent); }},
    {"MVProgressBar", [](QWidget* parent) { return new MVProgressBar(0.4, QStringLiteral("Scanning"), parent); }},
    {"MVStageList",
     [](QWidget* parent) {
         // The rows are made before the list that receives them exists, so they start without a
         // parent.
         return new MVStageList({new MVStageRow(QStringLiteral("Reading"), QStringLiteral("3"), MVStageState::done),
                                 new MVStageRow(QStringLiteral("Measuring"), {}, MVStageState::current)},
                                parent);
     }},
    {"MVLegendItem",
     [](QWidget* parent) {
         return new MVLegendItem(MVColorToken::accent, QStringLiteral("Apps"), QStringLiteral("4 GB"),
                                 MVColorToken::text, parent);
     }},
    {"MVSheetContainer",
     [](QWidget* parent) {
         // This builder is handed a widget to use as the parent of what it returns, unlike the
         // table controls above, whose builders fill a layout.
         return new MVSheetContainer(
             540, [](QWidget* content) { return new MVText(QStringLiteral("Move to Trash?"), content); }, parent);
     }},
    {"MVToast",
     [](QWidget* parent) {
         return new MVToast(MVIcon::check_circle, QStringLiteral("Moved"), QStringLiteral("3 items."),
                            {{QStringLiteral("Undo"), true, {}}}, {}, parent);
     }},
    {"MVNotificationCard",
     [](QWidget* parent) {
         return new MVNotificationCard(MVIcon::folder, QStringLiteral("Morvane"), QStringLiteral("now"),
                                       QStringLiteral("Scan finished."), QStringLiteral("Later"),
                                       QStringLiteral("Open"), {}, {}, parent);
     }},
    {"MVPanelRow",
     [](QWidget* parent) {
         return new MVPanelRow(MVIcon::folder, QStringLiteral("Documents"), QStringLiteral("Folder"), std::nullopt,
                               true, false, parent);
     }},
    {"MVPanelSidebarItem",
     [](QWidget* parent) { return new MVPanelSidebarItem(MVIcon::folder, QStringLiteral("Desktop"), true, parent); }},
};

// Drawn parts that assistive technology never reads.
bool isNoElement(QWidget* widget) {
    // qobject_cast also matches subclasses. Both tests ask this function what to expect, so a new
    // control that is no element has to be named here as well as in the table; otherwise the first
    // test stops at its null element.
    return qobject_cast<MVIconView*>(widget) != nullptr || qobject_cast<MVSeparator*>(widget) != nullptr ||
           qobject_cast<MVRadioDot*>(widget) != nullptr;
}

TEST(AccessibleTree, EveryControlAloneHasNoNullChild) {
    for (const Control& control : controls) {
        // Built without a parent, so the test owns the control and deletes it, children included,
        // before the next one is made.
        std::unique_ptr<QWidget> widget(control.make(nullptr));
        // Qt keeps the interface in its own cache and drops it with the widget, so it is not
        // deleted here.
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget.get());
        // An icon view or a separator is no element at all.
        if (isNoElement(widget.get())) {
            // Null is the right answer for these, and there is no tree to walk.
            EXPECT_EQ(element, nullptr);
            continue;
        }
        // An assertion, as checkTree uses the element at once. It ends the whole test, so the
        // controls after a failing one are not looked at.
        ASSERT_NE(element, nullptr) << control.name;
        // checkTree needs a set to fill, but the checks it makes on the way are all this test
        // wants.
        QSet<QObject*> reached;
        checkTree(element, QString::fromLatin1(control.name), reached);
    }
}

// Rows as screens build them: an icon beside a text, an icon beside a
// status label, nested in a panel; every element is reached and no child
// is null.
TEST(AccessibleTree, PlainWidgetsListOnlyTheirElements) {
    // Owns every widget made below through the parent chain. The lists of bare pointers declared
    // later are destroyed before it.
    QWidget panel;
    auto* rows = new QVBoxLayout(&panel);
    QList<QWidget*> shown;
    for (const Control& control : controls) {
        auto* row = new QWidget(&panel);
        auto* layout = new QHBoxLayout(row);
        // Puts a skipped widget first in every row, so positions among the child widgets and among
        // the listed elements differ. With a text control the widgets are icon 0, text 1, label 2,
        // but the elements are text 0, label 1.
        layout->addWidget(new MVIconView(MVIcon::info, 14, MVColorToken::text2, false, row));
        QWidget* made = control.make(row);
        layout->addWidget(made);
        // Ends the row with a sure element, so something listed follows the control even when the
        // control itself is skipped.
        auto* label = new QLabel(QStringLiteral("Label"), row);
        layout->addWidget(label);
        rows->addWidget(row);
        shown << row << label;
        // For most entries three widgets must be reached: row, label and control. For an icon
        // view, a separator or a radio dot only the row and the label are expected.
        if (!isNoElement(made)) shown << made;
    }
    // Showing the panel polishes the widgets and runs their layouts, so the tree is read in the
    // state a screen would have.
    panel.show();

    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&panel);
    ASSERT_NE(element, nullptr);
    // The rows are the panel's only child widgets, so there is one element for each control. What
    // the rows hold belongs one level down.
    EXPECT_EQ(element->childCount(), int(std::size(controls)));
    QSet<QObject*> reached;
    checkTree(element, QStringLiteral("panel"), reached);
    // Checks that nothing is missing: a widget skipped by its parent would leave no null child
    // behind and so pass checkTree unnoticed.
    for (QWidget* widget : shown) EXPECT_TRUE(reached.contains(widget)) << widget->metaObject()->className();
    // Checks the other direction, that nothing extra is listed. It covers icons and separators
    // deep inside the controls as well as those placed directly in the rows.
    for (QObject* object : reached) {
        EXPECT_EQ(qobject_cast<MVIconView*>(object), nullptr);
        EXPECT_EQ(qobject_cast<MVSeparator*>(object), nullptr);
        // No entry of the table is a top layer itself, so isNoElement does not name it; one met
        // anywhere in the tree still fails.
        EXPECT_EQ(qobject_cast<MVTopLayer*>(object), nullptr);
        EXPECT_EQ(qobject_cast<MVRadioDot*>(object), nullptr);
    }
}

}  // namespace
}  // namespace mvdesign
