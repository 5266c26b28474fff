// Quit safety. `AppLifecycleCoordinator` decides every quit request of the
// application: with no work running the application terminates at once;
// while a scan, a move to the Trash, Empty Trash or an uninstall runs it asks
// the user, and on Quit latches a stop of the work, polls until the work is
// quiescent and then terminates, or after a fixed bound keeps the
// application open with a refusal notice, so quitting never cuts work off
// unannounced nor leaves the history claiming what did not happen. It knows
// the work through `QuitWorkSource` (the live store) and the user through
// three small presentation interfaces (the application's window layer), and
// owns the texts of both alerts. `AppVersion::footer`, the version line of
// the settings window, lives here too.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/foundation/RawValues.h"

namespace mvcore {

enum class QuitWorkKind : std::uint8_t { scan, trashMove, emptyTrash, uninstall };
template <>
struct RawValueTable<QuitWorkKind> {
    static constexpr RawValueCase<QuitWorkKind> cases[] = {
        {QuitWorkKind::scan, "scan"},
        {QuitWorkKind::trashMove, "trashMove"},
        {QuitWorkKind::emptyTrash, "emptyTrash"},
        {QuitWorkKind::uninstall, "uninstall"},
    };
};

enum class QuitWorkPhase : std::uint8_t { preparing, active };
template <>
struct RawValueTable<QuitWorkPhase> {
    static constexpr RawValueCase<QuitWorkPhase> cases[] = {
        {QuitWorkPhase::preparing, "preparing"},
        {QuitWorkPhase::active, "active"},
    };
};

// The work that runs now, or none.
struct QuitWork {
    struct Running {
        QuitWorkKind kind = QuitWorkKind::scan;
        QuitWorkPhase phase = QuitWorkPhase::preparing;
        bool operator==(const Running&) const = default;
    };

    static QuitWork none() { return {}; }
    static QuitWork running(QuitWorkKind kind, QuitWorkPhase phase) { return {Running{kind, phase}}; }

    bool isIdle() const { return !work.has_value(); }
    bool operator==(const QuitWork&) const = default;

    std::optional<Running> work;
};

enum class QuitStopHealth : std::uint8_t { ok, stopFailed, uncertain };
template <>
struct RawValueTable<QuitStopHealth> {
    static constexpr RawValueCase<QuitStopHealth> cases[] = {
        {QuitStopHealth::ok, "ok"},
        {QuitStopHealth::stopFailed, "stopFailed"},
        {QuitStopHealth::uncertain, "uncertain"},
    };
};

enum class QuitDecision : std::uint8_t { cancel, quit };
template <>
struct RawValueTable<QuitDecision> {
    static constexpr RawValueCase<QuitDecision> cases[] = {
        {QuitDecision::cancel, "cancel"},
        {QuitDecision::quit, "quit"},
    };
};

enum class QuitRefusal : std::uint8_t { stopFailed, stillStopping, uncertain };
template <>
struct RawValueTable<QuitRefusal> {
    static constexpr RawValueCase<QuitRefusal> cases[] = {
        {QuitRefusal::stopFailed, "stopFailed"},
        {QuitRefusal::stillStopping, "stillStopping"},
        {QuitRefusal::uncertain, "uncertain"},
    };
};

enum class TerminationAnswer : std::uint8_t { now, later };
template <>
struct RawValueTable<TerminationAnswer> {
    static constexpr RawValueCase<TerminationAnswer> cases[] = {
        {TerminationAnswer::now, "now"},
        {TerminationAnswer::later, "later"},
    };
};

struct QuitPolicy {
    double stopBound = 5;      // seconds
    double pollInterval = 0.1; // seconds
    bool operator==(const QuitPolicy&) const = default;
};

// The confirmation alert: title and body depend on the kind of work only.
struct QuitDialogContent {
    explicit QuitDialogContent(const QuitWork& work);

    static QString cancelLabel();  // "Cancel"
    static QString quitLabel();    // "Quit"
    static QString label(QuitDecision decision);

    QString title;
    QString body;
    std::vector<QuitDecision> buttons;  // always cancel, then quit

    bool operator==(const QuitDialogContent&) const = default;
};

// The alert that keeps the application open.
struct QuitRefusalContent {
    explicit QuitRefusalContent(QuitRefusal refusal);

    static QString keepOpenLabel();  // "Keep Open"

    QString title;
    QString body;

    bool operator==(const QuitRefusalContent&) const = default;
};

// The work the coordinator protects; the live store implements it.
class QuitWorkSource {
public:
    virtual ~QuitWorkSource() = default;
    virtual QuitWork currentQuitWork() = 0;
    virtual void setQuitPending(bool pending) { (void)pending; }
    virtual void latchQuitStop() = 0;
    virtual bool isQuitQuiescent() const = 0;
    virtual QuitStopHealth quitStopHealth() const = 0;
};

class QuitConfirming {
public:
    virtual ~QuitConfirming() = default;
    // Shows the alert for `work`; `decide` runs on the main thread, possibly
    // after the call returned.
    virtual void confirmQuit(const QuitWork& work, std::function<void(QuitDecision)> decide) = 0;
};

class QuitNoticePresenting {
public:
    virtual ~QuitNoticePresenting() = default;
    virtual void presentQuitRefused(QuitRefusal refusal) = 0;
};

class TerminationReplying {
public:
    virtual ~TerminationReplying() = default;
    // Answers the platform's pending request to terminate later.
    virtual void reply(bool shouldTerminate) = 0;
};

class AppLifecycleCoordinator final : public QObject {
    Q_OBJECT

public:
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Confirming {
        std::int64_t attempt = 0;
        bool operator==(const Confirming&) const = default;
    };
    struct Stopping {
        std::int64_t attempt = 0;
        bool operator==(const Stopping&) const = default;
    };
    struct Terminated {
        bool operator==(const Terminated&) const = default;
    };
    using State = std::variant<Idle, Confirming, Stopping, Terminated>;

    AppLifecycleCoordinator(std::shared_ptr<QuitWorkSource> source, std::shared_ptr<QuitConfirming> confirmer,
                            std::shared_ptr<QuitNoticePresenting> notices,
                            std::shared_ptr<TerminationReplying> replier, std::shared_ptr<MVScheduler> scheduler,
                            QuitPolicy policy);
    ~AppLifecycleCoordinator() override;

    TerminationAnswer requestTermination();

    const State& state() const { return state_; }
    std::optional<QuitRefusal> lastRefusal() const { return lastRefusal_; }

private:
    void decided(QuitDecision decision, std::int64_t attempt);
    void poll(std::int64_t attempt);
    void expired(std::int64_t attempt);
    bool isStopping(std::int64_t attempt) const;
    void stopTimers();
    void terminate();
    void refuse(QuitRefusal refusal);

    State state_ = Idle{};
    std::optional<QuitRefusal> lastRefusal_;
    std::shared_ptr<QuitWorkSource> source_;
    std::shared_ptr<QuitConfirming> confirmer_;
    std::shared_ptr<QuitNoticePresenting> notices_;
    std::shared_ptr<TerminationReplying> replier_;
    std::shared_ptr<MVScheduler> scheduler_;
    QuitPolicy policy_;
    std::int64_t attempt_ = 0;
    std::vector<std::shared_ptr<MVCancellable>> timers_;
};

namespace AppVersion {
// The application's information table, generated by the build:
// "CFBundleShortVersionString" (the project version), "CFBundleVersion"
// (the build number, when one was given) and the two diagnostics keys
// "MorvaneDiagnosticsDSN" and "MorvaneDiagnosticsEnvironment" (only when the
// build sets them).
QVariantMap information();
// The settings window's version line from the application's information
// dictionary: "Morvane 2.1 (57)", "Morvane 2.1", "Morvane (57)" or "Morvane",
// as "CFBundleShortVersionString" and "CFBundleVersion" hold text or not.
QString footer(const std::optional<QVariantMap>& info);
// The version line of this build, from `information()`.
QString footer();
}  // namespace AppVersion

}  // namespace mvcore
