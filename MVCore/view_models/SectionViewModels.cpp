#include "MVCore/view_models/SectionViewModels.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <limits>
#include <string_view>
#include <variant>

#include "MVCore/foundation/MVFormat.h"
#include "MVCore/foundation/TableSortKeys.h"
#include "MVCore/sections/LiveClaimsModel.h"
#include "MVCore/store/LiveAppStore.h"

namespace mvcore::SectionViewModels {

std::optional<LiveSectionPhase> scanPhase(const LiveAppStore& store) {
    const LiveScanState& state = store.state();
    if (!state.sessionID()) return LiveSectionPhase::notScanned;
    if (store.isScanning() || !state.terminal()) return LiveSectionPhase::scanning;
    if (!std::holds_alternative<mvengine::ScanTerminalCompleted>(*state.terminal())) {
        return LiveSectionPhase::incomplete;
    }
    return std::nullopt;
}

const std::optional<QString>& shownSession(const LiveAppStore& store) {
    return store.state().sessionID();
}

std::uint32_t daysSince(std::int64_t thenSecs, Date now) {
    const std::int64_t nowSecs = secondsSinceEpoch(now);
    if (thenSecs >= nowSecs) return 0;
    // Taken in unsigned arithmetic: the difference of two signed 64-bit
    // counts, the later first, always fits there.
    const std::uint64_t elapsed = static_cast<std::uint64_t>(nowSecs) - static_cast<std::uint64_t>(thenSecs);
    constexpr std::uint64_t secondsPerDay = 86'400;
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(elapsed / secondsPerDay, std::numeric_limits<std::uint32_t>::max()));
}

QString badge(LiveSectionPhase phase, std::uint64_t shown) {
    switch (phase) {
        case LiveSectionPhase::scanning: return QStringLiteral("Scanning\u2026");
        case LiveSectionPhase::finding: return QStringLiteral("Finding\u2026");
        case LiveSectionPhase::empty:
        case LiveSectionPhase::results: return shown > 0 ? count(shown) : QString();
        case LiveSectionPhase::notScanned:
        case LiveSectionPhase::incomplete:
        case LiveSectionPhase::failed: return {};
    }
    return {};
}

QString scanButtonLabel(bool isStartupDisk) {
    return isStartupDisk ? QStringLiteral("Scan Disk") : QStringLiteral("Scan Selected Folders");
}

QString tilde(QStringView path, QStringView home) {
    return TableSortKeys::tilde(path, home);
}

QString location(QStringView displayPath, QStringView home) {
    return TableSortKeys::cleanupLocation(displayPath, home);
}

QString name(QStringView displayPath) {
    return TableSortKeys::lastPathComponent(displayPath);
}

QString normalizedQuery(QStringView query) {
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype begin = 0;
    qsizetype end = query.size();
    while (begin < end && blank(query[begin])) ++begin;
    while (end > begin && blank(query[end - 1])) --end;
    return query.sliced(begin, end - begin).toString().toLower();
}

QString countedIn(mvengine::Section owner) {
    return QStringLiteral("Counted in ") + displayName(owner);
}

std::optional<BannerModel> coverageBanner(const LiveAppStore& store, QString text) {
    const std::uint64_t skippedProtected = store.access().skippedProtectedCount();
    const std::optional<mvengine::ScanSnapshot>& snapshot = store.state().snapshot();
    const bool partial = !snapshot || snapshot->coverage != mvengine::Coverage::Complete;
    if (!partial && skippedProtected == 0) return std::nullopt;
    const bool unreadable = skippedProtected > 0;
    return BannerModel{
        .tone = Tone::warn,
        .icon = QStringLiteral("warning"),
        .title = unreadable ? QStringLiteral("Some folders could not be read")
                            : QStringLiteral("This scan was partial"),
        .text = std::move(text),
        .button = unreadable ? QStringLiteral("Review Access") : scanButtonLabel(store.isStartupDisk()),
        .action = unreadable ? ViewAction::reviewAccess : ViewAction::scan};
}

namespace {

// "Mar 5, 2024" for a day of the years 1 to 9999, written directly: every
// row of a section shows a date, and the locale's pattern formatter costs
// as much as the rest of a row.
QString englishDay(QDate day) {
    if (!day.isValid() || day.year() < 1 || day.year() > 9999) {
        static const QLocale english(QLocale::English, QLocale::UnitedStates);
        return english.toString(day, QStringLiteral("MMM d, yyyy"));
    }
    static constexpr std::u16string_view months[] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                     u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
    char16_t text[12];
    qsizetype length = 0;
    for (const char16_t c : months[day.month() - 1]) text[length++] = c;
    text[length++] = u' ';
    if (day.day() >= 10) text[length++] = static_cast<char16_t>(u'0' + day.day() / 10);
    text[length++] = static_cast<char16_t>(u'0' + day.day() % 10);
    text[length++] = u',';
    text[length++] = u' ';
    for (int unit = 1000; unit > 0; unit /= 10)
        text[length++] = static_cast<char16_t>(u'0' + day.year() / unit % 10);
    return QString(reinterpret_cast<const QChar*>(text), length);
}

}  // namespace

QString date(std::int64_t secs, const QTimeZone& zone) {
    // The month abbreviations are the US English ones in every process
    // locale; the pattern is fixed, not the locale's medium form.
    return englishDay(QDateTime::fromSecsSinceEpoch(secs, zone).date());
}

QString DayTexts::operator()(std::int64_t secs) {
    constexpr std::int64_t secsPerDay = 86'400;
    // Far outside the calendar's everyday range the zone's rules are not
    // worth keeping; the plain conversion answers.
    constexpr std::int64_t reach = 400'000 * secsPerDay * 366;
    if (secs < -reach || secs > reach) return date(secs, zone_);
    if (secs < from_ || secs >= to_) {
        const QDateTime at = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
        if (!zone_.isValid() || !zone_.hasTransitions()) return date(secs, zone_);
        offset_ = zone_.offsetFromUtc(at);
        const QTimeZone::OffsetData before = zone_.previousTransition(at);
        const QTimeZone::OffsetData after = zone_.nextTransition(at);
        // The previous change may be the one at `secs` itself, or an older
        // one when the zone changes exactly at `secs`: the span starts there
        // only when that change brought the offset now in effect.
        from_ = before.atUtc.isValid() && before.offsetFromUtc == offset_ ? before.atUtc.toSecsSinceEpoch()
                                                                          : secs;
        to_ = after.atUtc.isValid() ? after.atUtc.toSecsSinceEpoch() : reach + 1;
        if (!before.atUtc.isValid()) from_ = -reach;
        if (secs < from_ || secs >= to_) {
            to_ = from_;  // rules the spans cannot describe: nothing kept
            return date(secs, zone_);
        }
    }
    const std::int64_t local = secs + offset_;
    const std::int64_t days = local / secsPerDay - (local % secsPerDay < 0 ? 1 : 0);
    constexpr std::int64_t julianDayOfEpoch = 2'440'588;
    return englishDay(QDate::fromJulianDay(days + julianDayOfEpoch));
}

QString count(std::uint64_t n) {
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return MVFormat::number(static_cast<std::int64_t>(std::min(n, largest)));
}

QString counted(std::uint64_t n, const QString& singular, const QString& plural) {
    return count(n) + (n == 1 ? singular : plural);
}

}  // namespace mvcore::SectionViewModels
