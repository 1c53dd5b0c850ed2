/*
 * Each input check stores one of these messages in its error and shows it as is; checkGame and
 * checkIDTime also match the two placeholders exactly.
 */
#pragma once
#include <QString>

// The ready messages of the input checks, shown to the user unchanged.
namespace validate {

inline const QString kPhoneEmpty = QStringLiteral("请输入手机号码");
inline const QString kPhoneInvalid = QStringLiteral("请输入正确的手机号码");
inline const QString kPassEmpty = QStringLiteral("请输入密码");
// Used for every password that is too short, whatever empty-text message the caller passes to
// checkUserPassStrError.
inline const QString kPassShort = QStringLiteral("您的密码长度不能少于6位");
inline const QString kPassMismatch = QStringLiteral("输入的两次密码不一致");
inline const QString kVerifyCodeEmpty = QStringLiteral("请输入验证码");
inline const QString kRealNameEmpty = QStringLiteral("请输入姓名");
inline const QString kIDNumEmpty = QStringLiteral("请输入身份证号");
inline const QString kIDNumInvalid = QStringLiteral("请输入正确的身份证号");
inline const QString kIDTimeEmpty = QStringLiteral("请选择身份证到期时间");
inline const QString kRoomNameEmpty = QStringLiteral("请输入房间名称");
inline const QString kGameEmpty = QStringLiteral("请选择所属游戏");
inline const QString kBindPhoneFirst = QStringLiteral("请先绑定手机号");
inline const QString kQQEmpty = QStringLiteral("请输入QQ号");
inline const QString kAddressEmpty = QStringLiteral("请输入收货地址");
inline const QString kUserNameEmpty = QStringLiteral("请输入账号");
inline const QString kFeedbackEmpty = QStringLiteral("反馈内容不能为空");

// Placeholders of the pickers, which count as nothing chosen.
inline const QString kIDTimePlaceholder = QStringLiteral("请选择时间");
// Compared for exact equality in checkGame, so this must match the text the picker shows,
// character for character.
inline const QString kGamePlaceholder = QStringLiteral("请选择要直播的游戏");

} // namespace validate
