// Loading a catalog file: accepted whole or refused with the first failing
// step's case; rendering with the language's plural forms.
#include <gtest/gtest.h>

#include <QDir>

#include <functional>

#include "support/CatalogFixtures.h"

namespace mvlocalization {

using namespace Qt::Literals::StringLiterals;

namespace {

using nlohmann::json;
using testing::bytesOf;
using testing::ResourceFolder;
using testing::shippedCatalog;
using testing::shippedCatalogBytes;

constexpr AppTextLanguage en = AppTextLanguage::en;

TEST(ValidatedCatalogTest, PluralCategories) {
    using Category = ValidatedCatalog::Category;
    struct Case {
        AppTextLanguage language;
        std::uint64_t count;
        Category expected;
    };
    // English and German use one for 1 only, French for 0 and 1 as well. French and Spanish use
    // many for the whole millions listed, but not for 1000001. The last count lies above the
    // signed 64-bit maximum: read as signed it would be -446744073709551616, which is no multiple
    // of a million, so the category has to be worked out unsigned.
    const std::vector<Case> cases = {
        {AppTextLanguage::en, 0, Category::other},
        {AppTextLanguage::en, 1, Category::one},
        {AppTextLanguage::en, 1000000, Category::other},
        {AppTextLanguage::de, 1, Category::one},
        {AppTextLanguage::de, 1000000, Category::other},
        {AppTextLanguage::fr, 0, Category::one},
        {AppTextLanguage::fr, 1, Category::one},
        {AppTextLanguage::fr, 2, Category::other},
        {AppTextLanguage::fr, 2000000, Category::many},
        {AppTextLanguage::fr, 1000001, Category::other},
        {AppTextLanguage::es, 0, Category::other},
        {AppTextLanguage::es, 1000000, Category::many},
        {AppTextLanguage::es, 1000001, Category::other},
        {AppTextLanguage::es, 18000000000000000000u, Category::many},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(ValidatedCatalog::category(each.language, each.count), each.expected)
            << rawValue(each.language) << " " << each.count;
    }
}

// A catalog of `language` whose count message has the three forms
// "one:<count>", "many:<count>" and "other:<count>".
json withPluralForms(AppTextLanguage language) {
    json document = shippedCatalog(language);
    // A reference into the local document, so the forms written through it are part of the
    // document returned.
    json& forms = document["messages"]["developer.item.unavailable_simulators"]["forms"];
    for (const char* form : {"one", "many", "other"}) {
        // The inner double braces make each segment an object with one member; single braces would
        // make a list of two strings. For the count 1 the form "one" renders as "one:" followed by
        // "1".
        forms[form] = json::array({{{"literal", std::string(form) + ":"}}, {{"argument", "count"}}});
    }
    return document;
}

TEST(ValidatedCatalogTest, ACountPicksTheLanguagesForm) {
    struct Case {
        AppTextLanguage language;
        std::uint64_t count;
        QString expected;
    };
    // Each catalog holds all three forms, so the language's rule decides, not which forms exist:
    // German has a many form here and still renders 1000000 as "other:1000000".
    const std::vector<Case> cases = {
        {AppTextLanguage::en, 0, u"other:0"_s},
        {AppTextLanguage::en, 1, u"one:1"_s},
        {AppTextLanguage::fr, 0, u"one:0"_s},
        {AppTextLanguage::fr, 1, u"one:1"_s},
        {AppTextLanguage::fr, 2000000, u"many:2000000"_s},
        {AppTextLanguage::es, 1000000, u"many:1000000"_s},
        {AppTextLanguage::es, 1000001, u"other:1000001"_s},
        {AppTextLanguage::de, 1000000, u"other:1000000"_s},
    };
    for (const Case& each : cases) {
        // A fresh folder for each case keeps the catalog of an earlier one from being found.
        ResourceFolder folder;
        const auto catalog = folder.loadWritten(each.language, bytesOf(withPluralForms(each.language)));
        ASSERT_TRUE(catalog) << rawValue(each.language);
        EXPECT_EQ(catalog->project(k_developer_item_unavailable_simulators(each.count)), each.expected)
            << rawValue(each.language) << " " << each.count;
    }
}

TEST(ValidatedCatalogTest, AMessageWithOnlyOtherRendersItForEveryCount) {
    ResourceFolder folder;
    json document = shippedCatalog(AppTextLanguage::fr);
    // Replaces the whole set of forms, so none but other is left. In French, 0 and 1 ask for one
    // and 1000000 asks for many, so three of the four counts below depend on the fallback to
    // other.
    document["messages"]["history.item.preference_state_files"]["forms"] =
        json{{"other", json::array({{{"argument", "count"}}, {{"literal", " fichiers"}}})}};
    const auto catalog = folder.loadWritten(AppTextLanguage::fr, bytesOf(document));
    ASSERT_TRUE(catalog);
    for (std::uint64_t count : {0u, 1u, 2u, 1000000u}) {
        EXPECT_EQ(catalog->project(k_history_item_preference_state_files(count)),
                  QString::number(count) + u" fichiers"_s);
    }
}

TEST(ValidatedCatalogTest, SegmentsRenderInOrderAndAnEmptyListIsEmpty) {
    ResourceFolder folder;
    json document = shippedCatalog(en);
    // The argument stands between two literals, so the result shows that segments are joined in
    // list order with nothing added between them.
    document["messages"]["cleanup.item.app_cache"]["forms"]["other"] =
        json::array({{{"literal", "« "}}, {{"argument", "app"}}, {{"literal", " » cache"}}});
    // An empty list of segments is a valid form. It loads and renders as empty text; it is not
    // treated as a missing form.
    document["messages"]["text.zero_kb.e3b27dc139e2"]["forms"]["other"] = json::array();
    const auto catalog = folder.loadWritten(en, bytesOf(document));
    ASSERT_TRUE(catalog);
    EXPECT_EQ(catalog->project(k_cleanup_item_app_cache(u"Slack"_s)), u"« Slack » cache"_s);
    // An empty argument drops out of the text, but the spaces belong to the literals and both
    // remain between the quotation marks.
    EXPECT_EQ(catalog->project(k_cleanup_item_app_cache(QString())), u"«  » cache"_s);
    EXPECT_EQ(catalog->project(CatalogKey::k_text_zero_kb_e3b27dc139e2), QString());
}

// A change to the shipped English catalog, written with its own digest.
using Edit = std::function<void(json&)>;

// Returns a reference so that an edit changes the document itself. The key should be one the
// catalog has: on a missing key the operator adds a null entry and does not fail.
json& message(json& document, const char* key) {
    return document["messages"][key];
}

TEST(ValidatedCatalogTest, ExtraMembersAndAnyPluralOperandLoad) {
    // None of these changes may stop the load. Unknown members and form names are passed over, a
    // null member counts as absent, and plural_operand may be missing, null or set on a message
    // that takes no argument.
    const std::vector<std::pair<const char*, Edit>> cases = {
        {"unknown top-level member", [](json& d) { d["translator"] = "nobody"; }},
        {"unknown message member",
         [](json& d) {
             message(d, "file.kind.video")["note"] = json::array({1, 2});
         }},
        {"unknown segment member",
         [](json& d) { message(d, "file.kind.video")["forms"]["other"][0]["comment"] = "shown as is"; }},
        {"unknown form name", [](json& d) { message(d, "file.kind.video")["forms"]["few"] = json::array(); }},
        {"no plural_operand",
         [](json& d) { message(d, "developer.item.unavailable_simulators").erase("plural_operand"); }},
        {"null plural_operand",
         [](json& d) { message(d, "developer.item.unavailable_simulators")["plural_operand"] = nullptr; }},
        {"plural_operand on any message",
         [](json& d) { message(d, "file.kind.video")["plural_operand"] = "count"; }},
        {"null member beside the segment's one",
         [](json& d) { message(d, "file.kind.video")["forms"]["other"][0]["argument"] = nullptr; }},
    };
    for (const auto& [name, edit] : cases) {
        ResourceFolder folder;
        json document = shippedCatalog(en);
        edit(document);
        const auto catalog = folder.loadWritten(en, bytesOf(document));
        ASSERT_TRUE(catalog) << name;
        // The edited message must also still read the same, so an added comment, note or form may
        // not leak into the text.
        EXPECT_EQ(catalog->project(CatalogKey::k_file_kind_video), u"Video"_s) << name;
    }
}

TEST(ValidatedCatalogTest, RefusedCatalogsNameTheFirstFailingStep) {
    const QByteArray shipped = shippedCatalogBytes(en);
    struct Case {
        const char* name;
        QByteArray bytes;
        // Checked against the compiled digest, else against the bytes' own.
        bool compiledDigest;
        CatalogFailure expected;
    };
    // Writing the document out again changes its bytes even without an edit, as the case "the same
    // document written otherwise" shows. Edited catalogs are therefore checked against their own
    // digest; otherwise the digest would refuse them before the edit mattered.
    const auto edited = [](const Edit& edit) {
        json document = shippedCatalog(en);
        edit(document);
        return bytesOf(document);
    };
    QByteArray oneByte = shipped;
    // Turns "Application" into "Bpplication". The length stays the same and the JSON stays well
    // formed, so only the digest can reveal the change.
    oneByte[oneByte.indexOf("Application")] = 'B';
    // The cases fall into two groups. Bytes that are not exactly one JSON document, repeat a key
    // or have a member of the wrong shape give invalidTable. A readable catalog that does not fit
    // gives incompatibleCatalog: wrong digest, schema, source version, language, key set or
    // segments. The schema number is judged before the rest of the shape, so schema 3 with
    // "entries" in place of messages is incompatible, not invalid.
    const std::vector<Case> cases = {
        {"one changed byte", oneByte, true, CatalogFailure::incompatibleCatalog},
        {"an added space", shipped + ' ', true, CatalogFailure::incompatibleCatalog},
        {"the same document written otherwise", bytesOf(shippedCatalog(en)), true,
         CatalogFailure::incompatibleCatalog},
        {"broken JSON", shipped.left(shipped.size() / 2), false, CatalogFailure::invalidTable},
        {"an empty file", QByteArray(), false, CatalogFailure::invalidTable},
        {"a second document after the first", shipped + "{}", false, CatalogFailure::invalidTable},
        {"data after a NUL byte", shipped + QByteArray("\0{}", 3), false, CatalogFailure::invalidTable},
        {"a key written twice",
         QByteArray(shipped).replace("\"catalog_version\": \"1\"",
                                     "\"catalog_version\": \"1\", \"catalog_version\": \"2\""),
         false, CatalogFailure::invalidTable},
        {"not an object", "[]", false, CatalogFailure::invalidTable},
        {"schema 3", edited([](json& d) { d["schema_version"] = 3; }), false,
         CatalogFailure::incompatibleCatalog},
        {"schema 3 shaped otherwise", R"({"schema_version": 3, "entries": []})", false,
         CatalogFailure::incompatibleCatalog},
        {"schema 1", edited([](json& d) { d["schema_version"] = 1; }), false,
         CatalogFailure::incompatibleCatalog},
        {"schema as text", edited([](json& d) { d["schema_version"] = "2"; }), false,
         CatalogFailure::invalidTable},
        {"no catalog_version", edited([](json& d) { d.erase("catalog_version"); }), false,
         CatalogFailure::invalidTable},
        {"no arguments member", edited([](json& d) { message(d, "file.kind.video").erase("arguments"); }),
         false, CatalogFailure::invalidTable},
        {"a form that is no list",
         edited([](json& d) { message(d, "file.kind.video")["forms"]["one"] = "Video"; }), false,
         CatalogFailure::invalidTable},
        {"a literal that is no text",
         edited([](json& d) { message(d, "file.kind.video")["forms"]["other"][0]["literal"] = 7; }), false,
         CatalogFailure::invalidTable},
        {"another source version", edited([](json& d) { d["source_version"] = std::string(64, '0'); }), false,
         CatalogFailure::incompatibleCatalog},
        {"a wrong language", edited([](json& d) { d["language"] = "de"; }), false,
         CatalogFailure::incompatibleCatalog},
        {"a key missing", edited([](json& d) { d["messages"].erase("location.pictures"); }), false,
         CatalogFailure::incompatibleCatalog},
        {"a key added",
         edited([](json& d) { d["messages"]["location.desktop"] = message(d, "location.pictures"); }), false,
         CatalogFailure::incompatibleCatalog},
        {"no other form", edited([](json& d) {
             // Other is the one form a message must have, because rendering falls back on it when
             // the form for a count is absent.
             message(d, "file.kind.video")["forms"] = {{"one", json::array()}};
         }),
         false, CatalogFailure::incompatibleCatalog},
        {"a segment with both members",
         edited([](json& d) { message(d, "cleanup.item.app_cache")["forms"]["other"][1]["literal"] = "x"; }),
         false, CatalogFailure::incompatibleCatalog},
        {"a segment with neither member", edited([](json& d) {
             // The bad segment sits in a form that this message, having no count, does not need.
             // Loading refuses it all the same, so the error cannot wait until rendering.
             message(d, "file.kind.video")["forms"]["many"] = json::array({json::object()});
         }),
         false, CatalogFailure::incompatibleCatalog},
        {"count in an app message", edited([](json& d) {
             // The name "count" is valid in other messages, but this key takes "app", and a
             // segment may name only its own message's argument.
             message(d, "cleanup.item.app_cache")["forms"]["other"][1]["argument"] = "count";
         }),
         false, CatalogFailure::incompatibleCatalog},
        {"an argument in a message without one", edited([](json& d) {
             // This key takes no argument, so even a name that is valid elsewhere is refused.
             message(d, "file.kind.video")["forms"]["other"] = json::array({{{"argument", "app"}}});
         }),
         false, CatalogFailure::incompatibleCatalog},
    };
    for (const Case& each : cases) {
        ResourceFolder folder;
        // The comma operator writes the file before loading it; without the write the result would
        // be missingTable. The compiled digest applies on this branch, the digest of the written
        // bytes on the other.
        const auto loaded = each.compiledDigest ? (folder.write(en, each.bytes), folder.loadCompiled(en))
                                                : folder.loadWritten(en, each.bytes);
        // The error may be read only when there is no value, so a catalog that loads must end the
        // test here.
        ASSERT_FALSE(loaded) << each.name;
        EXPECT_EQ(loaded.error(), each.expected) << each.name;
    }
}

TEST(ValidatedCatalogTest, WhereNoFileCanBeReadTheTableIsMissingOrInvalid) {
    ResourceFolder folder;
    EXPECT_EQ(folder.loadCompiled(en).error(), CatalogFailure::missingTable);
    // A digest for another language only: the file's digest has no entry to match.
    testing::writeCatalog(folder.path(), en, shippedCatalogBytes(en));
    // The third argument is empty, so no digest is there to compare with, and even the shipped
    // bytes are refused. An absent digest does not mean that the check is skipped.
    EXPECT_EQ(
        ValidatedCatalog::load(folder.path(), en, {}, CompiledCatalogDescriptor::sourceVersion()).error(),
        CatalogFailure::incompatibleCatalog);
    ResourceFolder directory;
    // Creates a directory under the very name of the catalog file. Something exists at the path
    // but cannot be read as a file, which counts as invalid, not missing.
    ASSERT_TRUE(QDir().mkpath(directory.path() + u"/de.lproj/Morvane.catalog.json"_s));
    EXPECT_EQ(directory.loadCompiled(AppTextLanguage::de).error(), CatalogFailure::invalidTable);
}

TEST(ValidatedCatalogTest, TheShippedCatalogsLoadAsWritten) {
    for (AppTextLanguage language : allAppTextLanguages) {
        // Loads from the shipped bundle without naming digests or a source version, unlike the
        // four-argument call above.
        const auto catalog = ValidatedCatalog::load(testing::shippedBundle, language);
        ASSERT_TRUE(catalog) << rawValue(language);
        EXPECT_EQ(catalog->language(), language);
        EXPECT_EQ(catalog->messages().size(), 1008u);
        // The three texts below are expected in the same wording for every language of the loop,
        // so translating one of them in a shipped catalog means changing this test too.
        EXPECT_EQ(catalog->project(k_developer_item_unavailable_simulators(2)),
                  u"Unavailable simulators 2"_s);
        EXPECT_EQ(catalog->project(CatalogKey::k_location_icloud_drive), u"iCloud Drive"_s);
        EXPECT_EQ(catalog->project(CatalogKey::k_text_zero_kb_e3b27dc139e2), u"Zero kb"_s);
    }
}

}  // namespace
}  // namespace mvlocalization
