#include <gtest/gtest.h>

#include "MVCore/preset_view_models/PresetSearchText.h"
#include "QtPrinting.h"

namespace mvcore::preset {
namespace {
namespace preset_search_text_test {

using namespace Qt::Literals::StringLiterals;

TEST(PresetSearchTextTest, TrimsSpaceSeparatorsAndTabsButKeepsLineBreaks) {
    struct Case {
        QString typed;
        QString searched;
    };
    const Case cases[] = {
        {u""_s, u""_s},
        {u"   "_s, u""_s},
        {u"\t Crash Reports \t"_s, u"crash reports"_s},
        // No-break, ideographic, thin and narrow no-break spaces are space
        // separators too.
        {u"\u00A0Spotify\u3000"_s, u"spotify"_s},
        {u"\u2009\u202FSlack\u205F\u1680"_s, u"slack"_s},
        // Inner space stays as typed.
        {u"  Camera  Raw "_s, u"camera  raw"_s},
        // Line breaks are not blank here: they stay, and such a search
        // matches no item.
        {u"\nlogs\n"_s, u"\nlogs\n"_s},
        {u" logs\r\n"_s, u"logs\r\n"_s},
        // A zero-width space is a format character, not a separator.
        {u"\u200Blogs"_s, u"\u200Blogs"_s},
    };
    for (const Case& c : cases) EXPECT_EQ(presetSearchText(c.typed), c.searched) << c.typed.toStdString();
}

TEST(PresetSearchTextTest, LowerCasesWithoutTheUsersLocale) {
    // The dotted capital I keeps its dot in every locale; a plain capital I
    // becomes a plain i, also under a Turkish locale.
    EXPECT_EQ(presetSearchText(u"ICLOUD"_s), u"icloud"_s);
    EXPECT_EQ(presetSearchText(u"\u0130stanbul"_s), u"i\u0307stanbul"_s);
    EXPECT_EQ(presetSearchText(u"\u00C9COLE"_s), u"\u00E9cole"_s);
}

}  // namespace preset_search_text_test
}  // namespace
}  // namespace mvcore::preset
