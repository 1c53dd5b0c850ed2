// What a transfer that failed below HTTP reads as to the API layer and the image loader alike.
#include "platform/net/Error.h"

#include <gtest/gtest.h>

namespace {

using net::Error;

// Each row pairs a Qt network error with the code and message the caller should see. The same
// detail text goes into every call, but only the rows that fall to Unknown expect it inside their
// message, so every other row also checks that the detail is dropped.
TEST(TransportError, EachFailureReadsAsWhatACallerExpects)
{
    struct Case {
        QNetworkReply::NetworkError error;
        int code;
        const char *message;
    };
    const QList<Case> cases{
        {QNetworkReply::ConnectionRefusedError, Error::CannotConnect, "未能连接到服务器。"},
        {QNetworkReply::HostNotFoundError, Error::CannotConnect, "未能连接到服务器。"},
        {QNetworkReply::NetworkSessionFailedError, Error::CannotConnect, "未能连接到服务器。"},
        {QNetworkReply::ProxyConnectionRefusedError, Error::CannotConnect, "未能连接到服务器。"},
        {QNetworkReply::ProxyNotFoundError, Error::CannotConnect, "未能连接到服务器。"},
        {QNetworkReply::UnknownProxyError, Error::CannotConnect, "代理服务器的回应无法读取。"},
        {QNetworkReply::RemoteHostClosedError, Error::ConnectionLost, "网络连接已中断。"},
        {QNetworkReply::TemporaryNetworkFailureError, Error::ConnectionLost, "网络连接已中断。"},
        {QNetworkReply::ProxyConnectionClosedError, Error::ConnectionLost, "网络连接已中断。"},
        {QNetworkReply::TimeoutError, Error::TimedOut, "请求超时。"},
        {QNetworkReply::ProxyTimeoutError, Error::TimedOut, "请求超时。"},
        {QNetworkReply::OperationCanceledError, Error::Cancelled, "请求已取消。"},
        {QNetworkReply::SslHandshakeFailedError, Error::Unknown, "网络错误：SSL handshake failed"},
        {QNetworkReply::ProtocolFailure, Error::Unknown, "网络错误：SSL handshake failed"},
    };
    for (const Case &c : cases) {
        // Tags any failure with the numeric enum value, so a mismatch names the row it came from.
        SCOPED_TRACE(int(c.error));
        const Error e = net::transportError(c.error, QStringLiteral("SSL handshake failed"));
        EXPECT_EQ(e.domain, Error::kDomain);
        EXPECT_EQ(e.code, c.code);
        // The expected text is stored as UTF-8 bytes, so it is decoded before comparing with the
        // QString message.
        EXPECT_EQ(e.message, QString::fromUtf8(c.message));
    }
}

} // namespace
