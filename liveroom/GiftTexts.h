#pragma once
// Texts, image names, colours and action codes of the room's gift views and chat input bar.
#include <QColor>
#include <QString>

namespace gifttext {

// Action codes reported through viewDidAction.
constexpr qint64 kGiveGiftAction = 99;  // data: the gift id
constexpr qint64 kBoxAction = 77;       // treasure box tapped (data: the free-currency id); also the ticket strip closed
constexpr qint64 kQBiAction = 666;      // the Q-coin prize button

// Button tags of the gift bar.
constexpr int kDayTicketsTag = 100;
constexpr int kFlowerTag = 101;

inline const QString kPlaceholder = QStringLiteral("点击可以与主播聊聊天");
inline const QString kSendTitle = QStringLiteral("发送");
inline const QString kLoggedOutNumber = QStringLiteral("N");
inline const QString kClockFormat = QStringLiteral("%02d:%02d");
inline const QString kTicketPrefix = QStringLiteral("日票:");
inline const QString kRankPrefix = QStringLiteral("排名:");
inline const QString kGapPrefix = QStringLiteral("上一名:");
inline const QString kBoxNotice = QStringLiteral("进入任意房间，停留10分钟可开启宝箱");
inline const QString kBoxNoticeColored = QStringLiteral("停留10分钟");

// Images.
inline const QString kDayTicketsBigDark = QStringLiteral("dayTicketsBigDark");
inline const QString kDayTicketsBig = QStringLiteral("dayTicketsBig");
inline const QString kPreciousOpen = QStringLiteral("preciousOpen");
inline const QString kPreciousLocked = QStringLiteral("preciousLocked");
inline const QString kQBget = QStringLiteral("QBget");
inline const QString kFlowerImage = QStringLiteral("gift_flower");
inline const QString kShrimpImage = QStringLiteral("gift_shrimp");

// Colours.
inline QColor separatorColor() { return QColor(141, 151, 158); }
inline QColor stripLineColor() { return QColor(204, 204, 204); }
inline QColor firstPartColor() { return QColor(102, 102, 102); }
inline QColor highlightColor() { return QColor(255, 113, 50); }

// The box opening: alpha from 0.22 to 1.0 over 0.78 s.
constexpr double kOpeningStartAlpha = 0.22;
constexpr double kOpeningDuration = 0.78;
// The notice pop-up slides in 0.5 s.
constexpr double kNoticeSlideDuration = 0.5;

} // namespace gifttext
