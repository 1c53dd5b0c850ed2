// Prize records and the delivery form against the local service, signed in with a seed account.
#include "account/GoodsAddressTableViewController.h"
#include "account/WinningRecordTableViewController.h"
#include "app/frame/EveryNoneView.h"
#include "app/frame/UIViewControllerCategory.h"
#include "platform/ui/Label.h"
#include "platform/ui/Style.h"
#include "platform/ui/TextField.h"
#include "tests/account/MyTestSupport.h"

#include <QFontMetricsF>
#include <QLineEdit>
#include <QTest>

using namespace mytest;

namespace {

// Hears the form's save, as the room's chat pane does.
class SaveListener : public QObject, public GoodsAddressTableViewControllerDelegate {
public:
    void saveOkWithIsOnlyQQ(bool q, bool o) override { saves << std::make_pair(q, o); }
    QList<std::pair<bool, bool>> saves;
};

class PeerPrize : public SignedInTest {
protected:
    WinningRecordTableViewController *openList()
    {
        auto *list = push(new WinningRecordTableViewController);
        settle([list] { return !list->dataArray.isEmpty() || qobject_cast<EveryNoneView *>(list->tableView()->tableFooterView()); });
        return list;
    }
    static QString statusAt(WinningRecordTableViewController *list, int row)
    {
        auto record = core::unwrap<WinningRecordModel>(list->dataArray.value(row));
        return record ? record->status : QString();
    }
    static GoodsAddressTableViewController *loadedForm(ui::NavigationController *nav)
    {
        auto *form = qobject_cast<GoodsAddressTableViewController *>(nav->topViewController());
        if (form && !settle([form] { return !form->myAddressModel.isNull(); }))
            return nullptr;
        return form;
    }
};

TEST_F(PeerPrize, UnclaimedPrizesWithoutDataReadClaimAndOpenTheRightForm)
{
    ASSERT_TRUE(signInFirst());
    WinningRecordTableViewController *list = openList();
    ASSERT_EQ(list->dataArray.size(), 3);
    EXPECT_FALSE(list->isQQ);
    EXPECT_FALSE(list->isOtherAddress);
    EXPECT_EQ(statusAt(list, 0), u("点击领取")) << "Q coins, no QQ number stored";
    EXPECT_EQ(statusAt(list, 1), u("点击领取")) << "goods, no postal data stored";
    EXPECT_EQ(statusAt(list, 2), u("已发放")) << "claimed already: the service's text";
    auto *cell = qobject_cast<WinningRecordCell *>(list->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->contentLab->text(), u("10Q币"));
    EXPECT_EQ(cell->stateLab->text(), u("点击领取"));
    // The note stands under the records.
    QString footer;
    for (auto *label : list->tableView()->tableFooterView()->findChildren<ui::Label *>())
        footer += label->text();
    EXPECT_EQ(footer, WinningRecordTableViewController::closingText());
    EXPECT_TRUE(footer.startsWith(u("温馨提醒：\n 1. Q币")));
    EXPECT_TRUE(CurrentUserHelper::shared().readNSUserDefaultsWithIsAnchorTip());

    // A claimed record ignores taps.
    list->tableView()->tapRowAtIndexPath({0, 2});
    EXPECT_EQ(nav->topViewController(), list);

    // The Q-coin prize: the QQ-only form, one row holding the QQ field.
    list->tableView()->tapRowAtIndexPath({0, 0});
    GoodsAddressTableViewController *form = loadedForm(nav);
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->isOnlyQQ);
    EXPECT_FALSE(form->isOnlyOtherAddress);
    EXPECT_TRUE(form->delegate.is(list));
    ASSERT_EQ(form->tableView()->numberOfRowsInSection(0), 1);
    EXPECT_TRUE(form->tableView()->cellForRowAtIndexPath({0, 0})->isAncestorOf(form->QQTF()));

    form->didActionSaveGoodsAddress();
    EXPECT_EQ(hudText(form), u("请输入QQ号"));
    ASSERT_TRUE(form->QQTF()->insertText(QStringLiteral("12345678")));
    form->didActionSaveGoodsAddress();
    ASSERT_TRUE(waitForHud(form, u("领取成功，等待奖品发放")));
    EXPECT_EQ(QRVUIViewControllerCategory::getProgressHUD(form)->detailsLabelText(), u("进入任意直播间，还可额外领取其他宝箱"));
    const QJsonObject sent = requests(QStringLiteral("/mobile/user/saveAddress.html")).last().value(QStringLiteral("params")).toObject();
    EXPECT_EQ(sent.value(QStringLiteral("qq")).toString(), QStringLiteral("12345678"));
    EXPECT_EQ(sent.value(QStringLiteral("telphone")).toString(), QString()) << "hidden fields send what the load put there";

    // The list asks for page 1 again (without the address) and the claimed row keeps the service's text.
    EXPECT_TRUE(list->isQQ);
    ASSERT_TRUE(testsupport::waitUntil([&] { return list->dataArray.size() == 3; }));
    EXPECT_NE(statusAt(list, 0), u("点击领取"));
    EXPECT_EQ(statusAt(list, 1), u("点击领取"));
    EXPECT_EQ(requests(QStringLiteral("/mobile/user/address.html")).size(), 2) << "one for the list, one for the form";
    EXPECT_EQ(nav->topViewController(), form);
    core::Scheduler::shared().advance(1.5);
    EXPECT_EQ(nav->topViewController(), list) << "closed 1.5 s after the tip";

    // The goods prize: the postal-only form, checked in order.
    list->tableView()->tapRowAtIndexPath({0, 1});
    form = loadedForm(nav);
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->isOnlyOtherAddress);
    ASSERT_EQ(form->tableView()->numberOfRowsInSection(0), 3);
    const struct {
        const char *phone, *name, *address, *tip;
    } checks[] = {
        {"", "", "", "请输入手机号码"},
        {"123", "", "", "请输入正确的手机号码"},
        {"13900000009", "", "", "请输入姓名"},
        {"13900000009", "林一", "", "请输入收货地址"},
    };
    for (const auto &c : checks) {
        form->phoneNumTF()->setText(u(c.phone));
        form->nameTF()->setText(u(c.name));
        form->addressTF()->setText(u(c.address));
        form->didActionSaveGoodsAddress();
        EXPECT_EQ(hudText(form), u(c.tip)) << c.tip;
        core::Scheduler::shared().advance(2.5);
    }
    EXPECT_EQ(requests(QStringLiteral("/mobile/user/saveAddress.html")).size(), 1) << "refused forms send nothing";
    // Leaving with edits asks; "继续修改" keeps the form.
    form->didActionCancel();
    ui::AlertView *alert = lastAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), u("提示"));
    EXPECT_EQ(alert->message(), u("是否放弃保存收货地址"));
    EXPECT_EQ(alert->buttonTitle(0), u("放弃"));
    alert->pressButton(1);
    EXPECT_EQ(nav->topViewController(), form);
    form->addressTF()->setText(u("上海市徐汇区1号"));
    form->didActionSaveGoodsAddress();
    ASSERT_TRUE(waitForHud(form, u("领取成功，等待奖品发放")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return list->dataArray.size() == 3 && statusAt(list, 1) != u("点击领取"); }));
    EXPECT_TRUE(list->isOtherAddress);
}

TEST_F(PeerPrize, EmptyListAndTheWholeForm)
{
    ASSERT_TRUE(signInSecond());
    WinningRecordTableViewController *list = openList();
    EXPECT_TRUE(list->dataArray.isEmpty());
    auto *none = qobject_cast<EveryNoneView *>(list->tableView()->tableFooterView());
    ASSERT_TRUE(none) << "no closing text under an empty list";
    EXPECT_EQ(none->titleLabel()->text(), u("暂无中奖记录"));

    // The whole form with a stored QQ number shows four rows; unchanged it closes at once.
    auto *form = push(new GoodsAddressTableViewController);
    ASSERT_TRUE(settle([form] { return !form->myAddressModel.isNull(); }));
    EXPECT_EQ(form->tableView()->numberOfRowsInSection(0), 4);
    EXPECT_EQ(form->nameTF()->text(), u("林北岸"));
    form->didActionCancel();
    EXPECT_FALSE(lastAlert());
    EXPECT_EQ(nav->topViewController(), list);

    form = push(new GoodsAddressTableViewController);
    ASSERT_TRUE(settle([form] { return !form->myAddressModel.isNull(); }));
    // Phone and QQ stop at 11 characters; a paste into a shorter field goes in whole.
    ui::TextField *phone = form->phoneNumTF();
    phone->setText(QStringLiteral("1380000000"));
    EXPECT_TRUE(phone->insertText(QStringLiteral("2")));
    EXPECT_FALSE(phone->insertText(QStringLiteral("3")));
    EXPECT_EQ(phone->text(), QStringLiteral("13800000002"));
    form->QQTF()->setText(QStringLiteral("12"));
    EXPECT_TRUE(form->QQTF()->insertText(QStringLiteral("34567890123456")));
    // The name keeps 15 UTF-8 bytes: five Chinese characters.
    ui::TextField *name = form->nameTF();
    name->setText(QString());
    ASSERT_TRUE(name->insertText(u("一二三四五")));
    EXPECT_EQ(form->nameStr, u("一二三四五"));
    name->insertText(u("六"));
    EXPECT_EQ(name->text(), u("一二三四五"));
    form->addressTF()->setText(QString());
    form->addressTF()->insertText(u("一二三四五六七八九十一二三四五六七八九十一二三四五六七"));
    EXPECT_EQ(form->addressTF()->text().size(), 25);

    phone->setText(QStringLiteral("13800000002"));
    form->QQTF()->setText(QStringLiteral("123456789"));
    form->didActionSaveGoodsAddress();
    ASSERT_TRUE(waitForHud(form, u("收货地址保存成功")));
    core::Scheduler::shared().advance(1.0);
    EXPECT_EQ(nav->topViewController(), list);
    const auto stored = fetch<AddressModel>([](auto ok, auto err) { api()->addressWithComplete(ok, err); });
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->realname, u("一二三四五"));
}

TEST_F(PeerPrize, QQOnlyFormPresentedFromTheRoom)
{
    ASSERT_TRUE(signInFirst());
    SaveListener listener;
    // As the chat pane does: by key, inside a navigation controller.
    auto present = [&]() -> GoodsAddressTableViewController * {
        ui::ViewController *presented = UIViewControllerActionCategory::presentViewControllerWithIdentifier(
            nav, QStringLiteral("GoodsAddressTableViewController"), true, [&listener](ui::ViewController *vc) {
                vc->setProperty("isOnlyQQ", true);
                vc->setProperty("isPresent", true);
                vc->setProperty("delegate", QVariant::fromValue<QObject *>(&listener));
            });
        auto *form = qobject_cast<GoodsAddressTableViewController *>(presented);
        if (!form || !settle([form] { return !form->myAddressModel.isNull(); }))
            return nullptr;
        return form;
    };
    GoodsAddressTableViewController *form = present();
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->isOnlyQQ);
    EXPECT_TRUE(form->delegate.is(&listener));

    // Leaving before any edit closes at once; with a QQ number typed it asks about the QQ.
    form->didActionCancel();
    EXPECT_FALSE(lastAlert()) << "an untouched form asks nothing";
    EXPECT_FALSE(nav->presentedViewController()) << "an untouched form closes at once";
    form = present();
    ASSERT_TRUE(form);
    form->QQTF()->insertText(QStringLiteral("87654321"));
    form->didActionCancel();
    ASSERT_TRUE(lastAlert());
    EXPECT_EQ(lastAlert()->message(), u("是否放弃保存QQ"));
    lastAlert()->pressButton(1);

    form->didActionSaveGoodsAddress();
    ASSERT_TRUE(waitForHud(form, u("领取成功，等待奖品发放")));
    EXPECT_EQ(QRVUIViewControllerCategory::getProgressHUD(form)->detailsLabelText(), QString()) << "no detail line in the room";
    ASSERT_EQ(listener.saves.size(), 1);
    EXPECT_EQ(listener.saves.at(0), std::make_pair(true, false));
    EXPECT_TRUE(nav->presentedViewController());
    core::Scheduler::shared().advance(1.5);
    EXPECT_FALSE(nav->presentedViewController()) << "dismissed 1.5 s later";
}

// Every save sends all four fields: before the stored data arrived, the hidden ones would go empty.
TEST_F(PeerPrize, SaveBeforeTheStoredDataLoadedIsRefusedAndWipesNothing)
{
    ASSERT_TRUE(signInSecond());
    core::Bundle::set(QStringLiteral("apiHost"), QStringLiteral("127.0.0.1:9")); // nobody listens
    auto *form = new GoodsAddressTableViewController;
    form->isOnlyQQ = true;
    push(form);
    core::Scheduler::shared().advance(0.3); // the first refresh starts 0.2 s after the load
    ASSERT_TRUE(waitForHud(form, u("网络异常")));
    EXPECT_FALSE(form->myAddressModel);
    core::Bundle::set(QStringLiteral("apiHost"), service->hostPort());

    form->QQTF()->setText(QStringLiteral("123456789"));
    form->didActionSaveGoodsAddress();
    EXPECT_EQ(hudText(form), u("收货信息尚未读取，请下拉刷新后再保存"));
    const auto stored = fetch<AddressModel>([](auto ok, auto err) { api()->addressWithComplete(ok, err); });
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->realname, u("林北岸"));
    EXPECT_FALSE(stored->address.isEmpty());
    EXPECT_FALSE(stored->telphone.isEmpty());
}

// Key presses carrying `text`, one character each, as a keyboard (or an input method) sends them.
static void type(ui::TextField *field, const QString &text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, field->lineEdit(), Qt::Key_unknown, QString(c), Qt::NoModifier);
}

TEST_F(PeerPrize, ALateLoadFillsOnlyTheFieldsNotTyped)
{
    ASSERT_TRUE(signInSecond());
    auto *form = push(new GoodsAddressTableViewController);
    // The user types into two fields before the stored data arrives (the load asks 0.2 s after
    // the screen, and its reply is read only when the loop runs again).
    ui::TextField *name = form->nameTF();
    ASSERT_TRUE(name->becomeFirstResponder());
    type(name, u("王五"));
    core::Scheduler::shared().advance(0.3);
    ui::TextField *phone = form->phoneNumTF();
    ASSERT_TRUE(phone->becomeFirstResponder());
    QTest::keyClicks(phone->lineEdit(), QStringLiteral("139"));
    // A field typed into and emptied again stays the user's too.
    ui::TextField *qq = form->QQTF();
    ASSERT_TRUE(qq->becomeFirstResponder());
    QTest::keyClicks(qq->lineEdit(), QStringLiteral("7"));
    QTest::keyClick(qq->lineEdit(), Qt::Key_Backspace);
    ASSERT_TRUE(testsupport::waitUntil([form] { return !form->myAddressModel.isNull(); }));
    core::Scheduler::shared().advance(0.6);

    EXPECT_EQ(name->text(), u("王五"));
    EXPECT_EQ(phone->text(), QStringLiteral("139"));
    EXPECT_EQ(qq->text(), QString());
    EXPECT_EQ(form->addressTF()->text(), form->myAddressModel->address) << "untouched: filled by the load";
    EXPECT_FALSE(form->addressTF()->text().isEmpty());
    // The name's limit goes on from what the user typed, not from the loaded name.
    type(name, u("六七八"));
    EXPECT_EQ(name->text(), u("王五六七八"));
    type(name, u("九"));
    EXPECT_EQ(name->text(), u("王五六七八"));
    EXPECT_EQ(form->nameStr, u("王五六七八"));
}

// A claim saved where no prize list is below: the form stays open, without the save's loader.
TEST_F(PeerPrize, ClaimWithoutAPrizeListBelowTakesTheLoaderDown)
{
    ASSERT_TRUE(signInFirst());
    SaveListener listener;
    auto *form = new GoodsAddressTableViewController;
    form->isOnlyQQ = true;
    form->delegate = core::Weak<GoodsAddressTableViewControllerDelegate>(&listener);
    push(form);
    ASSERT_TRUE(settle([form] { return !form->myAddressModel.isNull(); }));
    form->QQTF()->setText(QStringLiteral("87654321"));
    form->didActionSaveGoodsAddress();
    EXPECT_EQ(hudText(form), u("请稍等..."));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !listener.saves.isEmpty(); }));
    EXPECT_EQ(hudText(form), QString());
    EXPECT_EQ(nav->topViewController(), form) << "the form stays open";
}

// A prize name or state too wide for its column shrinks its font until it fits; a short one keeps 14.
TEST(UiPrizeRow, LongTextsShrinkToFitTheirColumn)
{
    WinningRecordCell cell;
    cell.setFrame(QRectF(0, 0, 375, 50));
    auto record = QSharedPointer<WinningRecordModel>::create();
    record->date = QStringLiteral("2026-01-12");
    record->title = u("定制机械键盘一套与鼠标垫");
    record->status = QStringLiteral("OK");
    cell.update(core::wrap(record));
    cell.layoutSubviews();
    const ui::Label *title = cell.contentLab;
    ASSERT_GT(title->frame().width(), 0);
    EXPECT_LT(ui::Font::size(title->font()), 14);
    EXPECT_LE(QFontMetricsF(title->font()).horizontalAdvance(title->text()), title->frame().width());
    EXPECT_EQ(ui::Font::size(cell.stateLab->font()), 14);
}

} // namespace
