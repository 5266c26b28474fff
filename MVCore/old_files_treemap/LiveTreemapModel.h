// The treemap of the current session, as the store builds and drives it:
// its phase, its trail and the members the store and the screens read. The
// load joins it behind this same class; until then a load ends at once as
// after a failing engine call. Main thread only.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "MVCore/old_files_treemap/OldFilesTreemapCapabilities.h"
#include "MVCore/sections/PhasedModel.h"
#include "MVCore/sections/SectionCapabilities.h"

namespace mvcore {

struct TreemapPhases {
    struct Loading {
        bool operator==(const Loading&) const = default;
    };
    struct Ready {
        mvengine::Treemap treemap{};
        bool operator==(const Ready&) const = default;
    };
    struct Failed {
        bool operator==(const Failed&) const = default;
    };
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    using Phase = std::variant<Loading, Ready, Failed, Idle>;
};

class LiveTreemapModel final : public PhasedModel<TreemapPhases::Phase> {
public:
    using Phases = TreemapPhases;

    // One step of the path from the scan's top to the directory shown.
    struct Crumb {
        QString id{};
        QString name{};
        bool operator==(const Crumb&) const = default;
    };

    LiveTreemapModel() : PhasedModel(Phases::Idle{}) {}

    bool isLoading() const { return is<Phases::Loading>(); }
    const std::vector<Crumb>& trail() const { return trail_; }
    const std::optional<QString>& selectedKey() const { return selectedKey_; }

    void load(const QString& session, const std::optional<QString>& directoryID, std::uint32_t tileLimit,
              std::shared_ptr<TreemapQuerying> query);
    // Clears the trail and returns to idle.
    void reset();

private:
    std::vector<Crumb> trail_;
    std::optional<QString> selectedKey_;
};

}  // namespace mvcore
