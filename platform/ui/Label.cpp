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

StyledText &StyledText::append(const QString &text, std::optional<QColor> color, std::optional<QFont> font)
{
    if (!text.isEmpty())
        m_runs.append(Run{text, color, font, {}, {}});
    return *this;
}

StyledText &StyledText::appendImage(const QImage &image, const QSizeF &size)
{
    m_runs.append(Run{{}, {}, {}, image, size});
    return *this;
}

QString StyledText::plainText() const
{
    QString out;
    for (const Run &r : m_runs)
        out += r.image.isNull() && !r.text.isEmpty() ? r.text : QString(QChar(0xFFFC));
    return out;
}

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
        const int len = r.image.isNull() ? int(r.text.size()) : 1;
        const int a = std::max(start, pos), b = std::min(end, pos + len);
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
    dropDocument();
    update();
}

void Label::setTextAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment & Qt::AlignHorizontal_Mask;
    dropDocument();
    update();
}

void Label::setNumberOfLines(int lines)
{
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
    const bool wrap = m_lines != 1 && m_lineBreak != LineBreak::Clip;
    const QStringList paragraphs = m_text.split(QLatin1Char('\n'));
    for (int i = 0; i < paragraphs.size(); ++i) {
        const QString &para = paragraphs.at(i);
        if (!wrap) {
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
        if (m_lines > 0 && lines.size() >= m_lines && i + 1 < paragraphs.size()) {
            // More text follows the last line shown: it ends in an ellipsis.
            if (lines.size() > m_lines)
                lines = lines.mid(0, m_lines);
            lines.last().text += QChar(0x2026);
            break;
        }
    }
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
        if (mode != Qt::ElideNone && fm.horizontalAdvance(last.text) > width)
            last.text = fm.elidedText(last.text, mode, width);
        last.width = fm.horizontalAdvance(last.text);
    }
    return lines;
}

std::unique_ptr<QTextDocument> Label::makeDocument(double width) const
{
    auto doc = std::make_unique<QTextDocument>();
    doc->setDocumentMargin(0);
    doc->setDefaultFont(m_font);
    QTextOption option;
    option.setAlignment(m_alignment);
    option.setWrapMode(m_lines == 1 ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc->setDefaultTextOption(option);
    if (width > 0 && m_lines != 1)
        doc->setTextWidth(width);
    QTextCursor cursor(doc.get());
    int imageIndex = 0;
    for (const StyledText::Run &run : m_styled.runs()) {
        if (!run.image.isNull()) {
            const QString name = QStringLiteral("styled-image-%1").arg(imageIndex++);
            doc->addResource(QTextDocument::ImageResource, QUrl(name), run.image);
            QTextImageFormat fmt;
            fmt.setName(name);
            const QSizeF size = run.imageSize.isEmpty() ? Image::size(run.image) : run.imageSize;
            fmt.setWidth(size.width());
            fmt.setHeight(size.height());
            fmt.setVerticalAlignment(QTextCharFormat::AlignMiddle);
            cursor.insertImage(fmt);
        } else {
            QTextCharFormat fmt;
            fmt.setFont(run.font.value_or(m_font));
            fmt.setForeground(run.color.value_or(m_color));
            // insertText keeps the text as it is; line breaks become paragraphs.
            cursor.insertText(run.text, fmt);
        }
    }
    return doc;
}

QTextDocument &Label::document(double width) const
{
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
    if (m_lines <= 0)
        return full;
    double height = 0;
    int count = 0;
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
    const double maxWidth = size.width() > 0 ? size.width() : 1e6;
    if (m_hasStyled) {
        QTextDocument &doc = document(maxWidth);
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
    return QSizeF(std::ceil(std::min(w, maxWidth)), std::ceil(fm.lineSpacing() * lines.size()));
}

void Label::draw(QPainter &p)
{
    const QRectF r = bounds();
    p.setClipRect(r);
    if (m_hasStyled) {
        QTextDocument &doc = document(r.width());
        const double h = styledHeight(doc);
        double top = r.top() + std::max(0.0, (r.height() - h) / 2);
        double left = r.left();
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
    double y = r.top() + (r.height() - total) / 2;
    p.setFont(m_font);
    p.setPen(m_color);
    for (const Line &l : lines) {
        double x = r.left();
        if (m_alignment & Qt::AlignHCenter)
            x += (r.width() - l.width) / 2;
        else if (m_alignment & Qt::AlignRight)
            x += r.width() - l.width;
        p.drawText(QPointF(x, y + fm.ascent()), l.text);
        y += lineHeight;
    }
}

} // namespace ui
