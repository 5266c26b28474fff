// The shape every section and flow model of the core shares: a main-thread
// QObject whose phase is an observed property, announced with
// `phaseChanged()` and then `changed()` only when it really changes. The
// models that the store builds before their own work exists keep only this
// shape and the members the store and the screens read; their phase is set
// by tests, and a find, list or load they are asked for ends at once as
// after a failing finder.
#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <utility>
#include <variant>

#include "MVCore/foundation/ObservedProperty.h"

namespace mvcore {

class PhasedModelSignals : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void phaseChanged();
    // After every change of an observed property, after its own signal.
    void changed();
};

template <class PhaseType>
class PhasedModel : public PhasedModelSignals {
public:
    using Phase = PhaseType;

    explicit PhasedModel(Phase initial, QObject* parent = nullptr)
        : PhasedModelSignals(parent),
          observation_([this] { emit changed(); }),
          phase_(std::move(initial), observation_, [this] { emit phaseChanged(); }) {}

    const Phase& phase() const { return phase_.get(); }
    void setPhase(Phase phase) { phase_.set(std::move(phase)); }

    template <class Case>
    bool is() const {
        return std::holds_alternative<Case>(phase());
    }

protected:
    ObservationBatch observation_;
    ObservedProperty<Phase> phase_;
};

// The session a section's phase names: every case but idle carries one.
template <class Phase>
std::optional<QString> phaseSession(const Phase& phase) {
    return std::visit(
        [](const auto& current) -> std::optional<QString> {
            if constexpr (requires { current.session; }) {
                return current.session;
            } else {
                return std::nullopt;
            }
        },
        phase);
}

// The phases of a section that finds something for one scan session.
template <class Result>
struct SectionPhases {
    struct Finding {  // a search of this session is pending or running
        QString session{};
        bool operator==(const Finding&) const = default;
    };
    struct Ready {
        QString session{};
        Result result{};
        bool operator==(const Ready&) const = default;
    };
    struct Failed {  // no error detail is kept
        QString session{};
        bool operator==(const Failed&) const = default;
    };
    struct Idle {  // nothing requested
        bool operator==(const Idle&) const = default;
    };
    using Phase = std::variant<Finding, Ready, Failed, Idle>;
};

}  // namespace mvcore
