// The container that makes a section screen's result list operable from
// the keyboard: a vertical scroll area that takes focus, turns each key
// press into a list action through the core's ListNavigation and hands it
// to the screen's callbacks, keeps the type-to-select buffer, scrolls the
// cursor row into view and tells the rows whether the list has focus.
//
// The screen owns the cursor and the selection and passes them in; the
// container owns only its focus and its buffer. Rows are found by their
// `navID` property (D2Row sets it), so any content works that names its
// rows so.
#pragma once

#include <QtWidgets/QScrollArea>

#include <functional>
#include <optional>
#include <vector>

#include "MVCore/foundation/Date.h"
#include "MVCore/foundation/ListNavigation.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"

namespace mvfeatures {

// Whether the keyboard list holding a row has focus: rows draw their cursor
// ring only then. Written by KeyboardListScroll, read by the rows.
inline constexpr mvdesign::MVEnvironmentValue<bool> mvListFocused{"mvListFocused", false};

// The name of the property by which a row view gives its row's id.
inline constexpr const char* navIDProperty = "navID";

class KeyboardListScroll : public QScrollArea {
    Q_OBJECT

public:
    using Clock = std::function<mvcore::Date()>;

    // A word typed within this pause is one search.
    static constexpr double typeSelectTimeout = 1.0;

    // `onToggle`, `onOpen` and `onSelectAll` may be empty: their keys then
    // do nothing and travel on. `now` times the key presses.
    KeyboardListScroll(std::vector<mvcore::ListNavRow> rows, std::optional<QString> cursor,
                       std::function<void(const QString&)> onMove, std::function<void(const QString&)> onToggle,
                       std::function<void(const QString&)> onOpen,
                       std::function<void(const std::vector<QString>&)> onSelectAll, QWidget* content,
                       Clock now = systemNow, QWidget* parent = nullptr);

    static mvcore::Date systemNow();

    const std::vector<mvcore::ListNavRow>& rows() const { return rows_; }
    void setRows(std::vector<mvcore::ListNavRow> rows) { rows_ = std::move(rows); }
    const std::optional<QString>& cursorID() const { return cursor_; }
    // A new cursor from the screen scrolls its row into view, with the least
    // scrolling that shows it whole; none scrolls nothing.
    void setCursorID(std::optional<QString> cursor);
    const mvcore::TypeSelectBuffer& typeSelect() const { return typeSelect_; }
    bool focused() const { return hasFocus(); }

    // The row view that names itself `id`, or null.
    QWidget* rowView(const QString& id) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool handle(const mvcore::ListKeyAction& action);
    void scrollToCursor();

    std::vector<mvcore::ListNavRow> rows_;
    std::optional<QString> cursor_;
    std::function<void(const QString&)> onMove_;
    std::function<void(const QString&)> onToggle_;
    std::function<void(const QString&)> onOpen_;
    std::function<void(const std::vector<QString>&)> onSelectAll_;
    Clock now_;
    mvcore::TypeSelectBuffer typeSelect_{std::chrono::duration<double>(typeSelectTimeout)};
};

}  // namespace mvfeatures
