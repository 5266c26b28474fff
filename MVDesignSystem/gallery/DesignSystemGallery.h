// The design system's specimen gallery: every colour token in both themes,
// the text styles, the spacing, radius and size scales, the controls in
// their states, a title block and a map of the application's navigation.
// Nothing in the application shows it; a host (the `mvdesign_gallery`
// program) shows the scroll in a window or draws each page on its own
// canvas.
//
// `DesignSystemGallery` is the scroll of the six specimen sections; it sets
// no theme and follows its surroundings. `DesignSystemGalleryPart` lists
// the eight pages of fixed canvas size, each forcing its own theme.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include <QtCore/QSize>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QWidget>

#include "MVDesignSystem/tokens/MVColorToken.h"
#include "MVDesignSystem/tokens/MVTheme.h"

namespace mvdesign {

// A titled block of the gallery: the title in `title1`, a heading, and the
// content under it.
class GallerySection : public QWidget {
    Q_OBJECT

public:
    static constexpr int spacing = 12;

    // Takes the content over.
    GallerySection(const QString& title, QWidget* content, QWidget* parent = nullptr);

    QWidget* titleText() const { return title_; }
    QWidget* content() const { return content_; }

private:
    QWidget* title_;
    QWidget* content_;
};

// The scroll's body: the six specimen sections one below the other.
class DesignSystemGalleryContent : public QWidget {
    Q_OBJECT

public:
    static constexpr int spacing = 32;
    static constexpr int padding = 24;

    explicit DesignSystemGalleryContent(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The six sections in a vertical scroll with visible scroll bars, on the
// surface colour of whatever theme surrounds it.
class DesignSystemGallery : public QScrollArea {
    Q_OBJECT

public:
    explicit DesignSystemGallery(QWidget* parent = nullptr);

    DesignSystemGalleryContent* content() const { return content_; }

protected:
    bool event(QEvent* event) override;

private:
    void applyBackground();

    DesignSystemGalleryContent* content_;
};

// The gallery's pages, each drawn alone on a canvas of fixed size.
enum class DesignSystemGalleryPart : std::uint8_t {
    header,
    colors,
    type,
    spacingRadiusSizes,
    components,
    componentsLight,
    componentsDark,
    navmap,
};

inline constexpr std::array allDesignSystemGalleryParts = {
    DesignSystemGalleryPart::header,         DesignSystemGalleryPart::colors,
    DesignSystemGalleryPart::type,           DesignSystemGalleryPart::spacingRadiusSizes,
    DesignSystemGalleryPart::components,     DesignSystemGalleryPart::componentsLight,
    DesignSystemGalleryPart::componentsDark, DesignSystemGalleryPart::navmap,
};

// The page's identifier, e.g. "05-navmap"; also the name it is drawn under.
std::string_view rawValue(DesignSystemGalleryPart part) noexcept;
inline std::string_view id(DesignSystemGalleryPart part) noexcept {
    return rawValue(part);
}
// Exactly the eight identifiers, case and blanks included; nothing else.
std::optional<DesignSystemGalleryPart> designSystemGalleryPartFromRawValue(
    std::string_view rawValue) noexcept;
// The canvas, e.g. 1400 × 177 for the header.
QSize size(DesignSystemGalleryPart part) noexcept;
// Dark for the dark component page, light for every other.
MVTheme theme(DesignSystemGalleryPart part) noexcept;
// `surface` for the dark component page, `surface2` for every other.
MVColorToken background(DesignSystemGalleryPart part) noexcept;
// The page at its canvas size, its content at the top-left corner, in its
// theme.
std::unique_ptr<QWidget> view(DesignSystemGalleryPart part);

namespace gallery {

// A component sheet of a theme in a holder that forces that theme.
QWidget* componentSheetHolder(MVTheme theme, QWidget* parent);

// The light and the dark component sheet side by side, sharing the row,
// each holder forcing its theme.
class ComponentSheetPair : public QWidget {
    Q_OBJECT

public:
    explicit ComponentSheetPair(QWidget* parent = nullptr);
};

// A page: its content at the top-left of a canvas of fixed size, on the
// page's background, in the page's theme.
class GalleryPage : public QWidget {
    Q_OBJECT

public:
    GalleryPage(DesignSystemGalleryPart part, QWidget* content, QWidget* parent = nullptr);

    DesignSystemGalleryPart part() const { return part_; }
    QWidget* content() const { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeContent();

    DesignSystemGalleryPart part_;
    QWidget* content_;
};

}  // namespace gallery

}  // namespace mvdesign
