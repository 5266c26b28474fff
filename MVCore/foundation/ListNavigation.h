// Keyboard driving of the section lists: arrows, Home and End move a cursor
// row, Space ticks the cursor row, Return opens it, Ctrl+A selects every
// selectable row, and typed letters or digits jump to the first row whose
// title begins with them. The decisions are pure functions; the list view
// turns a key press into a ListKeyInput, calls ListNavigation::resolve and
// carries out the ListKeyAction it gets back.
#pragma once

#include <QString>
#include <QStringView>
#include <Qt>

#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "MVCore/foundation/Date.h"

namespace mvcore {

// One row as the keyboard sees it.
struct ListNavRow {
    struct Item {
        bool selectable = true;
        bool operator==(const Item&) const = default;
    };
    struct Group {
        bool operator==(const Group&) const = default;
    };
    using Kind = std::variant<Item, Group>;

    QString id{};     // the value the cursor holds
    QString title{};  // what type-to-select matches
    Kind kind = Item{};

    // Group headings and selectable items can be ticked.
    bool isToggleable() const;

    bool operator==(const ListNavRow&) const = default;
};

// One key press.
struct ListKeyInput {
    struct Character {
        QString text{};  // the characters the key produced
        bool operator==(const Character&) const = default;
    };
    struct Down {
        bool operator==(const Down&) const = default;
    };
    struct Up {
        bool operator==(const Up&) const = default;
    };
    struct Home {
        bool operator==(const Home&) const = default;
    };
    struct End {
        bool operator==(const End&) const = default;
    };
    struct Space {
        bool operator==(const Space&) const = default;
    };
    struct Return {
        bool operator==(const Return&) const = default;
    };
    struct Other {  // a key that produced no characters
        bool operator==(const Other&) const = default;
    };
    using Key = std::variant<Character, Down, Up, Home, End, Space, Return, Other>;

    Key key = Other{};
    bool commandOnly = false;  // the modifiers held are exactly the command modifier (Ctrl)
    bool plain = false;        // no modifiers, the keypad flag aside
    bool shiftOnly = false;    // the modifiers held are exactly Shift
    bool isRepeat = false;     // an automatic repeat of a held key

    // The input of a Qt key press. Ctrl stands for the command modifier and
    // Alt for the option modifier. A Ctrl+letter press carries its letter as
    // text, as the command modifier leaves it, and not the control character
    // that Qt reports.
    static ListKeyInput fromQtKey(int key, Qt::KeyboardModifiers modifiers, const QString& text,
                                  bool isRepeat);

    bool operator==(const ListKeyInput&) const = default;
};

// What the list does with a key press.
struct ListKeyAction {
    struct Move {  // put the cursor on the row
        QString id{};
        bool operator==(const Move&) const = default;
    };
    struct Toggle {  // tick or untick the row
        QString id{};
        bool operator==(const Toggle&) const = default;
    };
    struct Open {
        QString id{};
        bool operator==(const Open&) const = default;
    };
    struct SelectAll {  // select exactly these rows
        std::vector<QString> ids{};
        bool operator==(const SelectAll&) const = default;
    };
    struct Ignored {  // not the list's key: it travels on
        bool operator==(const Ignored&) const = default;
    };

    std::variant<Move, Toggle, Open, SelectAll, Ignored> value = Ignored{};

    bool operator==(const ListKeyAction&) const = default;
};

// The short memory of typed characters behind type-to-select.
struct TypeSelectBuffer {
    QString text{};                              // typed since the buffer last restarted
    std::optional<Date> last{};                  // when the last character was added
    std::chrono::duration<double> timeout{1.0};  // the longest pause that continues the word

    TypeSelectBuffer() = default;
    explicit TypeSelectBuffer(std::chrono::duration<double> timeout) : timeout(timeout) {}

    // Adds the character, first restarting after a pause longer than the
    // timeout (a pause of exactly the timeout continues, and a clock that
    // went backwards never restarts); answers the whole text.
    QString append(const QString& character, Date now);

    bool operator==(const TypeSelectBuffer&) const = default;
};

namespace ListNavigation {

enum class Move : std::uint8_t { next, previous, first, last };

// Whether the screen handles ticking, opening and select-all.
struct Capabilities {
    bool canToggle = false;
    bool canOpen = false;
    bool canSelectAll = false;
};

// The action of one key press; `typeSelect` changes in place.
ListKeyAction resolve(const ListKeyInput& input, const std::vector<ListNavRow>& rows,
                      const std::optional<QString>& cursor, TypeSelectBuffer& typeSelect,
                      Capabilities capabilities, Date now);

// The row a move lands on; it stops at the ends instead of wrapping.
std::optional<QString> move(Move move, const std::vector<ListNavRow>& rows,
                            const std::optional<QString>& cursor);

// The ids of the selectable items, in row order.
std::vector<QString> selectAllTargets(const std::vector<ListNavRow>& rows);

// The first row, from the one after `from` round to `from` itself, whose
// title begins with the text, case-insensitively but accent-sensitively.
std::optional<QString> typeSelect(const QString& text, const std::vector<ListNavRow>& rows,
                                  const std::optional<QString>& from);

struct PathEntry {
    QString id{};
    std::vector<QString> paths{};
};

// The paths of the entries whose ids are given, in entry order.
std::vector<QString> paths(const std::vector<QString>& forIDs, const std::vector<PathEntry>& entries);

}  // namespace ListNavigation

// Stepping through the analysis screen's rows by position.
namespace LiveRowNavigation {

// The id at position from + by, or none outside the list (no clamping).
std::optional<QString> target(qsizetype from, qsizetype by, const std::vector<QString>& ids);

// Selects the item in the live scan state for the session on screen; does
// nothing without a session.
template <class ScanState, class SessionID>
void select(const std::optional<QString>& itemID, const std::optional<SessionID>& session, ScanState& state) {
    if (session) state.select(itemID, *session);
}

}  // namespace LiveRowNavigation

}  // namespace mvcore
