// The in-app page path: the scan that bounds a page, the check of what the parser built, and the
// layout of what they let through. No table may nest past the limit and every page must lay out
// within a time budget.
#include "platform/ui/WebView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextBrowser>
#include <QTextDocument>
#include <cstdio>
#include <cstdlib>

namespace {

// Seconds one page may take, sanitizers included; a page this slow would hold the window.
constexpr qint64 kBudgetMs = 10000;

} // namespace

// Laying out a page loads font engines and shaping tables that Qt keeps for the process; Qt's
// libraries have no frame pointers, so those reports cannot be told apart from ours by their stacks.
// Leak checking is off here, as in the stanza driver.
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static ui::WebView *web = new ui::WebView(QRectF(0, 0, 375, 667));
    const QString html = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    QElapsedTimer clock;
    clock.start();
    web->loadHTMLString(html, QUrl(QStringLiteral("http://127.0.0.1:1/page.html")));
    QTextDocument *doc = web->browser()->document();
    doc->setTextWidth(375);
    doc->size(); // the whole layout
    const qint64 elapsed = clock.elapsed();

    const int depth = ui::WebView::tableNesting(doc->rootFrame());
    if (depth > ui::WebView::kMaxTableNesting) {
        std::fprintf(stderr, "tables nested %d deep got past the page scan\n", depth);
        std::abort();
    }
    if (elapsed > kBudgetMs) {
        std::fprintf(stderr, "page took %lld ms to lay out\n", static_cast<long long>(elapsed));
        std::abort();
    }
    return 0;
}
