/*
 * Draws the chooser card and turns clicks, keys and search text into new panel states for the
 * preset store. The constructor fills the model, builds the card part by part from it and only
 * then binds to the store. From there each render compares the new model with the last one and
 * replaces places or rows only where they differ. Actions don't touch the widgets: they compute a
 * state from a freshly built model and hand it to the store. Mouse presses on rows take a longer
 * path, through one pending pick that is either fired or replaced by an open.
 */
#include "MVFeatures/preset/OpenPanelView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStyleHints>
#include <QVBoxLayout>

#include <mutex>
#include <utility>

#include "MVCore/preset/AppStore.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVSearchField.h"
#include "MVDesignSystem/controls/MVSeparator.h"
#include "MVDesignSystem/controls/MVShadowEffect.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "MVFeatures/preset/SettingsScreen.h"

namespace mvfeatures::preset {

using mvcore::preset::AppStore;
using mvcore::preset::OpenPanelState;
using mvcore::preset::OpenPanelViewModel;
using mvcore::preset::PanelRowModel;
using mvdesign::MVColorToken;
using mvdesign::MVIcon;
using mvdesign::MVText;

namespace {

// The card: one modal dialog, named by its label, its controls inside it.
class PanelDialogInterface final : public QAccessibleWidget {
public:
    explicit PanelDialogInterface(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Dialog) {}

    // Adds the modal flag to whatever the base class reports, so focus, visibility and the other
    // states stay as Qt computes them.
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.modal = true;
        return state;
    }
};

// Qt asks its installed factories about objects of every kind. Null for anything but the panel
// leaves the others to the remaining factories and Qt's own default.
QAccessibleInterface* panelInterface(const QString&, QObject* object) {
    if (auto* panel = qobject_cast<OpenPanelView*>(object)) return new PanelDialogInterface(panel);
    return nullptr;
}

MVText* smallHeading(const QString& text, MVColorToken color, QWidget* parent) {
    auto* view = new MVText(text, parent);
    view->setFont(mvdesign::MVFont::system(11, QFont::DemiBold));
    view->setColor(color);
    return view;
}

// The plain "folder" name is drawn as an open folder here; other names go through the usual
// lookup, with the closed folder as the fallback.
MVIcon placeIcon(const QString& name) {
    return name == QStringLiteral("folder") ? MVIcon::folder_open : iconOr(name, MVIcon::folder);
}

}  // namespace

PanelColumns::PanelColumns(QWidget* name, QWidget* size, QWidget* kind, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    // With the Ignored policy the name's own width no longer counts, so a long file name can't
    // push the fixed size and kind columns out of line. The vertical policy is kept as it was.
    name->setSizePolicy(QSizePolicy::Ignored, name->sizePolicy().verticalPolicy());
    size->setFixedWidth(sizeWidth);
    kind->setFixedWidth(kindWidth);
    layout->addWidget(name, 1, Qt::AlignVCenter);
    layout->addWidget(size, 0, Qt::AlignVCenter);
    layout->addWidget(kind, 0, Qt::AlignVCenter);
}

// The three callbacks take different ways in: `press` runs on each left mouse press, `pick` on the
// button's `clicked` signal and `open` on Return or Enter. Only `press` and `open` are kept as
// members, since `pick` moves into the signal's handler.
PanelRow::PanelRow(const PanelRowModel& row, std::function<void()> press, std::function<void()> pick,
                   std::function<void()> open, QWidget* parent)
    : PresetPressable(mvdesign::MVPanelRow::cornerRadius, parent),
      row_(row),
      press_(std::move(press)),
      open_(std::move(open)) {
    // An empty note becomes no note at all, so the drawn row gets either a real text or nothing.
    drawn_ = new mvdesign::MVPanelRow(iconOr(row.icon, MVIcon::draft), row.name, row.size, row.kind,
                                      row.note.isEmpty() ? std::nullopt : std::optional<QString>(row.note),
                                      row.isSelected, row.isDisabled, PanelColumns::rowColumns(), this);
    // The name gives way at its end; the note beside it is never cut.
    drawn_->nameView()->setElideMode(Qt::ElideRight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(drawn_);
    setFixedHeight(PanelColumns::rowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(drawn_->spokenText());
    setCheckable(false);
    // Space, and the press action of assistive technology, pick at once.
    connect(this, &QAbstractButton::clicked, this, [pick = std::move(pick)] {
        if (pick) pick();
    });
}

// A left press never reaches QAbstractButton, so the button doesn't go down and the mouse can't
// cause `clicked`. If it did, the handler in the constructor would pick at once and the wait for a
// second press would be lost. Other buttons keep Qt's handling.
void PanelRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractButton::mousePressEvent(event);
    event->accept();
    if (press_) press_();
}

// Qt delivers the second press of a double click as this event.
void PanelRow::mouseDoubleClickEvent(QMouseEvent* event) {
    // Both presses of a double click take the same path, so the panel sees two calls with the same
    // path and decides by its pending pick.
    mousePressEvent(event);
}

// The press was kept from the base class, so its release is kept from it too.
void PanelRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractButton::mouseReleaseEvent(event);
    event->accept();
}

void PanelRow::keyPressEvent(QKeyEvent* event) {
    // Key repeat is left out so that holding Return opens one folder, not one after another as the
    // list changes beneath the key. Repeats and all other keys go to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        event->accept();
        if (open_) open_();
        return;
    }
    PresetPressable::keyPressEvent(event);
}

PanelBackButton::PanelBackButton(QWidget* parent) : PresetPressable(4, parent) {
    setFixedSize(frame);
    setAccessibleName(QStringLiteral("Back"));
}

void PanelBackButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The opacity is set on the painter and read again at each paint, so a change of the enabled
    // state needs only a repaint.
    painter.setOpacity(drawnOpacity());
    QRectF glyph(0, 0, iconSize, iconSize);
    glyph.moveCenter(QRectF(rect()).center());
    mvdesign::MVIconView::paint(painter, MVIcon::chevron_left, glyph,
                                mvdesign::color(MVColorToken::text2).resolve(this), false);
}

OpenPanelView::OpenPanelView(AppStore& store, QWidget* parent) : QWidget(parent), store_(&store) {
    // The factory list belongs to the whole process, so the factory is installed once however many
    // panels are made.
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(panelInterface); });
    setAccessibleName(QStringLiteral("Choose items to exclude from scans"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(mvdesign::MVSize::openPanel.toSize());
    setFont(mvdesign::MVFont::body());
    mvdesign::mvShadow(this, mvdesign::MVShadow::popover(), cornerRadius);
    // This must come before the builders below: they dereference `model_` for the places, title,
    // rows and foot note. `current` can run here because `store_` is already set, so it doesn't
    // fall back on the still empty model.
    model_ = current();

    auto* card = new QVBoxLayout(this);
    card->setContentsMargins(0, 0, 0, 0);
    card->setSpacing(0);
    card->addWidget(band());
    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    middle->addWidget(sidebar());
    auto* files = new QVBoxLayout;
    files->setContentsMargins(0, 0, 0, 0);
    files->setSpacing(0);
    files->addWidget(pathBar());
    files->addWidget(columnHeader());
    files->addWidget(list(), 1);
    middle->addLayout(files, 1);
    card->addLayout(middle, 1);
    card->addWidget(footer());

    // Binding comes last because `render` writes to controls that the builders create and compares
    // against `model_`. The queue is kept so that a change of search text, which the store knows
    // nothing of, can also ask for a render.
    queue_ = bindToStore<OpenPanelViewModel>(
        this, store, [this](const AppStore&) { return current(); },
        [this](const OpenPanelViewModel& model) { render(model); });
}

OpenPanelView::~OpenPanelView() {
    // A pick still waiting for its interval is dropped with the panel, not carried out.
    if (pendingPick_) pendingPick_->cancel();
}

// Builds the model anew from the store's state and the search text, so click handlers act on the
// present state and not on the last render. Once the store is gone, the last rendered model is
// returned, which requires that `model_` was filled before.
OpenPanelViewModel OpenPanelView::current() const {
    return store_ ? OpenPanelViewModel(store_->state(), query_) : *model_;
}

QWidget* OpenPanelView::band() {
    auto* band = new ChromeBox(this);
    band->setSeparator(ChromeBox::Edge::bottom);
    auto* layout = new QVBoxLayout(band);
    layout->setContentsMargins(16, 12, 16, 12);
    auto* text = new MVText(
        QStringLiteral("Choose folders or files that Morvane should never scan or suggest removing."), band);
    text->setFont(mvdesign::MVFont::body());
    text->setColor(MVColorToken::text2);
    cssLineBox(*text, 13, QFont::Normal);
    layout->addWidget(text);
    return band;
}

QWidget* OpenPanelView::sidebar() {
    auto* sidebar = new QWidget(this);
    sidebar->setFixedWidth(sidebarWidth);
    mvAccessibilityContainer(sidebar, QStringLiteral("Location"));
    auto* layout = new QVBoxLayout(sidebar);
    layout->setContentsMargins(8, 10, 8, 10);
    layout->setSpacing(1);
    auto* heading = smallHeading(QStringLiteral("Favorites"), MVColorToken::text3, sidebar);
    cssLineBox(*heading, 11, QFont::Normal);
    heading->setContentsMargins(8, 4, 8, 4);
    layout->addWidget(heading);
    placeList_ = new QVBoxLayout;
    placeList_->setContentsMargins(0, 0, 0, 0);
    placeList_->setSpacing(1);
    layout->addLayout(placeList_);
    layout->addStretch(1);
    // `placeList_` has to sit in the sidebar's layout by now, because the entries are created
    // without a parent and get the sidebar as theirs when they are added.
    renderPlaces(*model_);
    return sidebar;
}

QWidget* OpenPanelView::pathBar() {
    auto* bar = new ChromeBox(this);
    bar->setSeparator(ChromeBox::Edge::bottom);
    bar->setFixedHeight(40);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(8);
    back_ = new PanelBackButton(bar);
    // The previous location is worked out when the button is clicked. If the model has no state to
    // go back to, `setPanel` ignores the empty result.
    connect(back_, &QAbstractButton::clicked, this, [this] { setPanel(current().back()); });
    layout->addWidget(back_, 0, Qt::AlignVCenter);
    layout->addWidget(new mvdesign::MVIconView(MVIcon::folder, 16, MVColorToken::accentText, true, bar), 0,
                      Qt::AlignVCenter);
    title_ = new MVText(model_->title, bar);
    title_->setFont(mvdesign::MVFont::bodyStrong());
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(title_, 1, Qt::AlignVCenter);
    // The field holds no text of its own for the panel: it reads `query_` through the first
    // closure and writes it through the second. The null check covers edits before the binding at
    // the end of the constructor has set `queue_`.
    search_ = new mvdesign::MVSearchField(QStringLiteral("Search"),
                                          {[this] { return query_; },
                                           [this](const QString& text) {
                                               query_ = text;
                                               if (queue_ != nullptr) queue_->request();
                                           }},
                                          bar);
    search_->setFixedWidth(170);
    layout->addWidget(search_, 0, Qt::AlignVCenter);
    return bar;
}

QWidget* OpenPanelView::columnHeader() {
    auto* header = new ChromeBox(this);
    header->setSeparator(ChromeBox::Edge::bottom);
    header->setFixedHeight(24);
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(12, 0, 12, 0);
    // The headings are made without a parent; `PanelColumns` adopts them when it adds them to its
    // layout.
    auto* size = smallHeading(QStringLiteral("Size"), MVColorToken::text2, nullptr);
    size->setLineAlignment(Qt::AlignTrailing);
    layout->addWidget(
        new PanelColumns(smallHeading(QStringLiteral("Name"), MVColorToken::text2, nullptr), size,
                         smallHeading(QStringLiteral("Kind"), MVColorToken::text2, nullptr), header));
    return header;
}

QWidget* OpenPanelView::list() {
    QScrollArea* scroll = verticalScrollArea(this);
    listBox_ = new QWidget;
    rowList_ = new QVBoxLayout(listBox_);
    rowList_->setContentsMargins(6, 4, 6, 4);
    rowList_->setSpacing(0);
    // The stretch goes in first and `renderRows` inserts its rows before it, so it stays last and
    // keeps a short list packed at the top.
    rowList_->addStretch(1);
    // The card's colour shows here.
    setScrolledContent(*scroll, listBox_);
    // The list carries the current folder's title as its accessible name, and `render` renews it
    // when the folder changes.
    mvAccessibilityContainer(scroll, model_->title);
    renderRows(*model_);
    return scroll;
}

QWidget* OpenPanelView::footer() {
    auto* footer = new ChromeBox(this);
    footer->setSeparator(ChromeBox::Edge::top);
    auto* layout = new QHBoxLayout(footer);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(8);
    footNote_ = new MVText(model_->footNote, footer);
    footNote_->setFont(mvdesign::MVFont::caption());
    footNote_->setColor(MVColorToken::text2);
    cssLineBox(*footNote_, 12, QFont::Normal);
    // A long note gives up width here instead of pushing Cancel and Exclude out of the fixed-size
    // card.
    footNote_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(footNote_, 1, Qt::AlignVCenter);
    cancel_ = new mvdesign::MVButton(
        localized("Cancel"),
        mvdesign::MVButtonStyle{mvdesign::MVButtonKind::secondary, mvdesign::MVButtonSize::regular, 12},
        footer);
    connect(cancel_, &QAbstractButton::clicked, this, [this] {
        if (store_) store_->closePanel();
    });
    exclude_ = new mvdesign::MVButton(
        localized("Exclude"),
        mvdesign::MVButtonStyle{mvdesign::MVButtonKind::primary, mvdesign::MVButtonSize::regular, 14},
        footer);
    // The selection is read at the moment of the click, so it includes a change that hasn't been
    // rendered yet.
    connect(exclude_, &QAbstractButton::clicked, this, [this] {
        if (store_) store_->panelExclude(current().selection);
    });
    layout->addWidget(cancel_, 0, Qt::AlignVCenter);
    layout->addWidget(exclude_, 0, Qt::AlignVCenter);
    return footer;
}

// Compares exact names and returns the first match in list order, so a second row with the same
// name isn't found.
PanelRow* OpenPanelView::row(const QString& name) const {
    for (PanelRow* shown : rows_) {
        if (shown->row().name == name) return shown;
    }
    return nullptr;
}

void OpenPanelView::render(const OpenPanelViewModel& model) {
    // Both comparisons must be made before `model_` is overwritten. Unchanged places and rows keep
    // their widgets, and with them their focus and the scroll content.
    const bool placesChanged = model.places != model_->places;
    const bool rowsChanged = model.rows != model_->rows;
    model_ = model;
    if (placesChanged) renderPlaces(model);
    if (rowsChanged) renderRows(model);
    title_->setText(model.title);
    // A scroll area puts its content inside a viewport, so the area itself is the parent of the
    // box's parent. Both steps are checked for null.
    if (QWidget* scroll =
            listBox_->parentWidget() != nullptr ? listBox_->parentWidget()->parentWidget() : nullptr)
        scroll->setAccessibleName(model.title);
    back_->setEnabled(!model.backDisabled);
    footNote_->setText(model.footNote);
    exclude_->setEnabled(!model.excludeDisabled);
    // Rebuilt places and rows are newer than the other controls, and Qt would put them last in the
    // tab order. The chain is therefore set again on each render: places, Back, search, rows,
    // Cancel, Exclude.
    std::vector<QWidget*> controls(places_.begin(), places_.end());
    controls.push_back(back_);
    controls.push_back(search_->lineEdit());
    controls.insert(controls.end(), rows_.begin(), rows_.end());
    controls.push_back(cancel_);
    controls.push_back(exclude_);
    chainTabOrder(controls);
}

// Replaces all entries and gives focus back by position. With focus on index 2 and a new list of
// two places, 2 < 2 fails and no entry is focused.
void OpenPanelView::renderPlaces(const OpenPanelViewModel& model) {
    int focused = -1;
    for (std::size_t index = 0; index < places_.size(); ++index) {
        if (places_[index]->hasFocus()) focused = static_cast<int>(index);
        // Old entries vanish at once but are deleted only when control returns to the event loop,
        // so an entry whose click is still being handled isn't destroyed under it.
        places_[index]->hide();
        places_[index]->deleteLater();
    }
    places_.clear();
    placeItems_.clear();
    for (const auto& place : model.places) {
        auto* entry = new PresetPressable(6);
        auto* item =
            new mvdesign::MVPanelSidebarItem(placeIcon(place.icon), place.label, place.isCurrent, entry);
        item->setFixedHeight(PanelColumns::rowHeight);
        auto* layout = new QHBoxLayout(entry);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(item);
        entry->setFixedHeight(PanelColumns::rowHeight);
        entry->setAccessibleName(place.label);
        // The handler needs its own copy, since `place` refers into a model that may be gone by
        // the time of the click.
        const std::vector<QString> location = place.location;
        connect(entry, &QAbstractButton::clicked, this,
                [this, location] { setPanel(current().go(location)); });
        placeList_->addWidget(entry);
        places_.push_back(entry);
        placeItems_.push_back(item);
    }
    if (focused >= 0 && focused < static_cast<int>(places_.size()))
        places_[static_cast<std::size_t>(focused)]->setFocus(Qt::OtherFocusReason);
}

// Replaces all rows and gives focus back by path, not by position, because a search can move a
// file to another index or remove it. Selecting a row can change its model too, so rows may be
// replaced between the two presses of a double click.
void OpenPanelView::renderRows(const OpenPanelViewModel& model) {
    QString focusedPath;
    for (PanelRow* shown : rows_) {
        if (shown->hasFocus()) focusedPath = shown->row().path;
        shown->hide();
        shown->deleteLater();
    }
    rows_.clear();
    int position = 0;
    for (const auto& row : model.rows) {
        // The handlers carry the path, not the row or its widget, so a pending pick still finds
        // its file after the widgets were replaced.
        const QString path = row.path;
        auto* view = new PanelRow(
            row, [this, path] { rowPressed(path); }, [this, path] { pickRow(path); },
            [this, path] { openRow(path); }, listBox_);
        // `position` counts from 0, which puts the rows in model order ahead of the stretch.
        rowList_->insertWidget(position++, view);
        rows_.push_back(view);
        if (path == focusedPath) view->setFocus(Qt::OtherFocusReason);
    }
}

// An empty value means the model offers no new state for the action; the store is then left alone.
void OpenPanelView::setPanel(const std::optional<OpenPanelState>& panel) {
    if (panel && store_) store_->setPanel(*panel);
}

// Looks the path up again in a fresh model, because the pick may run a whole double-click interval
// after the press. A row that has since left the list is not picked.
void OpenPanelView::pickRow(const QString& path) {
    const OpenPanelViewModel model = current();
    for (const PanelRowModel& row : model.rows) {
        if (row.path == path) return setPanel(model.pick(row));
    }
}

// Finds the row as `pickRow` does but asks the model to open it. What can't be opened gives no
// state and changes nothing.
void OpenPanelView::openRow(const QString& path) {
    const OpenPanelViewModel model = current();
    for (const PanelRowModel& row : model.rows) {
        if (row.path == path) return setPanel(model.open(row));
    }
}

// At most one pick waits at a time. Pressing A starts A's wait; a second press on A within it
// cancels the pick and opens A. Pressing B instead picks A at once and starts a wait for B.
void OpenPanelView::rowPressed(const QString& path) {
    if (!store_) return;
    if (pendingPick_ && pendingPath_ == path) {
        pendingPick_->cancel();
        pendingPick_.reset();
        openRow(path);
        return;
    }
    // A press on another row ends the wait of the one before: that was a
    // single click.
    firePendingPick();
    // Qt gives the interval in milliseconds, and dividing by 1000.0 makes it seconds: 400 becomes
    // 0.4.
    const double interval = QGuiApplication::styleHints()->mouseDoubleClickInterval() / 1000.0;
    // This may change only after `firePendingPick` above has run, since that call still reads the
    // earlier row's path.
    pendingPath_ = path;
    // The weak pointer lets the scheduled call find out that the panel is gone.
    QPointer<OpenPanelView> self(this);
    pendingPick_ = store_->services().scheduler->scheduleAfter(interval, [self] {
        if (self) self->firePendingPick();
    });
}

// Runs both when the interval ends and when another row is pressed early. The cancel stops the
// timer in the second case, and the reset before the pick means a following press starts a new
// wait instead of counting as a double click.
void OpenPanelView::firePendingPick() {
    if (!pendingPick_) return;
    pendingPick_->cancel();
    pendingPick_.reset();
    pickRow(pendingPath_);
}

void OpenPanelView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    // The same path fills the card and clips the sidebar, so the two share their rounded corners.
    const QPainterPath card = mvdesign::MVShape::roundedRectangle(cornerRadius).path(bounds);
    painter.fillPath(card, mvdesign::MVColor::sheet().resolve(this));
    // The sidebar's fill is cut to the card's corners; the band above it
    // and the footer below stay on the card's colour.
    const QWidget* side = placeList_->parentWidget();
    if (side != nullptr) {
        const QRectF area(side->geometry());
        painter.save();
        painter.setClipPath(card);
        painter.fillRect(area, mvdesign::MVColor::sidebar().resolve(this));
        painter.restore();
        // The line is centred on the sidebar's trailing edge: with the sidebar at x 0 and 184
        // wide, it covers 183.5 to 184.5. It is drawn after the restore, so the clip no longer
        // applies.
        mvdesign::MVSeparator::paint(painter, QRectF(area.right() - 0.5, area.top(), 1, area.height()), false,
                                     this);
    }
}

}  // namespace mvfeatures::preset
