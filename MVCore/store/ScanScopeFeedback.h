// Why a scan cannot start now, with what the user may do about it, and the
// store's answer to a request to start a scan. The store produces the
// feedback; the scan scope view shows its message and offers its actions.
#pragma once

#include <QString>

#include <cstdint>
#include <variant>
#include <vector>

#include "MVCore/foundation/RawValues.h"

namespace mvcore {

struct ScanScopeFeedback {
    enum class Kind : std::uint8_t {
        noScope,
        preparing,
        choosingFolders,
        sheetBusy,
        needsReview,
        scanning,
        settingsUnavailable,
        admissionFailed,
    };

    // What the user is offered beside the message.
    enum class Action : std::uint8_t {
        chooseFolders,  // the folder picker
        selectAll,      // the whole startup disk as the scope
        openSettings,   // the settings window
    };

    Kind kind = Kind::noScope;
    QString message{};
    std::vector<Action> actions{};  // in the order offered

    // The feedback of a kind, with its fixed message and actions.
    static ScanScopeFeedback of(Kind kind);

    bool isPreparing() const { return kind == Kind::preparing; }

    bool operator==(const ScanScopeFeedback&) const = default;
};

template <>
struct RawValueTable<ScanScopeFeedback::Kind> {
    using Kind = ScanScopeFeedback::Kind;
    static constexpr RawValueCase<Kind> cases[] = {
        {Kind::noScope, "noScope"},
        {Kind::preparing, "preparing"},
        {Kind::choosingFolders, "choosingFolders"},
        {Kind::sheetBusy, "sheetBusy"},
        {Kind::needsReview, "needsReview"},
        {Kind::scanning, "scanning"},
        {Kind::settingsUnavailable, "settingsUnavailable"},
        {Kind::admissionFailed, "admissionFailed"},
    };
};

template <>
struct RawValueTable<ScanScopeFeedback::Action> {
    using Action = ScanScopeFeedback::Action;
    static constexpr RawValueCase<Action> cases[] = {
        {Action::chooseFolders, "chooseFolders"},
        {Action::selectAll, "selectAll"},
        {Action::openSettings, "openSettings"},
    };
};

// The answer to a request to start a scan.
struct ScanStartOutcome {
    // Refused, with the feedback that applied.
    struct Blocked {
        ScanScopeFeedback feedback{};
        bool operator==(const Blocked&) const = default;
    };
    struct Started {
        bool operator==(const Started&) const = default;
    };

    std::variant<Blocked, Started> value = Started{};

    bool operator==(const ScanStartOutcome&) const = default;
};

}  // namespace mvcore
