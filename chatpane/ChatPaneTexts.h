#pragma once
#include <QColor>
#include <QString>

// The chat pane's own texts, names and colours.
namespace chatpane {

inline const QString kWelcomeFormat = QStringLiteral("欢迎来到 %@ 的直播间");
inline const QString kChatConnected = QStringLiteral("弹幕连接成功");
inline const QString kMuteConfirmFormat = QStringLiteral("是否将【%@】禁言");
inline const QString kMuteButton = QStringLiteral("禁言");
inline const QString kReportConfirmFormat = QStringLiteral("是否举报[%@]发送的弹幕：[%@]?");
inline const QString kReportButton = QStringLiteral("举报");
inline const QString kCancelButton = QStringLiteral("取消");
inline const QString kMuteDone = QStringLiteral("禁言成功");
// After one of the viewer's own lines that did not go out.
inline const QString kSendFailedMark = QStringLiteral(" (发送失败)");
inline const QString kPrizeNotYet = QStringLiteral("观看3分钟才能领取");
// The mute length the pane asks for.
inline const QString kMuteType = QStringLiteral("3");

inline const QString kCellIdentifier = QStringLiteral("PublicChatViewCell");
inline const QString kAddressScene = QStringLiteral("GoodsAddressTableViewController");

// Action codes of the popup and the prize button.
constexpr qint64 kActionMute = 100;
constexpr qint64 kActionReport = 101;
constexpr qint64 kActionPrize = 666;

// Room roles of the viewer that may mute (anchor and administrators) and of an ordinary viewer.
constexpr qint64 kRoleViewer = 0;
constexpr qint64 kRoleFirstAdmin = 1;
constexpr qint64 kRoleLastAdmin = 3;

constexpr double kChatFontSize = 14;
// Room under the list for the input bar.
constexpr double kInputBarHeight = 49;
constexpr double kCellHorizontalInset = 20;
constexpr double kCellVerticalPadding = 12;
// New lines are laid out and painted at most once in this time. Showing lines scrolls the whole
// visible list, so each showing relays and repaints every row on screen (about 2.5 ms, however
// many lines it adds): in a busy room lines are shown ten times a second, five lines a showing
// at 50 a second. A line after a quiet spell still shows at once.
constexpr double kFrameInterval = 0.1;

inline QColor plainLineColor() { return QColor(231, 31, 7); }
inline QColor listBackgroundColor() { return QColor(230, 230, 230); }
inline QColor ownColor() { return QColor(59, 162, 239); }
inline QColor otherNameColor() { return QColor(141, 151, 158); }
inline QColor otherTextColor() { return QColor(41, 47, 53); }
inline QColor separatorColor() { return QColor(204, 204, 204); }

// Fills each "%@" of a format in turn; the inserted texts are not searched again.
inline QString fillFormat(const QString &format, const QStringList &args)
{
    QString out;
    qsizetype from = 0;
    for (const QString &arg : args) {
        const qsizetype at = format.indexOf(QLatin1String("%@"), from);
        if (at < 0)
            break;
        out += format.mid(from, at - from);
        out += arg;
        from = at + 2;
    }
    out += format.mid(from);
    return out;
}

} // namespace chatpane
