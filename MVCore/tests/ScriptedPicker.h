// A folder picker that tests script: it records every request and answers
// each with the outcome the test set, without any window.
#pragma once

#include <QCoro/QCoroTask>

#include <functional>
#include <utility>
#include <vector>

#include "MVCore/foundation/FolderPicker.h"

namespace mvcore::testing {

// Answers every choice with `answer`; `whileOpen` runs while it is open.
class ScriptedPicker final : public FolderPicking {
public:
    ScriptedPicker() = default;
    explicit ScriptedPicker(FolderPickerOutcome outcome) : answer(std::move(outcome)) {}

    FolderPickerOutcome answer = FolderPickerCancelled{};
    std::function<void()> whileOpen;
    int opened = 0;
    std::vector<FolderPickerRequest> requests;  // every request, in order

    QCoro::Task<FolderPickerOutcome> pick(FolderPickerRequest request) override {
        ++opened;
        requests.push_back(request);
        if (whileOpen) whileOpen();
        co_return FolderPickerOutcome(answer);
    }
};

}  // namespace mvcore::testing
