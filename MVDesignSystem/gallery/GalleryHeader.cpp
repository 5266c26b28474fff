/*
 * Builds two static pages out of text labels: a title block, and a navigation map with a row of
 * numbered steps above a row of cards. Small file-local helpers each make one piece and nest in
 * each other, from a label through a pill or an item row up to a whole card. A helper receives the
 * parent of its result, and the caller then adds that result to its own layout. The map's
 * constructor reads its words from two lists that are built on first use and shared from then on,
 * and it keeps pointers to the flow and the cards for later readers. The panel class at the end
 * paints the background of pills and cards.
 */
#include "MVDesignSystem/gallery/GalleryHeader.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

#include "MVDesignSystem/controls/MVBorder.h"
#include "MVDesignSystem/controls/MVSeparator.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/gallery/GalleryAccessibility.h"
#include "MVDesignSystem/gallery/GalleryStack.h"
#include "MVDesignSystem/gallery/MVFlowLayout.h"
#include "MVDesignSystem/tokens/MVColor.h"

namespace mvdesign {

namespace {

// A limit in pixels, not a fixed width: a row 1400 wide leaves at least 300 empty beside the
// paragraph, while a narrower row makes the paragraph wrap earlier.
constexpr int descriptionMaxWidth = 1100;

// The spacing is absolute, in pixels, so it does not follow the size by itself. The values used
// here keep a ratio to their sizes: 12 × 0.04 = 0.48, 14 × 0.04 = 0.56 and 44 × -0.01 = -0.44.
// Change a size and its spacing needs working out again. Zero leaves the font's spacing untouched.
QFont systemFont(int size, QFont::Weight weight, qreal letterSpacing = 0) {
    QFont font = MVFont::system(size, weight);
    if (letterSpacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

// Sets no colour, so the text keeps the default of MVText; the overload below adds a token for
// texts that need another one.
MVText* label(const QString& content, const QFont& font, QWidget* parent) {
    auto* text = new MVText(content, parent);
    text->setFont(font);
    return text;
}

// Takes a token and not a finished colour, so the choice between light and dark values is left to
// the text.
MVText* label(const QString& content, const QFont& font, MVColorToken color, QWidget* parent) {
    MVText* text = label(content, font, parent);
    text->setColor(color);
    return text;
}

// A wrapping paragraph no wider than the design's measure. A box layout
// asks a text for its height at the box's width, not at the text's own
// limit, so the limit is a row of its own with the rest left empty.
QWidget* description(const QString& content, int size, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = gallery::stack<QHBoxLayout>(row, 0);
    MVText* text =
        gallery::wrapping(label(content, systemFont(size, QFont::Normal), MVColorToken::text2, row));
    // The limit sits on the text and not on the row, so the row can still fill the page while the
    // stretch after the text takes up the remainder.
    text->setMaximumWidth(descriptionMaxWidth);
    layout->addWidget(text);
    layout->addStretch(1);
    return row;
}

// "MAIN PATH" and the cards' titles.
MVText* capsTitle(const QString& content, QWidget* parent) {
    // Sets the font and colour but does not change the letters: the capitals have to be in the
    // string already, as they are in the column titles.
    return label(content, systemFont(12, QFont::Bold, 0.48), MVColorToken::text3, parent);
}

// Inside the body the local variable hides this function's name, so the function cannot call
// itself there.
QWidget* pill(const GalleryNavMap::Step& step, QWidget* parent) {
    auto* pill = new gallery::RoundedPanel(8, parent);
    auto* layout = gallery::stack<QHBoxLayout>(pill, 8);
    // Replaces the zero margins set by the stack. There is no vertical margin because the height
    // is fixed below and both texts are centred in it.
    layout->setContentsMargins(14, 0, 14, 0);
    MVText* number = label(step.first, systemFont(12, QFont::Bold), MVColorToken::accentText, pill);
    number->setNumeric(true);
    layout->addWidget(number, 0, Qt::AlignVCenter);
    layout->addWidget(label(step.second, systemFont(14, QFont::Normal), pill), 0, Qt::AlignVCenter);
    // Uses the public constant of the map, so code that measures the main path and the pill itself
    // agree on one height.
    pill->setFixedHeight(GalleryNavMap::pillHeight);
    return pill;
}

// Pill and arrow share one widget because the flow wraps whole widgets: added separately, the two
// could land on different rows.
QWidget* mainPathEntry(const GalleryNavMap::Step& step, bool arrow, QWidget* parent) {
    auto* entry = new QWidget(parent);
    auto* layout = gallery::stack<QHBoxLayout>(entry, 8);
    layout->addWidget(pill(step, entry), 0, Qt::AlignVCenter);
    if (arrow) {
        layout->addWidget(
            label(QStringLiteral("→"), systemFont(16, QFont::Normal), MVColorToken::text3, entry), 0,
            Qt::AlignVCenter);
    }
    return entry;
}

// Lays out the number on the left and, beside it, the name above the destinations. Both of those
// texts may wrap, so the height of a row depends on the width its card gets.
QWidget* itemRow(const GalleryNavMap::Item& item, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = gallery::stack<QHBoxLayout>(row, 8);
    MVText* number = label(item.num, systemFont(14, QFont::Bold), MVColorToken::accentText, row);
    number->setNumeric(true);
    // Each row has a layout of its own, so nothing else lines the rows up; the fixed width makes
    // the names of all items start at the same x.
    number->setFixedWidth(52);
    // Aligned to the top so that the number stays beside the first line when the name or the
    // destinations wrap.
    layout->addWidget(number, 0, Qt::AlignTop);
    auto* texts = new QWidget(row);
    auto* textLayout = gallery::stack<QVBoxLayout>(texts, 0);
    textLayout->addWidget(gallery::wrapping(label(item.label, systemFont(14, QFont::DemiBold), texts)));
    textLayout->addWidget(
        gallery::wrapping(label(item.to, systemFont(13, QFont::Normal), MVColorToken::text2, texts)));
    layout->addWidget(texts, 1, Qt::AlignTop);
    gallery::markCombined(row);
    return row;
}

// Puts one separator before each item and none after the last, so the first one divides the title
// from the list. A column of 4 items gives 1 + 4 × 2 = 9 widgets, and a column without items would
// show its title alone.
QWidget* card(const GalleryNavMap::Column& column, QWidget* parent) {
    auto* card = new gallery::RoundedPanel(12, parent);
    auto* layout = gallery::stack<QVBoxLayout>(card, 12);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(capsTitle(column.first, card));
    for (const GalleryNavMap::Item& item : column.second) {
        // The second argument selects a vertical line, so false gives a horizontal one across the
        // card.
        layout->addWidget(new MVSeparator(false, false, card));
        layout->addWidget(itemRow(item, card));
    }
    return card;
}

}  // namespace

// The order of the addWidget calls is the order from top to bottom. All widgets descend from this
// one, so Qt deletes them with it and no pointers are kept.
GalleryHeader::GalleryHeader(QWidget* parent) : QWidget(parent) {
    auto* layout = gallery::stack<QVBoxLayout>(this, 12);
    layout->addWidget(label(QStringLiteral("MORVANE · MACOS DISK CLEANUP · LIBRARY"),
                            systemFont(14, QFont::DemiBold, 0.56), MVColorToken::text3, this));
    MVText* title = label(QStringLiteral("Components, tokens and navigation map"),
                          systemFont(44, QFont::DemiBold, -0.44), this);
    gallery::markHeading(title);
    layout->addWidget(title);
    layout->addWidget(
        description(QStringLiteral("Every screen reads color from the --cs-* tokens below. Light and "
                                   "dark use the same token names; only the values change. Type, "
                                   "spacing, radius and control sizes are the same in both themes."),
                    18, this));
    auto* links = new QWidget(this);
    auto* linkLayout = gallery::stack<QHBoxLayout>(links, 24);
    // The strings must be read as UTF-8: the arrow takes three bytes there, and reading them as
    // Latin-1 would show three wrong characters in its place.
    for (const char* link : {"Open the clickable prototype →", "Screens, states and variants →", "Color",
                             "Type", "Spacing, radius, size", "Components", "Navigation map"}) {
        linkLayout->addWidget(
            label(QString::fromUtf8(link), systemFont(16, QFont::Normal), MVColorToken::accentText, links), 0,
            Qt::AlignVCenter);
    }
    // Takes the spare width, so the texts stay together at the left with their gap of 24 instead
    // of spreading over the page.
    linkLayout->addStretch(1);
    layout->addWidget(links);
}

// The static local is filled by the lambda on the first call, which C++ makes thread-safe, and
// lives until the program ends. Callers may therefore keep the returned reference, as the
// constructor's loop does with the columns it visits.
const std::vector<GalleryNavMap::Column>& GalleryNavMap::columns() {
    static const std::vector<Column> columns = [] {
        // Turns rows of three literals into items, copying the text into QStrings, so nothing
        // refers to the temporary list afterwards. A row with more than three strings does not
        // compile; one with fewer leaves null pointers, which QString::fromUtf8 turns into null
        // strings.
        const auto items = [](std::initializer_list<std::array<const char*, 3>> rows) {
            std::vector<Item> result;
            for (const auto& [num, label, to] : rows) {
                result.push_back({QString::fromUtf8(num), QString::fromUtf8(label), QString::fromUtf8(to)});
            }
            return result;
        };
        // The order here is the order of the cards. The numbers inside the destinations are plain
        // text and not links to other items: renumbering screen 04, for example, means editing
        // each text that says "→ 04" as well as the item itself and the step in mainPath().
        return std::vector<Column>{
            {QStringLiteral("ONBOARDING AND SCAN"),
             items({
                 {"01", "Welcome", "Get Started → 01b · Skip Setup → 01d"},
                 {"01b-c", "Setup questions", "Continue → 02 · Skip keeps defaults → 02 · Back → 01"},
                 {"01d", "Skip Setup", "Overview with limited access · Review Access → 02"},
                 {"02a-c", "File access", "Continue → 03 · Continue with Limited Access → 03 (limited)"},
                 {"03a-c", "Overview",
                  "Scan Disk → 04 · section rows → 06-11 · Scan Summary → 05 · focus sections first (03c)"},
                 {"04", "Scanning", "Finishes → 05 · Cancel Scan → 03 (cancelled)"},
                 {"05", "Scan summary", "Review Files → 06 · each row → its section"},
             })},
            {QStringLiteral("SIDEBAR SECTIONS"),
             items({
                 {"06", "Cleanup ⌘2", "Review Items… → 13"},
                 {"07", "Large & Old Files ⌘3", "Right-click → context menu · Review → 13"},
                 {"08", "Duplicates ⌘4", "Keep This Copy · Review → 13"},
                 {"09-10", "Applications ⌘5", "Apps / Leftovers tabs · Review Files to Remove… → 13"},
                 {"11", "Developer Files ⌘6", "Review → 13"},
                 {"12", "Disk Analysis ⌘7", "Drill down · breadcrumbs up · no removal"},
                 {"16", "History ⌘8", "Row → details · Open Trash when items are still there"},
                 {"17", "Settings ⌘,",
                  "Review Access → 02 · Run Setup Again → 01e, Save or Cancel → 17 · + → 17c"},
             })},
            {QStringLiteral("SHEETS"),
             items({
                 {"13a/b", "Confirm", "Move to Trash → 14 · Cancel / Esc → back · stale → Scan Again"},
                 {"14", "In progress", "Finishes → 15a/b · Stop → 15c"},
                 {"15a-c", "Result", "Done → section · Empty Trash… → 13c · History records the operation"},
                 {"13c", "Delete permanently",
                  "Delete Permanently → Result with space freed · Cancel → back"},
             })},
            {QStringLiteral("EXCLUSIONS AND REMINDERS"),
             items({
                 {"06b", "Exclude from Scans",
                  "From any details panel or context menu · Undo · Manage… → 17b"},
                 {"17b", "Exclusions list", "- removes → S17 · Scan Now → 04"},
                 {"17c", "Open panel", "Exclude → 17b with confirmation · Cancel / Esc → 17"},
                 {"S16", "Section all excluded", "Manage Exclusions → 17b"},
                 {"18a", "Reminder notification", "Click → 18b · Scan Now → 04 · Later dismisses"},
                 {"18b", "Reminder banner", "Scan Now → 04 · Change Reminder… → 17"},
             })},
        };
    }();
    return columns;
}

// Built once, in the same way as columns(), but a separate list with simpler numbers: step 03 here
// is item 03a-c there, and 13 is 13a/b. The two cannot be matched by number, and a renamed screen
// has to be changed in both.
const std::vector<GalleryNavMap::Step>& GalleryNavMap::mainPath() {
    static const std::vector<Step> steps = [] {
        std::vector<Step> result;
        // The type of the list is spelled out because a range-based for cannot deduce it from
        // nested braces.
        for (const auto& [number, label] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"01", "Welcome"},
                 {"01b", "Setup questions"},
                 {"02", "File access"},
                 {"03", "Overview"},
                 {"04", "Scanning"},
                 {"05", "Scan summary"},
                 {"06", "Cleanup"},
                 {"13", "Confirm"},
                 {"14", "In progress"},
                 {"15", "Result"},
                 {"16", "History"},
             }) {
            result.emplace_back(QString::fromUtf8(number), QString::fromUtf8(label));
        }
        return result;
    }();
    return steps;
}

GalleryNavMap::GalleryNavMap(QWidget* parent) : QWidget(parent) {
    auto* layout = gallery::stack<QVBoxLayout>(this, 24);
    MVText* title = label(QStringLiteral("Navigation map"), systemFont(30, QFont::DemiBold), this);
    gallery::markHeading(title);
    layout->addWidget(title);
    layout->addWidget(
        description(QStringLiteral("Onboarding runs once without the sidebar. After it, every section "
                                   "is one click or ⌘1-⌘8 away; Settings is ⌘,. Sheets open over the "
                                   "current section and return to it."),
                    15, this));

    auto* path = new QWidget(this);
    auto* pathLayout = gallery::stack<QVBoxLayout>(path, 12);
    pathLayout->addWidget(capsTitle(QStringLiteral("MAIN PATH"), path));
    auto* flowHolder = new QWidget(path);
    // The holder widget exists to carry this layout; the pointer is kept so that mainPathFlow()
    // can hand the layout out.
    mainPathFlow_ = new MVFlowLayout(8, flowHolder);
    const std::vector<Step>& steps = mainPath();
    // Counts by index because an entry must know whether another follows. With 11 steps, index 9
    // gives 10 < 11 and an arrow, index 10 gives 11 < 11 and none. Adding to the index, and not
    // subtracting from the unsigned size, also stays correct for an empty list.
    for (std::size_t index = 0; index < steps.size(); ++index) {
        // The arrow belongs to the pill before it, so a wrapped row never
        // starts with an arrow.
        mainPathFlow_->addWidget(mainPathEntry(steps[index], index + 1 < steps.size(), flowHolder));
    }
    pathLayout->addWidget(flowHolder);
    layout->addWidget(path);

    auto* cardRow = new QWidget(this);
    auto* cardLayout = gallery::stack<QHBoxLayout>(cardRow, 24);
    for (const Column& column : columns()) {
        QWidget* each = card(column, cardRow);
        // Equal stretch factors share the row's width among the cards, and the top alignment lets
        // a short card keep its own height beside a long one.
        cardLayout->addWidget(each, 1, Qt::AlignTop);
        // Filled in the loop's order, so cards()[i] is the card of columns()[i].
        cards_.push_back(each);
    }
    layout->addWidget(cardRow);
}

namespace gallery {

RoundedPanel::RoundedPanel(qreal cornerRadius, QWidget* parent)
    : QWidget(parent), cornerRadius_(cornerRadius) {}

// Ignores the event's region and paints the whole panel. Colours are resolved on each paint and
// not stored, so a repaint after a theme change picks up the new values. The border comes last
// because the fill would cover it.
void RoundedPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const MVShape shape = MVShape::roundedRectangle(cornerRadius_);
    painter.fillPath(shape.path(rect()), MVColor::surface().resolve(this));
    MVBorder{shape, MVColorToken::sepStrong, 0.5}.paint(painter, rect(), this);
}

}  // namespace gallery

}  // namespace mvdesign
