/*
 * Turns a key press on a list into one action value, without touching a widget. The press is first
 * reduced to a tagged key with modifier flags; resolve then visits that key, checks the flags and
 * capabilities its branch asks for, and answers an action carrying row ids, or Ignored when a
 * condition fails. Rows and cursor are passed in on each call, so the caller's type-to-select
 * buffer is the only state that lasts from one press to the next. The cursor is an id and not a
 * position: for moves and typing, an id no longer in the rows counts as no cursor.
 */
#include "MVCore/foundation/ListNavigation.h"

#include <QChar>
#include <QList>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <set>

#include "MVCore/foundation/Overloaded.h"
#include "MVCore/foundation/TextComparison.h"

namespace mvcore {

bool ListNavRow::isToggleable() const {
    // A Group yields null here and falls through to true, as would any further kind added to the
    // variant.
    if (const auto* item = std::get_if<Item>(&kind)) return item->selectable;
    return true;
}

ListKeyInput ListKeyInput::fromQtKey(int key, Qt::KeyboardModifiers modifiers, const QString& text,
                                     bool isRepeat) {
    // Arrow and navigation keys from the keypad carry the keypad flag; it is
    // no modifier the user holds.
    const Qt::KeyboardModifiers held = modifiers & ~Qt::KeypadModifier;
    // The flags test equality, so Ctrl+Shift leaves all three false and resolve ignores the press
    // whatever the key.
    ListKeyInput input{
        .key = Other{},
        .commandOnly = held == Qt::ControlModifier,
        .plain = held == Qt::NoModifier,
        .shiftOnly = held == Qt::ShiftModifier,
        .isRepeat = isRepeat,
    };
    // These keys return before the text is looked at, so Space never becomes a typed character.
    switch (key) {
        case Qt::Key_Down: input.key = Down{}; return input;
        case Qt::Key_Up: input.key = Up{}; return input;
        case Qt::Key_Home: input.key = Home{}; return input;
        case Qt::Key_End: input.key = End{}; return input;
        case Qt::Key_Space: input.key = Space{}; return input;
        case Qt::Key_Return:
        case Qt::Key_Enter: input.key = Return{}; return input;
        default: break;
    }
    if (held.testFlag(Qt::ControlModifier) && key >= Qt::Key_A && key <= Qt::Key_Z) {
        const QChar letter(u'a' + (key - Qt::Key_A));
        input.key = Character{QString(held.testFlag(Qt::ShiftModifier) ? letter.toUpper() : letter)};
        return input;
    }
    // Keys such as Escape and Tab report a control character, which is no
    // character typed.
    if (!text.isEmpty() && text.front().category() != QChar::Other_Control) input.key = Character{text};
    return input;
}

QString TypeSelectBuffer::append(const QString& character, Date now) {
    // The pause is measured from the previous character, not the first: with a timeout of 1
    // second, letters at 0, 0.8 and 1.6 seconds form one word.
    if (last && now - *last > timeout) text.clear();
    last = now;
    text += character;
    return text;
}

namespace ListNavigation {

namespace {

// With duplicate ids the first row wins.
std::optional<std::size_t> positionOf(const std::vector<ListNavRow>& rows, const std::optional<QString>& id) {
    if (!id) return std::nullopt;
    const auto found =
        std::find_if(rows.begin(), rows.end(), [&](const ListNavRow& row) { return row.id == *id; });
    if (found == rows.end()) return std::nullopt;
    return static_cast<std::size_t>(found - rows.begin());
}

// The first user-perceived character of a text.
QString firstCharacter(const QString& text) {
    // A grapheme can span several code units: "e" followed by a combining accent is one character
    // of length 2.
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = boundaries.toNextBoundary();
    return end <= 0 ? QString() : text.first(end);
}

// A letter or a number by its Unicode category.
bool isLetterOrNumber(const QString& character) {
    // Decoding to UTF-32 joins a surrogate pair into one code point; an empty text gives 0, which
    // is neither letter nor number.
    const char32_t scalar = character.toUcs4().value(0);
    return QChar::isLetterOrNumber(scalar);
}

ListKeyAction moveAction(std::optional<QString> id) {
    if (!id) return {};
    return {ListKeyAction::Move{std::move(*id)}};
}

ListKeyAction typeToSelect(const QString& typed, const std::vector<ListNavRow>& rows,
                           const std::optional<QString>& cursor, TypeSelectBuffer& buffer, Date now) {
    const QString character = firstCharacter(typed);
    // Checked before the buffer is touched, so punctuation neither joins the word nor extends its
    // time.
    if (character.isEmpty() || !isLetterOrNumber(character)) return {};
    const QString word = buffer.append(character, now);
    // A single character searches on from the cursor, so pressing it again
    // after a pause moves to the next row with that letter; a word typed
    // quickly is matched from the top.
    const bool singleCharacter = firstCharacter(word) == word;
    return moveAction(typeSelect(word, rows, singleCharacter ? cursor : std::nullopt));
}

}  // namespace

// Only typed characters reach the buffer. An arrow key does not reset it, so a letter typed soon
// after a move still continues the word.
ListKeyAction resolve(const ListKeyInput& input, const std::vector<ListNavRow>& rows,
                      const std::optional<QString>& cursor, TypeSelectBuffer& typeSelectBuffer,
                      Capabilities capabilities, Date now) {
    const auto moving = [&](Move step) -> ListKeyAction {
        // Repeats are let through here, unlike in the other branches, so a held arrow key keeps
        // moving.
        if (!input.plain) return {};
        return moveAction(move(step, rows, cursor));
    };
    return std::visit(Overloaded{
                          [&](const ListKeyInput::Down&) { return moving(Move::next); },
                          [&](const ListKeyInput::Up&) { return moving(Move::previous); },
                          [&](const ListKeyInput::Home&) { return moving(Move::first); },
                          [&](const ListKeyInput::End&) { return moving(Move::last); },
                          [&](const ListKeyInput::Space&) -> ListKeyAction {
                              // Refusing repeats keeps a held Space from flipping the tick back
                              // and forth.
                              if (!input.plain || input.isRepeat || !capabilities.canToggle || !cursor)
                                  return {};
                              const auto position = positionOf(rows, cursor);
                              if (!position || !rows[*position].isToggleable()) return {};
                              return {ListKeyAction::Toggle{*cursor}};
                          },
                          [&](const ListKeyInput::Return&) -> ListKeyAction {
                              // The cursor is not looked up: the screen opens what it holds.
                              if (!input.plain || input.isRepeat || !capabilities.canOpen || !cursor)
                                  return {};
                              return {ListKeyAction::Open{*cursor}};
                          },
                          [&](const ListKeyInput::Character& character) -> ListKeyAction {
                              if (input.commandOnly && TextComparison::lowercased(character.text) == u"a") {
                                  if (input.isRepeat || !capabilities.canSelectAll) return {};
                                  // Without selectable rows this is still a SelectAll, with an
                                  // empty list, and not Ignored.
                                  return {ListKeyAction::SelectAll{selectAllTargets(rows)}};
                              }
                              // Shift is allowed because capitals need it; typeSelect lowercases
                              // the text anyway.
                              if (!(input.plain || input.shiftOnly) || input.isRepeat) return {};
                              return typeToSelect(character.text, rows, cursor, typeSelectBuffer, now);
                          },
                          [&](const ListKeyInput::Other&) -> ListKeyAction { return {}; },
                      },
                      input.key);
}

std::optional<QString> move(Move move, const std::vector<ListNavRow>& rows,
                            const std::optional<QString>& cursor) {
    // Must come first: size() - 1 would wrap around on an empty list.
    if (rows.empty()) return std::nullopt;
    const std::size_t lastPosition = rows.size() - 1;
    const auto position = positionOf(rows, cursor);
    switch (move) {
        // Without a cursor, next enters at the top and previous at the bottom. On the last of
        // three rows, min(3, 2) gives 2, so the answer is the same row again and not none.
        case Move::next: return rows[position ? std::min(*position + 1, lastPosition) : 0].id;
        case Move::previous: return rows[position ? (*position == 0 ? 0 : *position - 1) : lastPosition].id;
        case Move::first: return rows.front().id;
        case Move::last: return rows.back().id;
    }
    return std::nullopt;
}

std::vector<QString> selectAllTargets(const std::vector<ListNavRow>& rows) {
    std::vector<QString> ids;
    for (const ListNavRow& row : rows) {
        const auto* item = std::get_if<ListNavRow::Item>(&row.kind);
        // Groups are left out, although they can be toggled one by one.
        if (item && item->selectable) ids.push_back(row.id);
    }
    return ids;
}

std::optional<QString> typeSelect(const QString& text, const std::vector<ListNavRow>& rows,
                                  const std::optional<QString>& from) {
    const QString typed = TextComparison::lowercased(text);
    // An empty text would be a prefix of every title.
    if (typed.isEmpty() || rows.empty()) return std::nullopt;
    const auto cursorPosition = positionOf(rows, from);
    const std::size_t start = cursorPosition ? *cursorPosition + 1 : 0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        // With five rows and the cursor at 3, start is 4 and the order is 4, 0, 1, 2, 3, so the
        // cursor's own row is tried last.
        const ListNavRow& row = rows[(start + k) % rows.size()];
        if (TextComparison::hasCanonicalPrefix(TextComparison::lowercased(row.title), typed)) return row.id;
    }
    return std::nullopt;
}

std::vector<QString> paths(const std::vector<QString>& forIDs, const std::vector<PathEntry>& entries) {
    // The set makes an id given twice count once; two entries sharing an id still both add their
    // paths.
    const std::set<QString> wanted(forIDs.begin(), forIDs.end());
    std::vector<QString> result;
    for (const PathEntry& entry : entries) {
        if (wanted.contains(entry.id)) result.insert(result.end(), entry.paths.begin(), entry.paths.end());
    }
    return result;
}

}  // namespace ListNavigation

namespace LiveRowNavigation {

std::optional<QString> target(qsizetype from, qsizetype by, const std::vector<QString>& ids) {
    // Signed arithmetic lets a step before the start show as negative: 0 and -1 give -1, rejected
    // before the cast to an unsigned index.
    const qsizetype position = from + by;
    if (position < 0 || position >= static_cast<qsizetype>(ids.size())) return std::nullopt;
    return ids[static_cast<std::size_t>(position)];
}

}  // namespace LiveRowNavigation

}  // namespace mvcore
