#include "platform/net/FormEncoding.h"

#include <QRandomGenerator>
#include <QUrl>

namespace net {
namespace {

// A name or file name inside a Content-Disposition header: a quote or a line break in it would end
// the header early, so they are escaped the way browsers escape form-data names.
QByteArray dispositionText(const QString &text)
{
    QByteArray out;
    for (char c : text.toUtf8()) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

// A media type goes into a header line as it is, without line breaks.
QByteArray headerText(const QString &text)
{
    QByteArray out = text.toUtf8();
    out.replace('\r', "").replace('\n', "");
    return out;
}

} // namespace

QByteArray FormEncoding::escape(const QString &text)
{
    // The unreserved set (letters, digits, - . _ ~) plus / and ?.
    return QUrl::toPercentEncoding(text, "/?");
}

QString FormEncoding::valueText(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return value.toString();
}

QByteArray FormEncoding::query(const QVariantMap &parameters)
{
    QByteArray out;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        if (!out.isEmpty())
            out += '&';
        out += escape(it.key());
        out += '=';
        out += escape(valueText(it.value()));
    }
    return out;
}

QByteArray FormEncoding::newBoundary()
{
    auto *rng = QRandomGenerator::global();
    return QByteArray("Boundary+") + QByteArray::number(rng->generate(), 16).toUpper().rightJustified(8, '0') +
           QByteArray::number(rng->generate(), 16).toUpper().rightJustified(8, '0');
}

QByteArray FormEncoding::multipart(const QVariantMap &parameters, const QList<FilePart> &files,
                                   const QByteArray &boundary)
{
    QByteArray out;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        out += "--" + boundary + "\r\n";
        out += "Content-Disposition: form-data; name=\"" + dispositionText(it.key()) + "\"\r\n\r\n";
        out += valueText(it.value()).toUtf8();
        out += "\r\n";
    }
    for (const FilePart &f : files) {
        out += "--" + boundary + "\r\n";
        out += "Content-Disposition: form-data; name=\"" + dispositionText(f.name) + "\"; filename=\"" +
               dispositionText(f.fileName) + "\"\r\n";
        out += "Content-Type: " +
               (f.mediaType.isEmpty() ? QByteArray("application/octet-stream") : headerText(f.mediaType)) +
               "\r\n\r\n";
        out += f.data;
        out += "\r\n";
    }
    out += "--" + boundary + "--\r\n";
    return out;
}

} // namespace net
