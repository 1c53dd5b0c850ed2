#pragma once
#include "platform/ui/View.h"

#include <QFont>
#include <QImage>
#include <memory>
#include <optional>

class QTextDocument;

namespace ui {

// Text built by code from runs: each run is text in a colour and font, or an inline image.
// Never parsed: whatever the text holds is shown as it is.
class StyledText {
public:
    struct Run {
        QString text;
        std::optional<QColor> color; // unset: the label's colour
        std::optional<QFont> font;   // unset: the label's font
        QImage image;                // set: an inline image instead of text
        QSizeF imageSize;            // points; empty: the image's own size
    };
    StyledText() = default;
    explicit StyledText(const QString &text) { append(text); }

    StyledText &append(const QString &text, std::optional<QColor> color = {}, std::optional<QFont> font = {});
    StyledText &appendImage(const QImage &image, const QSizeF &size = {});
    // Colours the first occurrence of `part` (split across runs as needed); false when absent.
    bool setColor(const QString &part, const QColor &color);
    const QList<Run> &runs() const { return m_runs; }
    bool isEmpty() const { return m_runs.isEmpty(); }
    // The text of the runs, an inline image counting as U+FFFC.
    QString plainText() const;

private:
    friend class Label;
    // The runs as a label laid them out, shared by every copy of this text: a line measured once
    // is painted from the same layout by whichever label shows it. A change makes a new one.
    struct Layout;
    void changed();

    QList<Run> m_runs;
    std::shared_ptr<Layout> m_layout;
};

enum class LineBreak { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

// A read-only text: plain text by default (never rich text), or styled runs.
class Label : public View {
    Q_OBJECT
public:
    explicit Label(View *superview = nullptr);
    explicit Label(const QRectF &frame, View *superview = nullptr);
    ~Label() override;

    QString text() const;
    void setText(const QString &text);
    const StyledText &styledText() const { return m_styled; }
    void setStyledText(const StyledText &text);
    bool hasStyledText() const { return m_hasStyled; }

    QFont font() const { return m_font; }
    void setFont(const QFont &font);
    QColor textColor() const { return m_color; }
    void setTextColor(const QColor &color);
    Qt::Alignment textAlignment() const { return m_alignment; }
    void setTextAlignment(Qt::Alignment alignment); // horizontal part; text is centred vertically
    int numberOfLines() const { return m_lines; }   // 0 = any number
    void setNumberOfLines(int lines);
    LineBreak lineBreakMode() const { return m_lineBreak; }
    void setLineBreakMode(LineBreak mode);

    QSizeF sizeThatFits(const QSizeF &size) const override;

protected:
    void draw(QPainter &painter) override;

private:
    struct Line {
        QString text;
        double width;
    };
    QList<Line> plainLines(double width) const;
    std::unique_ptr<QTextDocument> makeDocument(double width) const;
    double styledHeight(QTextDocument &doc) const;
    // The styled text laid out for a width, kept until the text or its look changes, so a label
    // that is painted again (a list scrolling) does not lay its text out again.
    QTextDocument &document(double width) const;
    void dropDocument();

    QString m_text;
    StyledText m_styled;
    bool m_hasStyled = false;
    QFont m_font;
    QColor m_color = Qt::black;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    int m_lines = 1;
    LineBreak m_lineBreak = LineBreak::TruncateTail;
    mutable std::unique_ptr<QTextDocument> m_document;
    mutable double m_documentWidth = -1;
};

} // namespace ui
