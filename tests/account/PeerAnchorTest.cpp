// The anchor application form and status screen against the local service.
#include "account/AnchorCertificateTableViewController.h"
#include "app/util/DatePickerView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "tests/account/MyTestSupport.h"

using namespace mytest;

namespace {

// Counts how many times the form reports a successful save through its delegate; the tests read
// count after submitting and expect 1 after an accepted application and 0 after a refused one.
class SubmitListener : public QObject, public anchorCertificateTableViewControllerDelegate {
public:
    void becomeanchorsaveOK() override { ++count; }
    int count = 0;
};

class PeerAnchor : public SignedInTest {
protected:
    // Pushes a new form, hands it the listener as a weak delegate and waits until its model is
    // loaded. It returns nullptr when settle gives up, so the caller's ASSERT_TRUE stops the test
    // instead of using a half-loaded form.
    anchorCertificateTableViewController *openForm()
    {
        auto *form = push(new anchorCertificateTableViewController);
        // The delegate is held weakly; listener is a fixture member, so it lives as long as every
        // form a test opens.
        form->delegate = core::Weak<anchorCertificateTableViewControllerDelegate>(&listener);
        if (!settle([form] { return !form->myAnchorListModel.isNull(); }))
            return nullptr;
        return form;
    }
    // Sets the image the fake picker will hand back, taps the given photo button and takes the
    // sheet's library entry at index 1. An ASSERT failure here leaves only this helper, and the
    // calling test fails at its next check.
    void pickPhoto(anchorCertificateTableViewController *form, ui::Button *button, QColor color)
    {
        picker->image = sampleImage(color);
        button->sendActions(ui::ControlEvent::TouchUpInside);
        ui::ActionSheet *sheet = lastSheet();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->buttonTitle(1), u("从相册选择"));
        sheet->pressButton(1);
        Q_UNUSED(form);
    }
    // Row 1 of section 2 opens the game list. The first button of the first row is the first game,
    // because the list puts two games in each row.
    void chooseFirstGame(anchorCertificateTableViewController *form)
    {
        form->tableView()->tapRowAtIndexPath({2, 1});
        ASSERT_TRUE(form->popView());
        auto *cell = qobject_cast<LivePopViewCell *>(form->popView()->livePopTableView->cellForRowAtIndexPath({0, 0}));
        ASSERT_TRUE(cell);
        cell->firstBtn->sendActions(ui::ControlEvent::TouchUpInside);
    }
    SubmitListener listener;
};

TEST_F(PeerAnchor, ChecksInOrderThenSubmitsThreePhotos)
{
    ASSERT_TRUE(signInFirst());
    anchorCertificateTableViewController *form = openForm();
    ASSERT_TRUE(form);
    // A fresh form has four sections, a visible footer and the signed-in account's phone number,
    // and it shows placeholders for the expiry date and the game.
    EXPECT_EQ(form->tableView()->numberOfSections(), 4);
    EXPECT_FALSE(form->footView()->isHidden());
    EXPECT_EQ(form->telNunL()->text(), QStringLiteral("13800000001"));
    EXPECT_FALSE(form->isCertificateb()->isHidden());
    EXPECT_EQ(form->IDTimeL()->text(), u("请选择时间"));
    EXPECT_EQ(form->gameL()->text(), u("请选择要直播的游戏"));

    // Untouched, the form closes at once; after choosing a date it asks.
    ui::ViewController *below = nav->viewControllers().value(nav->viewControllers().size() - 2);
    // With nothing edited, cancel pops at once and shows no alert.
    form->didActionCancel();
    EXPECT_FALSE(lastAlert()) << "an untouched form asks nothing";
    EXPECT_EQ(nav->topViewController(), below) << "an untouched form closes at once";
    // The first form was popped, so a new one is opened for the rest of the test.
    form = openForm();
    ASSERT_TRUE(form);
    // Row 3 of section 0 shows the date picker; finish() takes its current date, which replaces
    // the placeholder and counts as an edit.
    form->tableView()->tapRowAtIndexPath({0, 3});
    ASSERT_TRUE(form->datePickerView());
    EXPECT_TRUE(form->datePickerView()->superview());
    form->datePickerView()->finish();
    EXPECT_FALSE(form->IDTimeL()->text().isEmpty());
    EXPECT_NE(form->IDTimeL()->text(), u("请选择时间"));
    form->didActionCancel();
    ASSERT_TRUE(lastAlert());
    EXPECT_EQ(lastAlert()->message(), u("是否放弃提交审核"));
    EXPECT_EQ(lastAlert()->buttonTitle(1), u("继续修改"));
    // Button 1 keeps the form open, so the test can go on filling the same form.
    lastAlert()->pressButton(1);
    EXPECT_EQ(nav->topViewController(), form);

    // Kept so the expirationTime sent later can be checked against the date the label showed.
    const QString date = form->IDTimeL()->text();
    struct Step {
        std::function<void()> fill;
        const char *tip;
    };
    // Each step fills in one more thing and then submits; the tip must name the next missing item.
    // This proves the checks run in this order: name, ID number, ID format, photos, room name,
    // game. A 16-character number fails the format check and an 18-character one ending in x
    // passes it. Two of the three photos still give the photo tip.
    const Step steps[] = {
        {[] {}, "请输入姓名"},
        {[&] { form->realNameTF()->setText(u("林一")); }, "请输入身份证号"},
        {[&] { form->IDNumTF()->setText(QStringLiteral("3301021990010112")); }, "请输入正确的身份证号"},
        {[&] { form->IDNumTF()->setText(QStringLiteral("33010219900101123x")); }, "请选择身份证照片"},
        {[&] { pickPhoto(form, form->IDFrontB(), Qt::red); pickPhoto(form, form->IDBackB(), Qt::green); }, "请选择身份证照片"},
        {[&] { pickPhoto(form, form->IDPersonB(), Qt::blue); }, "请输入房间名称"},
        {[&] { form->roomNameTF()->setText(u("林一的直播间")); }, "请选择所属游戏"},
    };
    for (const Step &s : steps) {
        s.fill();
        form->didActionSubmitCertificate();
        EXPECT_EQ(hudText(form), u(s.tip)) << s.tip;
        // Moves the scheduler past the tip's display time, so the next hudText read sees only the
        // tip of the next submit.
        core::Scheduler::shared().advance(2.5);
    }
    // Every submit in the loop was refused on the device, so none of them reached the service.
    EXPECT_TRUE(requests(QStringLiteral("/mobile/user/becomeanchorsave.html")).isEmpty());

    // With a game chosen every check passes: the wait tip shows, then the success tip, and the
    // delegate is told exactly once.
    chooseFirstGame(form);
    EXPECT_NE(form->gameL()->text(), u("请选择要直播的游戏"));
    EXPECT_FALSE(form->myAnchorListModel->gameId.isEmpty());
    form->didActionSubmitCertificate();
    EXPECT_EQ(hudText(form), u("正在提交,请稍等..."));
    ASSERT_TRUE(waitForHud(form, u("审核提交成功")));
    EXPECT_EQ(listener.count, 1);
    // The service's record of the save holds the form params and the file parts. The photos arrive
    // as pic1 to pic3, each with a fileName of its part name plus ".jpg" and a JPEG media type;
    // the names are sorted because the part order is not checked.
    const QJsonObject sent = requests(QStringLiteral("/mobile/user/becomeanchorsave.html")).last();
    const QJsonObject params = sent.value(QStringLiteral("params")).toObject();
    EXPECT_EQ(params.value(QStringLiteral("identitycard")).toString(), QStringLiteral("33010219900101123x"));
    EXPECT_EQ(params.value(QStringLiteral("expirationTime")).toString(), date);
    QStringList parts;
    for (const QJsonValue &f : sent.value(QStringLiteral("files")).toArray()) {
        parts << f.toObject().value(QStringLiteral("name")).toString();
        EXPECT_EQ(f.toObject().value(QStringLiteral("fileName")).toString(),
                  f.toObject().value(QStringLiteral("name")).toString() + QStringLiteral(".jpg"));
        EXPECT_EQ(f.toObject().value(QStringLiteral("mediaType")).toString(), QStringLiteral("image/jpeg"));
    }
    parts.sort();
    EXPECT_EQ(parts, QStringList({QStringLiteral("pic1"), QStringLiteral("pic2"), QStringLiteral("pic3")}));
    // The form pops itself 1.0 s after the success tip.
    core::Scheduler::shared().advance(1.0);
    EXPECT_NE(nav->topViewController(), form) << "popped 1.0 s after the tip";

    // The status screen now reads "under review" and offers no download.
    auto *status = push(new ApprovedViewController);
    ASSERT_TRUE(settle([status] { return !status->applicationStatusModel.isNull(); }));
    EXPECT_EQ(status->typeText->text(), u("认证审核中"));
    EXPECT_EQ(status->text->text(), u("温馨提醒：所有直播申请，3个工作日内完成审核"));
    EXPECT_EQ(status->name->text(), u("林一"));
    EXPECT_EQ(status->tableView()->numberOfSections(), 1);
    EXPECT_FALSE(status->refreshHeader());
}

// The second seed account has a rejected application. Opening the form shows the reviewer's remark
// in an alert and fills every field from the stored application; isPicAll set means the photo
// check counts as passed without new picks.
TEST_F(PeerAnchor, RejectedApplicationRefilledAndSentWithoutNewPhotos)
{
    ASSERT_TRUE(signInSecond());
    anchorCertificateTableViewController *form = openForm();
    ASSERT_TRUE(form);
    ui::AlertView *alert = lastAlert();
    ASSERT_TRUE(alert) << "the reviewer's remark";
    EXPECT_EQ(alert->title(), u("提示"));
    EXPECT_EQ(alert->message(), u("手持身份证照片不清晰，请重新上传"));
    // Button 0 only closes the remark; the refilled fields are read after it.
    alert->pressButton(0);
    EXPECT_EQ(form->realNameTF()->text(), u("林北岸"));
    EXPECT_EQ(form->IDNumTF()->text(), QStringLiteral("330102199001011234"));
    EXPECT_EQ(form->IDTimeL()->text(), QStringLiteral("2030-01-01"));
    EXPECT_EQ(form->roomNameTF()->text(), u("北岸的直播间"));
    EXPECT_FALSE(form->gameL()->text().isEmpty());
    EXPECT_TRUE(form->isPicAll);

    // The refilled photos pass the form's check: nothing is sent for them. This seed application
    // has none stored, so the service refuses, and the form keeps its fields.
    form->roomNameTF()->setText(u("北岸重新开播"));
    // Without new picks the request goes out with no file parts. The service refuses it with its
    // three-photos tip, the edited room name stays, and the delegate is not called.
    form->didActionSubmitCertificate();
    ASSERT_TRUE(waitForHud(form, u("请上传三张身份证照片")));
    QJsonObject sent = requests(QStringLiteral("/mobile/user/becomeanchorsave.html")).last();
    EXPECT_TRUE(sent.value(QStringLiteral("files")).toArray().isEmpty());
    EXPECT_EQ(form->roomNameTF()->text(), u("北岸重新开播"));
    EXPECT_EQ(listener.count, 0);

    // Only newly picked photos go out, each under its own key.
    core::Scheduler::shared().advance(2.5);
    // The photos are picked in a different order from the first test; each still goes as its own
    // part, so three arrive.
    pickPhoto(form, form->IDPersonB(), Qt::blue);
    pickPhoto(form, form->IDFrontB(), Qt::red);
    pickPhoto(form, form->IDBackB(), Qt::green);
    form->didActionSubmitCertificate();
    ASSERT_TRUE(waitForHud(form, u("审核提交成功")));
    sent = requests(QStringLiteral("/mobile/user/becomeanchorsave.html")).last();
    EXPECT_EQ(sent.value(QStringLiteral("files")).toArray().size(), 3);
    EXPECT_EQ(sent.value(QStringLiteral("params")).toObject().value(QStringLiteral("roomName")).toString(), u("北岸重新开播"));
    EXPECT_EQ(listener.count, 1);
}

// Three games make ceil(3 / 2) = 2 rows. The last row shows game 3 in its first button and hides
// the second, because no fourth game exists.
TEST_F(PeerAnchor, GameListCutsIntoRowsOfTwo)
{
    auto model = QSharedPointer<AnchorListModel>::create();
    for (int i = 1; i <= 3; ++i) {
        auto game = QSharedPointer<AnchorModel>::create();
        game->gameId = QString::number(i);
        game->gameName = QStringLiteral("game %1").arg(i);
        model->gameList << game;
    }
    LivePopView view;
    view.update(core::wrap(model));
    ASSERT_EQ(view.livePopTableView->numberOfRowsInSection(0), 2);
    // The view and its table get a phone-sized frame and a layout pass before the cell of row 1 is
    // fetched.
    view.setFrame(QRectF(0, 0, 375, 600));
    view.livePopTableView->setFrame(view.bounds());
    view.livePopTableView->layoutSubviews();
    auto *last = qobject_cast<LivePopViewCell *>(view.livePopTableView->cellForRowAtIndexPath({0, 1}));
    ASSERT_TRUE(last);
    EXPECT_FALSE(last->firstBtn->isHidden());
    EXPECT_EQ(last->firstBtn->title(), QStringLiteral("game 3"));
    EXPECT_TRUE(last->secondBtn->isHidden());
}

// The game list can be left without choosing: its close control slides it out and changes nothing.
TEST_F(PeerAnchor, GameListClosesWithoutAChoice)
{
    ASSERT_TRUE(signInFirst());
    anchorCertificateTableViewController *form = openForm();
    ASSERT_TRUE(form);
    // The same row that chooseFirstGame taps opens the list; the test then leaves it through its
    // close button instead.
    form->tableView()->tapRowAtIndexPath({2, 1});
    LivePopView *list = form->popView();
    ASSERT_TRUE(list);
    ASSERT_TRUE(list->superview());
    ASSERT_TRUE(list->closeB);
    EXPECT_EQ(list->closeB->currentTitle(), u("关闭"));
    list->closeB->sendActions(ui::ControlEvent::TouchUpInside);
    // 0.5 s of scheduler time lets the slide-out finish, and only after that is the list off
    // screen.
    core::Scheduler::shared().advance(0.5);
    EXPECT_FALSE(list->superview()) << "slid out and removed";
    EXPECT_EQ(form->gameL()->text(), u("请选择要直播的游戏"));
    form->didActionCancel();
    EXPECT_FALSE(lastAlert()) << "nothing was chosen, so leaving asks nothing";
}

} // namespace
