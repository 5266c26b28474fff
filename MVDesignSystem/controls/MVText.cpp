#include "MVDesignSystem/controls/MVText.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QClipboard>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include "MVDesignSystem/controls/MVAccessibleText.h"
#include "MVDesignSystem/tokens/MVColor.h"

namespace mvdesign {

namespace {

constexpr qreal unlimitedWidth = 1e6;

// Digits of one width in any font. Qt 6.4 cannot ask a font for its tabular
// figures, and many fonts draw proportional ones by default, so every
// ASCII digit gets letter spacing that tops its advance up to the widest
// digit's: each digit fills a cell of the same width, its glyph at the cell's
// leading edge. Layout, measurement and drawing all go through these
// formats, so wrapping and cutting see the same widths as the screen.
QList<QTextLayout::FormatRange> equalDigitFormats(const QString& text, const QFont& font) {
    const QFontMetricsF metrics(font);
    std::array<qreal, 10> advances{};
    for (int digit = 0; digit < 10; ++digit) advances[digit] = metrics.horizontalAdvance(QChar(u'0' + digit));
    const qreal widest = *std::max_element(advances.begin(), advances.end());
    QList<QTextLayout::FormatRange> formats;
    for (qsizetype index = 0; index < text.size(); ++index) {
        const char16_t character = text[index].unicode();
        if (character < u'0' || character > u'9') continue;
        const qreal extra = widest - advances[character - u'0'];
        if (extra <= 0) continue;
        QTextLayout::FormatRange range;
        range.start = int(index);
        range.length = 1;
        range.format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        range.format.setFontLetterSpacing(extra);
        formats.append(range);
    }
    return formats;
}

}  // namespace

MVText::MVText(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    installAccessibleInterfaces();
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setSizePolicy(policy);
}

void MVText::setText(const QString& text) {
    if (text_ == text) return;
    text_ = text;
    relayout();
}

MVText& MVText::setLead(const QString& lead, MVTextStyle style, MVColorToken color) {
    lead_ = lead;
    leadStyle_ = style;
    leadWeight_.reset();
    leadColor_ = color;
    relayout();
    return *this;
}

MVText& MVText::setLead(const QString& lead, QFont::Weight weight, MVColorToken color) {
    setLead(lead, leadStyle_, color);
    leadWeight_ = weight;
    relayout();
    return *this;
}

QString MVText::paragraph() const {
    return lead_.isEmpty() ? text_ : lead_ + QChar(u' ') + text_;
}

QString MVText::shownText() const {
    if (lineLimit_ > 0) return limited(width());
    return wraps_ ? paragraph() : elided(width());
}

MVText& MVText::mvText(MVTextStyle style, bool numeric) {
    numeric_ = numeric;
    setFont(mvdesign::font(style));
    relayout();
    return *this;
}

MVText& MVText::setNumeric(bool numeric) {
    numeric_ = numeric;
    relayout();
    return *this;
}

MVText& MVText::mvLineHeight(MVTextStyle style, bool monospaced) {
    return mvLineHeight(mvdesign::size(style), mvdesign::weight(style), monospaced, lineHeightMultiple);
}

MVText& MVText::mvLineHeight(int size, QFont::Weight weight, bool monospaced, double multiple) {
    const qreal extra = MVLineHeight::extra(size, weight, monospaced, multiple);
    lineSpacing_ = extra;
    padding_ = extra / 2;
    minimumHeight_ = 0;
    relayout();
    return *this;
}

MVText& MVText::mvCSSText(MVTextStyle style, bool numeric) {
    return mvText(style, numeric).mvLineHeight(style, false);
}

MVText& MVText::mvCSSText(int size, QFont::Weight weight) {
    setFont(MVFont::system(size, weight));
    return mvLineHeight(size, weight, false, lineHeightMultiple);
}

MVText& MVText::mvCSSLineSpacing(int size, QFont::Weight weight, bool monospaced, double multiple) {
    lineSpacing_ = MVLineHeight::extra(size, weight, monospaced, multiple);
    padding_ = 0;
    minimumHeight_ = size * multiple;
    relayout();
    return *this;
}

MVText& MVText::mvCSSTextStyle(MVTextStyle style, bool numeric) {
    mvText(style, numeric);
    return mvCSSLineSpacing(mvdesign::size(style), mvdesign::weight(style), false, lineHeightMultiple);
}

MVText& MVText::mvCSSTextStyle(int size, QFont::Weight weight) {
    setFont(MVFont::system(size, weight));
    return mvCSSLineSpacing(size, weight, false, lineHeightMultiple);
}

MVText& MVText::setColor(MVColorToken color) {
    color_ = color;
    update();
    return *this;
}

MVText& MVText::setColor(const MVPaletteColor& color) {
    paletteColor_ = color;
    update();
    return *this;
}

QColor MVText::drawnColor() const {
    return paletteColor_ ? paletteColor_->resolve(this) : mvdesign::color(color()).resolve(this);
}

MVText& MVText::setSelectable(bool selectable) {
    selectable_ = selectable;
    setFocusPolicy(selectable ? Qt::ClickFocus : Qt::NoFocus);
    setCursor(selectable ? Qt::IBeamCursor : Qt::ArrowCursor);
    if (!selectable) anchor_ = cursor_ = 0;
    update();
    return *this;
}

QString MVText::selectedText() const {
    const QString shown = shownText();
    const int from = std::clamp(std::min(anchor_, cursor_), 0, int(shown.size()));
    const int to = std::clamp(std::max(anchor_, cursor_), 0, int(shown.size()));
    return shown.mid(from, to - from);
}

void MVText::selectAll() {
    if (!selectable_) return;
    anchor_ = 0;
    cursor_ = int(shownText().size());
    update();
}

void MVText::copy() const {
    const QString selected = selectedText();
    QGuiApplication::clipboard()->setText(selected.isEmpty() ? paragraph() : selectedWhole());
}

QString MVText::selectedWhole() const {
    const QString shown = shownText();
    const QString whole = paragraph();
    const int from = std::clamp(std::min(anchor_, cursor_), 0, int(shown.size()));
    const int to = std::clamp(std::max(anchor_, cursor_), 0, int(shown.size()));
    if (shown == whole) return whole.mid(from, to - from);
    // The ellipsis that stands for a cut-out run: the one with the shown
    // text before it at the whole text's start and the rest at its end.
    const QChar ellipsis(0x2026);
    for (qsizetype cut = shown.indexOf(ellipsis); cut >= 0; cut = shown.indexOf(ellipsis, cut + 1)) {
        const QStringView head = QStringView(shown).first(cut);
        const QStringView tail = QStringView(shown).sliced(cut + 1);
        if (head.size() + tail.size() > whole.size() || !whole.startsWith(head) || !whole.endsWith(tail)) {
            continue;
        }
        const auto inWhole = [&](qsizetype at) {
            return at <= cut ? at : whole.size() - (shown.size() - at);
        };
        return whole.mid(inWhole(from), inWhole(to) - inWhole(from));
    }
    return shown.mid(from, to - from);
}

qreal MVText::firstBaseline() const {
    QTextLayout layout(shownText().isEmpty() ? QStringLiteral(" ") : shownText());
    const qreal textHeight = layOut(layout, wrapsLines() ? width() : -1);
    return layoutOrigin(textHeight).y() + layout.lineAt(0).ascent();
}

MVText& MVText::setWraps(bool wraps) {
    wraps_ = wraps;
    QSizePolicy policy = sizePolicy();
    // A layout holds a text whose vertical policy cannot grow to its size
    // hint, the height of one line: a wrapping text would lose every line
    // after its first. It takes the height its lines need at its width.
    if (wrapsLines() && !(policy.verticalPolicy() & QSizePolicy::GrowFlag)) {
        replacedVertical_ = policy.verticalPolicy();
        policy.setVerticalPolicy(QSizePolicy::Minimum);
    } else if (!wrapsLines() && replacedVertical_) {
        policy.setVerticalPolicy(*replacedVertical_);
        replacedVertical_.reset();
    }
    policy.setHeightForWidth(wrapsLines());
    setSizePolicy(policy);
    relayout();
    return *this;
}

MVText& MVText::setLineLimit(int lines) {
    lineLimit_ = std::max(0, lines);
    QSizePolicy policy = sizePolicy();
    // A layout gives a limited text the height its lines take at its width,
    // not the one line of its size hint.
    if (lineLimit_ > 0) policy.setVerticalPolicy(QSizePolicy::Minimum);
    policy.setHeightForWidth(wrapsLines());
    setSizePolicy(policy);
    relayout();
    return *this;
}

MVText& MVText::setElideMode(Qt::TextElideMode mode) {
    elideMode_ = mode;
    painted_.reset();
    update();
    return *this;
}

MVText& MVText::setLineAlignment(Qt::Alignment alignment) {
    lineAlignment_ = alignment;
    painted_.reset();
    update();
    return *this;
}

qreal MVText::layOut(QTextLayout& layout, qreal width, QTextOption::WrapMode wrapping) const {
    QTextOption option(lineAlignment_);
    option.setWrapMode(wrapsLines() && width >= 0 ? wrapping : QTextOption::NoWrap);
    layout.setFont(font());
    layout.setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    if (numeric_) formats = equalDigitFormats(layout.text(), font());
    if (!lead_.isEmpty()) {
        QTextLayout::FormatRange range;
        range.start = 0;
        range.length = int(std::min(lead_.size(), layout.text().size()));
        QFont leadFont = mvdesign::font(leadStyle_);
        if (leadWeight_) {
            leadFont = font();
            leadFont.setWeight(*leadWeight_);
        }
        range.format.setFont(leadFont);
        range.format.setForeground(mvdesign::color(leadColor_).resolve(this));
        formats.append(range);
    }
    if (!formats.isEmpty()) layout.setFormats(formats);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Unlimited: one line as wide as the text needs.
        line.setLineWidth(width >= 0 ? width : unlimitedWidth);
        if (y > 0) y += lineSpacing_;
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

qreal MVText::blockHeight(qreal textHeight) const {
    return std::max(textHeight + 2 * padding_, minimumHeight_);
}

QString MVText::elided(qreal width) const {
    const QString text = paragraph();
    // A text its measured size shows to fit is shown whole without shaping
    // it again (the measure is of the same lines, but for the lead in its
    // own font, which the font metrics below leave out).
    if (numeric_ || lead_.isEmpty()) {
        (void)sizeHint();
        if (text.isEmpty() || measuredNaturalWidth_ <= width) return text;
    }
    if (!numeric_) return QFontMetricsF(font()).elidedText(text, elideMode_, width);
    // Font metrics know nothing of the digits' spacing: measure laid-out
    // lines, dropping characters from the end until the rest fits.
    const auto fits = [this, width](const QString& candidate) {
        QTextLayout layout(candidate);
        layOut(layout, -1);
        return layout.lineAt(0).naturalTextWidth() <= width;
    };
    if (fits(text)) return text;
    for (qsizetype kept = text.size() - 1; kept > 0; --kept) {
        const std::optional<QString> candidate = cutKeeping(text, kept);
        if (candidate && fits(*candidate)) return *candidate;
    }
    return QString(QChar(0x2026));
}

std::optional<QString> MVText::cutKeeping(const QString& text, qsizetype kept) const {
    qsizetype head = kept;
    if (elideMode_ == Qt::ElideLeft) head = 0;
    if (elideMode_ == Qt::ElideMiddle) head = (kept + 1) / 2;
    const qsizetype tail = kept - head;
    const qsizetype tailStart = text.size() - tail;
    if (head > 0 && text[head].isLowSurrogate()) return std::nullopt;
    if (tail > 0 && text[tailStart].isLowSurrogate()) return std::nullopt;
    return text.first(head) + QChar(0x2026) + text.sliced(tailStart);
}

QString MVText::limited(qreal width) const {
    const QString text = paragraph();
    const auto fits = [this, width](const QString& candidate) {
        QTextLayout layout(candidate);
        layOut(layout, std::max<qreal>(width, 1));
        return layout.lineCount() <= lineLimit_;
    };
    if (text.isEmpty() || fits(text)) return text;
    // The most characters that still fit: fewer characters never take more
    // lines, so the search halves the range each time.
    qsizetype fitting = 0;
    qsizetype over = text.size();
    while (over - fitting > 1) {
        const qsizetype middle = fitting + (over - fitting) / 2;
        std::optional<QString> candidate = cutKeeping(text, middle);
        if (!candidate) candidate = cutKeeping(text, middle - 1);
        if (candidate && fits(*candidate)) {
            fitting = middle;
        } else {
            over = middle;
        }
    }
    for (qsizetype kept = fitting; kept > 0; --kept) {
        if (const std::optional<QString> candidate = cutKeeping(text, kept)) return *candidate;
    }
    return QString(QChar(0x2026));
}

QSize MVText::sizeHint() const {
    if (measuredSize_) return *measuredSize_;
    const QString text = paragraph();
    QTextLayout layout(text.isEmpty() ? QStringLiteral(" ") : text);
    const qreal height = layOut(layout, -1);
    measuredNaturalWidth_ = layout.lineAt(0).naturalTextWidth();
    measuredSize_ = QSize(int(std::ceil(measuredNaturalWidth_)), int(std::round(blockHeight(height))));
    return *measuredSize_;
}

QSize MVText::minimumSizeHint() const {
    // One line never shrinks below the ellipsis; wrapped text takes the
    // height its width needs.
    if (!wrapsLines())
        return {int(std::ceil(QFontMetricsF(font()).horizontalAdvance(QChar(0x2026)))), sizeHint().height()};
    if (lineLimit_ > 0) return {0, sizeHint().height()};
    // A layout gives a text at least its minimum width and asks for its
    // height there: a text that breaks inside words would take one letter a
    // line at no width. Its minimum is its widest word, so that where it
    // can, it breaks only between words; a word wider than sixteen average
    // letters counts as that wide and breaks inside itself below its width.
    if (!measuredMinimumWidth_) {
        const QString text = paragraph();
        QTextLayout layout(text.isEmpty() ? QStringLiteral(" ") : text);
        layOut(layout, 0, QTextOption::WordWrap);
        qreal widest = 0;
        for (int index = 0; index < layout.lineCount(); ++index) {
            widest = std::max(widest, layout.lineAt(index).naturalTextWidth());
        }
        const qreal cap = 16 * QFontMetricsF(font()).averageCharWidth();
        measuredMinimumWidth_ = int(std::ceil(std::min(widest, cap)));
    }
    return {*measuredMinimumWidth_, sizeHint().height()};
}

int MVText::heightForWidth(int width) const {
    if (width == measuredWidth_) return measuredHeight_;
    const QString text = lineLimit_ > 0 ? limited(width) : paragraph();
    QTextLayout layout(text.isEmpty() ? QStringLiteral(" ") : text);
    measuredHeight_ = int(std::round(blockHeight(layOut(layout, width))));
    measuredWidth_ = width;
    return measuredHeight_;
}

QPointF MVText::layoutOrigin(qreal textHeight) const {
    // Padding above and below, or the text centred in its minimum height.
    const qreal top = padding_ > 0 ? padding_ : (blockHeight(textHeight) - textHeight) / 2;
    return {0, std::max<qreal>(0, (height() - blockHeight(textHeight)) / 2) + top};
}

int MVText::characterAt(const QPointF& point) const {
    QTextLayout layout(shownText());
    const QPointF origin = layoutOrigin(layOut(layout, width()));
    const QPointF local = point - origin;
    for (int index = 0; index < layout.lineCount(); ++index) {
        const QTextLine line = layout.lineAt(index);
        if (local.y() < line.y() + line.height() || index == layout.lineCount() - 1)
            return line.xToCursor(local.x());
    }
    return 0;
}

void MVText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(drawnColor());
    // The lead's colour is resolved into the layout's formats: a change of
    // the environment's appearance lays the text out again.
    const QColor lead = lead_.isEmpty() ? QColor() : mvdesign::color(leadColor_).resolve(this);
    if (!painted_ || paintedWidth_ != width() || paintedLead_ != lead) {
        painted_ = std::make_unique<QTextLayout>(shownText());
        paintedHeight_ = layOut(*painted_, width());
        paintedWidth_ = width();
        paintedLead_ = lead;
    }
    QList<QTextLayout::FormatRange> selections;
    if (selectable_ && anchor_ != cursor_) {
        QTextLayout::FormatRange selection;
        selection.start = std::min(anchor_, cursor_);
        selection.length = std::abs(anchor_ - cursor_);
        selection.format.setBackground(mvdesign::color(MVColorToken::sel).resolve(this));
        selections.append(selection);
    }
    painted_->draw(&painter, layoutOrigin(paintedHeight_), selections);
}

void MVText::mousePressEvent(QMouseEvent* event) {
    if (!selectable_ || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    anchor_ = cursor_ = characterAt(event->position());
    update();
    event->accept();
}

void MVText::mouseMoveEvent(QMouseEvent* event) {
    if (!selectable_ || !(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    cursor_ = characterAt(event->position());
    update();
    event->accept();
}

void MVText::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!selectable_ || event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    // The word under the pointer.
    const QString shown = shownText();
    const int at = characterAt(event->position());
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, shown);
    words.setPosition(at);
    const qsizetype start = words.isAtBoundary() ? at : words.toPreviousBoundary();
    words.setPosition(at);
    const qsizetype end = words.toNextBoundary();
    anchor_ = int(std::max<qsizetype>(0, start));
    cursor_ = int(end < 0 ? shown.size() : end);
    update();
    event->accept();
}

void MVText::keyPressEvent(QKeyEvent* event) {
    if (selectable_ && event->matches(QKeySequence::Copy)) {
        copy();
        event->accept();
        return;
    }
    if (selectable_ && event->matches(QKeySequence::SelectAll)) {
        selectAll();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MVText::focusOutEvent(QFocusEvent* event) {
    // A selection shows only where the user is working.
    if (event->reason() != Qt::PopupFocusReason && anchor_ != cursor_) {
        anchor_ = cursor_ = 0;
        update();
    }
    QWidget::focusOutEvent(event);
}

void MVText::changeEvent(QEvent* event) {
    // The lead's font follows the application's.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange) relayout();
    QWidget::changeEvent(event);
}

void MVText::relayout() {
    measuredSize_.reset();
    measuredMinimumWidth_.reset();
    measuredWidth_ = -1;
    painted_.reset();
    anchor_ = cursor_ = 0;
    updateGeometry();
    update();
}

}  // namespace mvdesign
