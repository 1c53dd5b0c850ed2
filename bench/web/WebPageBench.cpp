// Showing hostile in-app pages: each page goes through the web view as a loaded page does (the
// scan that bounds it, the parse, the whole layout at the phone's width), beside the reference of
// the same text laid out as plain paragraphs by the same document class. Tables nested 20 levels
// deep took 50 s and 5,000 levels crashed. Target: every page within 250 ms (the ratio is printed
// to show what the tables cost over their text).
#include "platform/ui/WebView.h"

#include <QApplication>
#include <QTextBrowser>
#include <QTextDocument>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr double kTargetMs = 250;
constexpr int kRuns = 7;

// Median milliseconds of showing `html` in a fresh web view and laying it out in full.
double showMs(const QString &html, QString *text = nullptr)
{
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        ui::WebView web(QRectF(0, 0, 375, 667));
        const auto start = std::chrono::steady_clock::now();
        web.loadHTMLString(html, QUrl(QStringLiteral("http://127.0.0.1:1/page.html")));
        QTextDocument *doc = web.browser()->document();
        doc->setTextWidth(375);
        doc->size();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (text)
            *text = web.plainText();
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

QString nested(const QString &open, int levels)
{
    return QStringLiteral("<p>开头</p>") + open.repeated(levels) + QStringLiteral("深处") +
           QStringLiteral("</td></tr></table>").repeated(levels) + QStringLiteral("<p>结尾</p>");
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString table = QStringLiteral("<table><tr><td>");
    const struct {
        const char *name;
        QString html;
    } pages[] = {
        {"tables nested 8 deep", nested(table, 8)},
        {"tables nested 20 deep", nested(table, 20)},
        {"tables nested 32 deep", nested(table, 32)},
        {"5000 <table title=\"/>\">", nested(QStringLiteral("<table title=\"/>\"><tr><td>"), 5000)},
        {"mixed quotes, 2000 levels", nested(QStringLiteral("<table title='/>' alt=\"'>\" b=c/><tr><td>"), 2000)},
        {"one row of 12000 cells", QStringLiteral("<table><tr>") + QStringLiteral("<td>格</td>").repeated(12000) +
                                       QStringLiteral("</tr></table>")},
        {"4-deep tables side by side", QStringLiteral("<table><tr><td><table><tr><td><table><tr><td><table><tr><td>x"
                                                      "</td></tr></table></td></tr></table></td></tr></table></td></tr></table>")
                                           .repeated(1800)},
    };
    showMs(QStringLiteral("<p>warm up</p>"));
    bool ok = true;
    std::printf("%-30s %12s %12s %8s %10s\n", "page", "text (ms)", "page (ms)", "ratio", "target");
    for (const auto &p : pages) {
        QString text;
        const double ours = showMs(p.html, &text);
        QString paragraphs;
        for (const QString &line : text.split(QLatin1Char('\n')))
            paragraphs += QStringLiteral("<p>") + line.toHtmlEscaped() + QStringLiteral("</p>");
        const double reference = showMs(paragraphs);
        const bool within = ours <= kTargetMs;
        ok = ok && within;
        std::printf("%-30s %12.1f %12.1f %7.1fx %7.0f ms%s\n", p.name, reference, ours, ours / std::max(reference, 0.001),
                    kTargetMs, within ? "" : "  OVER");
    }
    std::printf("%s\n", ok ? "every page within its target" : "a page is over its target");
    return ok ? 0 : 1;
}
