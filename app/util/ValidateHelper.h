#pragma once
#include "app/models/AppError.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QString>
#include <optional>

namespace ui {
class TextField;
class TextView;
} // namespace ui

// The checks of what the user typed before a request goes out. A failed check answers false and,
// when `error` is given, stores an error of code 1007 with a ready message there. Also the emoji
// test, the byte-budget cut of text fields and a few small conversions. Main thread only.
class ValidateHelper : public QObject {
    Q_OBJECT
public:
    static ValidateHelper &shared();

    // Stores a 1007 error with `strError` in `error` and answers it; nothing without `error`.
    static std::optional<AppError> setNSError(AppError *error, const QString &strError);

    bool checkStringNotEmpty(const QString &text, AppError *error, const QString &strError);
    bool checkUserPhone(const QString &text, AppError *error = nullptr);
    bool checkUserPass(const QString &text, AppError *error = nullptr);
    // The password check with the caller's message for an empty password.
    bool checkUserPassStrError(const QString &text, AppError *error, const QString &strError);
    bool checkUserTowPass(const QString &userPass, const QString &userPass1, AppError *error = nullptr);
    bool checkVerifyCode(const QString &text, AppError *error = nullptr);
    bool checkRealName(const QString &text, AppError *error = nullptr);
    bool checkIDNum(const QString &text, AppError *error = nullptr);
    bool checkIDTime(const QString &text, AppError *error = nullptr);
    bool checkRoomName(const QString &text, AppError *error = nullptr);
    bool checkGame(const QString &text, AppError *error = nullptr);
    bool checkIsBindPhone(const QString &text, AppError *error = nullptr);
    bool checkQQ(const QString &text, AppError *error = nullptr);
    bool checkAddress(const QString &text, AppError *error = nullptr);
    bool checkUserName(const QString &text, AppError *error = nullptr);
    bool checkFeedback(const QString &text, AppError *error = nullptr);

    // Whole-text match of the mobile number pattern (ASCII digits only).
    bool isPhoneNumber(const QString &text) const;
    // 15 or 18 characters: 14 or 17 ASCII digits, then a digit, "x" or "X".
    static bool validateIdentityCard(const QString &text);
    // Every character one of 0-9 (the empty text answers true).
    bool isNumber(const QString &text) const;
    // Whether some user-perceived character of the text is an emoji.
    bool isEmoji(const QString &text) const;
    bool isCharEmoji(char16_t unit) const;

    // Cuts the field's text to at most `wordCount` UTF-8 bytes, whole characters only; answers the
    // field's text afterwards.
    QString textValueChange(ui::TextField *field, int wordCount);
    // Puts `orirRemarkName` back when the field's text holds an emoji, else cuts as above.
    QString textValueChangeWithOrirRemarkName(ui::TextField *field, const QString &orirRemarkName, int wordCount);
    // The same cut over a text, for callers without a field.
    static QString cutToByteBudget(const QString &text, int wordCount);

    // The height the text view needs for its text at its current width, rounded up to a point.
    double getTextViewContentH(ui::TextView *textView) const;
    // "yyyy-MM-dd HH:mm:ss" in the device time zone to seconds since 1970; 0 when unreadable.
    qint64 dateConverter(const QString &text) const;
    // A 1 x 1 image filled with `color` (bar backgrounds).
    QImage createImageWithColor(const QColor &color) const;
    void connectServiceWithQQ() {}

private:
    ValidateHelper() = default;
};
