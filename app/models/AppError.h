#pragma once
#include <QMetaType>
#include <QString>

// The client's error domain and the domain of the outside sign-in services.
inline const QString kAppErrorDomain = QStringLiteral("com.corvane.tidemarktv");
inline const QString kLoginErrorDomain = QStringLiteral("com.corvane.jestwick.domain");
// The text of a reply that did not map onto its model.
inline const QString kParseFailedText = QStringLiteral("解析数据失败");

// The codes of the client's error values; any other server status travels as its own value.
enum AppErrorCode {
    AppErrorCodeSignedInElsewhere = -2,
    AppErrorCodeFailure = 0,
    AppErrorCodeNotToken = 1001,
    AppErrorCodeParseFailed = 1005,
    AppErrorCodeValidation = 1007,
    AppErrorCodeLoginMessage = 1008,
};

// An error value handed to a failure callback: domain, code and readable text.
struct AppError {
    QString domain = kAppErrorDomain;
    int code = 0;
    QString message;

    AppError() = default;
    AppError(int code, const QString &message, const QString &domain = kAppErrorDomain)
        : domain(domain), code(code), message(message)
    {
    }
    static AppError parseFailed() { return AppError(AppErrorCodeParseFailed, kParseFailedText); }
    bool operator==(const AppError &) const = default;
};

Q_DECLARE_METATYPE(AppError)
