#pragma once
#include <QMetaType>
#include <QNetworkReply>
#include <QString>

namespace net {

// A failure as the callers see it: the domain that raised it, an integer code and a readable
// message. The HTTP client raises its own (domain kDomain); the API layer adds its own domain and
// passes the client's errors on unchanged.
struct Error {
    QString domain;
    int code = 0;
    QString message;

    // The HTTP client's domain and codes.
    static inline const QString kDomain = QStringLiteral("velmora.net.http");
    enum Code : int {
        Unknown = -1,
        Cancelled = -999,
        BadUrl = -1000,
        TimedOut = -1001,
        CannotConnect = -1004,
        ConnectionLost = -1005,
        BadServerResponse = -1011, // HTTP status outside 200-299
        UnacceptableContentType = -1016,
        ReplyTooLarge = -1103, // a reply body past the request's size limit
        NotJson = 3840, // a non-empty body that does not parse as JSON
    };

    static Error http(int code, const QString &message) { return Error{kDomain, code, message}; }
    bool isHttp() const { return domain == kDomain; }
    bool operator==(const Error &o) const = default;
};

// The client's error for a transfer that failed below HTTP (no status to judge), for the API
// client and the image loader alike: refused, unresolved or proxy-refused reads as "cannot
// connect", a proxy whose answer could not be read as "cannot connect" with its own text, a
// dropped connection as "connection lost", a time-out as "timed out", an abort as "cancelled";
// anything else keeps the reply's own text (`detail`).
Error transportError(QNetworkReply::NetworkError error, const QString &detail);
inline Error transportError(const QNetworkReply &reply) { return transportError(reply.error(), reply.errorString()); }

} // namespace net

Q_DECLARE_METATYPE(net::Error)
