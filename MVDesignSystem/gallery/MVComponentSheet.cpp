/*
 * Builds one sheet of specimens that shows the design system's controls in their various states.
 * Each group has a builder that makes its widgets without a parent, sets a size policy and passes
 * them to group(), which adds a title and reads that policy to decide between full width and
 * natural width. The constructor then adopts the finished groups in order and announces the
 * environment once they sit in the sheet. States such as hover and focus are forced on the
 * specimens, and most callbacks are empty. The button matrix has no Qt layout: it computes its own
 * hints and places its children by hand.
 */
#include "MVDesignSystem/gallery/MVComponentSheet.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

#include "MVDesignSystem/controls/MVBanner.h"
#include "MVDesignSystem/controls/MVBinding.h"
#include "MVDesignSystem/controls/MVBorder.h"
#include "MVDesignSystem/controls/MVCard.h"
#include "MVDesignSystem/controls/MVChip.h"
#include "MVDesignSystem/controls/MVPanelRow.h"
#include "MVDesignSystem/controls/MVProgress.h"
#include "MVDesignSystem/controls/MVSearchField.h"
#include "MVDesignSystem/controls/MVSegmentedControl.h"
#include "MVDesignSystem/controls/MVSeparator.h"
#include "MVDesignSystem/controls/MVShadowEffect.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/controls/MVSidebarItem.h"
#include "MVDesignSystem/controls/MVStageList.h"
#include "MVDesignSystem/controls/MVStatusLabel.h"
#include "MVDesignSystem/controls/MVSwitch.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/controls/MVToast.h"
#include "MVDesignSystem/gallery/GalleryStack.h"
#include "MVDesignSystem/gallery/MVFlowLayout.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVDesignSystem/tokens/MVTypography.h"

namespace mvdesign {

namespace {

// Without a parent the text belongs to nobody until a caller adopts it or adds it to a widget's
// layout, which reparents it.
MVText* text(const QString& content, QWidget* parent = nullptr) {
    return new MVText(content, parent);
}

// A caption in the secondary colour: column and row names of the matrices.
MVText* caption(const QString& content) {
    MVText* view = text(content);
    view->mvText(MVTextStyle::caption).setColor(MVColorToken::text2);
    return view;
}

// The view with padding around it.
QWidget* padded(QWidget* content, int horizontal, int vertical) {
    auto* frame = new QWidget;
    auto* layout = gallery::stack<QHBoxLayout>(frame, 0);
    layout->setContentsMargins(horizontal, vertical, horizontal, vertical);
    // Makes the frame the owner, so deleting the frame deletes the content too. The frame itself
    // is returned without a parent, for the caller's layout to adopt.
    content->setParent(frame);
    layout->addWidget(content);
    return frame;
}

// A widget of a fixed width holding one view, aligned inside it.
QWidget* fixedWidth(QWidget* content, int width, Qt::Alignment alignment) {
    // Gives table cells and caption columns the same width in separate rows, whatever they hold.
    // Callers pass the horizontal alignment; vertical centring is added here.
    auto* frame = new QWidget;
    frame->setFixedWidth(width);
    auto* layout = gallery::stack<QHBoxLayout>(frame, 0);
    content->setParent(frame);
    layout->addWidget(content, 0, alignment | Qt::AlignVCenter);
    return frame;
}

// A plain area, filled with a colour token when given one, with a hairline
// over one of its edges when given one.
class Pane : public QWidget {
public:
    // Fill and edge are independent: the open panel's message and button bars have a line and no
    // fill, the sidebar item's backdrop has a fill and no line.
    explicit Pane(std::optional<MVColorToken> fill, std::optional<Qt::Edge> edge = std::nullopt,
                  QWidget* parent = nullptr)
        : QWidget(parent), fill_(fill), edge_(edge) {
        // The second argument asks for a vertical line, which the left and right edges need.
        if (edge_) line_ = new MVSeparator(false, *edge_ == Qt::LeftEdge || *edge_ == Qt::RightEdge, this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // Without a fill nothing is painted and the widget behind shows through. The painter is a
        // temporary that ends with the statement.
        if (fill_) QPainter(this).fillRect(rect(), color(*fill_).resolve(this));
    }

    // The line is not part of any layout set on the pane, so it is placed here after each change
    // of size.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (line_ == nullptr) return;
        // Keeps the line within the pane, one pixel thick: at a width of 130 the right edge's line
        // is at x = 129.
        switch (*edge_) {
            case Qt::TopEdge: line_->setGeometry(0, 0, width(), 1); break;
            case Qt::BottomEdge: line_->setGeometry(0, height() - 1, width(), 1); break;
            case Qt::LeftEdge: line_->setGeometry(0, 0, 1, height()); break;
            case Qt::RightEdge: line_->setGeometry(width() - 1, 0, 1, height()); break;
        }
        // Children added after the constructor are stacked above the line; raising it keeps it
        // visible over them.
        line_->raise();
    }

private:
    std::optional<MVColorToken> fill_;
    std::optional<Qt::Edge> edge_;
    // Set exactly when edge_ has a value; resizeEvent() relies on that when it reads the edge
    // after testing this pointer alone.
    MVSeparator* line_ = nullptr;
};

// A cell of the button matrix: the specimen button at its full width where
// the sheet has room for one column, narrower where it has not, its title
// then cut with "…" as a one-line label is; its accessible name stays the
// whole title. The design system's buttons themselves never shrink.
class ButtonCell : public QWidget {
public:
    // Room for the title alone; the button's padding on both sides is added to it.
    static constexpr int minimumTitleWidth = 24;

    ButtonCell(const QString& title, MVButtonStyle style)
        : title_(title), button_(new MVButton(title, style, this)) {
        button_->setAccessibleName(title);
        // The width may shrink or grow, while the height stays that of the button style.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    MVButton* button() const { return button_; }

    // Measures the stored title and not the button's current text. That text may already be cut,
    // and a hint taken from it would keep the cell narrow for good.
    QSize sizeHint() const override {
        const qreal label = QFontMetricsF(labelFont()).horizontalAdvance(title_);
        // Rounds up, since a width cut down to whole pixels could shorten a title that should just
        // fit: 82.3 of text with padding 12 gives 106.3, so 107.
        return {int(std::ceil(label + 2 * style().padding())), int(style().height())};
    }
    QSize minimumSizeHint() const override {
        return {int(std::ceil(minimumTitleWidth + 2 * style().padding())), int(style().height())};
    }

protected:
    // Starts again from the whole title on each resize, so a cell that grows gets its letters
    // back.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        const qreal room = width() - 2 * style().padding();
        button_->setText(QFontMetricsF(labelFont()).elidedText(title_, Qt::ElideRight, room));
        // Comes after setText() because the button is asked for its size with the text it now has.
        // In a cell wider than that the button keeps its own width at the left; in a narrower one
        // it is held to the cell.
        button_->setGeometry(0, 0, std::min(width(), button_->sizeHint().width()), height());
    }

private:
    MVButtonStyle style() const { return button_->buttonStyle(); }
    // Has to be the font the button draws with, or the cut would come too early or too late; it is
    // therefore built from the button's own style.
    QFont labelFont() const { return MVFont::system(style().fontSize(), style().fontWeight()); }

    QString title_;
    MVButton* button_;
};

}  // namespace

// The button matrix: the kinds in rows, the states in columns, each row
// named at its leading edge. A sheet narrower than the names and the four
// columns (it shares its row with the other theme's) puts the columns in
// bands, as few as fit and evenly filled, each under its own column names
// and beside its own row names, so that every title is shown whole; only a
// sheet narrower than one column cuts the titles.
class MVComponentSheet::ButtonMatrix : public QWidget {
public:
    static constexpr int columnSpacing = 12;
    static constexpr int rowSpacing = 8;
    static constexpr int bandSpacing = 16;
    // Both the number of columns and the highest number of bands, since a band holds at least one
    // column. The header names, the cells of buttonRow() and the name copies in addRow() all
    // depend on it.
    static constexpr int stateCount = 4;

    ButtonMatrix() {
        for (const char* state : {"Default", "Hover", "Focus", "Disabled"}) {
            MVText* header = caption(QString::fromLatin1(state));
            header->setParent(this);
            headers_.push_back(header);
        }
        // Maximum means that the one-band hint is the widest the matrix should get, while it may
        // still shrink. The height then follows from the width through the bands.
        QSizePolicy policy(QSizePolicy::Maximum, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // A row: its name, then one cell per state. The name is repeated for
    // every band the columns may take.
    void addRow(const QString& name, const std::array<QWidget*, stateCount>& cells) {
        Row row;
        // Makes all four copies at once, so that place() can show or hide them on a resize without
        // creating widgets. The matrix starts out with the first copy alone.
        for (int band = 0; band < stateCount; ++band) {
            MVText* view = caption(name);
            view->setParent(this);
            if (band > 0) view->hide();
            row.names.push_back(view);
        }
        for (QWidget* cell : cells) {
            // The matrix takes ownership of the cells, which arrive without a parent.
            cell->setParent(this);
            row.cells.push_back(cell);
        }
        rows_.push_back(row);
        // A new row changes the hints, and with no layout here the parent has to be told
        // explicitly.
        updateGeometry();
    }

    // How many bands the columns take at a width.
    int bandsFor(int width) const {
        // Tries the fewest bands first. The result is 1, 2 or 4: three bands would hold two
        // columns each, just like two bands, so whatever fits in three has already been accepted
        // as two. Four is the answer even when one column does not fit.
        for (int bands = 1; bands < stateCount; ++bands) {
            if (widthFor(bands) <= width) return bands;
        }
        return stateCount;
    }

    // Asks for the width at which all states stand in a single band.
    QSize sizeHint() const override { return {widthFor(1), heightFor(1)}; }
    // A minimum width of 0 lets a narrow sheet squeeze the matrix, which then changes to more
    // bands; the height given is that of the four-band form.
    QSize minimumSizeHint() const override { return {0, heightFor(stateCount)}; }
    bool hasHeightForWidth() const override { return true; }
    // Uses the same choice of bands as place(), so the height reported for a width is the height
    // the children will take.
    int heightForWidth(int width) const override { return heightFor(bandsFor(width)); }

protected:
    // Qt layouts handle this event for their own widgets; the matrix has none, so it passes the
    // change up to its parent and places its children again itself.
    bool event(QEvent* event) override {
        // A name or cell that changed its size asks its parent to lay out again.
        if (event->type() == QEvent::LayoutRequest) {
            updateGeometry();
            place();
        }
        return QWidget::event(event);
    }

    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        place();
    }

private:
    // Holds one name per possible band and one cell per state, both indexed from 0. The widgets
    // are children of the matrix; these are plain pointers to them.
    struct Row {
        std::vector<MVText*> names;
        std::vector<QWidget*> cells;
    };

    // Division rounded up: 1 band takes 4 columns, 2 take 2, 3 would also take 2, and 4 take 1.
    static int perBand(int bands) { return (stateCount + bands - 1) / bands; }

    int nameWidth() const {
        int width = 0;
        // The first copy is enough, as the copies in a row carry the same text and style. Without
        // rows the width is 0.
        for (const Row& row : rows_) width = std::max(width, row.names.front()->sizeHint().width());
        return width;
    }
    int columnWidth(int column) const {
        // The header counts too, so a column never gets narrower than its own name unless place()
        // has to cut a single column.
        int width = headers_[std::size_t(column)]->sizeHint().width();
        for (const Row& row : rows_)
            width = std::max(width, row.cells[std::size_t(column)]->sizeHint().width());
        return width;
    }
    // The widest band when the columns take `bands` bands.
    int widthFor(int bands) const {
        // With names 60 wide and columns of 100, 90, 80 and 70, one band needs 60 + 4 × 12 + 340 =
        // 448. Two bands need 60 + 24 + 190 = 274 and 60 + 24 + 150 = 234, so 274. Four bands need
        // 60 + 12 + 100 = 172. A matrix 300 wide thus takes two bands, one 200 wide takes four.
        const int per = perBand(bands);
        int widest = 0;
        for (int first = 0; first < stateCount; first += per) {
            int width = nameWidth();
            for (int column = first; column < std::min(stateCount, first + per); ++column) {
                // The gap is counted before each column, which includes the one between the names
                // and the first column.
                width += columnSpacing + columnWidth(column);
            }
            widest = std::max(widest, width);
        }
        return widest;
    }
    int headerHeight() const {
        int height = 0;
        for (const MVText* header : headers_) height = std::max(height, header->sizeHint().height());
        return height;
    }
    // Looks at the cells of all states, not just those of one band, so a row has the same height
    // in each band and the bands are equally high.
    int rowHeight(const Row& row) const {
        int height = row.names.front()->sizeHint().height();
        for (const QWidget* cell : row.cells) height = std::max(height, cell->sizeHint().height());
        return height;
    }
    // The gap stands above each row, so it also separates the header from the first row and leaves
    // nothing below the last.
    int bandHeight() const {
        int height = headerHeight();
        for (const Row& row : rows_) height += rowSpacing + rowHeight(row);
        return height;
    }
    // Gaps lie between bands only: two bands of 120 give 2 × 120 + 16 = 256.
    int heightFor(int bands) const { return bands * bandHeight() + (bands - 1) * bandSpacing; }

    // Sets the position of each child from the current width. It runs on a resize and on a child's
    // layout request, and repeats the sums of widthFor() and bandHeight(); a gap changed in one
    // place has to be changed in the others too.
    void place() {
        const int bands = bandsFor(width());
        const int per = perBand(bands);
        const int names = nameWidth();
        const int header = headerHeight();
        for (int band = 0; band < bands; ++band) {
            // With two bands this gives columns 0 and 1, then 2 and 3; with four, one column each.
            const int first = band * per;
            const int last = std::min(stateCount, first + per);
            // Where even one column does not fit, its cells take what is left.
            const auto cellWidth = [&](int column) {
                const int wanted = columnWidth(column);
                // A cut is needed in a band of one column alone: bandsFor() returns fewer bands
                // only if their columns fit. With names 60 wide in a matrix of 150, the cell gets
                // at most 150 - 60 - 12 = 78.
                return last - first == 1 ? std::min(wanted, width() - names - columnSpacing) : wanted;
            };
            int y = band * (bandHeight() + bandSpacing);
            int x = names + columnSpacing;
            for (int column = first; column < last; ++column) {
                MVText* title = headers_[std::size_t(column)];
                const QSize titleSize = title->sizeHint();
                // Centred vertically in the header line and held to the width of the column, so a
                // long name does not run into its neighbour.
                title->setGeometry(x, y + (header - titleSize.height()) / 2,
                                   std::min(titleSize.width(), cellWidth(column)), titleSize.height());
                x += cellWidth(column) + columnSpacing;
            }
            y += header;
            for (const Row& row : rows_) {
                y += rowSpacing;
                const int height = rowHeight(row);
                // Each band shows its own copy of the name, since one widget cannot be in two
                // places.
                MVText* name = row.names[std::size_t(band)];
                const int nameHeight = name->sizeHint().height();
                name->setGeometry(0, y + (height - nameHeight) / 2, names, nameHeight);
                x = names + columnSpacing;
                for (int column = first; column < last; ++column) {
                    QWidget* cell = row.cells[std::size_t(column)];
                    // The cell keeps its own height and is centred in the row, which may be higher
                    // because of another cell or the name.
                    const int cellHeight = cell->sizeHint().height();
                    // A change of size here triggers the cell's resizeEvent(), which cuts the
                    // title to the new width.
                    cell->setGeometry(x, y + (height - cellHeight) / 2, cellWidth(column), cellHeight);
                    x += cellWidth(column) + columnSpacing;
                }
                y += height;
            }
        }
        for (const Row& row : rows_) {
            // Starts at 1 because the first copy is in use at any width. The others have to be
            // hidden again when a wider matrix returns to fewer bands, or they would stay at their
            // old places.
            for (int band = 1; band < stateCount; ++band)
                row.names[std::size_t(band)]->setVisible(band < bands);
        }
    }

    std::vector<MVText*> headers_;
    std::vector<Row> rows_;
};

namespace {

// The drawn open panel's frame: the sheet colour in the rounded shape, the
// popover shadow around it, and a body that cuts its bars to the shape.
class OpenPanelFrame : public QWidget {
public:
    // Shared by the fill, the mask of the body and the shadow; they must agree, or the bars would
    // show past the curve or leave a gap at it.
    static constexpr qreal cornerRadius = 10;

    OpenPanelFrame() : body_(new ClippedBody(this)) {
        // Leaves the corners outside the rounded fill transparent instead of painting a square
        // background there.
        setAttribute(Qt::WA_TranslucentBackground);
        auto* layout = gallery::stack<QVBoxLayout>(this, 0);
        layout->addWidget(body_);
        mvShadow(this, MVShadow::popover(), cornerRadius);
    }

    // Bars belong in this widget and not in the frame itself, as the mask is set here and applies
    // to its children.
    QWidget* body() const { return body_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(MVShape::roundedRectangle(cornerRadius).path(QRectF(rect())),
                         MVColor::sheet().resolve(this));
    }

private:
    // Whatever the bars draw stays inside the rounded shape; the mask cuts
    // whole pixels, and the frame's smooth fill below shows the curve.
    class ClippedBody : public QWidget {
    public:
        using QWidget::QWidget;

    protected:
        // The mask is made for one size, so it is rebuilt on each resize.
        void resizeEvent(QResizeEvent* event) override {
            const QPainterPath outline = MVShape::roundedRectangle(cornerRadius).path(QRectF(rect()));
            // The curves become a polygon with whole-number corners, because a region is made of
            // pixels.
            setMask(QRegion(outline.toFillPolygon().toPolygon()));
            QWidget::resizeEvent(event);
        }
    };

    QWidget* body_;
};

}  // namespace

// The theme picks the heading and is stored; this constructor does not force it on any widget. The
// colours come from the surroundings, so whoever places the sheet has to provide the matching
// theme.
MVComponentSheet::MVComponentSheet(MVTheme theme, QWidget* parent) : QWidget(parent), theme_(theme) {
    auto* layout = gallery::stack<QVBoxLayout>(this, spacing, padding);
    auto* heading = text(theme == MVTheme::dark ? QStringLiteral("DARK") : QStringLiteral("LIGHT"), this);
    heading->setFont(MVFont::system(12, QFont::Bold));
    heading->setColor(MVColorToken::text3);
    layout->addWidget(heading);

    // The order of the list is the order on the sheet, and braces guarantee that the builders run
    // from first to last. The finished groups have no owner until the loop below adopts them.
    const std::initializer_list<QWidget*> groups = {
        group(QStringLiteral("Buttons · 24 px"), {buttons()}),
        group(QStringLiteral("Checkbox · 14 px"), {checkboxes()}),
        group(QStringLiteral("Sidebar item · 30 px"), {sidebarItems()}),
        group(QStringLiteral("Table rows · 28 px"), {tableRows()}),
        group(QStringLiteral("Status labels · icon + word, never color alone"), {statusLabels()}),
        bannerAndSearch(),
        toasts(),
        notification(),
        cards(),
        chipsAndSegments(),
        group(QStringLiteral("Open panel · sheet 720 × 480 (anatomy)"), {openPanel()}),
        progress(),
    };
    for (QWidget* each : groups) {
        each->setParent(this);
        layout->addWidget(each);
    }
    // The specimens were made before they had a place in the sheet: those
    // that keep colours of their own take the theme they now sit in.
    detail::announceEnvironmentChange(this);
}

bool MVComponentSheet::event(QEvent* event) {
    // Moved into other surroundings, the specimens follow their theme.
    if (event->type() == QEvent::ParentChange) detail::announceEnvironmentChange(this);
    // The event still goes to the base class after the announcement, since QWidget does work of
    // its own on a change of parent.
    return QWidget::event(event);
}

void MVComponentSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const MVShape shape = MVShape::roundedRectangle(cornerRadius);
    painter.fillPath(shape.path(QRectF(rect())), MVColor::surface().resolve(this));
    // Drawn after the fill, which would otherwise cover it.
    MVBorder{shape, MVColorToken::sep, 1}.paint(painter, QRectF(rect()), this);
}

// Builders choose their layout through the horizontal size policy: Expanding gives the full width
// of the sheet, while Fixed, Maximum or Preferred keeps a specimen at its own width on the left.
// The content arrives without a parent and belongs to the wrapper afterwards.
QWidget* MVComponentSheet::group(const QString& title, std::initializer_list<QWidget*> content) {
    auto* wrapper = new QWidget;
    auto* layout = gallery::stack<QVBoxLayout>(wrapper, groupSpacing);
    auto* titleView = text(title, wrapper);
    titleView->mvText(MVTextStyle::bodyStrong);
    layout->addWidget(titleView);
    for (QWidget* each : content) {
        each->setParent(wrapper);
        // Items of a fixed size keep it at the leading edge; those that
        // stretch take the sheet's width.
        const QSizePolicy policy = each->sizePolicy();
        // Tests the flag and not a single policy, so MinimumExpanding counts as well. Ignored does
        // not carry this flag and would be treated as a specimen of natural width.
        const bool stretches = (policy.horizontalPolicy() & QSizePolicy::ExpandFlag) != 0;
        if (stretches) {
            layout->addWidget(each);
        } else {
            // In a row of its own, so that a specimen whose height follows
            // its width is measured at its own width, not the sheet's.
            auto* row = gallery::stack<QHBoxLayout>(nullptr, 0);
            // The row layout has no widget of its own; the specimen is already a child of the
            // wrapper, and addLayout() below hands the row to the wrapper's layout.
            row->addWidget(each);
            row->addStretch(1);
            layout->addLayout(row);
        }
    }
    return wrapper;
}

// Makes one button per state from the same title and style and hands the four cells to the matrix,
// which takes ownership.
void MVComponentSheet::buttonRow(ButtonMatrix* matrix, const QString& name, MVButtonKind kind,
                                 const QString& title) {
    const MVButtonStyle style{kind, MVButtonSize::regular, std::nullopt};
    // Stands in the order of the column names made by the matrix. The last entry is a placeholder
    // that is not read, because a disabled button needs no forced interaction.
    const std::optional<MVInteraction> forced[] = {MVInteraction::normal, MVInteraction::hover,
                                                   MVInteraction::focus, std::nullopt};
    std::array<QWidget*, ButtonMatrix::stateCount> cells{};
    for (int column = 0; column < ButtonMatrix::stateCount; ++column) {
        auto* cell = new ButtonCell(title, style);
        MVButton* button = cell->button();
        // The "Disabled" column is a real disabled button, unlike the others, whose state is
        // forced. Moving that column means changing this index, the header names and the list
        // above together.
        if (column == 3) {
            button->setEnabled(false);
        } else {
            mvForceInteraction(button, forced[column]);
        }
        cells[std::size_t(column)] = cell;
    }
    matrix->addRow(name, cells);
}

QWidget* MVComponentSheet::buttons() {
    auto* matrix = new ButtonMatrix;
    buttonRow(matrix, QStringLiteral("Primary"), MVButtonKind::primary, QStringLiteral("Move to Trash"));
    buttonRow(matrix, QStringLiteral("Secondary"), MVButtonKind::secondary, QStringLiteral("Cancel"));
    buttonRow(matrix, QStringLiteral("Destructive"), MVButtonKind::destructive,
              QStringLiteral("Delete Permanently"));
    return matrix;
}

// Puts the control first and its caption after it. Dimming affects the caption alone; the control
// has to be disabled by the caller.
QWidget* MVComponentSheet::labeled(const QString& captionText, bool dim, QWidget* content) {
    auto* pair = new QWidget;
    auto* layout = gallery::stack<QHBoxLayout>(pair, 8);
    content->setParent(pair);
    layout->addWidget(content, 0, Qt::AlignVCenter);
    auto* captionView = text(captionText, pair);
    captionView->setColor(dim ? MVColorToken::text3 : MVColorToken::text);
    layout->addWidget(captionView, 0, Qt::AlignVCenter);
    return pair;
}

QWidget* MVComponentSheet::checkboxes() {
    struct Specimen {
        const char* caption;
        MVCheckState state;
        bool disabled;
        std::optional<MVInteraction> forced;
    };
    // "Kept copy" shows the case of a box that is on and disabled at once, which neither "On" nor
    // "Disabled" covers.
    const Specimen specimens[] = {
        {"Off", MVCheckState::off, false, std::nullopt},
        {"On", MVCheckState::on, false, std::nullopt},
        {"Mixed", MVCheckState::mixed, false, std::nullopt},
        {"Focus", MVCheckState::on, false, MVInteraction::focus},
        {"Disabled", MVCheckState::off, true, std::nullopt},
        {"Kept copy", MVCheckState::on, true, std::nullopt},
    };
    auto* row = new QWidget;
    auto* layout = gallery::stack<QHBoxLayout>(row, 28);
    for (const Specimen& specimen : specimens) {
        auto* checkbox =
            new MVCheckbox(specimen.state, QStringLiteral("Select"), specimen.disabled, QString(), [] {});
        // Forced for the focus specimen alone; the others are left to react to the pointer and
        // keyboard themselves.
        if (specimen.forced) mvForceInteraction(checkbox, specimen.forced);
        QWidget* item = labeled(QString::fromUtf8(specimen.caption), specimen.disabled, checkbox);
        item->setParent(row);
        layout->addWidget(item, 0, Qt::AlignVCenter);
    }
    // Fixed, so that group() leaves the boxes together at the left.
    row->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return row;
}

QWidget* MVComponentSheet::sidebarItems() {
    struct Specimen {
        const char* name;
        bool selected;
        MVInteraction forced;
    };
    const Specimen specimens[] = {
        {"Default", false, MVInteraction::normal},
        {"Hover", false, MVInteraction::hover},
        {"Selected", true, MVInteraction::normal},
        {"Focus", false, MVInteraction::focus},
    };
    auto* column = new QWidget;
    auto* layout = gallery::stack<QVBoxLayout>(column, 4);
    for (const Specimen& specimen : specimens) {
        auto* row = new QWidget(column);
        auto* rowLayout = gallery::stack<QHBoxLayout>(row, 12);
        // A caption column of 64 makes the four items start at the same x, though each row has its
        // own layout.
        rowLayout->addWidget(fixedWidth(caption(QString::fromLatin1(specimen.name)), 64, Qt::AlignLeft));
        // The item sits on the sidebar's colour, as it does in the window.
        auto* backdrop = new Pane(MVColorToken::sidebar, std::nullopt, row);
        // A margin of 6 on each side shows the sidebar's colour around the item: 216 + 12 = 228
        // pixels wide in all.
        auto* backdropLayout = gallery::stack<QHBoxLayout>(backdrop, 0, 6);
        auto* item = new MVSidebarItem(MVIcon::cleaning_services, QStringLiteral("Cleanup"),
                                       QStringLiteral("7.4 GB"), specimen.selected, std::nullopt, [] {});
        // Forced for all four, the default one included, so that a passing pointer does not change
        // what the specimen shows.
        mvForceInteraction(item, specimen.forced);
        // A sidebar item fills its row, here a row 216 pixels wide.
        item->setFixedWidth(216);
        backdropLayout->addWidget(item);
        backdrop->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        rowLayout->addWidget(backdrop, 0, Qt::AlignVCenter);
        layout->addWidget(row, 0, Qt::AlignLeft);
    }
    column->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return column;
}

QWidget* MVComponentSheet::tableRow(const QString& name, const QString& note, const QString& date,
                                    const QString& size, MVCheckState check, MVRowState state, bool alternate,
                                    bool focused, std::optional<MVInteraction> force) {
    // The lambda refers to this method's parameters and does not copy them, so it may run during
    // the row's construction but must not be kept for later.
    auto* row = new MVTableRow(state, alternate, focused, 10, {}, [&](QBoxLayout* cells) {
        auto* checkbox =
            new MVCheckbox(check, QStringLiteral("Select"), state == MVRowState::disabled, QString(), [] {});
        // The widths 28, 90 and 80 are repeated in the header of tableRows(); change them
        // together, or the columns drift apart.
        cells->addWidget(fixedWidth(checkbox, 28, Qt::AlignLeft));

        auto* nameCell = new QWidget;
        auto* nameLayout = gallery::stack<QHBoxLayout>(nameCell, 8);
        MVText* nameView = text(name, nameCell);
        // With a minimum width of 0 set below, a long file name is cut at its end and does not
        // push the note or the other columns aside.
        nameView->setElideMode(Qt::ElideRight);
        nameView->setMinimumWidth(0);
        nameLayout->addWidget(nameView, 0, Qt::AlignVCenter);
        // A row without a note gets no widget for it, and so no stray gap of 8 after the name.
        if (!note.isEmpty()) {
            MVText* noteView = text(note, nameCell);
            noteView->mvText(MVTextStyle::footnote).setColor(MVColorToken::text3);
            nameLayout->addWidget(noteView, 0, Qt::AlignVCenter);
        }
        nameLayout->addStretch(1);
        // The hint of the name cell is ignored, so each row gives this column just the width left
        // by the fixed ones, however long the name is.
        nameCell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        cells->addWidget(nameCell, 1);

        MVText* dateView = text(date);
        dateView->setColor(MVColorToken::text2);
        cells->addWidget(fixedWidth(dateView, 90, Qt::AlignLeft));

        MVText* sizeView = text(size);
        sizeView->setNumeric(true);
        // Aligned to the right so that the ends of the sizes stand below each other.
        cells->addWidget(fixedWidth(sizeView, 80, Qt::AlignRight));
    });
    mvForceInteraction(row, force);
    return row;
}

QWidget* MVComponentSheet::tableRows() {
    // Captures the sheet because tableRow() is one of its members.
    auto* list = new MVListContainer([this](QBoxLayout* stack) {
        stack->addWidget(new MVTableHeader([](QBoxLayout* cells) {
            // Stands in for the checkbox column, which has no heading.
            cells->addSpacing(28);
            MVText* name = text(QStringLiteral("Name"));
            // Follows the name cell of the rows: ignoring the hint lets the stretch alone decide
            // the width.
            name->setSizePolicy(QSizePolicy::Ignored, name->sizePolicy().verticalPolicy());
            cells->addWidget(name, 1);
            cells->addWidget(fixedWidth(text(QStringLiteral("Modified")), 90, Qt::AlignLeft));
            cells->addWidget(fixedWidth(text(QStringLiteral("Size ↓")), 80, Qt::AlignRight));
        }));
        stack->addWidget(tableRow(QStringLiteral("Windows 11.pvm"), QString(), QStringLiteral("21 Sep 2026"),
                                  QStringLiteral("38.6 GB"), MVCheckState::off, MVRowState::normal, false,
                                  false, MVInteraction::normal));
        stack->addWidget(tableRow(QStringLiteral("Iceland_trip_4K_master.mov"), QStringLiteral("Hover"),
                                  QStringLiteral("14 Mar 2024"), QStringLiteral("18.4 GB"), MVCheckState::off,
                                  MVRowState::normal, false, false, MVInteraction::hover));
        stack->addWidget(tableRow(QStringLiteral("Xcode_16.2.xip"), QStringLiteral("Selected"),
                                  QStringLiteral("8 Jan 2025"), QStringLiteral("3.10 GB"), MVCheckState::on,
                                  MVRowState::selected, false, false, MVInteraction::normal));
        // The focus specimen uses the row's own focus argument and forces no interaction; it is
        // also the one row with the alternate background argument set.
        stack->addWidget(tableRow(QStringLiteral("ubuntu-24.04.1-desktop-arm64.iso"), QStringLiteral("Focus"),
                                  QStringLiteral("19 Oct 2024"), QStringLiteral("2.80 GB"), MVCheckState::on,
                                  MVRowState::normal, true, true, std::nullopt));
        stack->addWidget(tableRow(QStringLiteral("Wedding_film_2019.mp4"),
                                  QStringLiteral("iCloud only · disabled"), QStringLiteral("8 Sep 2025"),
                                  QStringLiteral("-"), MVCheckState::off, MVRowState::disabled, false, false,
                                  MVInteraction::normal));
    });
    // Expanding makes group() give the table the full width, while the height stays that of its
    // rows.
    list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return list;
}

QWidget* MVComponentSheet::statusLabels() {
    struct Specimen {
        const char* text;
        MVIcon icon;
        MVTone tone;
    };
    // Several labels share a tone, two of them ok and three warning, so the icon and the word have
    // to tell them apart.
    const Specimen specimens[] = {
        {"Completed", MVIcon::check_circle, MVTone::ok},
        {"Confirmed", MVIcon::check, MVTone::ok},
        {"Possible", MVIcon::info, MVTone::warning},
        {"Completed with issues", MVIcon::warning, MVTone::warning},
        {"Not scanned", MVIcon::lock, MVTone::warning},
        {"Error", MVIcon::error, MVTone::danger},
        {"Results 7 days old", MVIcon::schedule, MVTone::info},
    };
    auto* flow = new FlowRow;
    for (const Specimen& specimen : specimens) {
        flow->add(new MVStatusLabel(QString::fromUtf8(specimen.text), specimen.icon, specimen.tone));
    }
    return flow;
}

QWidget* MVComponentSheet::bannerAndSearch() {
    auto* banner = new MVBanner(MVTone::warning, MVIcon::lock, QStringLiteral("Limited access."),
                                QStringLiteral("Mail and Safari were skipped."), MVBanner::Layout::inline_,
                                {MVBannerAction{QStringLiteral("Review Access"), [] {}}});
    auto* fields = new QWidget;
    auto* layout = gallery::stack<QHBoxLayout>(fields, 12);
    // Each field is bound to its own member of the sheet, so text typed into one does not turn up
    // in the other.
    auto* plain = new MVSearchField(QStringLiteral("Search"), MVBinding<QString>::to(search_), fields);
    mvForceInteraction(plain, MVInteraction::normal);
    auto* focused =
        new MVSearchField(QStringLiteral("Search"), MVBinding<QString>::to(searchFocused_), fields);
    mvForceInteraction(focused, MVInteraction::focus);
    // Equal stretch factors split the width evenly between the two fields.
    layout->addWidget(plain, 1, Qt::AlignVCenter);
    layout->addWidget(focused, 1, Qt::AlignVCenter);
    fields->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return group(QStringLiteral("Banner and search field"), {banner, fields});
}

QWidget* MVComponentSheet::toasts() {
    // Shows a toast with two actions; the one below has a single action with its flag set to true.
    // All callbacks are empty, so pressing them has no effect on the sheet.
    auto* excluded = new MVToast(MVIcon::block, QStringLiteral("“Slack cache” is excluded"),
                                 QStringLiteral("It won’t be scanned, counted or suggested for removal."),
                                 {MVToastAction{QStringLiteral("Undo"), false, [] {}},
                                  MVToastAction{QStringLiteral("Manage…"), false, [] {}}},
                                 [] {});
    auto* included = new MVToast(MVIcon::history, QStringLiteral("“Tax” is no longer excluded"),
                                 QStringLiteral("It will appear in results after the next scan."),
                                 {MVToastAction{QStringLiteral("Scan Now"), true, [] {}}}, [] {});
    return group(QStringLiteral("Exclusion confirmation · 7 s, bottom centre of content"),
                 {excluded, included});
}

QWidget* MVComponentSheet::notification() {
    // A widget drawn inside the sheet; nothing is sent to the system, and both callbacks are
    // empty.
    auto* card = new MVNotificationCard(
        MVIcon::donut_small, QStringLiteral("Time for a scan"), QStringLiteral("now"),
        QStringLiteral("Your last scan was 7 days ago. Scan to see what can be cleaned up."),
        QStringLiteral("Later"), QStringLiteral("Scan Now"), [] {}, [] {});
    return group(QStringLiteral("macOS notification · 356 px, radius 16"), {card});
}

QWidget* MVComponentSheet::cards() {
    auto* setupCards = new QWidget;
    auto* layout = gallery::stack<QHBoxLayout>(setupCards, 8);
    // The two setup cards are bound to separate members, so each is switched by itself, and equal
    // stretch gives them the same width.
    layout->addWidget(new MVSetupCard(MVIcon::download, QStringLiteral("Downloads and installers"),
                                      QStringLiteral(".dmg, .pkg, .xip, .iso"), MVBinding<bool>::to(card1_)),
                      1, Qt::AlignVCenter);
    layout->addWidget(
        new MVSetupCard(MVIcon::terminal, QStringLiteral("Developer tools"),
                        QStringLiteral("Xcode, simulators, Docker"), MVBinding<bool>::to(card2_)),
        1, Qt::AlignVCenter);
    setupCards->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The choice is a fixed argument here, true for this card and false for the next, with empty
    // callbacks: the pair shows both looks and is not a working radio group.
    auto* balanced = new MVRadioCard(
        QStringLiteral("Balanced"), QStringLiteral("Recommended"),
        QStringLiteral("Safe items plus large, old and duplicate files for you to review."), true, [] {});
    auto* safe = new MVRadioCard(QStringLiteral("Only safe items"), std::nullopt,
                                 QStringLiteral("Caches, logs and old installers."), false, [] {});
    for (QWidget* card : {static_cast<QWidget*>(balanced), static_cast<QWidget*>(safe)}) {
        // Changes a copy of the card's own policy, so its vertical behaviour is kept. The
        // horizontal part must be Expanding for group() to give the card the full width.
        QSizePolicy policy = card->sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Expanding);
        card->setSizePolicy(policy);
    }
    return group(QStringLiteral("Setup cards · checkbox (min 44 px) and radio"),
                 {setupCards, balanced, safe});
}

QWidget* MVComponentSheet::chipsAndSegments() {
    auto* chips = new QWidget;
    auto* layout = gallery::stack<QHBoxLayout>(chips, 6);
    layout->addWidget(new MVChip(MVIcon::check, QStringLiteral("Downloads"), true, [] {}), 0,
                      Qt::AlignVCenter);
    layout->addWidget(new MVChip(MVIcon::movie, QStringLiteral("Photos and videos"), false, [] {}), 0,
                      Qt::AlignVCenter);
    layout->addWidget(new MVChip(MVIcon::check, QStringLiteral("Duplicates"), true, [] {}), 0,
                      Qt::AlignVCenter);
    // Keeps the chips at their natural size at the left, where group() would stretch an expanding
    // row over the sheet.
    chips->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    std::vector<MVSegmentedControl<QString>::Option> options;
    for (const char* each : {"Weekly", "Monthly", "Never"}) {
        // Both fields of an option get the same word, so the strings the control works with are
        // the visible ones. Latin-1 is enough, as the words are plain ASCII.
        options.push_back({QString::fromLatin1(each), QString::fromLatin1(each)});
    }
    auto* segments =
        new MVSegmentedControl<QString>(QStringLiteral("Schedule"), std::move(options),
                                        MVBinding<QString>::to(schedule_), MVSegmentedSize::small);
    segments->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return group(QStringLiteral("Chips and segmented control · Settings"), {chips, segments});
}

// Stacks three bars in the frame's clipped body: the message, a middle part with sidebar and file
// list, and the buttons. Each bar draws its own dividing line at the edge facing the middle, so
// the middle needs none.
QWidget* MVComponentSheet::openPanel() {
    auto* panel = new OpenPanelFrame;
    auto* stack = gallery::stack<QVBoxLayout>(panel->body(), 0);

    auto* message = new Pane(std::nullopt, Qt::BottomEdge, panel->body());
    auto* messageLayout = gallery::stack<QHBoxLayout>(message, 0);
    messageLayout->setContentsMargins(14, 10, 14, 10);
    MVText* messageText =
        text(QStringLiteral("Choose folders or files that Morvane should never scan or suggest removing."),
             message);
    messageText->mvText(MVTextStyle::caption).setColor(MVColorToken::text2);
    messageText->setMinimumWidth(0);
    // A long sentence would otherwise ask for its full width and so widen the whole sheet;
    // ignoring the hint lets the panel decide.
    messageText->setSizePolicy(QSizePolicy::Ignored, messageText->sizePolicy().verticalPolicy());
    messageLayout->addWidget(messageText, 1);
    stack->addWidget(message);

    auto* middle = new QWidget(panel->body());
    // Fixes the height of the middle part; the lists in it end with a stretch that takes up what
    // their rows leave.
    middle->setFixedHeight(150);
    auto* middleLayout = gallery::stack<QHBoxLayout>(middle, 0);

    auto* sidebar = new Pane(MVColorToken::sidebar, Qt::RightEdge, middle);
    sidebar->setFixedWidth(130);
    auto* sidebarLayout = gallery::stack<QVBoxLayout>(sidebar, 1);
    // Of the 130 pixels, 6 on each side are margin, so the items are left 118. This replaces the
    // even margin of zero set by the stack.
    sidebarLayout->setContentsMargins(6, 8, 6, 8);
    MVText* favorites = text(QStringLiteral("Favorites"));
    favorites->setFont(MVFont::system(11, QFont::DemiBold));
    favorites->setColor(MVColorToken::text3);
    sidebarLayout->addWidget(padded(favorites, 6, 2));
    sidebarLayout->addWidget(
        new MVPanelSidebarItem(MVIcon::home, QString::fromLatin1(sampleAccountName), false));
    sidebarLayout->addWidget(new MVPanelSidebarItem(MVIcon::download, QStringLiteral("Downloads"), false));
    sidebarLayout->addWidget(new MVPanelSidebarItem(MVIcon::movie, QStringLiteral("Movies"), true));
    sidebarLayout->addStretch(1);
    middleLayout->addWidget(sidebar);

    auto* list = new QWidget(middle);
    auto* listLayout = gallery::stack<QVBoxLayout>(list, 1, 6);
    listLayout->addWidget(new MVPanelRow(MVIcon::folder, QStringLiteral("Final Cut Libraries"),
                                         QStringLiteral("Folder"), std::nullopt, true, false));
    listLayout->addWidget(new MVPanelRow(MVIcon::draft, QStringLiteral("Iceland_trip_4K_master.mov"),
                                         QStringLiteral("Movie"), std::nullopt, false, false));
    listLayout->addWidget(new MVPanelRow(MVIcon::folder, QStringLiteral("Screen Recordings"),
                                         QStringLiteral("Folder"), QStringLiteral("Already excluded"), false,
                                         true));
    listLayout->addStretch(1);
    // The list takes all the width beside the sidebar, which is fixed.
    middleLayout->addWidget(list, 1);
    stack->addWidget(middle);

    auto* buttonBar = new Pane(std::nullopt, Qt::TopEdge, panel->body());
    auto* buttonLayout = gallery::stack<QHBoxLayout>(buttonBar, 8);
    buttonLayout->setContentsMargins(14, 10, 14, 10);
    // The count is a literal and is not worked out from the rows above: changing which row is
    // selected does not change it.
    MVText* selection = text(QStringLiteral("1 item selected."), buttonBar);
    selection->mvText(MVTextStyle::caption).setColor(MVColorToken::text2);
    // The stretch on this text pushes both buttons to the right end of the bar.
    buttonLayout->addWidget(selection, 1, Qt::AlignVCenter);
    buttonLayout->addWidget(new MVButton(QStringLiteral("Cancel"),
                                         MVButtonStyle{MVButtonKind::secondary, MVButtonSize::regular, {}}),
                            0, Qt::AlignVCenter);
    buttonLayout->addWidget(new MVButton(QStringLiteral("Exclude"),
                                         MVButtonStyle{MVButtonKind::primary, MVButtonSize::regular, 14}),
                            0, Qt::AlignVCenter);
    stack->addWidget(buttonBar);

    // The panel takes the sheet's width and the height of its three bars; the size in the group's
    // title is a text and sets nothing here.
    panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return panel;
}

QWidget* MVComponentSheet::progress() {
    auto* switches = new QWidget;
    auto* layout = gallery::stack<QHBoxLayout>(switches, 16);
    layout->addWidget(
        new MVSwitch(QStringLiteral("Home folder"), MVBinding<bool>::constant(true), true, QString()), 0,
        Qt::AlignVCenter);
    layout->addWidget(
        new MVSwitch(QStringLiteral("Applications"), MVBinding<bool>::to(switchOn_), false, QString()), 0,
        Qt::AlignVCenter);
    layout->addWidget(
        new MVSwitch(QStringLiteral("External drives"), MVBinding<bool>::constant(false), false, QString()),
        0, Qt::AlignVCenter);
    layout->addWidget(new MVSpinner, 0, Qt::AlignVCenter);
    switches->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* known = new MVProgressBar(0.6, QStringLiteral("Items processed"));
    known->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // No value stands for progress of unknown extent, in contrast to the bar above, which is given
    // 0.6.
    auto* unknown = new MVProgressBar(std::nullopt, QStringLiteral("Scan in progress"));
    unknown->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* stages = new MVStageList({
        new MVStageRow(QStringLiteral("Measuring disk usage"), QStringLiteral("Done"), MVStageState::done),
        new MVStageRow(QStringLiteral("Caches and logs"), QStringLiteral("In progress"),
                       MVStageState::current),
        new MVStageRow(QStringLiteral("Large and old files"), QStringLiteral("Waiting"),
                       MVStageState::waiting),
    });
    // Changes the horizontal part alone and passes the list's own vertical policy back in.
    stages->setSizePolicy(QSizePolicy::Expanding, stages->sizePolicy().verticalPolicy());

    struct Entry {
        MVColorToken color;
        const char* name;
    };
    // The colours are assigned by hand and not in numerical order, but each of c1 to c8 occurs
    // once, so no two entries share a colour.
    const Entry entries[] = {
        {MVColorToken::c2, "Photos & video"},    {MVColorToken::c3, "Documents"},
        {MVColorToken::c1, "Applications"},      {MVColorToken::c8, "macOS & system data"},
        {MVColorToken::c5, "Developer"},         {MVColorToken::c4, "Virtual machines"},
        {MVColorToken::c7, "App data & caches"}, {MVColorToken::c6, "Music"},
    };
    auto* legend = new FlowRow;
    for (const Entry& entry : entries) {
        // Read as UTF-8 like the other captions from C strings. The missing value leaves an entry
        // with its colour and name.
        legend->add(
            new MVLegendItem(entry.color, QString::fromUtf8(entry.name), std::nullopt, MVColorToken::text));
    }
    return group(QStringLiteral("Switch, progress, scan steps, legend"),
                 {switches, known, unknown, stages, legend});
}

}  // namespace mvdesign
