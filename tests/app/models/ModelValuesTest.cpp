/*
 * Checks the model value readers against tables of inputs and expected outputs. It covers the
 * audience count built from three text fields, the lenient integer and flag parsers, a room's chat
 * address and the sex label lookup. It also covers the copy of a signed-in user into a my-page
 * record and the fixed domains and codes of app errors.
 */
#include "app/models/LiveModels.h"
#include "app/models/UserModels.h"

#include <gtest/gtest.h>

namespace {

QString s(const char *t) { return QString::fromUtf8(t); }

TEST(ModelValues, AudienceCount)
{
    // Each row reads as number × multiple + base, shown as 0 when negative and held at the qint64
    // limits: 10×3+5=35; 12abc×2+1=25, since digits stop at the first letter; -5×2+3=-7 becomes 0;
    // a 20-digit number reads as the maximum before the -1 is added.
    const struct {
        const char *number, *multiple, *base;
        qint64 shown;
    } cases[] = {
        {"10", "3", "5", 35},
        {"0", "3", "-2", 0},
        {"", "", "", 0},
        {"abc", "3", "4", 4},
        {"12abc", "2", "+1", 25},
        {"-5", "2", "3", 0},
        {"1", "1", "0", 1},
        {" 7", "1", "0", 0}, // no leading blanks: reads 0
        {"9223372036854775807", "2", "0", std::numeric_limits<qint64>::max()},
        {"99999999999999999999", "1", "-1", std::numeric_limits<qint64>::max() - 1},
    };
    for (const auto &c : cases) {
        LiveRoomModel room;
        room.number = s(c.number);
        room.multipleNumber = s(c.multiple);
        room.baseNumber = s(c.base);
        EXPECT_EQ(room.numberInteger(), c.shown) << c.number << " " << c.multiple << " " << c.base;
        EXPECT_EQ(room.numberString(), QString::number(c.shown));
    }
    // With no fields set every part reads 0, so the text is "0" and not an empty string.
    LiveRoomModel unset;
    EXPECT_EQ(unset.numberString(), s("0"));
}

TEST(ModelValues, IntegerAndFlagReadings)
{
    // Parsing keeps a leading sign and digits, a lone sign reads 0, and overflow sticks at the
    // qint64 minimum.
    EXPECT_EQ(BaseModel::integerValue(s("-12x")), -12);
    EXPECT_EQ(BaseModel::integerValue(s("+")), 0);
    EXPECT_EQ(BaseModel::integerValue(s("-99999999999999999999")), std::numeric_limits<qint64>::min());
    EXPECT_EQ(BaseModel::integerValue(QString()), 0);

    // Unlike the audience count, the flag reader accepts a leading blank, and a nonzero number of
    // either sign counts as set; zero, padded zero and the other words do not.
    for (const char *yes : {"1", "01", " 2", "Y", "true", "-3", "T"})
        EXPECT_TRUE(BaseModel::boolValue(s(yes))) << yes;
    for (const char *no : {"0", "", "00", "no", "false", "x1"})
        EXPECT_FALSE(BaseModel::boolValue(s(no))) << no;
}

TEST(ModelValues, RoomNameSexNameAndMyPageRecord)
{
    LiveRoomModel room;
    room.imRoom = s("r1");
    room.imConference = s("conference.chat.local");
    // The chat address is the room and the conference joined by an @.
    EXPECT_EQ(room.roomName(), s("r1@conference.chat.local"));

    // Only codes 0 to 2 have a label; any other code, negative ones included, gives an empty
    // string.
    EXPECT_EQ(ModifyInfoModel::getSexName(0), s("未知"));
    EXPECT_EQ(ModifyInfoModel::getSexName(1), s("男"));
    EXPECT_EQ(ModifyInfoModel::getSexName(2), s("女"));
    EXPECT_EQ(ModifyInfoModel::getSexName(3), s(""));
    EXPECT_EQ(ModifyInfoModel::getSexName(-1), s(""));

    CurrentUserInfo user;
    user.nickName = s("nick");
    user.bi = s("12");
    user.icon = s("http://i/a.png");
    user.token = s("secret");
    user.uid = s("9");
    // Only name, balance and icon are carried over; the record's own fields stay null or empty.
    const auto page = user.toMyPageUserInfo();
    EXPECT_EQ(page->nickName, s("nick"));
    EXPECT_EQ(page->bi, s("12"));
    EXPECT_EQ(page->icon, s("http://i/a.png"));
    EXPECT_TRUE(page->idInt.isNull());
    EXPECT_TRUE(page->applyStatus.isNull());
    EXPECT_TRUE(page->relation.isEmpty());
}

TEST(ModelValues, ErrorValues)
{
    const AppError e(AppErrorCodeValidation, s("bad phone"));
    // Without a domain argument the default domain is used; a third argument replaces it.
    EXPECT_EQ(e.domain, s("com.corvane.tidemarktv"));
    EXPECT_EQ(e.code, 1007);
    const AppError login(AppErrorCodeLoginMessage, s("m"), kLoginErrorDomain);
    EXPECT_EQ(login.domain, s("com.corvane.jestwick.domain"));
    EXPECT_EQ(AppErrorCodeSignedInElsewhere, -2);
    EXPECT_EQ(AppErrorCodeNotToken, 1001);
    EXPECT_EQ(AppErrorCodeFailure, 0);
}

} // namespace
