/*
 * Builds the styled chat lines of a live room: user messages with a role badge, gift lines, and
 * system notices. Messages and notices use a 14-point system font. Gift names, colours and images
 * come from a dictionary that the first dic() call reads from the gift list resource, or that
 * setDic supplies directly. The shared instance holds that dictionary for all callers. appendAll
 * copies the runs of one styled text into another and keeps pictures as pictures, so badges and
 * gift images survive when lines are joined.
 */
#include "liveroom/ChatAttributedHelper.h"

#include "app/models/LiveModels.h"
#include "app/user/CurrentUserHelper.h"
#include "liveroom/ChatModels.h"
#include "liveroom/ChatTexts.h"
#include "platform/core/PropertyList.h"
#include "platform/ui/Style.h"

#include <QDebug>

namespace {

QColor ownColor() { return ui::Color::rgb(59, 162, 239); }
QColor otherNameColor() { return ui::Color::rgb(141, 151, 158); }
QColor otherTextColor() { return ui::Color::rgb(41, 47, 53); }
QColor giverColor() { return ui::Color::rgb(255, 113, 50); }
QColor systemColor() { return ui::Color::rgb(231, 31, 7); }
constexpr double kChatFontSize = 14;

void appendAll(ui::StyledText &to, const ui::StyledText &from)
{
    // A run with empty text is treated as a picture. Copying text runs alone would lose badges and
    // gift images.
    for (const ui::StyledText::Run &r : from.runs()) {
        if (r.text.isEmpty()) // a picture, or an attachment whose picture is missing
            to.appendImage(r.image, r.imageSize);
        else
            to.append(r.text, r.color, r.font);
    }
}

} // namespace

ChatAttributedHelper &ChatAttributedHelper::shared()
{
    static ChatAttributedHelper helper;
    return helper;
}

const QVariantMap &ChatAttributedHelper::dic()
{
    if (!m_loaded) {
        // The flag is set before the read, so a failed read is not retried. The map then stays
        // empty, and every gift counts as unknown.
        m_loaded = true;
        QString error;
        if (auto list = core::PropertyList::readDictionary(chattext::kGiftListResource, &error))
            m_dic = *list;
        else
            qWarning().noquote() << "gift list:" << error;
    }
    return m_dic;
}

void ChatAttributedHelper::setDic(const QVariantMap &dic)
{
    m_dic = dic;
    m_loaded = true;
}

bool ChatAttributedHelper::hasGiftID(const QString &giftId)
{
    // A null id is rejected before the dictionary is loaded.
    return !giftId.isNull() && dic().contains(giftId);
}

std::optional<QVariantMap> ChatAttributedHelper::giftId(const QString &giftId)
{
    if (giftId.isNull())
        return std::nullopt;
    const auto it = dic().constFind(giftId);
    // An entry that is not itself a map counts as missing, as an absent key does.
    if (it == dic().constEnd() || it->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return it->toMap();
}

bool ChatAttributedHelper::isMe(const QString &userId) const
{
    const CurrentUserHelper &user = CurrentUserHelper::shared();
    // When no one is signed in, nobody is me, and a null id never matches.
    return user.isLogin() && !userId.isNull() && userId == user.uid();
}

ui::StyledText ChatAttributedHelper::returnImage(const QString &imageName)
{
    ui::StyledText text;
    const QImage image = ui::Image::named(imageName);
    // The picture is sized by the size of smartRect's rect for the image's own size.
    text.appendImage(image, smartRect(ui::Image::size(image)).size());
    return text;
}

ui::StyledText ChatAttributedHelper::appendIdentity(qint64 identity, const ui::StyledText &line)
{
    QString badge;
    // Identities 1, 2 and 4 put the anchor, admin or official badge before the line. Any other
    // value, 3 included, returns the line unchanged.
    switch (identity) {
    case 1: badge = chattext::kAnchorBadge; break;
    case 2: badge = chattext::kAdminBadge; break;
    case 4: badge = chattext::kOfficialBadge; break;
    default: return line;
    }
    ui::StyledText out = returnImage(badge);
    appendAll(out, line);
    return out;
}

ui::StyledText ChatAttributedHelper::chatMsgSendMessage(ChatMsg &msg, const LiveRoomModel *liveModel)
{
    const QFont font = ui::Font::system(kChatFontSize);
    ui::StyledText line;
    qint64 identity = msg.identity;
    // A name is one row, whatever breaks its sender put in it.
    const QString name = ChatMsg::foldLineBreaks(msg.name, 0);
    if (isMe(msg.fromid)) {
        line.append(name + QLatin1Char(':'), ownColor(), font);
        line.append(msg.formatContent(), ownColor(), font);
        // Our own lines carry our role in this room, whatever the message says.
        identity = liveModel ? BaseModel::integerValue(liveModel->uIdentity) : 0;
    } else {
        line.append(name + QLatin1Char(':'), otherNameColor(), font);
        line.append(msg.formatContent(), otherTextColor(), font);
    }
    // For a viewer whose room identity is 2, the line starts with the admin badge even when the
    // message carries 0. Without a room model the viewer's line gets no badge.
    return appendIdentity(identity, line);
}

ui::StyledText ChatAttributedHelper::giftWithAttribute(GiftModel &gift)
{
    ui::StyledText line;
    line.append(gift.sendName, giverColor());
    line.append(chattext::kGiftGivenMiddle, otherTextColor());
    // The giver's name and the middle text take the default font. The gift part follows, built by
    // giftAttributedWithID.
    appendAll(line, giftAttributedWithID(gift.giftId, gift.giftNumber()));
    return line;
}

ui::StyledText ChatAttributedHelper::giftAttributedWithID(const QString &id, const QString &number)
{
    ui::StyledText text;
    if (const auto entry = giftId(id)) {
        // The stored number goes to ui::Color::hex as it is read. A missing colour key reads as 0.
        const QColor color = ui::Color::hex(quint32(entry->value(chattext::kGiftColor).toLongLong()));
        // The count is placed directly before the gift name, with no separator between them.
        text.append(number + entry->value(chattext::kGiftName).toString(), color);
        appendAll(text, returnImage(entry->value(chattext::kGiftImage).toString()));
    } else {
        // An unknown id gives the count in the unknown-gift format, in the giver colour and with
        // no picture.
        text.append(chattext::kGiftUnknownFormat.arg(number), giverColor());
    }
    return text;
}

QString ChatAttributedHelper::giftStringWithID(const QString &id, const QString &number)
{
    if (const auto entry = giftId(id))
        return number + entry->value(chattext::kGiftName).toString();
    return chattext::kGiftUnknownFormat.arg(number);
}

ui::StyledText ChatAttributedHelper::systemMessige(const QString &text, int kind, const QString &data)
{
    // A null text gives an empty line. Any kind other than talk or prize also gives an empty line,
    // because nothing is appended.
    if (text.isNull())
        return {};
    const QFont font = ui::Font::system(kChatFontSize);
    ui::StyledText line;
    switch (kind) {
    case SystemLineTalk:
        line = returnImage(chattext::kMuteIcon);
        line.append(text, systemColor(), font);
        break;
    case SystemLinePrize:
        line = returnImage(chattext::kPrizeIcon);
        line.append(text, systemColor(), font);
        // The prize notice adds the gift picture only when data names a map entry in the
        // dictionary.
        if (const auto entry = giftId(data))
            appendAll(line, returnImage(entry->value(chattext::kGiftImage).toString()));
        break;
    default:
        break;
    }
    return line;
}
