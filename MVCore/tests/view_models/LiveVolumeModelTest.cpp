/*
 * Drives LiveVolumeModel with a scripted provider and checks what it publishes. A test sets the
 * provider's answer, calls refresh and then reads capacity or sidebar; without that call a new
 * answer stays unseen. VolumeFixture shares the provider with the model, so the answer can change
 * between refreshes, and counts the changed signals.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "MVCore/view_models/LiveVolumeModel.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

class ScriptedCapacity final : public VolumeCapacityProvider {
public:
    std::optional<VolumeCapacity> answer;
    std::optional<VolumeCapacity> capacity() override { return answer; }
};

VolumeCapacity figures(std::uint64_t total, std::uint64_t available, QString name = QStringLiteral("Disk")) {
    return VolumeCapacity(std::move(name), QStringLiteral("ext4"), true, total, available);
}

// Member order matters: members are initialised in the order of declaration, and model takes
// provider, so provider has to stand first. The connected lambda holds this, so the count is valid
// only while the fixture stays where it was built.
struct VolumeFixture {
    std::shared_ptr<ScriptedCapacity> provider = std::make_shared<ScriptedCapacity>();
    LiveVolumeModel model{provider};
    int notifications = 0;

    VolumeFixture() {
        QObject::connect(&model, &LiveVolumeModel::changed, [this] { ++notifications; });
    }
};

TEST(LiveVolumeModelTest, NothingIsReadBeforeTheFirstRefresh) {
    VolumeFixture fixture;
    fixture.provider->answer = figures(3, 2);
    EXPECT_EQ(fixture.model.capacity(), std::nullopt);
    EXPECT_EQ(fixture.model.sidebar(), std::nullopt);
    fixture.model.refresh();
    EXPECT_EQ(fixture.model.capacity(), figures(3, 2));
}

TEST(LiveVolumeModelTest, NoFiguresOrAZeroTotalLeaveNoCapacity) {
    VolumeFixture fixture;
    fixture.provider->answer = figures(3, 2);
    fixture.model.refresh();
    // A total of 0 replaces the earlier figures with nothing; keeping the old ones would show a
    // volume that no longer reports a size.
    fixture.provider->answer = figures(0, 0);
    fixture.model.refresh();
    EXPECT_EQ(fixture.model.capacity(), std::nullopt)
        << "a volume of no size is unavailable, also after figures";
    fixture.provider->answer = std::nullopt;
    fixture.model.refresh();
    EXPECT_EQ(fixture.model.sidebar(), std::nullopt);
}

TEST(LiveVolumeModelTest, TheUsedShareIsRoundedToATenthOfAPercent) {
    struct Case {
        std::uint64_t total;
        std::uint64_t available;
        double fraction;
    };
    // Used is total minus available: 1 of 3 gives 0.333 and 2 of 3 gives 0.667. Available 5 of 3
    // is first cut to 3, so used is 0.
    const Case cases[] = {{3, 2, 0.333}, {3, 1, 0.667}, {3, 5, 0.0}, {1000, 0, 1.0}};
    for (const Case& c : cases) {
        // std::min repeats the clamp, as the unsigned 3 - 5 would wrap to a huge number in the
        // message.
        SCOPED_TRACE(testing::Message() << c.total - std::min(c.available, c.total) << " of " << c.total);
        VolumeFixture fixture;
        fixture.provider->answer = figures(c.total, c.available);
        fixture.model.refresh();
        ASSERT_TRUE(fixture.model.sidebar().has_value());
        EXPECT_DOUBLE_EQ(fixture.model.sidebar()->fraction, c.fraction);
    }
}

TEST(LiveVolumeModelTest, AvailableBeyondTheTotalIsClampedAndLabelledTwice) {
    // VolumeCapacity itself clamps, before a model sees the value: 2 GB available of 1 GB becomes
    // 1 GB, which leaves 0 used.
    const VolumeCapacity clamped = figures(1'000'000'000, 2'000'000'000);
    EXPECT_EQ(clamped.availableBytes(), 1'000'000'000u);
    EXPECT_EQ(clamped.usedBytes(), 0u);
    VolumeFixture fixture;
    fixture.provider->answer = clamped;
    fixture.model.refresh();
    const auto summary = fixture.model.sidebar();
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->name, "Disk");
    EXPECT_EQ(summary->freeLabel, "1.00 GB free of 1.00 GB");
    EXPECT_EQ(summary->accessibility, "Disk: Zero KB used, 1.00 GB free of 1.00 GB");
}

// The model compares the whole value, name and format included, and not just the byte counts, so a
// refresh without news stays silent.
TEST(LiveVolumeModelTest, OnlyDifferentFiguresNotify) {
    VolumeFixture fixture;
    fixture.provider->answer = figures(3, 2);
    fixture.model.refresh();
    EXPECT_EQ(fixture.notifications, 1);
    fixture.model.refresh();
    EXPECT_EQ(fixture.notifications, 1) << "equal figures are no change";
    fixture.provider->answer = figures(3, 2, QStringLiteral("Renamed"));
    fixture.model.refresh();
    EXPECT_EQ(fixture.notifications, 2) << "a new name alone is a change";
    EXPECT_EQ(fixture.model.capacity()->name(), "Renamed");
    fixture.provider->answer = VolumeCapacity(QStringLiteral("Renamed"), std::nullopt, true, 3, 2);
    fixture.model.refresh();
    EXPECT_EQ(fixture.notifications, 3) << "so is a new format description";
}

TEST(LiveVolumeModelTest, WithoutAProviderThereIsNothingToReport) {
    LiveVolumeModel model(std::make_shared<UnavailableVolumeCapacity>());
    model.refresh();
    EXPECT_EQ(model.capacity(), std::nullopt);
}

}  // namespace
}  // namespace mvcore
