// The treemap browser of a completed scan: which directory is shown (a trail
// of crumbs below the scan's top), the load of that directory's bounded
// treemap, and the selected tile. The store owns one for the life of the
// process, resets it when the results it shows go away and starts every
// load; the panel renders the phase and the trail and asks the store to
// navigate. The model lays nothing out: the panel builds its view model from
// the ready result.
//
// Main thread only. `phase`, `trail` and `selectedKey` are observed through
// `changed()` (the phase also through `phaseChanged()`); storing an equal
// value is silent.
#pragma once

#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <variant>
#include <vector>

#include "MVCore/foundation/Async.h"
#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/foundation/ObservedProperty.h"
#include "MVCore/old_files_treemap/OldFilesTreemapCapabilities.h"
#include "MVCore/sections/PhasedModel.h"
#include "MVEngine/EngineError.h"
#include "MVEngine/TreeBrowsing.h"

namespace mvcore {

// Why a load failed. The model carries no text: the panel words each case.
enum class TreemapFailure : std::uint8_t {
    notReady,          // the scan has not completed
    cancelled,         // the engine reports the operation cancelled
    unknownDirectory,  // the directory is not part of the scan tree
    unavailable,       // anything else, a busy engine after every attempt included
};

struct TreemapPhases {
    // A load of that directory (none: the scan's top) of that session runs.
    struct Loading {
        QString session{};
        std::optional<QString> directory{};
        bool operator==(const Loading&) const = default;
    };
    // The directory is the one asked for, not the result's own identifier.
    struct Ready {
        QString session{};
        std::optional<QString> directory{};
        mvengine::Treemap result{};
        bool operator==(const Ready&) const = default;
    };
    struct Failed {
        QString session{};
        TreemapFailure failure = TreemapFailure::unavailable;
        bool operator==(const Failed&) const = default;
    };
    struct Idle {  // nothing loaded or asked for
        bool operator==(const Idle&) const = default;
    };
    using Phase = std::variant<Loading, Ready, Failed, Idle>;
};

class LiveTreemapModel final : public PhasedModel<TreemapPhases::Phase> {
public:
    using Phases = TreemapPhases;
    using Failure = TreemapFailure;

    // One directory opened below the top, as the breadcrumb names it.
    struct Crumb {
        QString id{};
        QString name{};
        bool operator==(const Crumb&) const = default;
    };

    // The most tiles a load asks for, and what it asks for when no number is
    // given.
    static constexpr std::uint32_t maxTiles = 256;
    static constexpr std::uint32_t defaultTiles = 64;

    // The waits between busy answers go through `scheduler`.
    explicit LiveTreemapModel(std::shared_ptr<MVScheduler> scheduler);

    const std::vector<Crumb>& trail() const { return trail_.get(); }
    const std::optional<QString>& selectedKey() const { return selectedKey_.get(); }
    bool isLoading() const { return is<Phases::Loading>(); }

    // The session of every phase but idle.
    std::optional<QString> session() const;
    // The last crumb's identifier; none at the top.
    std::optional<QString> currentDirectoryId() const;
    // The absolute path of the folder shown, for showing it in the file
    // manager: only below the top, when the ready result is the last crumb's
    // directory and its path is absolute.
    std::optional<QString> currentFolderFinderPath() const;

    // The tiles asked of the engine for `wanted`: the default for 0,
    // otherwise at most `maxTiles`.
    static std::uint32_t tileCount(std::uint32_t wanted);
    // The failure an engine error stands for; none is an error that is not
    // the engine's.
    static Failure failure(std::optional<mvengine::EngineError> error);

    // Drops the running load and loads the treemap of `directoryId` (none:
    // the top) off the main thread; a busy engine is asked again. While
    // `scanHeld` answers true (the scan's own sections hold it), busy
    // answers are waited out without counting against the attempts. Asked
    // on the main thread, after each busy answer.
    void load(const QString& session, const std::optional<QString>& directoryId, std::uint32_t wantedTiles,
              std::shared_ptr<TreemapQuerying> query, std::function<bool()> scanHeld = {});

    // `open`, `up` and `goTo` edit the trail and clear the selection but
    // never load: the caller loads the new current directory when one of
    // them answers true.

    // Opens a directory below the current one; false for a file or for the
    // directory already shown.
    bool open(const mvengine::TreeEntry& entry);
    // Drops the last crumb; false at the top.
    bool up();
    // Cuts the trail back to breadcrumb `position` (0 is the top, the current
    // directory is `trail().size()`); false for a position outside
    // 0 ..< trail().size().
    bool goTo(std::int64_t position);
    // The key is not checked against the tiles.
    void select(const std::optional<QString>& key);
    // Drops the running load and returns to the initial state.
    void reset();

private:
    using Outcome = std::expected<mvengine::Treemap, Failure>;

    // Asks the engine at most 40 times while it answers `Busy` (not
    // counting those while `scanHeld` holds), 25 ms apart, and hands the
    // outcome back unless cancelled.
    static QCoro::Task<> loadBody(std::stop_token token, QPointer<LiveTreemapModel> model,
                                  std::shared_ptr<TreemapQuerying> query, QString session,
                                  std::optional<QString> directory, std::uint32_t tiles,
                                  std::shared_ptr<MVScheduler> scheduler, std::function<bool()> scanHeld);
    // A failed load leaves the engine's answer in the log: the panel only
    // words the failure.
    // `answer` is none for a failure that is not the engine's.
    static void logFailure(const QString& session, const std::optional<QString>& directory,
                           std::optional<mvengine::EngineError> answer);
    // Applied only while the phase still shows a load of that session and
    // directory.
    void finished(const QString& session, const std::optional<QString>& directory, Outcome outcome);

    std::shared_ptr<MVScheduler> scheduler_;
    ObservedProperty<std::vector<Crumb>> trail_;
    ObservedProperty<std::optional<QString>> selectedKey_;
    CancellableTask job_;
};

}  // namespace mvcore
