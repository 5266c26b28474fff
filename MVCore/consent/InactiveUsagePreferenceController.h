// Keeps a usage-data preference (unset, off or on) that lives in a
// revisioned repository: reads the confirmed value, takes the user's
// requests, writes them one at a time, each based on the revision it read,
// checks every write receipt, and publishes where it stands to the screens.
//
// Collection is never available through it: its collection switches are
// constantly false, nothing in the application builds one, and no
// repository exists. The live usage-data choice is the consent model's; this
// controller completes the consent module for a host that would keep the
// preference elsewhere.
//
// Main thread only. The published members follow the internal state only
// through `publish()`, one signal each, emitted after the member changed. A
// slot may make a request while publication runs: its change marks the
// publication dirty and the copy starts again from the first member, so once
// publication ends every published member equals the state.
#pragma once

#include <QObject>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>

#include "MVCore/consent/UsagePreferenceRepository.h"

namespace mvcore {

class InactiveUsagePreferenceController final : public QObject {
    Q_OBJECT

public:
    InactiveUsagePreferenceController(std::shared_ptr<UsagePreferenceRepository> repository,
                                      std::uint32_t supportedChoiceVersion, QObject* parent = nullptr);

    // Published.
    const std::optional<UsagePreferenceSnapshot>& confirmed() const { return confirmed_; }
    const std::optional<UsagePreferenceChoice>& requestedChoice() const { return requestedChoice_; }
    const UsagePreferencePhase& phase() const { return phase_; }

    // The user asked for off during this run; it stays so until the
    // application ends.
    bool sessionInhibited() const { return state_.inhibited; }
    // No request is accepted until a read succeeds.
    bool reloadRequired() const { return state_.reloadRequired; }
    bool collectsUsageData() const { return false; }
    bool mayInitializeCollector() const { return false; }
    bool collectionAvailableInThisBuild() const { return collectionAvailableInThisBuild_; }

    // Both read the repository; nothing happens while a read or a write runs.
    QCoro::Task<> load();
    QCoro::Task<> reload();

    UsagePreferenceRequestResult requestOn();
    // Inhibits the session first, whatever the answer.
    UsagePreferenceRequestResult requestOff();
    // Writes the requested choice again after a failure that kept the
    // write base.
    UsagePreferenceRequestResult retryRequestedChoice();

signals:
    void inhibitionNotificationChanged();
    void requestedChoiceChanged();
    void confirmedChanged();
    void phaseChanged();

private:
    struct State {
        std::optional<UsagePreferenceSnapshot> confirmed;
        std::optional<UsagePreferenceChoice> requestedChoice;
        UsagePreferencePhase phase = UsagePreferenceIdle{};
        bool inhibited = false;
        bool reloadRequired = true;
    };
    struct Pending {
        std::uint64_t id = 0;
        UsagePreferenceChoice choice = UsagePreferenceChoice::unset;
    };
    class Steps;

    QCoro::Task<> read();
    UsagePreferenceRequestResult request(UsagePreferenceChoice choice);
    // The next request id, unless they are used up.
    std::optional<std::uint64_t> takeRequestID();
    UsagePreferenceRequestResult startWrite(std::uint64_t id, UsagePreferenceChoice choice,
                                            const UsagePreferenceSnapshot& base);
    void finishRead(const std::optional<UsagePreferenceSnapshot>& snapshot,
                    std::optional<UsagePreferenceRepositoryFailure> failure);
    void finishWrite(const UsagePreferenceMutation& mutation,
                     const std::optional<UsagePreferenceMutationReceipt>& receipt,
                     std::optional<UsagePreferenceRepositoryFailure> failure);
    void fail(UsagePreferenceRepositoryFailure failure);
    void publish();
    // Copies one member; true when a slot's change dirtied the publication.
    template <class Value>
    bool copy(Value& published, const Value& source, void (InactiveUsagePreferenceController::*signal)());

    std::optional<UsagePreferenceSnapshot> confirmed_;
    std::optional<UsagePreferenceChoice> requestedChoice_;
    UsagePreferencePhase phase_ = UsagePreferenceIdle{};
    bool inhibitionNotification_ = false;
    const bool collectionAvailableInThisBuild_ = false;
    State state_;
    const std::shared_ptr<UsagePreferenceRepository> repository_;
    const std::uint32_t supportedChoiceVersion_;
    std::optional<UsagePreferenceSnapshot> writeBase_;
    std::uint64_t nextRequestID_ = 1;
    std::optional<Pending> pending_;
    std::optional<QCoro::Task<>> worker_;
    bool reading_ = false;
    bool publishing_ = false;
    bool publicationDirty_ = false;
};

}  // namespace mvcore
