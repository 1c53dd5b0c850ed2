#pragma once
// What the web engine needs before the QApplication exists, shared by the client, the test
// programs and the benchmarks. Header only: a program that never shows a page links no engine.
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QStringList>
#include <unistd.h>
#include <vector>

namespace ui::webengine {

// Engine flags put on the program's command line, after the marker that tells the engine where its
// own flags begin (it ignores any before it; setting QTWEBENGINE_CHROMIUM_FLAGS instead, even
// empty, would turn every command-line flag off). No GPU: pages are drawn in software, which keeps
// GPU errors out of the log on machines without one.
inline const QString kMarker = QStringLiteral("--webEngineArgs");
inline const QStringList &flags()
{
    static const QStringList f{QStringLiteral("--disable-gpu")};
    return f;
}

// The engine tells of its start (GL, sandbox, flags) in lines at info: they show only when that
// category's debug lines are asked for ("qt.webenginecontext.debug=true").
inline QLoggingCategory::CategoryFilter previousLogFilter = nullptr;
inline void engineLogFilter(QLoggingCategory *category)
{
    if (previousLogFilter)
        previousLogFilter(category);
    if (qstrcmp(category->categoryName(), "qt.webenginecontext") == 0)
        category->setEnabled(QtInfoMsg, category->isDebugEnabled());
}

// Nothing of the program draws with OpenGL (pages neither: ui::WebView), yet the engine's library
// makes an OpenGL context as the application starts; on X11 that loads the OpenGL driver, Mesa's
// software renderer where there is no GPU (about 55 MB resident). X11 is opened without OpenGL
// unless the user chose its OpenGL integration; set by prepare, cleared by applicationMade.
inline const char *const kGlIntegration = "QT_XCB_GL_INTEGRATION";
inline bool openGLTurnedOff = false;

// Start-up lines the engine writes outside that category: that its sandbox is off (the program says
// so itself), and, without OpenGL, that it could not make its context and found no OpenGL backend
// for its first page (drawn in software). They go with the others.
inline QtMessageHandler previousMessageHandler = nullptr;
inline void engineMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Some come with a line break of their own.
    const QString line = message.trimmed();
    if ((type == QtInfoMsg && line == QLatin1String("Sandboxing disabled by user.")) ||
        (openGLTurnedOff && type == QtWarningMsg &&
         (line == QLatin1String("QXcbIntegration: Cannot create platform OpenGL context, neither GLX nor EGL are enabled") ||
          line == QLatin1String("No suitable graphics backend found")))) {
        static const QLoggingCategory engine("qt.webenginecontext");
        if (!engine.isDebugEnabled())
            return;
    }
    previousMessageHandler(type, context, message);
}

// Call before the QApplication: as root the engine aborts at start unless its sandbox is off (it
// cannot run one as root). Answers whether it turned the sandbox off, so the caller can say so.
inline bool prepare()
{
    if (!previousLogFilter)
        previousLogFilter = QLoggingCategory::installFilter(engineLogFilter);
    if (!previousMessageHandler)
        previousMessageHandler = qInstallMessageHandler(engineMessageHandler);
    if (!qEnvironmentVariableIsSet(kGlIntegration)) {
        qputenv(kGlIntegration, "none");
        openGLTurnedOff = true;
    }
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        return true;
    }
    return false;
}

// Call once the QApplication exists: the programs it starts (a browser the desktop opens) get the
// environment as it was.
inline void applicationMade()
{
    if (openGLTurnedOff)
        qunsetenv(kGlIntegration);
}

// argv with the marker and the engine's flags after the program's own arguments, for the
// QApplication; the strings live as long as the program.
inline std::vector<char *> arguments(int argc, char **argv)
{
    static std::vector<QByteArray> storage;
    storage.clear();
    storage.push_back(kMarker.toLatin1());
    for (const QString &f : flags())
        storage.push_back(f.toLatin1());
    std::vector<char *> out(argv, argv + argc);
    for (QByteArray &f : storage)
        out.push_back(f.data());
    out.push_back(nullptr);
    return out;
}

// The program's own arguments: without the engine's part at their end.
inline QStringList withoutFlags(QStringList arguments)
{
    const qsizetype at = arguments.lastIndexOf(kMarker);
    if (at >= 0)
        arguments.resize(at);
    return arguments;
}

} // namespace ui::webengine
