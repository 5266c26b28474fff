#include "MVCore/consent/UsageDataConsentModel.h"

#include <QPointer>
#include <QString>

#include <chrono>
#include <coroutine>
#include <utility>

namespace mvcore {

namespace {

QCoro::Task<bool> answer(bool value) {
    co_return value;
}

}  // namespace

// The queued save steps. Each holds what it needs in its own frame and
// reaches the model through a guarded pointer, checked after every
// suspension.
class UsageDataConsentModel::Steps {
public:
    static QCoro::Task<bool> save(SerialQueue::Awaiter waitForTurn, QPointer<UsageDataConsentModel> model,
                                  std::shared_ptr<UsageDataConsentStore> store, Clock now, bool granting,
                                  GenerationCounter::Generation mine) {
        // As a newly started task would: an operation called right after
        // another one is started overtakes it before the earlier step has
        // begun, and that step then saves nothing.
        co_await nextTurn();
        const SerialQueue::Turn turn = co_await waitForTurn;
        // A grant overtaken before its turn saves nothing; a withdrawal is
        // saved whatever came after it.
        if (granting && (model.isNull() || !model->generation_.isCurrent(mine))) co_return false;

        const Date date = now();
        const UsageDataConsentRecord record{.granted = granting, .date = date,
                                            .policyVersion = UsageDataPolicy::version};
        const UsageDataConsentSave saved = co_await store->save(record);
        if (model.isNull() || !model->generation_.isCurrent(mine)) co_return false;
        if (!saved) {
            model->phase_.set(Failed{.wantedOn = granting});
            co_return false;
        }
        if (granting) {
            model->applyGrant(date);
        } else {
            model->applyWithdrawal(date);
        }
        co_return true;
    }
};

UsageDataConsentModel::UsageDataConsentModel(std::shared_ptr<UsageDataConsentStore> store,
                                             std::shared_ptr<UsageDataGate> gate,
                                             std::shared_ptr<UsageInstallIDResetting> installIDResetter,
                                             std::shared_ptr<ConsentEvidenceRecording> evidence,
                                             std::shared_ptr<AppDiagnostics> diagnostics, Clock now,
                                             QObject* parent)
    : QObject(parent),
      observation_([this] { emit changed(); }),
      isOn_(false, observation_),
      hasDecided_(false, observation_),
      lastChoice_(std::nullopt, observation_),
      phase_(Idle{}, observation_),
      storedValueUnreadable_(false, observation_),
      needsReask_(false, observation_),
      installIDWasReset_(false, observation_),
      gate_(std::move(gate)),
      installIDResetter_(std::move(installIDResetter)),
      evidence_(std::move(evidence)),
      diagnostics_(std::move(diagnostics)),
      store_(std::move(store)),
      now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })) {
    start();
}

void UsageDataConsentModel::start() {
    const ObservationBatch::Scope operation = observation_.scope();
    const UsageDataConsentLoad loaded = store_->load();
    if (!loaded) {
        // Consent stays off until the user grants again; that save replaces
        // the unreadable value.
        storedValueUnreadable_.set(true);
    } else if (const std::optional<UsageDataConsentRecord>& record = *loaded; record) {
        if (!record->granted) {
            hasDecided_.set(true);
            lastChoice_.set(record->date);
        } else if (record->policyVersion != UsageDataPolicy::version) {
            needsReask_.set(true);
        } else {
            hasDecided_.set(true);
            lastChoice_.set(record->date);
            gate_->openForPolicy(UsageDataPolicy::version);
            isOn_.set(true);
        }
    }
    // Diagnostics run at launch exactly when a current grant was loaded.
    if (diagnostics_) diagnostics_->setEnabled(isOn());
}

QCoro::Task<bool> UsageDataConsentModel::grant() {
    const GenerationCounter::Generation mine = generation_.advance();
    {
        const ObservationBatch::Scope operation = observation_.scope();
        phase_.set(Saving{});
        installIDWasReset_.set(false);
    }
    return queue(true, mine);
}

QCoro::Task<bool> UsageDataConsentModel::withdraw() {
    const GenerationCounter::Generation mine = generation_.advance();
    {
        // Collection stops before anything is saved, so even a withdrawal
        // that fails to save leaves nothing counted or reported.
        const ObservationBatch::Scope operation = observation_.scope();
        gate_->closeAndDiscard();
        isOn_.set(false);
        if (diagnostics_) diagnostics_->setEnabled(false);
        installIDWasReset_.set(false);
        needsReask_.set(false);
        phase_.set(Saving{});
    }
    return queue(false, mine);
}

QCoro::Task<bool> UsageDataConsentModel::setOn(bool on) {
    return on ? grant() : withdraw();
}

QCoro::Task<bool> UsageDataConsentModel::retry() {
    if (const auto* failed = std::get_if<Failed>(&phase())) return failed->wantedOn ? grant() : withdraw();
    return answer(false);
}

bool UsageDataConsentModel::resetInstallID() {
    if (!isOn() || std::holds_alternative<Saving>(phase()) || !installIDResetter_) return false;
    if (!installIDResetter_->resetInstallID()) return false;
    installIDWasReset_.set(true);
    return true;
}

void UsageDataConsentModel::reportDiagnosticFailure() {
    if (isOn() && diagnostics_) diagnostics_->recordError({});
}

const QUrl& UsageDataConsentModel::learnMoreURL() {
    static const QUrl url = [] {
        const QUrl built(QStringLiteral("https://%1/privacy").arg(QLatin1String(makerWebHost)), QUrl::StrictMode);
        if (!built.isValid() || built.host().isEmpty()) qFatal("The privacy page's address does not parse.");
        return built;
    }();
    return url;
}

QCoro::Task<bool> UsageDataConsentModel::queue(bool granting, GenerationCounter::Generation mine) {
    // The place in the queue is taken now, in the order of the calls.
    return Steps::save(tail_.turn(), QPointer<UsageDataConsentModel>(this), store_, now_, granting, mine);
}

void UsageDataConsentModel::applyGrant(Date date) {
    const ObservationBatch::Scope operation = observation_.scope();
    hasDecided_.set(true);
    lastChoice_.set(date);
    needsReask_.set(false);
    gate_->openForPolicy(UsageDataPolicy::version);
    isOn_.set(true);
    phase_.set(SavedOn{});
    if (diagnostics_) diagnostics_->setEnabled(true);
    if (evidence_) evidence_->record(ConsentEvidenceDecision::grant);
}

void UsageDataConsentModel::applyWithdrawal(Date date) {
    const ObservationBatch::Scope operation = observation_.scope();
    hasDecided_.set(true);
    lastChoice_.set(date);
    phase_.set(SavedOff{});
    if (evidence_) evidence_->record(ConsentEvidenceDecision::withdraw);
}

}  // namespace mvcore
