/*
 * Measures and paints a label's text, which is either plain or styled. Styled text is a list of
 * runs, each with its own colour, font or inline image. Plain text is split at newlines, wrapped
 * with QTextLayout, cut to the line limit and elided in plainLines. Styled text takes one of two
 * paths. A wrapping, left-aligned paragraph without pictures is laid out directly into QTextLayout
 * lines; anything else goes through a QTextDocument. Both results are cached in a Layout shared by
 * copies of a StyledText until the text is edited. A label whose settings differ from that cache
 * uses its own document, which the layout-changing setters drop.
 */
#include "platform/ui/Label.h"

#include "platform/ui/Style.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTextLayout>
#include <QUrl>
#include <cmath>

namespace ui {

// What a document's layout depends on besides the runs: the label's width, font, alignment and
// whether it wraps. The colour is not in it: runs without a colour take the label's at paint.
struct StyledText::Layout {
    std::unique_ptr<QTextDocument> document;
    // -1 until a document has been made.
    double width = -1;
    QFont font;
    Qt::Alignment alignment;
    bool singleLine = false;
    // A wrapping, left-aligned text of one paragraph without pictures skips the document: its
    // lines come from the same engine, laid out as the document would lay them out.
    std::unique_ptr<QTextLayout> lines;
    // -1 until the lines have been laid out.
    double linesWidth = -1;
    QFont linesFont;
};

namespace {

// Whether a document would lay the runs out as one plain paragraph: no pictures, nothing that
// starts a paragraph or stands for an object, no control characters (tabs included).
bool isOneParagraph(const StyledText &text)
{
    for (const StyledText::Run &run : text.runs()) {
        if (!run.image.isNull())
            return false;
        for (const QChar c : run.text) {
            const char16_t u = c.unicode();
            if (u < 0x20 || u == 0x7F || u == 0x2028 || u == 0x2029 || u == 0xFFFC || u == 0xFDD0 || u == 0xFDD1)
                return false;
        }
    }
    return true;
}

// The runs in lines of `width`, placed one under the other as a text document places them (each
// line as tall as its ascent, descent and leading, rounded up).
std::unique_ptr<QTextLayout> layOutLines(const StyledText &text, const QFont &font, double width)
{
    // The runs are joined into one string with a format range per run; a run without a font takes
    // the label's.
    QString all;
    QList<QTextLayout::FormatRange> formats;
    for (const StyledText::Run &run : text.runs()) {
        QTextLayout::FormatRange range;
        range.start = int(all.size());
        range.length = int(run.text.size());
        range.format.setFont(run.font.value_or(font));
        if (run.color)
            range.format.setForeground(*run.color);
        formats.append(range);
        all += run.text;
    }
    auto layout = std::make_unique<QTextLayout>(all, font);
    QTextOption option;
    option.setAlignment(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setFormats(formats);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    double y = 0;
    for (;;) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        // Each line's top advances by its rounded-up height: ascent 14.2, descent 3.6 and leading
        // 0 give 18.
        y += std::ceil(line.ascent() + line.descent() + line.leading());
    }
    layout->endLayout();
    return layout;
}

// The height of the first `maxLines` lines (all for 0) and the widest line.
QSizeF linesSize(const QTextLayout &layout, int maxLines)
{
    double height = 0, width = 0;
    // A maxLines of 0 or less counts every line.
    const int count = maxLines > 0 ? std::min(maxLines, layout.lineCount()) : layout.lineCount();
    for (int i = 0; i < count; ++i) {
        const QTextLine line = layout.lineAt(i);
        width = std::max(width, line.naturalTextWidth());
        // The height ends at the bottom of the last counted line; with a limit it uses the line's
        // own height rather than the rounded sum.
        height = maxLines > 0 ? line.y() + line.height() : line.y() + std::ceil(line.ascent() + line.descent() + line.leading());
    }
    return QSizeF(width, height);
}

} // namespace

// Swapping in a new Layout leaves copies made earlier on the old one, so their cached layout stays
// valid.
void StyledText::changed()
{
    // Copies made before keep their layout; this text gets its own.
    m_layout = std::make_shared<Layout>();
}

StyledText &StyledText::append(const QString &text, std::optional<QColor> color, std::optional<QFont> font)
{
    // Empty text adds no run and keeps the cached layout.
    if (!text.isEmpty()) {
        m_runs.append(Run{text, color, font, {}, {}});
        changed();
    }
    return *this;
}

StyledText &StyledText::appendImage(const QImage &image, const QSizeF &size)
{
    m_runs.append(Run{{}, {}, {}, image, size});
    changed();
    return *this;
}

QString StyledText::plainText() const
{
    QString out;
    for (const Run &r : m_runs)
        out += r.image.isNull() && !r.text.isEmpty() ? r.text : QString(QChar(0xFFFC));
    return out;
}

// Only the first occurrence is recoloured, and it may span runs. With runs "Hello " and "world"
// and part "lo w": start 3, end 7; the first run splits into "Hel" and recoloured "lo ", the
// second into "w" and "orld".
bool StyledText::setColor(const QString &part, const QColor &color)
{
    if (part.isEmpty())
        return false;
    const QString all = plainText();
    const int start = all.indexOf(part);
    if (start < 0)
        return false;
    const int end = start + int(part.size());
    QList<Run> out;
    int pos = 0;
    for (const Run &r : m_runs) {
        // An image is one position wide, as in plainText.
        const int len = r.image.isNull() ? int(r.text.size()) : 1;
        const int a = std::max(start, pos), b = std::min(end, pos + len);
        // Images, and runs outside the match, are copied unchanged.
        if (!r.image.isNull() || b <= a) {
            out.append(r);
        } else {
            if (a > pos)
                out.append(Run{r.text.mid(0, a - pos), r.color, r.font, {}, {}});
            out.append(Run{r.text.mid(a - pos, b - a), color, r.font, {}, {}});
            if (b < pos + len)
                out.append(Run{r.text.mid(b - pos), r.color, r.font, {}, {}});
        }
        pos += len;
    }
    m_runs = out;
    changed();
    return true;
}

Label::Label(View *superview) : View(superview) { m_font = Font::system(17); }

Label::Label(const QRectF &frame, View *superview) : View(frame, superview) { m_font = Font::system(17); }

Label::~Label() = default;

QString Label::text() const { return m_hasStyled ? m_styled.plainText() : m_text; }

void Label::setText(const QString &text)
{
    m_text = text;
    m_hasStyled = false;
    // Styled text is cleared so that text() and draw take the plain path.
    m_styled = StyledText();
    dropDocument();
    update();
}

void Label::setStyledText(const StyledText &text)
{
    m_styled = text;
    m_hasStyled = true;
    m_text.clear();
    dropDocument();
    update();
}

void Label::setFont(const QFont &font)
{
    m_font = font;
    dropDocument();
    update();
}

void Label::setTextColor(const QColor &color)
{
    m_color = color;
    update();
}

void Label::setTextAlignment(Qt::Alignment alignment)
{
    // Only horizontal bits are kept; draw always centres vertically.
    m_alignment = alignment & Qt::AlignHorizontal_Mask;
    dropDocument();
    update();
}

void Label::setNumberOfLines(int lines)
{
    // Negative limits become 0, meaning no limit.
    m_lines = std::max(0, lines);
    dropDocument();
    update();
}

void Label::setLineBreakMode(LineBreak mode)
{
    m_lineBreak = mode;
    dropDocument();
    update();
}

QList<Label::Line> Label::plainLines(double width) const
{
    QList<Line> lines;
    const QFontMetricsF fm(m_font);
    // Lines wrap unless the label is limited to one line or uses Clip mode.
    const bool wrap = m_lines != 1 && m_lineBreak != LineBreak::Clip;
    const QStringList paragraphs = m_text.split(QLatin1Char('\n'));
    for (int i = 0; i < paragraphs.size(); ++i) {
        const QString &para = paragraphs.at(i);
        if (!wrap) {
            // Without wrapping, each paragraph is one line.
            lines.append({para, fm.horizontalAdvance(para)});
        } else {
            QTextLayout layout(para, m_font);
            QTextOption option;
            option.setWrapMode(m_lineBreak == LineBreak::CharWrap ? QTextOption::WrapAnywhere
                                                                  : QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(option);
            layout.beginLayout();
            for (;;) {
                QTextLine line = layout.createLine();
                if (!line.isValid())
                    break;
                line.setLineWidth(width);
                lines.append({para.mid(line.textStart(), line.textLength()), line.naturalTextWidth()});
            }
            layout.endLayout();
            if (para.isEmpty())
                lines.append({QString(), 0});
        }
        // When the limit is reached and more paragraphs follow, the lines are cut to the limit and
        // the last gets an ellipsis. For example, limit 2 and "a\nb\nc" give "a" and "b…".
        if (m_lines > 0 && lines.size() >= m_lines && i + 1 < paragraphs.size()) {
            // More text follows the last line shown: it ends in an ellipsis.
            if (lines.size() > m_lines)
                lines = lines.mid(0, m_lines);
            lines.last().text += QChar(0x2026);
            break;
        }
    }
    // When the last paragraph wraps past the limit, the overflow lines are joined onto the last
    // kept line so eliding can shorten it. Lines a, b, c with limit 2 give "a" and "bc".
    if (m_lines > 0 && lines.size() > m_lines) {
        QString rest;
        for (int i = m_lines - 1; i < lines.size(); ++i)
            rest += lines.at(i).text;
        lines = lines.mid(0, m_lines);
        lines.last().text = rest;
    }
    // The last line is elided to the width in the truncating modes.
    if (!lines.isEmpty()) {
        Line &last = lines.last();
        Qt::TextElideMode mode = Qt::ElideNone;
        switch (m_lineBreak) {
        case LineBreak::TruncateHead: mode = Qt::ElideLeft; break;
        case LineBreak::TruncateMiddle: mode = Qt::ElideMiddle; break;
        case LineBreak::TruncateTail: mode = Qt::ElideRight; break;
        default: break;
        }
        // Text is elided only when it is too wide; other modes leave the overflow to the clip.
        if (mode != Qt::ElideNone && fm.horizontalAdvance(last.text) > width)
            last.text = fm.elidedText(last.text, mode, width);
        // The width is measured again for alignment in draw and sizing in sizeThatFits.
        last.width = fm.horizontalAdvance(last.text);
    }
    return lines;
}

std::unique_ptr<QTextDocument> Label::makeDocument(double width) const
{
    auto doc = std::make_unique<QTextDocument>();
    // A margin of 0 makes the document's size exactly that of its text.
    doc->setDocumentMargin(0);
    doc->setDefaultFont(m_font);
    QTextOption option;
    option.setAlignment(m_alignment);
    option.setWrapMode(m_lines == 1 ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc->setDefaultTextOption(option);
    // A single-line or non-positive width leaves no text width, so the document takes its natural
    // width.
    if (width > 0 && m_lines != 1)
        doc->setTextWidth(width);
    QTextCursor cursor(doc.get());
    int imageIndex = 0;
    for (const StyledText::Run &run : m_styled.runs()) {
        if (!run.image.isNull()) {
            // Each image is registered under a name unique within this document, which the image
            // format refers to.
            const QString name = QStringLiteral("styled-image-%1").arg(imageIndex++);
            doc->addResource(QTextDocument::ImageResource, QUrl(name), run.image);
            QTextImageFormat fmt;
            fmt.setName(name);
            // An empty requested size falls back to the image's own size.
            const QSizeF size = run.imageSize.isEmpty() ? Image::size(run.image) : run.imageSize;
            fmt.setWidth(size.width());
            fmt.setHeight(size.height());
            fmt.setVerticalAlignment(QTextCharFormat::AlignMiddle);
            cursor.insertImage(fmt);
        } else {
            QTextCharFormat fmt;
            fmt.setFont(run.font.value_or(m_font));
            // Without a colour of its own a run takes the label's, given at paint.
            if (run.color)
                fmt.setForeground(*run.color);
            // insertText keeps the text as it is; line breaks become paragraphs.
            cursor.insertText(run.text, fmt);
        }
    }
    return doc;
}

namespace {

// The text's lines when it can skip the document, kept with the text (its shared layout) for the
// last width and font it was laid out at; null otherwise.
template <typename Shared>
QTextLayout *oneParagraphLines(Shared *shared, const StyledText &text, const QFont &font, Qt::Alignment alignment,
                               int lines, double width)
{
    // The shortcut applies only to wrapping, left-aligned text of one paragraph at a positive
    // width.
    if (!shared || lines == 1 || alignment != Qt::AlignLeft || width <= 0 || !isOneParagraph(text))
        return nullptr;
    // Only a change of width or font forces a new layout; editing the runs replaces the whole
    // shared Layout.
    if (!shared->lines || shared->linesWidth != width || shared->linesFont != font) {
        shared->lines = layOutLines(text, font, width);
        shared->linesWidth = width;
        shared->linesFont = font;
    }
    return shared->lines.get();
}

} // namespace

QTextDocument &Label::document(double width) const
{
    // The text's own layout, when it was made for this look or not made yet: the first label
    // to lay a text out keeps it there for the others (a list measures a row, a cell paints it).
    if (StyledText::Layout *shared = m_hasStyled ? m_styled.m_layout.get() : nullptr) {
        const bool singleLine = m_lines == 1;
        if (!shared->document) {
            shared->document = makeDocument(width);
            shared->width = width;
            shared->font = m_font;
            shared->alignment = m_alignment;
            shared->singleLine = singleLine;
        }
        if (shared->width == width && shared->font == m_font && shared->alignment == m_alignment &&
            shared->singleLine == singleLine)
            return *shared->document;
    }
    // The label's own document is kept per width; the other settings drop it through dropDocument.
    if (!m_document || m_documentWidth != width) {
        m_document = makeDocument(width);
        m_documentWidth = width;
    }
    return *m_document;
}

void Label::dropDocument()
{
    m_document.reset();
    m_documentWidth = -1;
}

double Label::styledHeight(QTextDocument &doc) const
{
    const double full = doc.size().height(); // lays the document out
    // With no line limit the whole document height is used.
    if (m_lines <= 0)
        return full;
    double height = 0;
    int count = 0;
    // Lines are counted across blocks up to the limit; the height is the bottom of the last
    // counted line in document coordinates.
    for (QTextBlock b = doc.begin(); b.isValid() && count < m_lines; b = b.next()) {
        QTextLayout *layout = b.layout();
        const QPointF origin = layout->position();
        for (int i = 0; i < layout->lineCount() && count < m_lines; ++i, ++count) {
            const QTextLine line = layout->lineAt(i);
            height = origin.y() + line.y() + line.height();
        }
    }
    return height;
}

QSizeF Label::sizeThatFits(const QSizeF &size) const
{
    // A non-positive width is taken as practically unbounded.
    const double maxWidth = size.width() > 0 ? size.width() : 1e6;
    if (m_hasStyled) {
        if (QTextLayout *lines = oneParagraphLines(m_styled.m_layout.get(), m_styled, m_font, m_alignment, m_lines, maxWidth)) {
            const QSizeF fit = linesSize(*lines, m_lines);
            return QSizeF(std::ceil(std::min(maxWidth, fit.width())), std::ceil(fit.height()));
        }
        QTextDocument &doc = document(maxWidth);
        // idealWidth is the widest laid-out line, capped to the offered width.
        const double w = std::min(maxWidth, doc.idealWidth());
        return QSizeF(std::ceil(w), std::ceil(styledHeight(doc)));
    }
    if (m_text.isEmpty())
        return QSizeF(0, 0);
    const QList<Line> lines = plainLines(maxWidth);
    double w = 0;
    for (const Line &l : lines)
        w = std::max(w, l.width);
    const QFontMetricsF fm(m_font);
    // The height is lineSpacing per line: 3 lines at 20.3 give 60.9, rounded up to 61.
    return QSizeF(std::ceil(std::min(w, maxWidth)), std::ceil(fm.lineSpacing() * lines.size()));
}

void Label::draw(QPainter &p)
{
    const QRectF r = bounds();
    p.setClipRect(r);
    if (m_hasStyled) {
        if (QTextLayout *lines = oneParagraphLines(m_styled.m_layout.get(), m_styled, m_font, m_alignment, m_lines, r.width())) {
            const double h = linesSize(*lines, m_lines).height();
            p.save();
            // The lines are centred vertically; text taller than the bounds starts at the top.
            p.translate(r.left(), r.top() + std::max(0.0, (r.height() - h) / 2));
            const QRectF clip(0, 0, r.width(), std::min(h, r.height()));
            p.setClipRect(clip, Qt::IntersectClip);
            // The pen colours the runs that have no colour of their own.
            p.setPen(m_color);
            lines->draw(&p, QPointF(0, 0), {}, clip);
            p.restore();
            return;
        }
        QTextDocument &doc = document(r.width());
        const double h = styledHeight(doc);
        double top = r.top() + std::max(0.0, (r.height() - h) / 2);
        double left = r.left();
        // A single-line document has no text width to align against, so it is offset by hand here.
        if (m_lines == 1) {
            const double w = doc.idealWidth();
            if (m_alignment & Qt::AlignHCenter)
                left += (r.width() - w) / 2;
            else if (m_alignment & Qt::AlignRight)
                left += r.width() - w;
        }
        p.save();
        p.translate(left, top);
        QAbstractTextDocumentLayout::PaintContext ctx;
        ctx.palette.setColor(QPalette::Text, m_color);
        // The clip narrows by the alignment offset so it ends at the label's right edge.
        ctx.clip = QRectF(0, 0, r.width() - (left - r.left()), std::min(h, r.height()));
        p.setClipRect(ctx.clip, Qt::IntersectClip);
        doc.documentLayout()->draw(&p, ctx);
        p.restore();
        return;
    }
    if (m_text.isEmpty())
        return;
    const QList<Line> lines = plainLines(r.width());
    const QFontMetricsF fm(m_font);
    const double lineHeight = fm.lineSpacing();
    const double total = lineHeight * lines.size();
    // Plain lines are centred even when taller than the bounds, starting above the top; the clip
    // cuts both ends.
    double y = r.top() + (r.height() - total) / 2;
    p.setFont(m_font);
    p.setPen(m_color);
    for (const Line &l : lines) {
        double x = r.left();
        if (m_alignment & Qt::AlignHCenter)
            x += (r.width() - l.width) / 2;
        else if (m_alignment & Qt::AlignRight)
            x += r.width() - l.width;
        // Text is drawn at its baseline, one ascent below the line's top.
        p.drawText(QPointF(x, y + fm.ascent()), l.text);
        y += lineHeight;
    }
}

} // namespace ui
