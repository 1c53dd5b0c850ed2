// The start-up code's parsers of outside input: the URL handed to the client (a room link or an
// OAuth callback), the push payload (JSON, as given with --push or handed over by a second start)
// and the printed push token.
#include "app/frame/AppDelegate.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);

    AppDelegate::roomIdFromURL(QUrl(text));
    AppDelegate::roomIdFromURL(QUrl::fromEncoded(bytes));
    AppDelegate::webAddressFromPush(text);
    AppDelegate::pushTokenFromDescription(text);

    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (doc.isObject()) {
        const QVariantMap payload = doc.object().toVariantMap();
        AppDelegate::pushType(payload);
        AppDelegate::webAddressFromPush(payload.value(QStringLiteral("roomId")));
    }
    return 0;
}
