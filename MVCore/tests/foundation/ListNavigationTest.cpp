/*
 * Checks how key presses in a list become actions. A Qt key is first turned into a neutral input,
 * then resolved against the rows, the cursor, what the screen can do and a buffer of typed
 * letters. The resolver returns an action and leaves moving the cursor to its caller, but it does
 * change the buffer, so a word builds up over several calls. Time is passed in with each call, so
 * the typing timeout is tested without waiting. The last tests cover the paths of chosen entries
 * and stepping through live rows.
 */
#include <gtest/gtest.h>

#include "MVCore/foundation/ListNavigation.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

using namespace std::chrono_literals;
using Action = ListKeyAction;

// A manual clock: tests move time by hand, never by waiting.
struct ManualClock {
    // Starts far from zero, so the test that sets the clock back 30 seconds still works with a
    // positive time.
    Date now{std::chrono::seconds{1'000'000}};
    // Takes fractions of a second and negative amounts; whatever is finer than the clock's own
    // tick is cut off.
    void advance(std::chrono::duration<double> by) { now += std::chrono::duration_cast<Date::duration>(by); }
};

ListNavRow item(const char* id, const char* title, bool selectable = true) {
    return {QString::fromUtf8(id), QString::fromUtf8(title), ListNavRow::Item{selectable}};
}
ListNavRow group(const char* id, const char* title) {
    return {QString::fromUtf8(id), QString::fromUtf8(title), ListNavRow::Group{}};
}

// The order matters to the key table. A heading comes first, so moving to the top lands on a row
// that is no item. The two titles with B have an unselectable row between them, so a search from
// one to the other must pass over it.
const std::vector<ListNavRow> rows = {
    group("g", "Caches"),       item("a", "Alpha"), item("b", "Beta"),
    item("l", "Locked", false), item("c", "Bravo"),
};

// Goes through the Qt conversion instead of building an input by hand, so each case in the table
// tests the conversion together with the resolver.
ListKeyInput key(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const char* text = "",
                 bool repeat = false) {
    return ListKeyInput::fromQtKey(qtKey, modifiers, QString::fromUtf8(text), repeat);
}

Action moveTo(const char* id) {
    return {Action::Move{id}};
}
Action toggle(const char* id) {
    return {Action::Toggle{id}};
}
Action open(const char* id) {
    return {Action::Open{id}};
}
Action selectAll(std::vector<QString> ids) {
    return {Action::SelectAll{std::move(ids)}};
}
// An action built without a value is the answer for a key the list leaves alone.
const Action ignored{};

constexpr ListNavigation::Capabilities everything{.canToggle = true, .canOpen = true, .canSelectAll = true};

TEST(ListNavigationTest, KeyTable) {
    // Each case carries its own rows and capabilities, so empty lists and restricted screens sit
    // in the same table; the first field names the case in a failure.
    struct Case {
        const char* what;
        ListKeyInput input;
        std::vector<ListNavRow> rows;
        std::optional<QString> cursor;
        ListNavigation::Capabilities capabilities;
        Action action;
    };
    // Arrows move over headings and unselectable rows and stop at both ends; without a known
    // cursor, down takes the first row and up the last. Space needs a cursor row it can find, to
    // see whether it may be ticked, but Return opens even an id that is not in the rows. Holding a
    // key down repeats movement and nothing else. Select all gives a, b and c, leaving out the
    // heading g and the locked l.
    const std::vector<Case> cases = {
        {"down moves on", key(Qt::Key_Down), rows, "a", everything, moveTo("b")},
        {"down stops at the end", key(Qt::Key_Down), rows, "c", everything, moveTo("c")},
        {"down without a cursor takes the first", key(Qt::Key_Down), rows, std::nullopt, everything,
         moveTo("g")},
        {"down with an unknown cursor takes the first", key(Qt::Key_Down), rows, "zz", everything,
         moveTo("g")},
        {"held down keeps moving", key(Qt::Key_Down, Qt::NoModifier, "", true), rows, "a", everything,
         moveTo("b")},
        {"keypad down is plain", key(Qt::Key_Down, Qt::KeypadModifier), rows, "a", everything, moveTo("b")},
        {"shift down is not the list's", key(Qt::Key_Down, Qt::ShiftModifier), rows, "a", everything,
         ignored},
        {"up moves back", key(Qt::Key_Up), rows, "b", everything, moveTo("a")},
        {"up stops at the top", key(Qt::Key_Up), rows, "g", everything, moveTo("g")},
        {"up without a cursor takes the last", key(Qt::Key_Up), rows, std::nullopt, everything, moveTo("c")},
        {"shift up is not the list's", key(Qt::Key_Up, Qt::ShiftModifier), rows, "b", everything, ignored},
        {"home", key(Qt::Key_Home), rows, "b", everything, moveTo("g")},
        {"end", key(Qt::Key_End), rows, "b", everything, moveTo("c")},
        {"ctrl end is not the list's", key(Qt::Key_End, Qt::ControlModifier), rows, "b", everything, ignored},
        {"movement with no rows", key(Qt::Key_Down), {}, std::nullopt, everything, ignored},
        {"space ticks an item", key(Qt::Key_Space, Qt::NoModifier, " "), rows, "a", everything, toggle("a")},
        {"space ticks a group heading", key(Qt::Key_Space, Qt::NoModifier, " "), rows, "g", everything,
         toggle("g")},
        {"space on an unselectable item", key(Qt::Key_Space, Qt::NoModifier, " "), rows, "l", everything,
         ignored},
        {"held space", key(Qt::Key_Space, Qt::NoModifier, " ", true), rows, "a", everything, ignored},
        {"space without a cursor", key(Qt::Key_Space, Qt::NoModifier, " "), rows, std::nullopt, everything,
         ignored},
        {"space on a cursor not in the rows", key(Qt::Key_Space, Qt::NoModifier, " "), rows, "zz", everything,
         ignored},
        {"space where the screen cannot tick",
         key(Qt::Key_Space, Qt::NoModifier, " "),
         rows,
         "a",
         {},
         ignored},
        {"space with no rows",
         key(Qt::Key_Space, Qt::NoModifier, " "),
         {},
         std::nullopt,
         everything,
         ignored},
        {"return opens", key(Qt::Key_Return, Qt::NoModifier, "\r"), rows, "b", everything, open("b")},
        {"keypad enter opens", key(Qt::Key_Enter, Qt::KeypadModifier, "\r"), rows, "b", everything,
         open("b")},
        {"return with no cursor", key(Qt::Key_Return, Qt::NoModifier, "\r"), rows, std::nullopt, everything,
         ignored},
        {"return opens a cursor not in the rows", key(Qt::Key_Return), rows, "zz", everything, open("zz")},
        {"return with no rows still opens", key(Qt::Key_Return), {}, "zz", everything, open("zz")},
        {"held return", key(Qt::Key_Return, Qt::NoModifier, "\r", true), rows, "b", everything, ignored},
        {"return where the screen cannot open", key(Qt::Key_Return), rows, "b", {.canToggle = true}, ignored},
        {"ctrl+a selects the selectable items", key(Qt::Key_A, Qt::ControlModifier, "\x01"), rows,
         std::nullopt, everything, selectAll({"a", "b", "c"})},
        {"ctrl+a with no rows",
         key(Qt::Key_A, Qt::ControlModifier, "\x01"),
         {},
         std::nullopt,
         everything,
         selectAll({})},
        {"ctrl+a where the screen cannot",
         key(Qt::Key_A, Qt::ControlModifier, "\x01"),
         rows,
         std::nullopt,
         {.canToggle = true, .canOpen = true},
         ignored},
        {"held ctrl+a", key(Qt::Key_A, Qt::ControlModifier, "\x01", true), rows, std::nullopt, everything,
         ignored},
        {"ctrl+shift+a", key(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, "\x01"), rows, std::nullopt,
         everything, ignored},
        {"ctrl+b", key(Qt::Key_B, Qt::ControlModifier, "\x02"), rows, std::nullopt, everything, ignored},
        {"alt+b", key(Qt::Key_B, Qt::AltModifier, "b"), rows, std::nullopt, everything, ignored},
        {"a letter types", key(Qt::Key_B, Qt::NoModifier, "b"), rows, std::nullopt, everything, moveTo("b")},
        {"a shifted letter types", key(Qt::Key_B, Qt::ShiftModifier, "B"), rows, "b", everything,
         moveTo("c")},
        {"a held letter", key(Qt::Key_B, Qt::NoModifier, "b", true), rows, std::nullopt, everything, ignored},
        {"a letter types with no rows",
         key(Qt::Key_B, Qt::NoModifier, "b"),
         {},
         std::nullopt,
         everything,
         ignored},
        {"a question mark", key(Qt::Key_Question, Qt::ShiftModifier, "?"), rows, std::nullopt, everything,
         ignored},
        {"escape", key(Qt::Key_Escape, Qt::NoModifier, "\x1b"), rows, "a", everything, ignored},
        {"a key without characters", key(Qt::Key_F5), rows, "a", everything, ignored},
    };
    const ManualClock clock;
    for (const Case& c : cases) {
        // A new buffer for each case: the clock stands still, so a shared one would join the
        // letters of separate cases, and the B after the first b would search for two letters
        // instead of one.
        TypeSelectBuffer buffer;
        EXPECT_EQ(ListNavigation::resolve(c.input, c.rows, c.cursor, buffer, c.capabilities, clock.now),
                  c.action)
            << c.what;
    }
}

TEST(ListNavigationTest, QtKeysBecomeTheirInputs) {
    // With Control held the text is a control character, so the letter comes from the key code:
    // lower case alone, upper case with Shift. That is how the resolver tells Ctrl+A from
    // Ctrl+Shift+A.
    EXPECT_EQ(key(Qt::Key_A, Qt::ControlModifier, "\x01").key,
              ListKeyInput::Key{ListKeyInput::Character{"a"}});
    EXPECT_TRUE(key(Qt::Key_A, Qt::ControlModifier, "\x01").commandOnly);
    EXPECT_EQ(key(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, "\x01").key,
              ListKeyInput::Key{ListKeyInput::Character{"A"}});
    EXPECT_TRUE(key(Qt::Key_E, Qt::ShiftModifier, "\u00c9").shiftOnly);
    EXPECT_EQ(key(Qt::Key_F5).key, ListKeyInput::Key{ListKeyInput::Other{}});
    // The keypad flag says where the key sits and is not counted as a held modifier, so keypad
    // Home works like the ordinary one.
    EXPECT_TRUE(key(Qt::Key_Home, Qt::KeypadModifier).plain);
}

TEST(ListNavigationTest, LettersWithinTheTimeoutExtendTheWordAndLaterOnesStartAgain) {
    const std::vector<ListNavRow> names = {item("1", "Bread"), item("2", "Beta"), item("3", "Bee"),
                                           item("4", "Apple")};
    ManualClock clock;
    TypeSelectBuffer buffer(1.0s);
    std::optional<QString> cursor = "3";
    // Plays the part of the view by moving the cursor to each match, so every letter starts from
    // where the last one left off. The key code is unknown on purpose, which leaves the text as
    // the sole source of the letter.
    const auto type = [&](const char* letter) {
        const Action action = ListNavigation::resolve(key(Qt::Key_unknown, Qt::NoModifier, letter), names,
                                                      cursor, buffer, everything, clock.now);
        if (const auto* move = std::get_if<Action::Move>(&action.value)) cursor = move->id;
        return action;
    };

    // b searches on from the cursor and wraps; e within a second makes "be",
    // searched from the top.
    EXPECT_EQ(type("b"), moveTo("1"));
    clock.advance(0.5s);
    EXPECT_EQ(type("e"), moveTo("2"));
    EXPECT_EQ(buffer.text, QStringLiteral("be"));

    // Exactly the timeout still continues the word.
    clock.advance(1.0s);
    // It is now 1.5 seconds since the b but 1.0 since the last letter, so the timeout runs from
    // the previous key and not from the start of the word.
    EXPECT_EQ(type("e"), moveTo("3"));
    EXPECT_EQ(buffer.text, QStringLiteral("bee"));

    // After more than the timeout each b starts again, from the row after the cursor.
    clock.advance(1.001s);
    // The cursor is on Bee, so the new word passes Apple and wraps to Bread; the next b starts
    // after Bread and finds Beta. Repeating one letter slowly thus steps through its matches.
    EXPECT_EQ(type("b"), moveTo("1"));
    clock.advance(1.5s);
    EXPECT_EQ(type("b"), moveTo("2"));
    EXPECT_EQ(buffer.text, QStringLiteral("b"));

    // A letter that matches nothing stays in the buffer; a question mark does not enter it.
    clock.advance(0.1s);
    // Only 0.1 seconds have passed, so the z joins the b. Nothing matches "bz", and the cursor
    // stays where it is.
    EXPECT_EQ(type("z"), ignored);
    EXPECT_EQ(buffer.text, QStringLiteral("bz"));
    EXPECT_EQ(type("?"), ignored);
    EXPECT_EQ(buffer.text, QStringLiteral("bz"));
}

TEST(ListNavigationTest, TypeBufferNeverRestartsOnAClockThatWentBack) {
    ManualClock clock;
    TypeSelectBuffer buffer;
    EXPECT_EQ(buffer.append("a", clock.now), QStringLiteral("a"));
    clock.advance(-30.0s);
    // The time since the last letter comes out as -30 seconds, which is not more than the timeout,
    // so the word goes on. A clock corrected in the middle of typing does not break it up.
    EXPECT_EQ(buffer.append("b", clock.now), QStringLiteral("ab"));
}

TEST(ListNavigationTest, TypeSelectIsCaseInsensitiveButAccentSensitive) {
    const std::vector<ListNavRow> titles = {item("plain", "eclair"), item("accented", "\u00e9clair"),
                                            item("decomposed", "e\u0301tude"), item("upper", "Istanbul")};
    // The capital matches the small accented letter but passes over the plain eclair in the row
    // above it.
    EXPECT_EQ(ListNavigation::typeSelect("\u00c9", titles, std::nullopt), QStringLiteral("accented"));
    EXPECT_EQ(ListNavigation::typeSelect("E", titles, std::nullopt), QStringLiteral("plain"));
    // The title spells its first letter as an e followed by a combining accent, while the search
    // uses the single character. They match, so the two spellings are treated as equal.
    EXPECT_EQ(ListNavigation::typeSelect("\u00e9t", titles, std::nullopt), QStringLiteral("decomposed"));
    EXPECT_EQ(ListNavigation::typeSelect("ec", titles, "plain"),
              QStringLiteral("plain"));  // ends on the cursor row
    EXPECT_EQ(ListNavigation::typeSelect("i", titles, std::nullopt), QStringLiteral("upper"));
    // Every title begins with the empty text, so it is answered with no match instead of the first
    // row.
    EXPECT_EQ(ListNavigation::typeSelect("", titles, std::nullopt), std::nullopt);
}

TEST(ListNavigationTest, PathsOfChosenEntries) {
    const std::vector<ListNavigation::PathEntry> entries = {
        {"g1", {"/a", "/b"}}, {"g2", {"/c"}}, {"g1", {"/d"}}, {"g3", {"/e"}}};
    // Choosing g1 twice does not repeat its paths, while both entries that carry the id g1
    // contribute theirs.
    EXPECT_EQ(ListNavigation::paths({"g1", "g3", "g1"}, entries),
              (std::vector<QString>{"/a", "/b", "/d", "/e"}));
    EXPECT_EQ(ListNavigation::paths({}, entries), std::vector<QString>{});
}

TEST(LiveRowNavigationTest, TargetsByPositionWithoutClampingAndSelectsOnlyWithASession) {
    const std::vector<QString> ids = {"x", "y", "z"};
    // Takes a position and a step. Unlike the arrow keys above, a step past either end, such as 2
    // plus 1 in a list of three, gives no target instead of staying on the last row.
    EXPECT_EQ(LiveRowNavigation::target(0, 1, ids), QStringLiteral("y"));
    EXPECT_EQ(LiveRowNavigation::target(2, 1, ids), std::nullopt);
    EXPECT_EQ(LiveRowNavigation::target(0, -1, ids), std::nullopt);

    // The template needs no more of its state than a select method taking an item and a session,
    // so this local type is enough to record the calls.
    struct State {
        std::vector<std::pair<std::optional<QString>, int>> selections;
        void select(const std::optional<QString>& item, int session) {
            selections.emplace_back(item, session);
        }
    } state;
    // Without a session the state is not called at all. With one, an empty item is still passed
    // on, as the next call shows, so a selection can be cleared.
    LiveRowNavigation::select<State, int>(QStringLiteral("y"), std::nullopt, state);
    EXPECT_TRUE(state.selections.empty());
    LiveRowNavigation::select<State, int>(std::nullopt, 7, state);
    ASSERT_EQ(state.selections.size(), 1u);
    EXPECT_EQ(state.selections[0].second, 7);
}

}  // namespace
}  // namespace mvcore
