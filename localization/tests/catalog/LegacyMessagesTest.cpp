// The large-files labels: their legacy keys and the built-in English table.
#include <gtest/gtest.h>

#include <set>

#include "localization/MVLocalization.h"

namespace mvlocalization {

using namespace Qt::Literals::StringLiterals;
namespace {

// Builds a message for each entry of the three lists, so a new kind, location or menu that is
// listed there takes part in the key checks below.
std::vector<Message> everyMessage() {
    std::vector<Message> messages;
    for (auto kind : allLargeTextFileKinds) messages.push_back(Message::largeFileKind(kind));
    for (auto location : allLargeTextLocations) messages.push_back(Message::largeLocation(location));
    for (auto menu : allLargeTextMenus) messages.push_back(Message::largeMenu(menu));
    return messages;
}

// Takes any map whose keys are QStrings, whatever its values are, so that tables of different
// kinds can be compared by key.
template <class Map>
std::set<QString> keysOf(const Map& map) {
    std::set<QString> keys;
    for (const auto& entry : map) keys.insert(entry.first);
    return keys;
}

TEST(LegacyMessagesTest, TheSixteenKeysAgreeEverywhere) {
    std::set<QString> messageKeys;
    for (const Message& message : everyMessage()) messageKeys.insert(message.key());
    // Messages that share a key merge in the set, so this counts distinct keys, not messages.
    EXPECT_EQ(messageKeys.size(), 16u);
    // Set equality works in both directions: a key too many in either table fails just as a
    // missing one does.
    EXPECT_EQ(keysOf(EnglishCatalog::values()), messageKeys);
    EXPECT_EQ(keysOf(CompiledCatalogDescriptor::legacyMessages()), messageKeys);
    for (const auto& [key, text] : CompiledCatalogDescriptor::legacyMessages()) {
        EXPECT_TRUE(text.projection().arguments.empty()) << key.toStdString();
    }
}

// A key ends in the case name with its capitals kept, as in "iCloudDrive" and "diskImage".
TEST(LegacyMessagesTest, KeysKeepTheCaseNames) {
    EXPECT_EQ(Message::largeLocation(LargeTextLocation::iCloudDrive).key(), u"large.location.iCloudDrive"_s);
    EXPECT_EQ(Message::largeFileKind(LargeTextFileKind::diskImage).key(), u"large.kind.diskImage"_s);
    EXPECT_EQ(Message::largeMenu(LargeTextMenu::allLocations).key(), u"large.menu.allLocations"_s);
}

// Each raw value must lead back to its own case. The lookups are exact, so "Video" and
// "icloudDrive" fail on one letter's case.
TEST(LegacyMessagesTest, RawValuesAreExactlyTheCaseNames) {
    for (auto kind : allLargeTextFileKinds) EXPECT_EQ(largeTextFileKindFromRawValue(rawValue(kind)), kind);
    for (auto location : allLargeTextLocations)
        EXPECT_EQ(largeTextLocationFromRawValue(rawValue(location)), location);
    for (auto menu : allLargeTextMenus) EXPECT_EQ(largeTextMenuFromRawValue(rawValue(menu)), menu);
    EXPECT_FALSE(largeTextFileKindFromRawValue("Video"));
    EXPECT_FALSE(largeTextLocationFromRawValue("icloudDrive"));
    EXPECT_FALSE(largeTextMenuFromRawValue(""));
}

}  // namespace
}  // namespace mvlocalization
