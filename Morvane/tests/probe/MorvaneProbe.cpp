// A probe that the application loads as a Qt generic plugin in tests only
// (QT_QPA_GENERIC_PLUGINS=morvaneprobe:<folder>). It lets a test that runs
// the real program see and drive its window from outside:
// - <folder>/listing.txt, rewritten (through a rename) whenever it changes:
//     pid <process id>
//     done <number of commands carried out>
//     missed <number of clicks and presses that found no shown, enabled
//            widget of their name or label, so that nothing reached the
//            program>
//     window <objectName>\t<title>\t<width>\t<height>   (visible windows)
//     widget <objectName>\t<accessible name>[\t<value>]  (visible widgets, with
//                                                     the accessible value,
//                                                     a badge, when one is)
//     disabled <objectName>                               (visible widgets that
//                                                     are not enabled: a
//                                                     click on them does
//                                                     nothing)
//     row <identifier>\t<name>                            (visible item-view rows)
//     active <objectName>                                 (the active window,
//                                                     when one is)
//     focus <objectName>\t<accessible name>\t<within>\t<keyboard>
//                                                    (the focused widget;
//                                                     <within>: the names of
//                                                     its named ancestors,
//                                                     outermost first, joined
//                                                     by "/"; <keyboard>: 1
//                                                     when the design system
//                                                     counts its focus as the
//                                                     keyboard's, so that it
//                                                     shows its ring, else 0)
// - <folder>/commands.txt, read as it grows, one command per line:
//     click <objectName>   clicks the visible widget of that name
//     press <objectName> <label>
//                          clicks the visible, enabled button labelled
//                          <label> inside the visible widget of that name
//                          (for the buttons of bars that name none), or
//                          presses the element labelled so that has a press
//                          action (a segment of a picker) when no button is
//     choose <objectName> <name>
//                          does the press action of the one visible element
//                          inside the visible widget of that name whose
//                          accessible name is <name>, or <name> followed by
//                          ", " and more (a treemap tile: "Photos, 2 MB,
//                          folder"), for elements without a name of their own
//     pick <objectName> <text>
//                          makes the one row of the visible item view of that
//                          name whose text is <text> (among the rows of the
//                          view's open branches) its current and only
//                          selected row; a text no row or several rows have
//                          changes nothing
//     grab <path>          writes the main window's pixels as a PNG file
//     texts <objectName> <path>
//                          writes to <path> one line per visible text view
//                          of the design system inside the visible widget
//                          of that name, tab-separated: its accessible name,
//                          whether it wraps (1 or 0), its frame in the
//                          widget's coordinates (x, y, width, height), the
//                          height its lines need at its width, and the
//                          height of the part of it that its ancestors leave
//                          in sight
//     menu <title>         opens the menu bar's menu of that title
//     grab-control <control> <path>
//                          writes the screen's pixels under one of Qt's own
//                          controls as a PNG file: "menu-bar" (the main
//                          window's), "menu" (the open one) or "scroll-bar"
//                          (the first vertical scroll bar of the main window
//                          that can move)
//     activate             makes the main window the active one (an X server
//                          without a window manager activates nothing), and
//                          hides the probe's own window
//     deactivate           shows a small window of the probe's own, named
//                          "morvane.probe.other", and makes it the active
//                          one, as another program's window brought to the
//                          front would; the main window goes inactive
//     key <sequence>       presses and releases a key (as QKeySequence reads
//                          it, "Tab", "Shift+Tab", "Ctrl+Q", "Escape") on the
//                          open pop-up, else the focused widget, or on the
//                          main window when none has focus; the window's
//                          shortcuts see it first
//     advance <seconds>    moves the probe's clock on (see below)
// - <folder>/clock.txt, when it exists as the program starts, holds a
//   date-time in ISO 8601 form: the probe then carries a clock that starts
//   there and moves only with "advance". It is an object named
//   "morvane.probe.clock" among the application's children, with the start
//   in its property "start" and a signal `advanced(double seconds)`; the
//   program runs its scan reminders on it, so a test reaches the next
//   reminder without waiting.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGenericPlugin>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenuBar>
#include <QPixmap>
#include <QPointer>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

#include <algorithm>
#include <vector>

#include <unistd.h>

#include "MVDesignSystem/tokens/MVAccessibilityId.h"

namespace morvane_probe {

QString oneLine(QString text) {
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

QString accessibleName(QWidget* widget) {
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(widget);
    return interface ? interface->text(QAccessible::Name) : QString();
}

QWidget* visibleWidget(const QString& name) {
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (!window->isVisible()) continue;
        if (window->objectName() == name) return window;
        const QList<QWidget*> found = window->findChildren<QWidget*>(name);
        for (QWidget* widget : found) {
            if (widget->isVisible()) return widget;
        }
    }
    return nullptr;
}

// One of the controls Qt draws itself, by the name "grab-control" gives it.
QWidget* qtControl(const QString& control) {
    if (control == QLatin1String("menu")) return QApplication::activePopupWidget();
    auto* window = qobject_cast<QMainWindow*>(visibleWidget(QStringLiteral("mv-main-window")));
    if (window == nullptr) return nullptr;
    if (control == QLatin1String("menu-bar")) return window->menuBar();
    if (control != QLatin1String("scroll-bar")) return nullptr;
    const QList<QScrollBar*> bars = window->findChildren<QScrollBar*>();
    for (QScrollBar* bar : bars) {
        if (bar->isVisible() && bar->orientation() == Qt::Vertical && bar->maximum() > 0) return bar;
    }
    return nullptr;
}

// The visible button inside `container` whose label is `label`; none when
// none is, or when more than one is (a click must not guess).
QAbstractButton* labelledButton(QWidget* container, const QString& label) {
    if (container == nullptr) return nullptr;
    QAbstractButton* found = nullptr;
    for (QAbstractButton* button : container->findChildren<QAbstractButton*>()) {
        if (!button->isVisible() || (button->text() != label && accessibleName(button) != label)) continue;
        if (found != nullptr) return nullptr;
        found = button;
    }
    return found;
}

// The press action of the one visible element inside `container` named
// `label` that has one; none when none is, or when more than one is.
QAccessibleActionInterface* labelledAction(QWidget* container, const QString& label) {
    if (container == nullptr) return nullptr;
    QAccessibleActionInterface* found = nullptr;
    for (QWidget* widget : container->findChildren<QWidget*>()) {
        if (!widget->isVisible() || !widget->isEnabled() || accessibleName(widget) != label) continue;
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget);
        QAccessibleActionInterface* actions = element ? element->actionInterface() : nullptr;
        if (actions == nullptr || !actions->actionNames().contains(QAccessibleActionInterface::pressAction()))
            continue;
        if (found != nullptr) return nullptr;
        found = actions;
    }
    return found;
}

// The one visible widget inside `container` named `name` for assistive
// technologies, or named so before ", " and more; none when none is, or
// when more than one is.
QWidget* elementNamed(QWidget* container, const QString& name) {
    if (container == nullptr) return nullptr;
    QWidget* found = nullptr;
    for (QWidget* widget : container->findChildren<QWidget*>()) {
        if (!widget->isVisible()) continue;
        const QString spoken = accessibleName(widget);
        if (spoken != name && !spoken.startsWith(name + QStringLiteral(", "))) continue;
        if (found != nullptr) return nullptr;
        found = widget;
    }
    return found;
}

// The one row of `view`'s open branches whose text is `text`; invalid when
// none is, or when more than one is. A branch that opens lists its rows now.
QModelIndex rowWithText(QAbstractItemView* view, const QString& text) {
    QAbstractItemModel* model = view != nullptr ? view->model() : nullptr;
    if (model == nullptr) return {};
    auto* tree = qobject_cast<QTreeView*>(view);
    QModelIndex found;
    int matches = 0;
    std::vector<QModelIndex> open{QModelIndex()};
    while (!open.empty()) {
        const QModelIndex parent = open.back();
        open.pop_back();
        if (model->canFetchMore(parent)) model->fetchMore(parent);
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            if (index.data(Qt::DisplayRole).toString() == text) {
                found = index;
                ++matches;
            }
            if (tree != nullptr && tree->isExpanded(index)) open.push_back(index);
        }
    }
    return matches == 1 ? found : QModelIndex();
}

QString accessibleValue(QWidget* widget) {
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(widget);
    return interface ? interface->text(QAccessible::Value) : QString();
}

// The rows of a visible item view that lie in its visible area, each with
// the identifier its model gives (MVAccessibilityIdRole) and its text.
QString visibleRows(QAbstractItemView* view) {
    QString listing;
    const QAbstractItemModel* model = view->model();
    if (model == nullptr || !view->isVisible()) return listing;
    const QRect shown = view->viewport()->rect();
    // From the first row in view down to the last; a long list's other rows
    // are not looked at.
    const int first = std::max(0, view->indexAt(shown.topLeft()).row());
    for (int row = first; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        const QRect place = view->visualRect(index);
        if (place.top() > shown.bottom()) break;
        if (!place.intersects(shown)) continue;
        const QString identifier = index.data(mvdesign::MVAccessibilityIdRole).toString();
        if (identifier.isEmpty()) continue;
        listing +=
            QStringLiteral("row %1\t%2\n").arg(identifier, oneLine(index.data(Qt::DisplayRole).toString()));
    }
    return listing;
}

// The clock a test moves by hand; the program finds it by its name.
class ProbeClock final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QDateTime start READ start CONSTANT)

public:
    ProbeClock(QDateTime start, QObject* application) : QObject(application), start_(std::move(start)) {
        setObjectName(QStringLiteral("morvane.probe.clock"));
    }
    QDateTime start() const { return start_; }

signals:
    void advanced(double seconds);

private:
    QDateTime start_;
};

class MorvaneProbe final : public QObject {
public:
    explicit MorvaneProbe(const QString& folder) : folder_(folder) {
        connect(&timer_, &QTimer::timeout, this, &MorvaneProbe::tick);
        timer_.start(50);
        // Made now, while the application object is being built, so that it
        // is there when the program looks for it.
        QFile clock(folder_ + QStringLiteral("/clock.txt"));
        if (clock.open(QIODevice::ReadOnly)) {
            const QDateTime start =
                QDateTime::fromString(QString::fromUtf8(clock.readAll()).trimmed(), Qt::ISODate);
            if (start.isValid()) clock_ = new ProbeClock(start, QCoreApplication::instance());
        }
    }

private:
    void tick() {
        // Widgets exist only once the application object is whole.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
        runCommands();
        writeListing();
    }

    void runCommands() {
        QFile file(folder_ + QStringLiteral("/commands.txt"));
        if (!file.open(QIODevice::ReadOnly)) return;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        // The last piece is unfinished until its line ends.
        for (qsizetype index = done_; index + 1 < lines.size(); ++index) {
            run(lines[index]);
            ++done_;
        }
    }

    void run(const QString& line) {
        const QString command = line.section(QLatin1Char(' '), 0, 0);
        const QString argument = line.section(QLatin1Char(' '), 1);
        if (command == QLatin1String("click")) {
            QWidget* widget = visibleWidget(argument);
            // A disabled control ignores a click; a test tells that apart
            // from a click the program was given and dropped.
            if (widget == nullptr || !widget->isEnabled()) {
                ++missed_;
            } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                button->click();
            } else if (QAccessibleInterface* interface =
                           widget ? QAccessible::queryAccessibleInterface(widget) : nullptr) {
                if (QAccessibleActionInterface* actions = interface->actionInterface()) {
                    actions->doAction(QAccessibleActionInterface::pressAction());
                }
            }
        } else if (command == QLatin1String("press")) {
            const QString name = argument.section(QLatin1Char(' '), 0, 0);
            const QString label = argument.section(QLatin1Char(' '), 1);
            QAbstractButton* button = labelledButton(visibleWidget(name), label);
            QAccessibleActionInterface* actions =
                button == nullptr ? labelledAction(visibleWidget(name), label) : nullptr;
            // A disabled button ignores the press, as it ignores a click, and
            // the press counts as missed as a click does.
            if (button != nullptr && button->isEnabled()) {
                button->click();
            } else if (actions != nullptr) {
                actions->doAction(QAccessibleActionInterface::pressAction());
            } else {
                ++missed_;
            }
        } else if (command == QLatin1String("choose")) {
            const QString name = argument.section(QLatin1Char(' '), 0, 0);
            const QString element = argument.section(QLatin1Char(' '), 1);
            QWidget* chosen = elementNamed(visibleWidget(name), element);
            QAccessibleInterface* interface =
                chosen ? QAccessible::queryAccessibleInterface(chosen) : nullptr;
            if (QAccessibleActionInterface* actions = interface ? interface->actionInterface() : nullptr)
                actions->doAction(QAccessibleActionInterface::pressAction());
        } else if (command == QLatin1String("pick")) {
            auto* view = qobject_cast<QAbstractItemView*>(visibleWidget(argument.section(QLatin1Char(' '), 0, 0)));
            const QModelIndex row = rowWithText(view, argument.section(QLatin1Char(' '), 1));
            if (row.isValid()) {
                view->selectionModel()->setCurrentIndex(
                    row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                view->scrollTo(row);
            }
        } else if (command == QLatin1String("grab")) {
            QWidget* window = visibleWidget(QStringLiteral("mv-main-window"));
            // The screen holds what was last flushed to it: what the listing
            // says is drawn first.
            if (window) window->repaint();
            if (window && window->screen())
                window->screen()->grabWindow(window->winId()).save(argument, "PNG");
        } else if (command == QLatin1String("texts")) {
            writeTexts(visibleWidget(argument.section(QLatin1Char(' '), 0, 0)), argument.section(QLatin1Char(' '), 1));
        } else if (command == QLatin1String("menu")) {
            auto* window = qobject_cast<QMainWindow*>(visibleWidget(QStringLiteral("mv-main-window")));
            if (!window) return;
            const QList<QAction*> actions = window->menuBar()->actions();
            for (QAction* action : actions) {
                if (action->text() == argument) window->menuBar()->setActiveAction(action);
            }
        } else if (command == QLatin1String("grab-control")) {
            QWidget* control = qtControl(argument.section(QLatin1Char(' '), 0, 0));
            if (control == nullptr || control->screen() == nullptr) return;
            const QPoint origin = control->mapToGlobal(QPoint(0, 0));
            control->screen()
                ->grabWindow(0, origin.x(), origin.y(), control->width(), control->height())
                .save(argument.section(QLatin1Char(' '), 1), "PNG");
        } else if (command == QLatin1String("activate")) {
            if (QWidget* window = visibleWidget(QStringLiteral("mv-main-window"))) window->activateWindow();
            if (other_) other_->hide();
        } else if (command == QLatin1String("deactivate")) {
            if (!other_) {
                other_ = new QWidget;
                other_->setObjectName(QStringLiteral("morvane.probe.other"));
                other_->setWindowTitle(QStringLiteral("Another window"));
                other_->resize(200, 100);
            }
            other_->show();
            other_->activateWindow();
        } else if (command == QLatin1String("advance")) {
            bool number = false;
            const double seconds = argument.toDouble(&number);
            if (clock_ && number) emit clock_->advanced(seconds);
        } else if (command == QLatin1String("key")) {
            const QKeySequence sequence = QKeySequence::fromString(argument);
            // An open pop-up takes the keyboard, as it does a keyboard's.
            QWidget* target = QApplication::activePopupWidget();
            if (!target) target = QApplication::focusWidget();
            if (!target) target = visibleWidget(QStringLiteral("mv-main-window"));
            if (sequence.isEmpty() || !target) return;
            const QKeyCombination combination = sequence[0];
            const Qt::Key key = combination.key();
            // Through the test library's key events, which offer the key to
            // the window's shortcuts first (Escape is one), as a keyboard's do.
            QTest::keyPress(target, key, combination.keyboardModifiers());
            // The press may have moved the focus; the release goes where the
            // keyboard now is.
            if (QWidget* focused = QApplication::focusWidget()) target = focused;
            QTest::keyRelease(target, key, combination.keyboardModifiers());
        }
    }

    // The text views inside `container`, where they stand and how tall they
    // need to be (see "texts" above).
    static void writeTexts(QWidget* container, const QString& path) {
        if (container == nullptr || path.isEmpty()) return;
        QString lines;
        for (QWidget* widget : container->findChildren<QWidget*>()) {
            if (!widget->isVisible() || !widget->inherits("mvdesign::MVText")) continue;
            const QRect frame(widget->mapTo(container, QPoint()), widget->size());
            QRect sight = frame & container->rect();
            for (QWidget* ancestor = widget->parentWidget(); ancestor != nullptr && ancestor != container;
                 ancestor = ancestor->parentWidget()) {
                sight &= QRect(ancestor->mapTo(container, QPoint()), ancestor->size());
            }
            const bool wraps = widget->hasHeightForWidth();
            const int needed = wraps ? widget->heightForWidth(widget->width()) : widget->sizeHint().height();
            QStringList fields{oneLine(accessibleName(widget)), QString::number(wraps ? 1 : 0)};
            for (const int number : {frame.x(), frame.y(), frame.width(), frame.height(), needed, sight.height()})
                fields << QString::number(number);
            lines += fields.join(QLatin1Char('\t')) + QLatin1Char('\n');
        }
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return;
        file.write(lines.toUtf8());
        file.commit();
    }

    void writeListing() {
        QString listing =
            QStringLiteral("pid %1\ndone %2\nmissed %3\n").arg(::getpid()).arg(done_).arg(missed_);
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget* window : windows) {
            if (!window->isVisible()) continue;
            listing += QStringLiteral("window %1\t%2\t%3\t%4\n")
                           .arg(window->objectName(), oneLine(window->windowTitle()))
                           .arg(window->width())
                           .arg(window->height());
            const QList<QWidget*> children = window->findChildren<QWidget*>();
            for (QWidget* widget : children) {
                if (widget->objectName().isEmpty() || !widget->isVisible()) continue;
                const QString value = oneLine(accessibleValue(widget));
                listing += QStringLiteral("widget %1\t%2%3\n")
                               .arg(widget->objectName(), oneLine(accessibleName(widget)),
                                    value.isEmpty() ? QString() : QLatin1Char('\t') + value);
                if (!widget->isEnabled())
                    listing += QStringLiteral("disabled %1\n").arg(widget->objectName());
            }
            for (QAbstractItemView* view : window->findChildren<QAbstractItemView*>())
                listing += visibleRows(view);
        }
        if (QWidget* active = QApplication::activeWindow())
            listing += QStringLiteral("active %1\n").arg(active->objectName());
        // The name tells apart the controls that carry no identifier (the
        // review button of a selection bar).
        if (QWidget* focused = QApplication::focusWidget()) {
            // Where it stands tells apart controls of different screens.
            QStringList within;
            for (QWidget* ancestor = focused->parentWidget(); ancestor != nullptr;
                 ancestor = ancestor->parentWidget()) {
                if (!ancestor->objectName().isEmpty()) within.prepend(ancestor->objectName());
            }
            // Where the design system records it, on the widget itself.
            const bool keyboard = focused->property("mvKeyboardFocus").toBool();
            listing +=
                QStringLiteral("focus %1\t%2\t%3\t%4\n")
                    .arg(focused->objectName(), oneLine(accessibleName(focused)),
                         within.join(QLatin1Char('/')), keyboard ? QStringLiteral("1") : QStringLiteral("0"));
        }
        if (listing == written_) return;
        QSaveFile file(folder_ + QStringLiteral("/listing.txt"));
        if (!file.open(QIODevice::WriteOnly)) return;
        file.write(listing.toUtf8());
        if (file.commit()) written_ = listing;
    }

    QString folder_;
    QPointer<ProbeClock> clock_;
    // The window "deactivate" brings to the front; the probe's own.
    QPointer<QWidget> other_;
    QTimer timer_;
    qsizetype done_ = 0;
    qsizetype missed_ = 0;
    QString written_;
};

class MorvaneProbePlugin final : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "probe.json")

public:
    QObject* create(const QString& key, const QString& folder) override {
        if (key.compare(QLatin1String("morvaneprobe"), Qt::CaseInsensitive) != 0) return nullptr;
        return new MorvaneProbe(folder);
    }
};

}  // namespace morvane_probe

#include "MorvaneProbe.moc"
