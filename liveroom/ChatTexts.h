#pragma once
#include <QString>

// The chat's own texts, names and log formats.
namespace chattext {

inline const QString kSystemSenderId = QStringLiteral("10000");
inline const QString kSystemSenderName = QStringLiteral("admin");
inline const QString kAnonymousUserId = QStringLiteral("0");
inline const QString kAnonymousJidNode = QStringLiteral("anonymous");
inline const QString kNickSeparator = QStringLiteral("|");
// What a bar inside a name or id becomes in the nickname: "divides" reads alike, and unlike the
// full-width bar the server's normalisation does not turn it back into a bar.
inline const QString kNickSeparatorInName = QStringLiteral("\u2223");
inline const QString kMediaAddressPrefix = QStringLiteral("http://");

// Message stanza and its properties.
inline const QString kProperties = QStringLiteral("properties");
inline const QString kProperty = QStringLiteral("property");
inline const QString kName = QStringLiteral("name");
inline const QString kValue = QStringLiteral("value");
inline const QString kType = QStringLiteral("type");
inline const QString kString = QStringLiteral("string");
inline const QString kInteger = QStringLiteral("integer");
// The property names as they are compared on the wire (UTF-8), and as texts.
inline constexpr char kMsgFormNameRaw[] = "msg_formname";
inline constexpr char kMsgTypeRaw[] = "msg_type";
inline constexpr char kMsgDataRaw[] = "msg_data";
inline constexpr char kUserTypeRaw[] = "user_type";
inline const QString kMsgFormName = QStringLiteral("msg_formname");
inline const QString kMsgType = QStringLiteral("msg_type");
inline const QString kMsgData = QStringLiteral("msg_data");
inline const QString kUserType = QStringLiteral("user_type");
inline const QString kGroupChat = QStringLiteral("groupchat");
inline const QString kUnavailable = QStringLiteral("unavailable");

// Robot nicknames: the third piece begins with "robot", bars plain or escaped.
inline const QString kRobotPattern = QStringLiteral("^.+\\|.+\\|robot.+$");
inline const QString kRobotEscapedPattern = QStringLiteral("^.+%7C.+%7Crobot.+$");

// Attributed lines.
inline const QString kGiftListResource = QStringLiteral(":/data/GiftList.plist");
inline const QString kGiftName = QStringLiteral("name");
inline const QString kGiftColor = QStringLiteral("color");
inline const QString kGiftImage = QStringLiteral("image");
inline const QString kGiftEnum = QStringLiteral("enum");
inline const QString kGiftGivenFormat = QStringLiteral("%1 赠送给主播 ");
inline const QString kGiftGivenMiddle = QStringLiteral(" 赠送给主播 ");
inline const QString kGiftUnknownFormat = QStringLiteral("%1个礼物");
inline const QString kAnchorBadge = QStringLiteral("chat_anchorSay");
inline const QString kAdminBadge = QStringLiteral("chat_adminSay");
inline const QString kOfficialBadge = QStringLiteral("chat_officialSay");
inline const QString kMuteIcon = QStringLiteral("dangerousTalk");
inline const QString kPrizeIcon = QStringLiteral("SMessige");

// Log lines.
inline const char *const kLogCantConnect = "cant connect %s";
inline const char *const kLogDidConnectError = "xmppStreamDidConnect:%s %s";
inline const char *const kLogRoomDidJoin = "xmppRoomDidJoin:%s";
inline const char *const kLogNicknameRefused = "the room refused the nickname %s (%s); joining without the name";
inline const char *const kLogNotSecure = "cant connect securely: %s";
inline const char *const kLogStanzaRefused =
    "the connection closed on a stanza past its bounds after %lld bytes; later joins ask for at most %lld characters of history";

} // namespace chattext
