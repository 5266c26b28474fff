// The compiled key tables against the key list they are generated from, and
// the typed texts' projections.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>

#include <set>
#include <string>
#include <vector>

#include "localization/MVLocalization.h"

namespace mvlocalization {

using namespace Qt::Literals::StringLiterals;
namespace {

namespace Descriptor = CompiledCatalogDescriptor;

// The test rebuilds both tables from the list file and compares them whole, so a missing, extra or
// moved key fails. A line is a key, optionally followed by one space and an argument name: "a b"
// gives the key "a" with the list {"b"}, while "a" alone gives an empty list.
TEST(CatalogKeysTest, TheCompiledTablesAreTheKeyListAsWritten) {
    QFile list(QStringLiteral(MORVANE_LOCALIZATION_SOURCE_DIR "/catalog/keys.txt"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    const QByteArray bytes = list.readAll();
    std::vector<std::string> keys;
    std::vector<std::vector<std::string>> arguments;
    // A final newline leaves an empty last piece after the split. Skipping it keeps an empty key
    // out of the expected table.
    for (const QByteArray& line : bytes.split('\n')) {
        if (line.isEmpty()) continue;
        const QList<QByteArray> fields = line.split(' ');
        keys.push_back(fields[0].toStdString());
        arguments.push_back(fields.size() > 1 ? std::vector<std::string>{fields[1].toStdString()}
                                              : std::vector<std::string>{});
    }
    EXPECT_EQ(Descriptor::keys(), keys);
    EXPECT_EQ(Descriptor::arguments(), arguments);
    // The digest covers the raw bytes, not the parsed keys. Adding a blank line leaves both tables
    // equal but still changes the expected source version, so the tables must be generated again
    // after any edit of the list.
    EXPECT_EQ(Descriptor::sourceVersion(),
              QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString());
}

TEST(CatalogKeysTest, KeysAreDistinctAndKeepTheirListedOrder) {
    const auto& keys = Descriptor::keys();
    // These sizes are asserted, not just expected, because the checks below index up to keys[1007]
    // and would read past the end of a shorter table.
    ASSERT_EQ(keys.size(), 1008u);
    ASSERT_EQ(catalogKeyCount, 1008u);
    // A set merges duplicates, so it keeps the full size only when no key occurs twice.
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 1008u);
    EXPECT_EQ(keys[0], "apps.related.application");
    EXPECT_EQ(keys[87], "summary.action.review");
    EXPECT_EQ(keys[88], "text.14_days.60acc36e5d51");
    EXPECT_EQ(keys[1004], "text.zoom_starts_new_logs_meetings_and_recordings.e44ae89a170c");
    // Keys added later come after the first 1005, whose indices stay.
    EXPECT_EQ(keys[1005], "text.not_cleaned_your_exclusions_could_not_be_che.e55fb49eef17");
    EXPECT_EQ(keys[1007], "text.morvane_could_not_read_the_exclusions_saved_.0abda972f6fc");
    // Index order is the list's, not byte order: these neighbours stay as listed.
    EXPECT_EQ(keys[324], "text.morvane_will_not_clean_anything_until_it_can.f1b9f5e532f3");
    EXPECT_EQ(keys[325], "text.dismiss.48845bff334a");
}

TEST(CatalogKeysTest, OnlySeventeenKeysTakeAnArgument) {
    // Maps a key's index to the name of its one argument. An index that is absent here must have
    // an empty argument list, so the loop checks the other 991 keys as well.
    const std::map<std::size_t, std::string> expected = {
        {6, "app"},   {7, "app"},   {11, "tool"},    {12, "tool"},    {13, "tool"},  {14, "count"},
        {20, "file"}, {21, "file"}, {22, "project"}, {23, "project"}, {24, "count"}, {35, "app"},
        {36, "app"},  {37, "app"},  {38, "app"},     {39, "app"},     {40, "app"}};
    const auto& arguments = Descriptor::arguments();
    ASSERT_EQ(arguments.size(), 1008u);
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const auto found = expected.find(index);
        const std::vector<std::string> names =
            found == expected.end() ? std::vector<std::string>{} : std::vector<std::string>{found->second};
        EXPECT_EQ(arguments[index], names) << "key index " << index;
        // Ties the typed lookup to the name table: it must answer none exactly where the list is
        // empty. For index 14 both sides are false, for index 0 both are true.
        EXPECT_EQ(catalogArgument(CatalogKey(index)) == CatalogArgument::none, names.empty()) << index;
    }
}

// Every case of every key: argument-less ones from their key, the others
// from their functions.
std::vector<CatalogText> everyCase() {
    std::vector<CatalogText> cases;
    for (std::size_t index = 0; index < catalogKeyCount; ++index) {
        // A key that takes an argument yields nothing here, so this loop adds 991 cases and the
        // list below adds the other 17. A key that gains an argument has to be added to that list,
        // or no case reaches it.
        if (auto text = CatalogText::withoutArgument(CatalogKey(index))) cases.push_back(*text);
    }
    for (const CatalogText& text :
         {k_cleanup_item_app_cache(u"a"_s), k_cleanup_item_app_logs(u"a"_s),
          k_developer_item_tool_cache(u"t"_s), k_developer_item_tool_caches(u"t"_s),
          k_developer_item_tool_downloads(u"t"_s), k_developer_item_unavailable_simulators(3),
          k_history_item_copy_in_downloads(u"f"_s), k_history_item_copy_on_desktop(u"f"_s),
          k_history_item_derived_data(u"p"_s), k_history_item_earlier_derived_data(u"p"_s),
          k_history_item_preference_state_files(2), k_leftover_item_app_container(u"a"_s),
          k_leftover_item_app_data(u"a"_s), k_leftover_item_app_folder(u"a"_s),
          k_leftover_item_app_preferences(u"a"_s), k_leftover_item_shared_data(u"a"_s),
          k_leftover_item_update_agent(u"a"_s)}) {
        cases.push_back(text);
    }
    return cases;
}

TEST(CatalogKeysTest, EveryKeyIndexIsReachedByExactlyOneCase) {
    std::vector<int> reached(catalogKeyCount, 0);
    for (const CatalogText& text : everyCase()) {
        const TextProjection projection = text.projection();
        // The range is asserted first because the index is used unchecked on two vectors below.
        ASSERT_GE(projection.keyIndex, 0);
        ASSERT_LT(projection.keyIndex, 1008);
        ++reached[std::size_t(projection.keyIndex)];
        EXPECT_EQ(projection.arguments.size(),
                  Descriptor::arguments()[std::size_t(projection.keyIndex)].size());
    }
    // Counting the entries that are exactly 1 catches gaps and overlaps alike: a key reached twice
    // holds 2, a key never reached holds 0, and either one lowers the count below 1008.
    EXPECT_EQ(std::count(reached.begin(), reached.end(), 1), 1008);
}

TEST(CatalogKeysTest, ProjectionsCarryTheirArgumentsAsTheyCame) {
    struct Case {
        const char* name;
        CatalogText text;
        TextProjection expected;
    };
    // Each expectation is the key's index, its argument texts and its count. A count shows up
    // twice, as ungrouped digits and as a number, and a count of 0 differs from having none. The
    // largest count needs the full unsigned 64-bit range. An empty text still fills its place as
    // one argument.
    const std::vector<Case> cases = {
        {"count zero is present", k_developer_item_unavailable_simulators(0), {14, {u"0"_s}, 0}},
        {"count in plain digits",
         k_history_item_preference_state_files(1000000),
         {24, {u"1000000"_s}, 1000000}},
        {"largest count",
         k_history_item_preference_state_files(UINT64_MAX),
         {24, {u"18446744073709551615"_s}, UINT64_MAX}},
        {"empty text argument", k_cleanup_item_app_cache(QString()), {6, {QString()}, std::nullopt}},
        {"text argument unchanged",
         k_leftover_item_update_agent(u" Zoom.us  ü"_s),
         {40, {u" Zoom.us  ü"_s}, std::nullopt}},
        {"argument-less", CatalogKey::k_text_zero_kb_e3b27dc139e2, {1003, {}, std::nullopt}},
    };
    for (const Case& each : cases) EXPECT_EQ(each.text.projection(), each.expected) << each.name;
}

TEST(CatalogKeysTest, AKeyThatTakesAnArgumentMakesNoCaseWithoutIt) {
    EXPECT_FALSE(CatalogText::withoutArgument(CatalogKey::k_cleanup_item_app_cache));
    // The last valid index is 1007, so the count itself is the first value out of range and must
    // yield nothing.
    EXPECT_FALSE(CatalogText::withoutArgument(CatalogKey(catalogKeyCount)));
    EXPECT_EQ(CatalogText::withoutArgument(CatalogKey::k_file_kind_video),
              CatalogText(CatalogKey::k_file_kind_video));
}

TEST(CatalogKeysTest, LanguagesHaveTheirCodes) {
    std::vector<std::string_view> codes;
    for (AppTextLanguage language : allAppTextLanguages) {
        codes.push_back(rawValue(language));
        EXPECT_EQ(appTextLanguageFromRawValue(rawValue(language)), language);
    }
    // The order is checked too, since the codes are collected in the order of the language list.
    EXPECT_EQ(codes, (std::vector<std::string_view>{"en", "de", "fr", "es"}));
    // The lookup matches the whole code exactly: other letter case, a region suffix and a leading
    // space are all refused.
    for (std::string_view other : {"EN", "en_US", "", "pt", " de"})
        EXPECT_FALSE(appTextLanguageFromRawValue(other));
}

}  // namespace
}  // namespace mvlocalization
