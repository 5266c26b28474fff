// The notices of the shell's main column that speak about the application
// rather than one screen: the journal banner (an interrupted cleanup, or a
// history that cannot be written) and the Full Disk Access banner. Each
// decides from its inputs whether it shows anything; when not, it takes no
// space.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "MVCore/foundation/FullDiskAccess.h"
#include "MVCore/operations/JournalNotice.h"

namespace mvfeatures {

// The one banner the journal row shows: an interrupted operation first,
// then an unavailable journal. Null when neither applies.
QWidget* makeJournalBanner(const std::optional<mvcore::InterruptedOperationsNotice>& interrupted,
                           bool journalUnavailable, const std::function<void()>& dismissInterrupted,
                           QWidget* parent);

// What the Full Disk Access banner says.
struct AccessBannerCase {
    enum class Actions { none, openAndDismiss, open };
    QString identifier;
    QString title;
    QString message;
    Actions actions = Actions::none;

    bool operator==(const AccessBannerCase&) const = default;
};

// The first case that applies, in order of priority: results that need a
// new scan, a revoked grant, then (only when the shell asks for it) access
// that is off or could not be checked.
std::optional<AccessBannerCase> accessBannerCase(bool needsRescan, bool wasRevoked,
                                                 mvcore::FullDiskAccessStatus status, bool showsOrdinaryRecovery);

// The Full Disk Access banner over the access model; null when no case
// applies. Its buttons call the model.
QWidget* makeAccessBanner(mvcore::LiveAccessModel& access, bool showsOrdinaryRecovery, QWidget* parent);

}  // namespace mvfeatures
