/*
 * Pins down two small value types by building them by hand and reading back what they report. A
 * toast works out its icon, texts and buttons from its kind, name and counts, and the same test
 * covers the conversions between enum cases and their raw strings. The path set is followed
 * through a series of inserts and removals, so each expectation there depends on the steps before
 * it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "MVCore/preset/PresetStateValues.h"
#include "QtPrinting.h"

namespace mvcore::preset {
namespace {

using namespace Qt::Literals::StringLiterals;

TEST(PresetToastTest, TextsByKind) {
    const Toast excluded{.kind = Toast::Kind::exclude, .paths = {"a"}, .name = "Blender", .count = 1};
    EXPECT_EQ(excluded.icon(), u"block"_s);
    EXPECT_EQ(excluded.title(), u"\u201CBlender\u201D is excluded"_s);
    EXPECT_EQ(excluded.text(), u"It won\u2019t be scanned, counted or suggested for removal."_s);
    EXPECT_EQ(excluded.announcement(),
              u"\u201CBlender\u201D is excluded. It won\u2019t be scanned, counted or "
              u"suggested for removal. Undo is available."_s);
    EXPECT_TRUE(excluded.showsUndo());
    EXPECT_FALSE(excluded.showsScanNow());

    Toast copies = excluded;
    copies.copies = 3;
    EXPECT_EQ(copies.title(), u"\u201CBlender\u201D (3 copies) is excluded"_s);
    // Without a name the title falls back to `count`: it shows 4 items, and the 3 copies are not
    // mentioned.
    const Toast unnamed{.kind = Toast::Kind::exclude, .copies = 3, .count = 4};
    EXPECT_EQ(unnamed.title(), u"4 items are excluded"_s);

    const Toast restored{.kind = Toast::Kind::restore, .count = 1};
    EXPECT_EQ(restored.icon(), u"history"_s);
    EXPECT_EQ(restored.title(), u"\u201C\u201D is no longer excluded"_s);
    EXPECT_EQ(
        restored.announcement(),
        u"\u201C\u201D is no longer excluded. It will appear in results after the next scan. Scan Now is "
        u"available."_s);
    EXPECT_FALSE(restored.showsUndo());
    EXPECT_TRUE(restored.showsScanNow());

    EXPECT_EQ(QString(rawValue(Toast::Kind::restore)), u"restore"_s);
    EXPECT_EQ(fromRawValue<QuitStatus>(u"timedOut"), QuitStatus::timedOut);
    EXPECT_EQ(fromRawValue<ViewState>(u"noresults"), ViewState::noresults);
    // A raw value that matches no case gives nullopt, not some default case.
    EXPECT_EQ(fromRawValue<AccessLevel>(u"Full"), std::nullopt);
    EXPECT_EQ(allCases<Sheet>().size(), 4u);
}

TEST(PresetOrderedPathSetTest, KeepsTheOrderOfFirstInsertion) {
    OrderedPathSet set{"a", "b", "a", "c"};
    EXPECT_EQ(set.elements(), (std::vector<QString>{"a", "b", "c"}));
    EXPECT_EQ(set.count(), 3u);
    set.insert(u"a"_s);
    EXPECT_EQ(set.count(), 3u);
    set.remove(u"b"_s);
    EXPECT_EQ(set.elements(), (std::vector<QString>{"a", "c"}));
    EXPECT_FALSE(set.contains(u"b"_s));
    set.remove(u"z"_s);
    EXPECT_EQ(set.count(), 2u);
    // Equality takes the order into account, not only the members.
    EXPECT_NE((OrderedPathSet{"a", "c"}), (OrderedPathSet{"c", "a"}));
    EXPECT_EQ(set, (OrderedPathSet{"a", "c"}));

    OrderedPathSet paths(std::vector<QString>{"~/x", "~/x/y", "~/z", "~/x/w"});
    // The slash at the end of the prefix spares "~/x" itself; only the paths below it go.
    paths.removeAll([](const QString& path) { return path.startsWith(u"~/x/"); });
    EXPECT_EQ(paths.elements(), (std::vector<QString>{"~/x", "~/z"}));
    // A removed path that comes back goes to the end, not to its old place before "~/z".
    paths.insert(u"~/x/y"_s);
    EXPECT_EQ(paths.elements().back(), u"~/x/y"_s);
    EXPECT_TRUE(OrderedPathSet{}.isEmpty());
}

}  // namespace
}  // namespace mvcore::preset
