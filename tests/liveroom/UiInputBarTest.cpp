#include "app/user/CurrentUserHelper.h"
#include "liveroom/GiftIds.h"
#include "liveroom/InputBar.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

#include <QLineEdit>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A receiver that records every report of the bar.
class BarReceiver : public QObject, public MarlinInputBarDelegate {
public:
    void viewDidAction(ui::View *, qint64 code, const QVariant &data) override { actions << qMakePair(code, data); }
    void inputBarDidKeyboardShow(BaseInputBar *, const QVariantMap &info) override
    {
        ++shows;
        lastInfo = info;
    }
    void inputBarDidKeyboardHide(BaseInputBar *, const QVariantMap &info) override
    {
        ++hides;
        lastInfo = info;
    }
    void inputBarDidSend(BaseInputBar *, const QString &text) override { sent << text; }
    void inputBarNotRegister(BaseInputBar *) override { ++notRegistered; }

    QList<QPair<qint64, QVariant>> actions;
    QStringList sent;
    int shows = 0, hides = 0, notRegistered = 0;
    QVariantMap lastInfo;
};

// A receiver with only the required methods.
class PlainReceiver : public QObject, public MarlinInputBarDelegate {
public:
    void viewDidAction(ui::View *, qint64, const QVariant &) override {}
    void inputBarDidKeyboardShow(BaseInputBar *, const QVariantMap &) override {}
    void inputBarDidKeyboardHide(BaseInputBar *, const QVariantMap &) override {}
    void inputBarDidSend(BaseInputBar *, const QString &) override {}
};

class UiInputBar : public testing::Test {
protected:
    void SetUp() override
    {
        CurrentUserHelper::resetForTests();
        root = std::make_unique<ui::View>(QRectF(0, 0, 375, 667));
        bar = QRVNibOwnerView::loadFromNib<InputBarStyleShort>();
        root->addSubview(bar);
        bar->setDelegate(core::Weak<QRVViewActionProtocol>(&receiver, &receiver));
    }
    void TearDown() override
    {
        if (ui::TextInput *f = ui::TextInput::firstResponder())
            f->resignFirstResponder();
        if (CurrentUserHelper::shared().isLogin())
            CurrentUserHelper::shared().logout();
    }
    void login()
    {
        auto u = QSharedPointer<CurrentUserInfo>::create();
        u->uid = QStringLiteral("1001");
        u->token = QStringLiteral("tok");
        u->nickName = QStringLiteral("viewer");
        CurrentUserHelper::shared().login(nullptr, u);
        ASSERT_TRUE(CurrentUserHelper::shared().isLogin());
    }
    CustomTextField *field() const { return bar->messigeTextField(); }

    BarReceiver receiver;
    std::unique_ptr<ui::View> root;
    InputBarStyleShort *bar = nullptr;
};

TEST_F(UiInputBar, LayoutHasItsOutletsPlaceholderAndLines)
{
    ASSERT_NE(field(), nullptr);
    ASSERT_NE(bar->sendMessigeButton(), nullptr);
    ASSERT_NE(bar->marlinFoodButton(), nullptr);
    EXPECT_EQ(field()->placeholder(), QString::fromUtf8("点击可以与主播聊聊天"));
    EXPECT_EQ(bar->frame().width(), ui::Screen::main().applicationFrame().width());
    // The send button's separator and the short bar's top border, both in 141/151/158.
    bool separator = false;
    for (ui::View *v : bar->sendMessigeButton()->subviews())
        separator |= v->frame() == QRectF(0, 4.5, 0.5, 18) && v->backgroundColor() == QColor(141, 151, 158);
    EXPECT_TRUE(separator);
    bool border = false;
    for (ui::View *v : bar->subviews())
        border |= v->frame() == QRectF(0, 0, bar->frame().width(), 0.5) && v->backgroundColor() == QColor(141, 151, 158);
    EXPECT_TRUE(border);
}

TEST_F(UiInputBar, SendEscapesEmojiHandsItOverAndClearsTheField)
{
    login();
    ASSERT_TRUE(field()->becomeFirstResponder());
    ASSERT_TRUE(field()->insertText(QString::fromUtf8("hi😄")));
    bar->sendMessigeButton()->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(receiver.sent, QStringList({"hi[0x1f604]"}));
    EXPECT_EQ(field()->text(), QString());
    EXPECT_FALSE(field()->isFirstResponder());

    // An empty field still reaches the receiver; the return key does the same as the button.
    ASSERT_TRUE(field()->becomeFirstResponder());
    field()->pressReturn();
    EXPECT_EQ(receiver.sent, QStringList({"hi[0x1f604]", ""}));
    EXPECT_FALSE(field()->isFirstResponder());
}

TEST_F(UiInputBar, ALoneLineBreakSendsButALongerPasteIsInserted)
{
    login();
    ASSERT_TRUE(field()->becomeFirstResponder());
    ASSERT_TRUE(field()->insertText("abc"));
    EXPECT_FALSE(field()->insertText("\n"));
    EXPECT_EQ(receiver.sent, QStringList({"abc"}));
    EXPECT_EQ(field()->text(), QString());
    EXPECT_FALSE(field()->isFirstResponder());

    ASSERT_TRUE(field()->becomeFirstResponder());
    EXPECT_TRUE(bar->textFieldShouldChangeCharacters(0, 0, "x\ny"));
    EXPECT_EQ(receiver.sent.size(), 1);
}

TEST_F(UiInputBar, LoggedOutTapNeverTakesTheKeyboardAndAsksOncePerTap)
{
    field()->touchesBegan(QPointF(5, 5));
    EXPECT_FALSE(field()->isFirstResponder());
    EXPECT_FALSE(bar->isKeyboardShow());
    EXPECT_EQ(receiver.notRegistered, 1);
    EXPECT_EQ(receiver.shows, 0);
    field()->touchesBegan(QPointF(5, 5));
    EXPECT_EQ(receiver.notRegistered, 2);

    // A receiver without the optional method is simply not asked.
    PlainReceiver plain;
    bar->setDelegate(core::Weak<QRVViewActionProtocol>(&plain, &plain));
    EXPECT_FALSE(field()->becomeFirstResponder());
}

// Counts the focus the window system gives a widget, with its reasons.
class FocusRecorder : public QObject {
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn)
            reasons << static_cast<QFocusEvent *>(event)->reason();
        return false;
    }
    QList<Qt::FocusReason> reasons;
};

// Real windows and presses: the question answers a press on the field, never a focus that the
// window system moves there (a window switched back to, a focused widget going away).
TEST_F(UiInputBar, SignInQuestionOnlyForAPressNeverForAFocusMove)
{
    FocusRecorder focus;
    field()->lineEdit()->installEventFilter(&focus);
    ui::TextField other(QRectF(0, 100, 200, 30), root.get());
    root->show();
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));

    // Another window takes the desktop's focus, then ours is switched back to: Qt hands the focus
    // to the first input of the window, the chat field.
    QWidget elsewhere;
    elsewhere.setGeometry(400, 0, 100, 100);
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    ASSERT_TRUE(focus.reasons.contains(Qt::ActiveWindowFocusReason));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(receiver.notRegistered, 0) << "a window switch is no tap";
    EXPECT_FALSE(field()->isFirstResponder());

    // A focused input going away (a screen closing as a room opens) passes the focus on to the field.
    focus.reasons.clear();
    ASSERT_TRUE(other.becomeFirstResponder());
    other.setHidden(true);
    ASSERT_FALSE(focus.reasons.isEmpty());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(receiver.notRegistered, 0) << "a focus passed on is no tap";
    EXPECT_FALSE(field()->isFirstResponder());

    // A press on the field asks, once per press, and the field does not take the keyboard.
    QTest::mouseClick(field()->lineEdit(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(receiver.notRegistered, 1);
    EXPECT_FALSE(field()->isFirstResponder());
    QCoreApplication::sendPostedEvents();
    QTest::mouseClick(field()->lineEdit(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(receiver.notRegistered, 2);
    EXPECT_EQ(receiver.shows, 0);

    // Signed in, the press takes the keyboard and asks nothing.
    QCoreApplication::sendPostedEvents();
    login();
    QTest::mouseClick(field()->lineEdit(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(field()->isFirstResponder());
    EXPECT_EQ(receiver.notRegistered, 2);
    EXPECT_EQ(receiver.shows, 1);
}

TEST_F(UiInputBar, KeyboardNoticesOnlyForItsOwnField)
{
    login();
    ui::TextField other(QRectF(0, 0, 100, 30), root.get());
    ASSERT_TRUE(other.becomeFirstResponder());
    EXPECT_EQ(receiver.shows, 0);
    other.resignFirstResponder();
    EXPECT_EQ(receiver.hides, 0);
    EXPECT_FALSE(bar->isKeyboardShow());

    ASSERT_TRUE(field()->becomeFirstResponder());
    EXPECT_TRUE(bar->isKeyboardShow());
    EXPECT_EQ(receiver.shows, 1);
    // A desktop keyboard takes no room on the screen: the frame ends on the bottom edge, 0 high.
    const QRectF end = receiver.lastInfo.value(ui::kKeyboardFrameEndUserInfoKey).toRectF();
    EXPECT_EQ(end, QRectF(0, ui::Screen::main().bounds().height(), ui::Screen::main().bounds().width(), 0));
    EXPECT_TRUE(receiver.lastInfo.contains(ui::kKeyboardAnimationDurationUserInfoKey));
    EXPECT_TRUE(receiver.lastInfo.contains(ui::kKeyboardAnimationCurveUserInfoKey));

    // The keyboard moving to another field is no hide for this bar (the keyboard stays up).
    ASSERT_TRUE(other.becomeFirstResponder());
    EXPECT_EQ(receiver.hides, 0);
    EXPECT_EQ(receiver.shows, 1);
    ASSERT_TRUE(field()->becomeFirstResponder());
    EXPECT_EQ(receiver.shows, 2);
    field()->resignFirstResponder();
    EXPECT_EQ(receiver.hides, 1);
    EXPECT_FALSE(bar->isKeyboardShow());
}

TEST_F(UiInputBar, FreeCurrencyButtonReports99)
{
    bar->marlinFoodButton()->sendActions(ui::ControlEvent::TouchUpInside);
    ASSERT_EQ(receiver.actions.size(), 1);
    EXPECT_EQ(receiver.actions[0].first, 99);
    EXPECT_EQ(receiver.actions[0].second.toString(), QStringLiteral("00000000000000000000000000000001"));
}

TEST_F(UiInputBar, StopsObservingWhenDestroyed)
{
    const int before = core::NotificationCenter::shared().observerCount(ui::kKeyboardWillShowNotification);
    delete bar;
    EXPECT_EQ(core::NotificationCenter::shared().observerCount(ui::kKeyboardWillShowNotification), before - 1);
}

} // namespace
