// The one place where the user's usage-data choice is decided, stored and
// applied. It loads the stored choice when built, holds what the onboarding
// step and the privacy card show, and carries out the user's actions: grant,
// withdraw, retry a failed save, reset the analytics install identifier.
//
// Applying a choice means, in this order: saving it, opening or closing the
// usage-data gate, switching the consent-gated crash diagnostics and
// recording consent evidence. This model is the only component that does any
// of these; onboarding, the settings window and the application go through
// it, and submit usage events through its `gate()`.
//
// Saves run strictly one after another in the order the operations were
// called, each step started from the event loop, and only the latest
// operation's outcome reaches the observed state: an operation overtaken by a
// later one ends without touching it. A withdrawal closes the gate and
// switches diagnostics off at once, before anything is saved, so a failed
// save never leaves collection running.
//
// Failures are reported through state only: `phase()` failed, a false
// result, `storedValueUnreadable()`.
//
// Main thread only. Each observed member notifies only when its value
// changes; an operation stores all of its members first, then emits
// `changed()` once.
#pragma once

#include <QObject>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "MVCore/consent/ConsentCollaborators.h"
#include "MVCore/consent/UsageDataConsentStore.h"
#include "MVCore/consent/UsageDataGate.h"
#include "MVCore/foundation/Async.h"
#include "MVCore/foundation/Date.h"
#include "MVCore/foundation/ObservedProperty.h"

namespace mvcore {

class UsageDataConsentModel final : public QObject {
    Q_OBJECT

public:
    // The latest save failed; `wantedOn` is true for a grant.
    struct Failed {
        bool wantedOn = false;
        bool operator==(const Failed&) const = default;
    };
    // Nothing was started since launch.
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Saving {
        bool operator==(const Saving&) const = default;
    };
    struct SavedOn {
        bool operator==(const SavedOn&) const = default;
    };
    struct SavedOff {
        bool operator==(const SavedOff&) const = default;
    };
    // Progress of the latest grant or withdrawal.
    using Phase = std::variant<Failed, Idle, Saving, SavedOn, SavedOff>;

    // The clock of the record dates; callable from any thread.
    using Clock = std::function<Date()>;

    // The host of the maker's web site, which holds the privacy page.
    static constexpr const char* makerWebHost = "tessaryn.com";

    // Loads the stored choice and applies it. Only a stored grant of the
    // current policy opens the gate; diagnostics are switched to match in
    // every case. Nothing is saved and no evidence is recorded.
    UsageDataConsentModel(std::shared_ptr<UsageDataConsentStore> store, std::shared_ptr<UsageDataGate> gate,
                          std::shared_ptr<UsageInstallIDResetting> installIDResetter,
                          std::shared_ptr<ConsentEvidenceRecording> evidence,
                          std::shared_ptr<AppDiagnostics> diagnostics, Clock now = {}, QObject* parent = nullptr);

    // Usage data is being collected: a current grant is in force and the
    // gate is open.
    bool isOn() const { return isOn_.get(); }
    // The user has answered at least once under a record the model accepts.
    bool hasDecided() const { return hasDecided_.get(); }
    // The date of the choice in force.
    const std::optional<Date>& lastChoice() const { return lastChoice_.get(); }
    const Phase& phase() const { return phase_.get(); }
    // The stored choice could not be read at start-up.
    bool storedValueUnreadable() const { return storedValueUnreadable_.get(); }
    // The stored grant was given for another policy version.
    bool needsReask() const { return needsReask_.get(); }
    // The install identifier was replaced since the last grant or withdrawal.
    bool installIDWasReset() const { return installIDWasReset_.get(); }
    const std::shared_ptr<UsageDataGate>& gate() const { return gate_; }
    // Grants and withdrawals started; identifies the latest one.
    GenerationCounter::Generation generation() const { return generation_.current(); }

    // True when this grant was saved and applied.
    QCoro::Task<bool> grant();
    // True when this withdrawal was saved and applied.
    QCoro::Task<bool> withdraw();
    QCoro::Task<bool> setOn(bool on);
    // Repeats the failed operation with a fresh date; false without any
    // effect unless `phase()` is failed.
    QCoro::Task<bool> retry();
    // Replaces the install identifier while collection is on and no save is
    // under way. Nothing is saved or sent.
    bool resetInstallID();
    // Sends one handled-error report with no addresses, while on.
    void reportDiagnosticFailure();

    // "https://" + `makerWebHost` + "/privacy".
    static const QUrl& learnMoreURL();

signals:
    void changed();

private:
    class Steps;

    void start();
    QCoro::Task<bool> queue(bool granting, GenerationCounter::Generation mine);
    // The saved choice's effects, for the latest operation only.
    void applyGrant(Date date);
    void applyWithdrawal(Date date);

    ObservationBatch observation_;
    ObservedProperty<bool> isOn_;
    ObservedProperty<bool> hasDecided_;
    ObservedProperty<std::optional<Date>> lastChoice_;
    ObservedProperty<Phase> phase_;
    ObservedProperty<bool> storedValueUnreadable_;
    ObservedProperty<bool> needsReask_;
    ObservedProperty<bool> installIDWasReset_;
    const std::shared_ptr<UsageDataGate> gate_;
    const std::shared_ptr<UsageInstallIDResetting> installIDResetter_;
    const std::shared_ptr<ConsentEvidenceRecording> evidence_;
    const std::shared_ptr<AppDiagnostics> diagnostics_;
    const std::shared_ptr<UsageDataConsentStore> store_;
    const Clock now_;
    GenerationCounter generation_;
    // The end of the queue of saves.
    SerialQueue tail_;
};

}  // namespace mvcore
