/*
 * Installs a handler for five fatal signals that writes a crash report file, then re-raises the
 * signal with its default action. start() prepares everything the handler reads, copying the
 * folder path into a fixed byte buffer and calling backtrace() once, so the handler itself uses
 * only fixed buffers and raw system calls. The report's name and text are built with appending
 * helpers that truncate at the buffer's capacity. stop() puts back the actions saved by start().
 */
#include "platform/sdk/CrashReporter.h"

#include "platform/core/Paths.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace sdk {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE};
constexpr size_t kPathMax = 4096;

bool g_started = false;
QString g_appKey;
QString g_folder;
// The folder as bytes, ready for the handler (which may only use async-signal-safe calls).
char g_folderBytes[kPathMax];
struct sigaction g_previous[sizeof(kSignals) / sizeof(kSignals[0])];

// Async-signal-safe helpers: no allocation, no stdio.
size_t appendText(char *buf, size_t at, size_t cap, const char *text)
{
    // Copies until the text ends or one byte is left for the terminator, and returns the new end;
    // e.g. with cap 8 and at 5, two characters are copied and at becomes 7.
    while (*text && at + 1 < cap)
        buf[at++] = *text++;
    buf[at] = '\0';
    return at;
}

size_t appendNumber(char *buf, size_t at, size_t cap, long long value)
{
    char digits[24];
    int n = 0;
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also covers the smallest long long; digits are gathered
    // least significant first, e.g. 305 gives 5, 0, 3, then copied out in reverse.
    unsigned long long v = negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v && n < 23);
    if (negative && at + 1 < cap)
        buf[at++] = '-';
    while (n > 0 && at + 1 < cap)
        buf[at++] = digits[--n];
    buf[at] = '\0';
    return at;
}

void writeAll(int fd, const char *text, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, text, size);
        // A write interrupted before any byte is retried; an error or a zero-byte write stops
        // without reporting.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        size -= size_t(n);
    }
}

void writeText(int fd, const char *text) { writeAll(fd, text, std::strlen(text)); }

const char *signalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGABRT: return "SIGABRT";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    default: return "signal";
    }
}

void handleSignal(int sig)
{
    char path[kPathMax + 64];
    // The name is folder + "/crash-" + seconds + "-" + pid + ".txt", e.g. "crash-100-42.txt"; an
    // over-long folder cuts the name short instead of overflowing.
    size_t at = appendText(path, 0, sizeof path, g_folderBytes);
    at = appendText(path, at, sizeof path, "/crash-");
    at = appendNumber(path, at, sizeof path, static_cast<long long>(::time(nullptr)));
    at = appendText(path, at, sizeof path, "-");
    appendNumber(path, at, sizeof path, static_cast<long long>(::getpid()));
    // The end is recomputed with strlen, which equals where the last number stopped.
    appendText(path, std::strlen(path), sizeof path, ".txt");

    // Owner-only permissions; if the file cannot be opened, no report is written and the signal
    // still proceeds.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        char line[128];
        size_t n = appendText(line, 0, sizeof line, "signal ");
        n = appendNumber(line, n, sizeof line, sig);
        n = appendText(line, n, sizeof line, " (");
        n = appendText(line, n, sizeof line, signalName(sig));
        appendText(line, n, sizeof line, ")\nbacktrace:\n");
        writeText(fd, line);
        void *frames[64];
        // Frames are written straight to the descriptor, with no symbol array to allocate.
        const int count = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, count, fd);
        ::close(fd);
    }
    // Let the default action end the process (and make a core file where the system wants one).
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

} // namespace

void CrashReporter::start(const QString &appKey)
{
    g_appKey = appKey;
    // Key and folder are refreshed on every call, even when the handlers are already installed.
    g_folder = QDir(core::Paths::documents()).filePath(QStringLiteral("crashes"));
    QDir().mkpath(g_folder);
    const QByteArray bytes = QFile::encodeName(g_folder);
    std::memset(g_folderBytes, 0, sizeof g_folderBytes);
    // At most kPathMax - 1 bytes are copied, so the buffer always ends with a zero.
    std::memcpy(g_folderBytes, bytes.constData(), std::min(size_t(bytes.size()), kPathMax - 1));
    if (g_started)
        return;
    // backtrace() loads libgcc on first use, which allocates: do it now, not in the handler.
    void *warm[1];
    ::backtrace(warm, 1);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handleSignal;
    sigemptyset(&action.sa_mask);
    // The default action is restored on entry, so a second fault inside the handler ends the
    // process.
    action.sa_flags = SA_RESETHAND;
    for (size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i)
        ::sigaction(kSignals[i], &action, &g_previous[i]);
    g_started = true;
}

bool CrashReporter::isStarted() { return g_started; }

QString CrashReporter::appKey() { return g_appKey; }

QString CrashReporter::reportFolder()
{
    // Before start() the same folder is computed, but not created.
    return g_folder.isEmpty() ? QDir(core::Paths::documents()).filePath(QStringLiteral("crashes")) : g_folder;
}

void CrashReporter::stop()
{
    if (!g_started)
        return;
    for (size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    g_started = false;
}

} // namespace sdk
