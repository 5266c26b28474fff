// The consent-evidence client over the scripted transport: which record each
// decision makes, how the identifier is created and kept, and how the queue
// behaves while the service refuses, fails or is still busy with an earlier
// body.
#include <gtest/gtest.h>

#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "MVCore/consent/ConsentEvidence.h"
#include "MVCore/consent/ConsentEvidenceClient.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

// "00000000-0000-4000-8000-00000000000N" for the Nth identifier asked for.
class CountingUUIDs {
public:
    // The count goes up before it is used, so the first identifier ends in 1. The numbers follow
    // the order of the calls: a new consent identifier takes 1 and the events continue from 2,
    // which is what the expected bodies rely on.
    QString operator()() {
        return QStringLiteral("00000000-0000-4000-8000-%1").arg(++count_, 12, 10, QLatin1Char('0'));
    }

private:
    int count_ = 0;
};

// Must keep the same pattern as CountingUUIDs, since the tests compare its result with the
// identifiers the client was given. For example, 11 is padded to twelve digits ending in 011.
QString fixedId(int number) {
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(number, 12, 10, QLatin1Char('0'));
}

// An identifier store that counts how often it is used.
class CountingIDStore final : public ConsentIDStore {
public:
    std::optional<QString> load() override {
        // Counting reads as well as writes lets a test show that the store was not touched at all.
        ++loads;
        return id;
    }
    void save(const QString& value) override {
        ++saves;
        id = value;
    }
    std::optional<QString> id;
    int loads = 0;
    int saves = 0;
};

// Holds the first send until `release`, then answers through the scripted
// transport; notes the largest number of sends under way at once.
class HeldTransport final : public ConsentEvidenceTransport {
public:
    explicit HeldTransport(std::shared_ptr<MockConsentEvidenceTransport> inner) : inner_(std::move(inner)) {}

    // The mutex is given up while the first send waits and is not held during the inner send. A
    // second send could therefore enter and raise the count to 2, which is what makes a maximum of
    // 1 a real finding.
    ConsentEvidenceSendResult send(const QByteArray& body, std::stop_token token) override {
        {
            std::unique_lock lock(mutex_);
            maxAtOnce_ = std::max(maxAtOnce_, ++underWay_);
            if (!held_) {
                // Stays set for good, so only the first send is held; later ones go straight
                // through to the inner transport.
                held_ = true;
                holding_ = true;
                changed_.notify_all();
                changed_.wait(lock, [this] { return !holding_; });
            }
        }
        const ConsentEvidenceSendResult result = inner_->send(body, token);
        const std::lock_guard lock(mutex_);
        --underWay_;
        return result;
    }

    // Call this before release. It returns at once if a send is already being held, but after
    // release the flag is down again and no later send raises it, so the wait would not end.
    void waitUntilHolding() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return holding_; });
    }
    void release() {
        const std::lock_guard lock(mutex_);
        // Changed under the mutex, so the waiting send cannot miss the change between testing its
        // condition and going to sleep.
        holding_ = false;
        changed_.notify_all();
    }
    int maxAtOnce() const {
        const std::lock_guard lock(mutex_);
        return maxAtOnce_;
    }

private:
    std::shared_ptr<MockConsentEvidenceTransport> inner_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool holding_ = false;
    int underWay_ = 0;
    int maxAtOnce_ = 0;
};

// Waits until only `holders` delivery tasks still hold the client: a task
// holds it to its end, and the test holds it too.
void waitForTasksToEnd(const std::shared_ptr<ConsentEvidenceClient>& client, long holders) {
    while (client.use_count() > holders + 1) std::this_thread::yield();
}

// Builds the expected text with the same event code that the client's records are compared
// against. Such comparisons show which event was sent, with which numbers and in which order, but
// not that the JSON itself is right; one test below spells that out by hand. The result is
// dereferenced unchecked, so the arguments must make a valid event.
std::string body(ConsentEvidenceDecision decision, bool first, int consent, int event,
                 ConsentLanguage language = ConsentLanguage::en) {
    const auto made = ConsentEvidenceEvent::make(decision, first, fixedId(consent), fixedId(event),
                                                 QStringLiteral("b1"), language);
    return made.body()->toStdString();
}

// Turns the bodies into strings, which googletest prints readably when a comparison fails.
std::vector<std::string> texts(const std::vector<QByteArray>& bodies) {
    std::vector<std::string> result;
    for (const QByteArray& bytes : bodies) result.push_back(bytes.toStdString());
    return result;
}

std::vector<QString> eventIds(const std::vector<ConsentEvidenceClient::Entry>& entries) {
    std::vector<QString> result;
    for (const auto& entry : entries) result.push_back(entry.eventId);
    return result;
}

// The members are initialised in the order they are declared, and the client is built from the two
// before it, so it has to stay last. Each setup gets its own counter, so numbering starts at 1 in
// every test.
struct ClientWithMock {
    std::shared_ptr<MockConsentEvidenceTransport> mock = std::make_shared<MockConsentEvidenceTransport>();
    std::shared_ptr<ConsentIDStore> ids = std::make_shared<InMemoryConsentIDStore>();
    std::shared_ptr<ConsentEvidenceClient> client =
        ConsentEvidenceClient::make(mock, ids, QStringLiteral("b1"), [] { return ConsentLanguage::en; }, CountingUUIDs());
};

TEST(ConsentEvidenceClientTest, AClientWithoutTransportDoesNothing) {
    auto ids = std::make_shared<CountingIDStore>();
    const auto client = ConsentEvidenceClient::make(nullptr, ids, QStringLiteral("b1"),
                                                    [] { return ConsentLanguage::en; }, CountingUUIDs());
    client->record(ConsentEvidenceDecision::grant);
    client->flush();
    client->settle();
    EXPECT_EQ(client->pendingCount(), 0U);
    // Without a transport the client must not even read the store, let alone create an identifier
    // that no record would use.
    EXPECT_EQ(ids->loads, 0);
    EXPECT_EQ(ids->saves, 0);
}

TEST(ConsentEvidenceClientTest, AFirstGrantCreatesTheIdentifierAndLaterRecordsReuseIt) {
    ClientWithMock setup;
    setup.client->record(ConsentEvidenceDecision::grant);
    setup.client->settle();
    // The grant found no identifier, so it took number 1 for the consent and number 2 for its own
    // event. The next two records reuse 1 and take 3 and 4.
    EXPECT_EQ(setup.ids->load(), fixedId(1));
    setup.client->record(ConsentEvidenceDecision::grant);
    setup.client->settle();
    setup.client->record(ConsentEvidenceDecision::withdraw);
    setup.client->settle();

    EXPECT_EQ(texts(setup.mock->bodies()),
              (std::vector<std::string>{body(ConsentEvidenceDecision::grant, true, 1, 2),
                                        body(ConsentEvidenceDecision::grant, false, 1, 3),
                                        body(ConsentEvidenceDecision::withdraw, false, 1, 4)}));
    // The hand-written text pins the serialisation itself: the key order, the spelling of the
    // values and the absence of spaces. The comparison above could not notice a change there, as
    // both of its sides would change together.
    EXPECT_EQ(setup.mock->bodies().front().toStdString(),
              "{\"action\":\"save_preferences\",\"bannerVersion\":\"b1\","
              "\"categories\":{\"analytics\":true,\"marketing\":false,\"necessary\":true},"
              "\"consentId\":\"00000000-0000-4000-8000-000000000001\","
              "\"eventId\":\"00000000-0000-4000-8000-000000000002\","
              "\"eventType\":\"grant\",\"language\":\"en\",\"site\":\"morvane-app\"}");
    EXPECT_EQ(setup.client->pendingCount(), 0U);
}

// What makes a record the first is that no identifier existed, not that it is a grant. The
// withdrawal creates identifier 1 and is marked first, so the grant after it is not.
TEST(ConsentEvidenceClientTest, AWithdrawalOnAFreshInstallationMakesTheNextGrantAnUpdate) {
    ClientWithMock setup;
    setup.client->record(ConsentEvidenceDecision::withdraw);
    setup.client->settle();
    EXPECT_EQ(setup.ids->load(), fixedId(1));
    setup.client->record(ConsentEvidenceDecision::grant);
    setup.client->settle();
    EXPECT_EQ(texts(setup.mock->bodies()),
              (std::vector<std::string>{body(ConsentEvidenceDecision::withdraw, true, 1, 2),
                                        body(ConsentEvidenceDecision::grant, false, 1, 3)}));
}

TEST(ConsentEvidenceClientTest, AnUpperCaseStoredIdentifierIsReplacedAndTheGrantIsFirst) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("settings.ini"));
    {
        // The inner scope matters: destroying the QSettings object writes the value out before the
        // client's store opens the file.
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue(UserDefaultsConsentIDStore::key(), QStringLiteral("3F2A6C1E-8B4D-4E7F-9A21-0C5D7E8F9A1B"));
    }
    // The callback gives German here, unlike in the other tests, so the expected body also shows
    // that the language comes from the callback and not from a fixed default.
    auto mock = std::make_shared<MockConsentEvidenceTransport>();
    const auto client = ConsentEvidenceClient::make(mock, std::make_shared<UserDefaultsConsentIDStore>(file),
                                                    QStringLiteral("b1"), [] { return ConsentLanguage::de; },
                                                    CountingUUIDs());
    client->record(ConsentEvidenceDecision::grant);
    client->settle();
    // The stored text is not accepted as an identifier, so the client behaves as on a fresh
    // installation: number 1 is made and saved, and the grant is marked first.
    EXPECT_EQ(texts(mock->bodies()),
              std::vector<std::string>{body(ConsentEvidenceDecision::grant, true, 1, 2, ConsentLanguage::de)});
    const QSettings settings(file, QSettings::IniFormat);
    EXPECT_EQ(settings.value(UserDefaultsConsentIDStore::key()).toString(), fixedId(1));
}

TEST(ConsentEvidenceClientTest, AnInvalidBannerVersionQueuesNothingButKeepsTheIdentifier) {
    auto mock = std::make_shared<MockConsentEvidenceTransport>();
    auto ids = std::make_shared<InMemoryConsentIDStore>();
    // The space and the capital letter make this banner version unacceptable, so no event body can
    // be made from it.
    const auto client = ConsentEvidenceClient::make(mock, ids, QStringLiteral("B 1"),
                                                    [] { return ConsentLanguage::en; }, CountingUUIDs());
    client->record(ConsentEvidenceDecision::grant);
    client->settle();
    EXPECT_EQ(client->pendingCount(), 0U);
    EXPECT_EQ(mock->attempts(), 0);
    // The identifier is created and saved before the event is found to be unusable, and it is not
    // taken back. A later valid record would thus find it.
    EXPECT_EQ(ids->load(), fixedId(1));
}

TEST(ConsentEvidenceClientTest, WhileTheServiceIsUnavailableTheNewestEightWait) {
    ClientWithMock setup;
    setup.mock->setFailAlways(true);
    // Ten grants use event numbers 2 to 11. The queue keeps eight, so the two oldest, 2 and 3, are
    // pushed out and 4 to 11 remain, in the order they were recorded.
    for (int index = 0; index < 10; ++index) setup.client->record(ConsentEvidenceDecision::grant);
    setup.client->settle();

    EXPECT_EQ(setup.client->pendingCount(), ConsentEvidenceClient::maxQueued);
    // Settling ends although entries remain: a failed attempt stops the delivery, and it does not
    // keep trying until the queue is empty.
    EXPECT_FALSE(setup.client->isDelivering());
    // Identifier 1 is the consent identifier; the events are 2 to 11.
    std::vector<QString> newest;
    for (int number = 4; number <= 11; ++number) newest.push_back(fixedId(number));
    EXPECT_EQ(eventIds(setup.client->queued()), newest);
    EXPECT_TRUE(setup.mock->bodies().empty());
}

TEST(ConsentEvidenceClientTest, ARefusedBodyIsDroppedAndTheLoopDeliversWhatWasQueuedMeanwhile) {
    auto mock = std::make_shared<MockConsentEvidenceTransport>();
    auto held = std::make_shared<HeldTransport>(mock);
    const auto client = ConsentEvidenceClient::make(held, std::make_shared<InMemoryConsentIDStore>(),
                                                    QStringLiteral("b1"), [] { return ConsentLanguage::en; },
                                                    CountingUUIDs());
    // Set before the first record, because its delivery may reach the transport as soon as record
    // is called. The refusal therefore meets the grant and not the withdrawal.
    mock->setRejectNext(true);
    client->record(ConsentEvidenceDecision::grant);
    held->waitUntilHolding();
    client->record(ConsentEvidenceDecision::withdraw);
    // The entry being sent still counts as pending; it leaves the queue only once the transport
    // has answered.
    EXPECT_EQ(client->pendingCount(), 2U);
    // The second task found the first one delivering and ended.
    waitForTasksToEnd(client, 1);
    held->release();
    client->settle();

    EXPECT_EQ(client->pendingCount(), 0U);
    EXPECT_FALSE(client->isDelivering());
    // One attempt for the refused grant and one for the withdrawal: a refused body is not tried
    // again, and it does not block the entry behind it. Only the withdrawal reaches the accepted
    // bodies.
    EXPECT_EQ(mock->attempts(), 2);
    // The second record arrived while a send was under way, yet no second send started beside it;
    // the running loop took the new entry.
    EXPECT_EQ(held->maxAtOnce(), 1);
    EXPECT_EQ(texts(mock->bodies()), std::vector<std::string>{body(ConsentEvidenceDecision::withdraw, false, 1, 3)});
}

TEST(ConsentEvidenceClientTest, AnUnavailableServiceStopsTheLoopWithEveryEntryKept) {
    auto mock = std::make_shared<MockConsentEvidenceTransport>();
    auto held = std::make_shared<HeldTransport>(mock);
    const auto client = ConsentEvidenceClient::make(held, std::make_shared<InMemoryConsentIDStore>(),
                                                    QStringLiteral("b1"), [] { return ConsentLanguage::en; },
                                                    CountingUUIDs());
    // Only one failure is scripted, so a second attempt would succeed. The single attempt counted
    // below shows that the loop stopped by itself and did not go on to the next entry.
    mock->setFailNext(true);
    client->record(ConsentEvidenceDecision::grant);
    held->waitUntilHolding();
    client->record(ConsentEvidenceDecision::grant);
    waitForTasksToEnd(client, 1);
    held->release();
    client->settle();

    // Unlike a refused body, one that met an unavailable service stays at the head of the queue,
    // with its event number unchanged.
    EXPECT_EQ(eventIds(client->queued()), (std::vector<QString>{fixedId(2), fixedId(3)}));
    EXPECT_FALSE(client->isDelivering());
    EXPECT_EQ(mock->attempts(), 1);

    // The next record starts a delivery that takes the oldest first.
    client->record(ConsentEvidenceDecision::withdraw);
    client->settle();
    EXPECT_EQ(client->pendingCount(), 0U);
    // The entries go out as they were first recorded: event 2 still carries the first mark
    // although it is delivered late, and the new withdrawal comes after both grants.
    EXPECT_EQ(texts(mock->bodies()), (std::vector<std::string>{body(ConsentEvidenceDecision::grant, true, 1, 2),
                                                               body(ConsentEvidenceDecision::grant, false, 1, 3),
                                                               body(ConsentEvidenceDecision::withdraw, false, 1, 4)}));
}

// The latest task ends at once when an older one is delivering: settling must
// still wait for that older loop.
TEST(ConsentEvidenceClientTest, SettleReturnsOnlyOnceNoDeliveryRuns) {
    auto mock = std::make_shared<MockConsentEvidenceTransport>();
    auto held = std::make_shared<HeldTransport>(mock);
    auto client = ConsentEvidenceClient::make(held, std::make_shared<InMemoryConsentIDStore>(), QStringLiteral("b1"),
                                              [] { return ConsentLanguage::en; }, CountingUUIDs());
    client->record(ConsentEvidenceDecision::grant);
    held->waitUntilHolding();
    client->record(ConsentEvidenceDecision::grant);
    // From here on just the held first task is left. Settling that waited for the latest task
    // alone would return at once, with entries still pending.
    waitForTasksToEnd(client, 1);

    std::atomic<bool> settling = false;
    // This and the flag below start with values the final checks refuse, so they pass only if the
    // settler thread has written both.
    std::size_t pendingAtReturn = 99;
    bool deliveringAtReturn = true;
    std::thread settler([&] {
        // Raised just before settle, so the main thread may release the send slightly before or
        // after settling begins. The checks below must hold in either case.
        settling = true;
        client->settle();
        pendingAtReturn = client->pendingCount();
        deliveringAtReturn = client->isDelivering();
    });
    while (!settling) std::this_thread::yield();
    held->release();
    // The two results are plain variables written by the other thread; the join orders those
    // writes before the reads below.
    settler.join();

    EXPECT_EQ(pendingAtReturn, 0U);
    EXPECT_FALSE(deliveringAtReturn);
    EXPECT_EQ(mock->bodies().size(), 2U);
}

TEST(MockConsentEvidenceTransportTest, RejectsOnceThenFailsAlwaysCountingEveryAttempt) {
    MockConsentEvidenceTransport mock;
    mock.setRejectNext(true);
    // Both settings are active at once to fix their order: the single rejection is used up first,
    // and the lasting failure applies from the second send on.
    mock.setFailAlways(true);
    const QByteArray sample = QByteArrayLiteral("{}");
    EXPECT_EQ(mock.send(sample, {}), ConsentEvidenceSendResult(std::unexpected(ConsentEvidenceTransportError::rejected)));
    EXPECT_EQ(mock.send(sample, {}),
              ConsentEvidenceSendResult(std::unexpected(ConsentEvidenceTransportError::unavailable)));
    EXPECT_EQ(mock.send(sample, {}),
              ConsentEvidenceSendResult(std::unexpected(ConsentEvidenceTransportError::unavailable)));
    EXPECT_EQ(mock.attempts(), 3);
    EXPECT_TRUE(mock.bodies().empty());

    mock.setFailAlways(false);
    // A single failure this time: the fourth send fails and the fifth is accepted. All five count
    // as attempts, but only the accepted body is kept.
    mock.setFailNext(true);
    EXPECT_FALSE(mock.send(sample, {}).has_value());
    EXPECT_TRUE(mock.send(sample, {}).has_value());
    EXPECT_EQ(mock.attempts(), 5);
    EXPECT_EQ(mock.bodies(), std::vector<QByteArray>{sample});
}

}  // namespace
}  // namespace mvcore
