/*
 * Turns chat values into display text. Content has its emoji escapes replaced and its line-break
 * runs folded, and a stamp in seconds since the epoch becomes a local time label measured against
 * the clock's current date. ChatMsg works out that display text once and keeps it, while GiftModel
 * writes its count text again on each read.
 */
#include "liveroom/ChatModels.h"

#include "liveroom/EmojiFaceHelper.h"
#include "platform/core/Clock.h"

#include <QLocale>
#include <QUuid>
#include <algorithm>

namespace {

QDateTime localDate(double seconds)
{
    // Seconds are turned into whole milliseconds by cutting off the fraction, so 1.9999 becomes
    // 1999 ms.
    return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0)).toLocalTime();
}

} // namespace

QString BaseChatMsgModel::formatContent() { return foldLineBreaks(EmojiFaceHelper::shared().replaceFace(content)); }

QString BaseChatMsgModel::foldLineBreaks(const QString &text, int maxBreaks)
{
    const auto isBreak = [](QChar c) {
        switch (c.unicode()) {
        case u'\n': case u'\r': case u'\v': case u'\f': case 0x85: case 0x2028: case 0x2029: return true;
        default: return false;
        }
    };
    // Text that holds no break comes back unchanged, with no copy made.
    if (std::none_of(text.begin(), text.end(), isBreak))
        return text;
    QString out;
    out.reserve(text.size());
    int breaks = 0;
    for (qsizetype i = 0; i < text.size();) {
        if (!isBreak(text[i])) {
            out += text[i++];
            continue;
        }
        // The run: breaks with only blanks between them, and the blanks around it.
        qsizetype end = i;
        // `end` stops just after the last break of the run, so blanks that follow the run are not
        // taken yet; the loop below skips them.
        for (qsizetype j = i; j < text.size() && (isBreak(text[j]) || text[j].isSpace()); ++j) {
            if (isBreak(text[j]))
                end = j + 1;
        }
        while (!out.isEmpty() && out.back().isSpace() && !isBreak(out.back()))
            out.chop(1);
        while (end < text.size() && text[end].isSpace() && !isBreak(text[end]))
            ++end;
        // With the default of 3, "a \n\n b" becomes "a\nb", and a fourth run in the same text
        // becomes a single space.
        out += breaks++ < maxBreaks ? QChar(u'\n') : QChar(u' ');
        i = end;
    }
    return out;
}

QString BaseChatMsgModel::formatTime() const
{
    const QDateTime date = localDate(time);
    const QDateTime now = core::Clock::currentDateTime().toLocalTime();
    // A stamp in the future gives a negative count, which none of the cases below match, so the
    // full date is shown.
    const qint64 days = date.date().daysTo(now.date());
    if (days == 0)
        return QStringLiteral("%1").arg(formatHourAndMin(date));
    if (days == 1)
        return QStringLiteral("昨天 %1").arg(formatHourAndMin(date));
    // Qt counts Monday as 1; the week here starts on Sunday (1) as the calendar's weekday does.
    const int messageWeekday = date.date().dayOfWeek() % 7 + 1;
    const int todayWeekday = now.date().dayOfWeek() % 7 + 1;
    // The weekday test keeps the label within the current Sunday-started week. A Friday message
    // (6) seen on a Monday (2) three days later gets the full date.
    if (days >= 2 && days <= 7 && messageWeekday < todayWeekday)
        return formatWeekTime(date);
    return formatTime(date);
}

QString BaseChatMsgModel::formatTime(const QDateTime &date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString BaseChatMsgModel::formatHourAndMin(const QDateTime &date) { return date.toString(QStringLiteral("HH:mm")); }

QString BaseChatMsgModel::formatWeekTime(const QDateTime &date)
{
    static const char16_t *const names[] = {u"周日", u"周一", u"周二", u"周三", u"周四", u"周五", u"周六"};
    const int weekday = date.date().dayOfWeek() % 7 + 1;
    if (weekday < 1 || weekday > 7)
        return formatTime(date);
    return QString::fromUtf16(names[weekday - 1]) + QLatin1Char(' ') + formatHourAndMin(date);
}

QString BaseChatMsgModel::formatTime(const QDateTime &date, const QString &format)
{
    return date.toString(format + QStringLiteral(" HH:mm"));
}

ChatMsg::ChatMsg(qint64 type, const QString &content, const QString &data, QObject *parent)
    : BaseChatMsgModel(parent), type(type), uuid(generateUUID()), data(data)
{
    this->content = content;
    time = core::Clock::now();
}

QSharedPointer<ChatMsg> ChatMsg::chatMsgWithType(qint64 type, const QString &content, const QString &data)
{
    return QSharedPointer<ChatMsg>::create(type, content, data);
}

QString ChatMsg::generateUUID()
{
    const QUuid id = QUuid::createUuid();
    // A null UUID gives an empty id.
    if (id.isNull())
        return {};
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString ChatMsg::formatContent()
{
    if (!m_cached) {
        m_cacheContent = foldLineBreaks(EmojiFaceHelper::shared().replaceFace(content));
        m_cached = true;
    }
    return m_cacheContent;
}

ChatUserModel::ChatUserModel(const QString &fromID, const QString &fromName, QObject *parent)
    : BaseModel(parent), fromID(fromID), fromName(fromName)
{
}

QString GiftModel::giftNumber()
{
    // Any text given through setGiftNumber is overwritten here.
    m_giftNumber = QString::number(giftNum);
    return m_giftNumber;
}
