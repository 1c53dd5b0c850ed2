// The input checks: each check's rule and message as a table, the patterns' edges (full-width
// digits, trailing line breaks), the emoji test and the byte-budget cut.
#include "app/util/ValidateHelper.h"
#include "platform/ui/TextField.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

using Check = bool (ValidateHelper::*)(const QString &, AppError *);

struct CheckCase {
    const char *name;
    Check check;
    QString input;
    bool ok;
    QString message; // expected on failure
};

QString u(const char *utf8) { return QString::fromUtf8(utf8); }

TEST(ValidateHelper, ChecksAnswerWithTheirReadyMessage)
{
    ValidateHelper &v = ValidateHelper::shared();
    const QString phoneEmpty = u("请输入手机号码"), phoneBad = u("请输入正确的手机号码");
    const QList<CheckCase> cases = {
        {"138 passes", &ValidateHelper::checkUserPhone, u("13812345678"), true, {}},
        {"170 passes", &ValidateHelper::checkUserPhone, u("17012345678"), true, {}},
        {"147 passes", &ValidateHelper::checkUserPhone, u("14712345678"), true, {}},
        {"159 passes", &ValidateHelper::checkUserPhone, u("15912345678"), true, {}},
        {"188 passes", &ValidateHelper::checkUserPhone, u("18812345678"), true, {}},
        {"154 refused", &ValidateHelper::checkUserPhone, u("15412345678"), false, phoneBad},
        {"148 refused", &ValidateHelper::checkUserPhone, u("14812345678"), false, phoneBad},
        {"15, refused", &ValidateHelper::checkUserPhone, u("15,12345678"), false, phoneBad},
        {"ten digits", &ValidateHelper::checkUserPhone, u("1381234567"), false, phoneBad},
        {"twelve digits", &ValidateHelper::checkUserPhone, u("138123456789"), false, phoneBad},
        {"leading blank", &ValidateHelper::checkUserPhone, u(" 13812345678"), false, phoneBad},
        {"trailing line feed", &ValidateHelper::checkUserPhone, u("13812345678\n"), false, phoneBad},
        {"full-width digits", &ValidateHelper::checkUserPhone, u("１３８１２３４５６７８"), false, phoneBad},
        {"full-width tail", &ValidateHelper::checkUserPhone, u("138１２３４５６７８"), false, phoneBad},
        {"Arabic-Indic tail", &ValidateHelper::checkUserPhone, u("138٠١٢٣٤٥٦٧٨"), false, phoneBad},
        {"empty phone", &ValidateHelper::checkUserPhone, u(""), false, phoneEmpty},
        {"blank phone", &ValidateHelper::checkUserPhone, u(" \t\n"), false, phoneEmpty},

        {"six characters", &ValidateHelper::checkUserPass, u("abc123"), true, {}},
        {"five inside blanks", &ValidateHelper::checkUserPass, u("  abc12  "), false, u("您的密码长度不能少于6位")},
        {"blank password", &ValidateHelper::checkUserPass, u("   "), false, u("请输入密码")},

        {"code", &ValidateHelper::checkVerifyCode, u("1234"), true, {}},
        {"no code", &ValidateHelper::checkVerifyCode, u(" "), false, u("请输入验证码")},
        {"no real name", &ValidateHelper::checkRealName, u(""), false, u("请输入姓名")},
        {"id 15 digits", &ValidateHelper::checkIDNum, u("110105491231002"), true, {}},
        {"id 17 + X", &ValidateHelper::checkIDNum, u("11010519491231002X"), true, {}},
        {"id 17 + x", &ValidateHelper::checkIDNum, u("11010519491231002x"), true, {}},
        {"id 18 digits", &ValidateHelper::checkIDNum, u("110105194912310021"), true, {}},
        {"id 16 digits", &ValidateHelper::checkIDNum, u("1101051949123100"), false, u("请输入正确的身份证号")},
        {"id x inside", &ValidateHelper::checkIDNum, u("11010519491231x021"), false, u("请输入正确的身份证号")},
        {"id full-width", &ValidateHelper::checkIDNum, u("１１０１０５４９１２３１００２"), false, u("请输入正确的身份证号")},
        {"id empty", &ValidateHelper::checkIDNum, u(""), false, u("请输入身份证号")},
        {"id time", &ValidateHelper::checkIDTime, u("2030-01-01"), true, {}},
        {"id time placeholder", &ValidateHelper::checkIDTime, u("请选择时间"), false, u("请选择身份证到期时间")},
        {"id time blank", &ValidateHelper::checkIDTime, u(" "), false, u("请选择身份证到期时间")},
        {"room name", &ValidateHelper::checkRoomName, u(""), false, u("请输入房间名称")},
        {"game", &ValidateHelper::checkGame, u("王者荣耀"), true, {}},
        {"game placeholder", &ValidateHelper::checkGame, u("请选择要直播的游戏"), false, u("请选择所属游戏")},
        {"bound phone", &ValidateHelper::checkIsBindPhone, u(""), false, u("请先绑定手机号")},
        {"qq", &ValidateHelper::checkQQ, u("\n"), false, u("请输入QQ号")},
        {"address", &ValidateHelper::checkAddress, u(""), false, u("请输入收货地址")},
        {"user name", &ValidateHelper::checkUserName, u(""), false, u("请输入账号")},
        {"feedback", &ValidateHelper::checkFeedback, u(" "), false, u("反馈内容不能为空")},
        {"feedback given", &ValidateHelper::checkFeedback, u("卡顿"), true, {}},
    };
    for (const CheckCase &c : cases) {
        SCOPED_TRACE(c.name);
        AppError error(-77, u("untouched"));
        EXPECT_EQ((v.*c.check)(c.input, &error), c.ok);
        if (c.ok) {
            EXPECT_EQ(error.code, -77);
        } else {
            EXPECT_EQ(error.code, 1007);
            EXPECT_EQ(error.domain, u("com.corvane.tidemarktv"));
            EXPECT_EQ(error.message, c.message);
        }
        // Without a place for the error the answer is the same.
        EXPECT_EQ((v.*c.check)(c.input, nullptr), c.ok);
    }
}

TEST(ValidateHelper, PasswordVariantsAndRepeat)
{
    ValidateHelper &v = ValidateHelper::shared();
    AppError e;
    EXPECT_FALSE(v.checkUserPassStrError(u(" "), &e, u("请输入新密码")));
    EXPECT_EQ(e.message, u("请输入新密码"));
    EXPECT_TRUE(v.checkUserTowPass(u(" secret1 "), u("secret1"), &e));
    EXPECT_FALSE(v.checkUserTowPass(u("secret1"), u("secret2"), &e));
    EXPECT_EQ(e.message, u("输入的两次密码不一致"));
    EXPECT_EQ(e.code, 1007);

    EXPECT_FALSE(v.checkStringNotEmpty(u(" \n"), &e, u("自定义")));
    EXPECT_EQ(e.message, u("自定义"));
    EXPECT_FALSE(ValidateHelper::setNSError(nullptr, u("x")).has_value());
    const auto made = ValidateHelper::setNSError(&e, u("y"));
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(*made, e);
    EXPECT_EQ(e.message, u("y"));
}

TEST(ValidateHelper, NumbersAndDates)
{
    ValidateHelper &v = ValidateHelper::shared();
    EXPECT_TRUE(v.isNumber(u("")));
    EXPECT_TRUE(v.isNumber(u("0123456789")));
    EXPECT_FALSE(v.isNumber(u("12a")));
    EXPECT_FALSE(v.isNumber(u("１２")));
    EXPECT_FALSE(v.isNumber(u("-1")));

    const qint64 expected = QDateTime(QDate(2026, 1, 15), QTime(10, 0, 0), QTimeZone::systemTimeZone()).toSecsSinceEpoch();
    EXPECT_EQ(v.dateConverter(u("2026-01-15 10:00:00")), expected);
    EXPECT_EQ(v.dateConverter(u("2026-01-15")), 0);
    EXPECT_EQ(v.dateConverter(u("")), 0);

    const QImage image = v.createImageWithColor(QColor(10, 20, 30));
    EXPECT_EQ(image.size(), QSize(1, 1));
    EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(10, 20, 30));
}

TEST(ValidateHelper, EmojiTest)
{
    ValidateHelper &v = ValidateHelper::shared();
    struct Case {
        QString text;
        bool emoji;
    };
    const QList<Case> cases = {
        {QString(QChar(0x263B)), false},
        {QString(QChar(0x263B)) + QChar(0xFE0F), true},
        {QString(QChar(0x00A9)), true},
        {u("直播间很好看"), false},
        {u("abc"), false},
        {u("1") + QChar(0x20E3), true},
        {u("好😀"), true},                         // U+1F600
        {QString::fromUcs4(U"\U0001F7FF"), false}, // beyond the emoji range
        {QString::fromUcs4(U"\U00020000"), false}, // a CJK ideograph outside the BMP
        {QString(QChar(0x2600)), true},
        {QString(QChar(0x2B06)), true},
        {QString(QChar(0x2935)), true},
        {QString(QChar(0x3299)), true},
        {QString(QChar(0xD83D)), false},           // a lone high surrogate
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(v.isEmoji(c.text), c.emoji);
    }
    EXPECT_TRUE(v.isCharEmoji(0x2049));
    EXPECT_FALSE(v.isCharEmoji(u'a'));
}

TEST(ValidateHelper, ByteBudgetCut)
{
    struct Case {
        QString text;
        int budget;
        QString kept;
    };
    const QList<Case> cases = {
        {u("你好世界"), 10, u("你好世")},
        {u("abcdefghij"), 10, u("abcdefghij")},
        {u("abcdefghijk"), 10, u("abcdefghij")},
        {u("ab你"), 5, u("ab你")},              // ends exactly on the budget
        {u("ab你"), 4, u("ab")},                // never half a character
        {u("a😀b"), 4, u("a")},                 // the pair counts 4 bytes as one character
        {u("a😀b"), 5, u("a😀")},
        {u("é"), 1, u("")},
        {u(""), 3, u("")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ValidateHelper::cutToByteBudget(c.text, c.budget), c.kept);
    }
}

TEST(UiValidateHelper, TextFieldCutAndEmojiRefusal)
{
    ValidateHelper &v = ValidateHelper::shared();
    ui::TextField field(QRectF(0, 0, 200, 30));
    field.setText(u("你好世界"));
    EXPECT_EQ(v.textValueChange(&field, 10), u("你好世"));
    EXPECT_EQ(field.text(), u("你好世"));

    field.setText(u("北京路1号😀"));
    EXPECT_EQ(v.textValueChangeWithOrirRemarkName(&field, u("北京路1号"), 100), u("北京路1号"));
    EXPECT_EQ(field.text(), u("北京路1号"));

    field.setText(u("abcdefghijk"));
    EXPECT_EQ(v.textValueChangeWithOrirRemarkName(&field, u("x"), 10), u("abcdefghij"));

    ui::TextView view(QRectF(0, 0, 200, 40));
    view.setText(u("一行"));
    const double one = v.getTextViewContentH(&view);
    view.setText(u("一行\n两行\n三行\n四行"));
    const double four = v.getTextViewContentH(&view);
    EXPECT_GT(one, 0);
    EXPECT_GT(four, one * 2);
    EXPECT_EQ(four, std::ceil(four));
}

} // namespace
