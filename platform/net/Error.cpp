/*
 * Maps a Qt reply error that arose below HTTP onto the client's own codes. Refusals, unresolved
 * hosts and proxy failures fold into a few codes with fixed messages, and only an unlisted error
 * keeps the reply's own text, after a fixed prefix.
 */
#include "platform/net/Error.h"

namespace net {

Error transportError(QNetworkReply::NetworkError error, const QString &detail)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return Error::http(Error::CannotConnect, QStringLiteral("未能连接到服务器。"));
    // This still counts as CannotConnect, but its own message keeps an unreadable proxy answer
    // apart from a plain refusal.
    case QNetworkReply::UnknownProxyError:
        return Error::http(Error::CannotConnect, QStringLiteral("代理服务器的回应无法读取。"));
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::ProxyConnectionClosedError:
        return Error::http(Error::ConnectionLost, QStringLiteral("网络连接已中断。"));
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return Error::http(Error::TimedOut, QStringLiteral("请求超时。"));
    case QNetworkReply::OperationCanceledError:
        return Error::http(Error::Cancelled, QStringLiteral("请求已取消。"));
    default:
        return Error::http(Error::Unknown, QStringLiteral("网络错误：") + detail);
    }
}

} // namespace net
