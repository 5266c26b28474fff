// The guide that opens beside the settings when the user asks to grant Full
// Disk Access while it is still off: a small floating window near the right
// edge of the screen with three numbered steps and a drawn picture of the
// privacy list. It closes by itself once access is found, or when the user
// closes it.
//
// - `FullDiskAccessGuideModifier` ties the window to the access model's
//   `showsGuide` for as long as the content it is given is on screen.
// - `FullDiskAccessGuidePanel` owns the window: it builds, places, shows and
//   closes it, and tells a close by the user.
// - `FullDiskAccessGuideView` is the window's content, and
//   `FullDiskAccessSchematic` its picture.
//
// Main thread only.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace mvcore {
class LiveAccessModel;
}

namespace mvfeatures {

// The guide's content: title, picture, steps, note and a Close button that
// runs `close`. 360 wide; its height follows from the texts.
class FullDiskAccessGuideView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int guideWidth = 360;

    explicit FullDiskAccessGuideView(std::function<void()> close, QWidget* parent = nullptr);

    // The height the content needs at its width.
    int fittingHeight() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void()> close_;
};

// A miniature of the Full Disk Access list: "Terminal" off, "Morvane" on and
// highlighted, and the row that adds an application. Hidden from
// accessibility as a whole.
class FullDiskAccessSchematic final : public QWidget {
    Q_OBJECT

public:
    explicit FullDiskAccessSchematic(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The owner of the guide's window. The window is open exactly while
// `window()` answers one.
class FullDiskAccessGuidePanel final : public QObject {
    Q_OBJECT

public:
    // `onClose` runs when the user closed the window, by its Close button or
    // the title bar's.
    explicit FullDiskAccessGuidePanel(std::function<void()> onClose, QObject* parent = nullptr);
    ~FullDiskAccessGuidePanel() override;

    // True opens the window, or raises the open one without moving it; false
    // closes it without running `onClose`.
    void setVisible(bool visible);
    QWidget* window() const;

    // Where the window's top-left corner goes in a screen's available area
    // for content of `size`: 24 from the right edge, centred vertically.
    static QPoint origin(const QRect& available, const QSize& size);

private:
    class Window;
    friend class Window;

    void show();
    void closeFromUser();
    // The title bar's close: the window is going.
    void windowWillClose();
    // Closes and forgets the window; its close does not reach this owner.
    void dismissWindow();

    std::function<void()> onClose_;
    QPointer<Window> window_;
};

// Opens and closes the guide as the access model's `showsGuide` changes,
// while `content` is on screen; when the content leaves the screen the
// window closes and `showsGuide` keeps its value.
class FullDiskAccessGuideModifier final : public QObject {
    Q_OBJECT

public:
    FullDiskAccessGuideModifier(mvcore::LiveAccessModel& access, QWidget* content);
    ~FullDiskAccessGuideModifier() override;

    // The content came on screen, or left it.
    void appeared();
    void disappeared();

    FullDiskAccessGuidePanel* panel() const { return panel_.get(); }

private:
    void accessChanged();

    QPointer<mvcore::LiveAccessModel> access_;
    std::unique_ptr<FullDiskAccessGuidePanel> panel_;
    bool onScreen_ = false;
    // `showsGuide` as last seen, to react to its changes only.
    std::optional<bool> shown_;
};

}  // namespace mvfeatures
