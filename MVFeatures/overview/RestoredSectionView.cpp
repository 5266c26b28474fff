/*
 * Builds a read-only, scrolling page for one section of a saved scan, entirely in the constructor
 * of RestoredSectionView. The kind picks which part of the presentation is shown, and the
 * section() template turns it into a headline and a table of row views, or a line saying why there
 * are no rows. The row views are built from small text helpers and keep no data of their own. The
 * order matters: the object name and stack_ have to be set before section() runs, because it
 * derives the headline's name and the parent of its widgets from them.
 */
#include "MVFeatures/overview/RestoredSectionView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "MVDesignSystem/controls/MVBorder.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/overview/OverviewWidgets.h"

namespace mvfeatures {

using namespace mvdesign;

namespace {

MVText* plain(const QString& text, MVTextStyle style, MVColorToken color, QWidget* parent, bool numeric = false) {
    auto* view = new MVText(text, parent);
    view->mvText(style, numeric).setColor(color);
    return view;
}

// For sentences that may run over several lines; names, paths and sizes go through plain()
// instead.
MVText* wrapped(const QString& text, MVTextStyle style, MVColorToken color, QWidget* parent) {
    MVText* view = plain(text, style, color, parent);
    wrapping(*view);
    return view;
}

// A file row's texts: name over parent taking the width, then what stands
// beside the size, then the size; on the first baseline.
void fileRow(QWidget* row, const QString& name, const QString& parent, const QString& beside, const QString& size) {
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* nameView = plain(name, MVTextStyle::body, MVColorToken::text, row);
    // Shortening in the middle keeps both the start of the name and its extension in view.
    nameView->setElideMode(Qt::ElideMiddle);
    // Ignored lets the layout shrink the text below its preferred width, so a long name is elided
    // instead of forcing the row wider than the page.
    nameView->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* parentView = plain(parent, MVTextStyle::caption, MVColorToken::text2, row);
    // Cuts the start of the path, so the folders nearest the file stay readable.
    parentView->setElideMode(Qt::ElideLeft);
    parentView->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(nameView);
    texts->addWidget(parentView);
    line->addLayout(texts, 1);
    // An empty text gets no widget at all, which also avoids a second 12-pixel gap before the
    // size.
    if (!beside.isEmpty()) line->addWidget(plain(beside, MVTextStyle::caption, MVColorToken::text2, row), 0, Qt::AlignTop);
    line->addWidget(plain(size, MVTextStyle::body, MVColorToken::text, row, true), 0, Qt::AlignTop);
}

// The table's border as a widget of its own, laid over the rows. Child widgets paint on top of
// their parent, so a border drawn by the table itself would be covered by the row backings.
class RestoredTableOutline final : public QWidget {
public:
    explicit RestoredTableOutline(QWidget* parent) : QWidget(parent) {
        // The outline covers the whole table, so without this it would take the mouse events meant
        // for the rows under it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        MVBorder{MVShape::roundedRectangle(8), MVColorToken::sepStrong, 1}.paint(painter, QRectF(rect()), this);
    }
};

// A table that keeps its outline as large as itself. The outline is created first and so starts at
// the bottom of the stacking order; call raiseOutline() once the rows have been added, or they
// will hide it.
class OutlinedTable final : public QWidget {
public:
    explicit OutlinedTable(QWidget* parent) : QWidget(parent), outline_(new RestoredTableOutline(this)) {}
    void raiseOutline() { outline_->raise(); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // The outline is not in the table's layout, since it has to overlap the rows, so its
        // geometry is set by hand here.
        outline_->setGeometry(rect());
    }

private:
    RestoredTableOutline* outline_;
};

}  // namespace

// The identifier is the host's plain one, without ".restored": "files" names the button
// "files.restored.scan".
RestoredScanNote::RestoredScanNote(const QString& text, const std::optional<QString>& note,
                                   std::function<void()> scanAgain, const QString& identifier, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    text_ = wrapped(text, MVTextStyle::caption, MVColorToken::text2, this);
    texts->addWidget(text_);
    if (note) {
        note_ = plain(*note, MVTextStyle::caption, MVColorToken::text2, this);
        texts->addWidget(note_);
    }
    row->addLayout(texts, 1);
    button_ = new MVButton(localized("Scan Again"), MVButtonStyle{MVButtonKind::secondary, MVButtonSize::regular, std::nullopt},
                           this);
    button_->setObjectName(identifier + QStringLiteral(".restored.scan"));
    row->addWidget(button_, 0, Qt::AlignVCenter);
    // The callback is moved into the connection rather than kept in a field, so it lives as long
    // as the connection does. An empty one makes the click do nothing.
    connect(button_, &QAbstractButton::clicked, this, [scanAgain = std::move(scanAgain)] {
        if (scanAgain) scanAgain();
    });
}

// Stacks a header line, with the group's size at the left and the reclaimable amount at the right,
// over one block per copy. Blocks are 8 pixels apart and the lines inside a block 2, which keeps a
// copy's paths visibly with its name. A group without copies shows just the header.
RestoredDuplicateRowView::RestoredDuplicateRowView(const mvcore::RestoredDuplicateRow& row, QWidget* parent)
    : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->addWidget(plain(row.size, MVTextStyle::bodyStrong, MVColorToken::text, this, true));
    header->addStretch(1);
    header->addWidget(plain(row.reclaimable, MVTextStyle::caption, MVColorToken::text2, this, true));
    stack->addLayout(header);
    for (const mvcore::RestoredDuplicateCopy& copy : row.copies) {
        auto* block = new QVBoxLayout;
        block->setSpacing(2);
        auto* line = new QHBoxLayout;
        auto* name = plain(copy.name, MVTextStyle::body, MVColorToken::text, this);
        name->setElideMode(Qt::ElideMiddle);
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        line->addWidget(name, 1);
        line->addWidget(plain(copy.size, MVTextStyle::caption, MVColorToken::text2, this, true));
        line->addWidget(plain(copy.modified, MVTextStyle::caption, MVColorToken::text2, this, true));
        block->addLayout(line);
        // The parent folder comes first, then the aliases in their saved order, each on a line of
        // its own: a copy with two aliases gets three path lines.
        std::vector<QString> paths{copy.parent};
        paths.insert(paths.end(), copy.aliases.begin(), copy.aliases.end());
        for (const QString& path : paths) {
            auto* view = plain(path, MVTextStyle::caption, MVColorToken::text2, this);
            view->setElideMode(Qt::ElideLeft);
            view->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            block->addWidget(view);
        }
        // Follows the listed paths and wraps, unlike them, because it is a text rather than a path
        // to be elided.
        if (copy.morePaths) block->addWidget(wrapped(*copy.morePaths, MVTextStyle::caption, MVColorToken::text2, this));
        stack->addLayout(block);
    }
}

RestoredFileRowView::RestoredFileRowView(const mvcore::RestoredFileRow& row, QWidget* parent) : QWidget(parent) {
    fileRow(this, row.name, row.parent, row.detail, row.size);
}

RestoredCleanupRowView::RestoredCleanupRowView(const mvcore::RestoredCleanupRow& row, QWidget* parent)
    : QWidget(parent) {
    // An item that needs no review passes an empty text, which fileRow() leaves out.
    fileRow(this, row.name, row.parent, row.needsReview ? localized("Review") : QString(), row.size);
}

RestoredSectionView::RestoredSectionView(const mvcore::RestoredScanPresentation& presentation,
                                         RestoredSectionKind kind, std::function<void()> scanAgain,
                                         const QString& identifier, QWidget* parent)
    : QWidget(parent) {
    setObjectName(identifier + QStringLiteral(".restored"));
    // Has no parent yet: it is filled first and handed to the ScreenPage below, which takes it
    // over.
    auto* content = new QWidget;
    stack_ = new QVBoxLayout(content);
    stack_->setContentsMargins(16, 16, 16, 16);
    stack_->setSpacing(12);

    const mvcore::RestoredOverviewCard& overview = presentation.overview;
    // Age line and note become one text: "Scanned yesterday" and "Scan again to remove files."
    // read "Scanned yesterday. Scan again to remove files." The age line should therefore not end
    // in a full stop itself.
    note_ = new RestoredScanNote(overview.ageLine + QStringLiteral(". ") + overview.scanAgainNote, overview.scopeNote,
                                 std::move(scanAgain), identifier, content);
    stack_->addWidget(note_);
    for (const QString& note : overview.coverageNotes) {
        stack_->addWidget(wrapped(note, MVTextStyle::caption, MVColorToken::text2, content));
    }
    // Row and View are spelled out because View appears in no argument of section() and cannot be
    // deduced. There is no default case, so a new kind needs its own case here or the page ends
    // after the notes.
    switch (kind) {
    case RestoredSectionKind::duplicates:
        section<mvcore::RestoredDuplicateRow, RestoredDuplicateRowView>(presentation.duplicates, overview.coverageNotes);
        break;
    case RestoredSectionKind::largeOld:
        section<mvcore::RestoredFileRow, RestoredFileRowView>(presentation.largeOld, overview.coverageNotes);
        break;
    case RestoredSectionKind::developerFiles:
        section<mvcore::RestoredFileRow, RestoredFileRowView>(presentation.developerFiles, overview.coverageNotes);
        break;
    case RestoredSectionKind::cleanup:
        section<mvcore::RestoredCleanupRow, RestoredCleanupRowView>(presentation.cleanup, overview.coverageNotes);
        break;
    }

    page_ = new detail::ScreenPage(content, this);
    // Has to follow the construction of the page, which sets the bar to appear as needed. Kept on,
    // the bar does not come and go with the content's height, so the width left for the wrapped
    // texts stays the same.
    page_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(page_);
}

// Defined here because the header merely forward-declares ScreenPage, and the conversion to
// QWidget* needs the full type.
QWidget* RestoredSectionView::page() const { return page_; }

// Appends one section to stack_, below the notes already there. View must be constructible from a
// Row and a parent widget. The template can stay in this source file because it is private and its
// uses are in the constructor above.
template <class Row, class View>
void RestoredSectionView::section(const mvcore::RestoredSectionSummary<Row>& summary,
                                  const std::vector<QString>& coverageNotes) {
    QWidget* content = stack_->parentWidget();
    // Independent of the state tested below, so this line can stand above saved rows as well as
    // above a text saying there are none.
    if (!summary.complete) {
        stack_->addWidget(wrapped(localized("This section was not fully searched, so more results may exist."),
                                  MVTextStyle::caption, MVColorToken::text2, content));
    }
    if (summary.headline) {
        MVText* headline = plain(*summary.headline, MVTextStyle::bodyStrong, MVColorToken::text, content);
        // "<identifier>.restored.headline", derived from the view's own.
        headline->setObjectName(objectName() + QStringLiteral(".headline"));
        stack_->addWidget(headline);
    }
    using State = mvcore::RestoredSectionState<Row>;
    // get_if returns null when the state holds another alternative, which leads on to the two
    // branches without a table. In those, table_ stays null and backings_ empty.
    if (const auto* rows = std::get_if<typename State::Rows>(&summary.state.value)) {
        auto* table = new OutlinedTable(content);
        auto* column = new QVBoxLayout(table);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        for (std::size_t index = 0; index < rows->rows.size(); ++index) {
            auto* backing = new ChromeBox(table);
            // Alternates the row colours from the first row on: rows 0 and 2 get surface, rows 1
            // and 3 surface2.
            backing->setFill(index % 2 == 0 ? MVColorToken::surface : MVColorToken::surface2);
            auto* padding = new QVBoxLayout(backing);
            padding->setContentsMargins(12, 8, 12, 8);
            padding->addWidget(new View(rows->rows[index], backing));
            column->addWidget(backing);
            backings_.push_back(backing);
        }
        // After the loop, since each backing was created later than the outline and so lies above
        // it until now.
        table->raiseOutline();
        table_ = table;
        stack_->addWidget(table);
        if (summary.omittedNote) {
            stack_->addWidget(plain(*summary.omittedNote, MVTextStyle::caption, MVColorToken::text2, content));
        }
    } else if (std::holds_alternative<typename State::Empty>(summary.state.value)) {
        // "Nothing found" is a claim about the whole section, so it takes both a complete search
        // and a scan without coverage notes. A complete section with one coverage note gets the
        // more careful text instead.
        const bool nothing = summary.complete && coverageNotes.empty();
        stack_->addWidget(plain(nothing ? localized("Nothing found")
                                        : localized("No results were saved for this incomplete scan."),
                                MVTextStyle::body, MVColorToken::text2, content));
    } else {
        // Neither rows nor an empty result was saved, so the text says the section is not
        // available instead of suggesting that it was searched.
        stack_->addWidget(plain(mvcore::RestoredScanPresentation::notAvailable(), MVTextStyle::body, MVColorToken::text2,
                                content));
    }
}

}  // namespace mvfeatures
