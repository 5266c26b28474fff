// Shared by the destructive flows (Empty Trash, uninstall): the modal flow
// of one operation as an observed phase, with whether a started operation
// is still held, and what the quit coordinator reads of it. Main thread only.
#pragma once

#include <utility>

#include "MVCore/foundation/AppLifecycleCoordinator.h"
#include "MVCore/sections/PhasedModel.h"

namespace mvcore {

// Shared by the flows: the modal flow of one destructive operation, with
// whether a started operation is still observed, stopped or released.
template <class FlowType>
class FlowModel : public PhasedModel<FlowType> {
public:
    using Flow = FlowType;

    explicit FlowModel(Flow initial) : PhasedModel<FlowType>(std::move(initial)) {}

    const Flow& flow() const { return this->phase(); }
    void setFlow(Flow flow) { this->setPhase(std::move(flow)); }
    // A started operation is still held.
    bool holdsMutationControl() const { return mutationControlHeld_; }
    void setMutationControlHeld(bool held) { mutationControlHeld_ = held; }

    // --- what the quit coordinator reads ---
    // Until their runs join these flows, whether the engine has taken the
    // started operation (its receipt) and how a stop went are set by hand.
    bool holdsReceipt() const { return receiptHeld_; }
    void setReceiptHeld(bool held) { receiptHeld_ = held; }
    QuitStopHealth quitHealth() const { return quitHealth_; }
    void setQuitHealth(QuitStopHealth health) { quitHealth_ = health; }
    // A quit asked the held operation to stop.
    bool quitStopRequested() const { return quitStopRequested_; }

protected:
    // A new stop request makes an earlier failed one no longer the news.
    void requestQuitStop() {
        if (quitHealth_ == QuitStopHealth::stopFailed) quitHealth_ = QuitStopHealth::ok;
        quitStopRequested_ = true;
    }

private:
    bool mutationControlHeld_ = false;
    bool receiptHeld_ = false;
    QuitStopHealth quitHealth_ = QuitStopHealth::ok;
    bool quitStopRequested_ = false;
};

}  // namespace mvcore
