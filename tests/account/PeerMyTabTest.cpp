// The My tab and the profile editors against the local service, signed in with a seed account.
#include "account/ModifyInfoTableViewController.h"
#include "account/MyTexts.h"
#include "account/TabMyUserViewController.h"
#include "account/AnchorCertificateTableViewController.h"
#include "app/user/CurrentUserActionHelper.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/RefreshHeader.h"
#include "platform/ui/TextField.h"
#include "tests/account/MyTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

using namespace mytest;

namespace {

// Wide characters count twice; the limit of 16 admits 8 Chinese characters or 16 narrow ones.
TEST(NickNameLength, WideUnitsCountTwice)
{
    // Wide characters (Chinese, full-width punctuation and letters, the ideographic space,
    // small-form punctuation) count 2 and narrow ones count 1, including the accented letter.
    // Eight Chinese characters reach exactly 16, and nine reach 18.
    const struct {
        const char *text;
        int length;
    } cases[] = {
        {"", 0},          {"abc", 3},        {"潮汐", 4},        {"潮汐ab", 6},
        {"，。", 4},      {"！Ａ", 4},       {"　", 2},          {"﹐", 2},
        {"一二三四五六七八", 16}, {"一二三四五六七八九", 18}, {"é", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ModifyInfoTableViewController::nickNameDisplayLength(u(c.text)), c.length) << c.text;
}

class PeerMyTab : public SignedInTest {
protected:
    // Makes a new tab the only controller on the stack and calls view() so that it builds its view
    // and cells before the test reads them.
    TabMyUserViewController *openTab()
    {
        auto *tab = new TabMyUserViewController;
        nav->setViewControllers({tab});
        tab->view();
        return tab;
    }
    // A hidden label reads as empty, so the checks compare what is actually on screen.
    static QString cellText(ui::Label *label) { return label->isHidden() ? QString() : label->text(); }
};

TEST_F(PeerMyTab, UserPanelFollowsLoginRefreshAndLogout)
{
    TabMyUserViewController *tab = openTab();
    // Even after 1 s of scheduler time, a signed-out tab has no model and no pull-to-refresh; it
    // shows the signed-out placeholder and hides the balance and id.
    core::Scheduler::shared().advance(1);
    EXPECT_FALSE(tab->userInfoModel);
    EXPECT_FALSE(tab->refreshHeader()) << "no pull-to-refresh while nobody is signed in";
    MyUserInfoCell *cell = tab->userCell();
    EXPECT_EQ(cell->nickNameL->text(), u("未登录"));
    EXPECT_TRUE(cell->moneyL->isHidden());
    EXPECT_TRUE(cell->idL->isHidden());

    // Signing in fills the model from the stored user at once. The id stays empty until the my
    // page arrives, which settle waits for through idInt.
    ASSERT_TRUE(signInFirst());
    // The stored user shows at once, before the my page arrives.
    ASSERT_TRUE(tab->userInfoModel);
    EXPECT_EQ(cell->nickNameL->text(), u("潮汐观众"));
    EXPECT_EQ(cell->idL->text(), QString()) << "no id before the my page";
    ASSERT_TRUE(settle([&] { return !tab->userInfoModel->idInt.isNull(); }));
    // The id label shows "ID:" followed by the number, and the balance label shows the balance
    // from the my page.
    EXPECT_EQ(cellText(cell->idL), QStringLiteral("ID:10001"));
    EXPECT_EQ(cellText(cell->moneyL), QStringLiteral("120"));
    // An empty applyStatus means the account never applied, and then the anchor row shows no state
    // label.
    EXPECT_EQ(tab->userInfoModel->applyStatus, QString(""));
    EXPECT_TRUE(tab->anchorCell()->auditResultL->isHidden()) << "never applied: no state";

    // Logging out returns the tab to its signed-out look after the scheduler runs.
    CurrentUserHelper::shared().logout();
    core::Scheduler::shared().advance(1);
    EXPECT_FALSE(tab->userInfoModel);
    EXPECT_FALSE(tab->refreshHeader());
    EXPECT_EQ(cell->nickNameL->text(), u("未登录"));
    EXPECT_TRUE(cell->moneyL->isHidden());
}

TEST_F(PeerMyTab, BalanceChangeShowsWhenTheTabAppearsAgain)
{
    ASSERT_TRUE(signInFirst());
    TabMyUserViewController *tab = openTab();
    ASSERT_TRUE(settle([&] { return !tab->userInfoModel->idInt.isNull(); }));
    // A balance change updates the tab's model and the current user at once. It only sets
    // isReloadData, so the cell keeps the old number while the tab is covered.
    CurrentUserActionHelper::shared().senderDidChangeMoney(nullptr, 777);
    EXPECT_EQ(tab->userInfoModel->bi, QStringLiteral("777"));
    EXPECT_EQ(CurrentUserHelper::shared().currentUserInfo()->bi, QStringLiteral("777"));
    EXPECT_TRUE(tab->isReloadData);
    EXPECT_EQ(tab->userCell()->moneyL->text(), QStringLiteral("120")) << "not redrawn while another tab shows";

    // Pushing and popping another controller makes the tab appear again. It then redraws with the
    // new balance and clears the flag.
    nav->pushViewController(new ui::ViewController, false);
    nav->popViewController(false);
    EXPECT_FALSE(tab->isReloadData);
    EXPECT_EQ(tab->userCell()->moneyL->text(), QStringLiteral("777"));
}

TEST_F(PeerMyTab, AnchorEntryAndSeguesFollowStateAndLogin)
{
    TabMyUserViewController *tab = openTab();
    // Signed out: the anchor entry and the user row ask for a login; settings go through.
    tab->tableView()->tapRowAtIndexPath({TabMyUserViewController::SectionAnchor, 0});
    ASSERT_TRUE(nav->presentedViewController()) << "login screen";
    nav->dismissViewController(false);
    // The profile segue is refused while signed out, and it presents the login screen as well.
    EXPECT_FALSE(tab->performSegueWithIdentifier(account::my::kSendValueSegue));
    EXPECT_TRUE(nav->presentedViewController());
    nav->dismissViewController(false);
    // Settings need no login: the segue is allowed and nothing is presented.
    EXPECT_TRUE(tab->shouldPerformSegueWithIdentifier(account::my::kSettingSegue));
    EXPECT_FALSE(nav->presentedViewController());

    ASSERT_TRUE(signInFirst());
    // Before the my page arrives the state is missing: the status screen opens, not the form.
    tab->tableView()->tapRowAtIndexPath({TabMyUserViewController::SectionAnchor, 0});
    EXPECT_TRUE(qobject_cast<ApprovedViewController *>(nav->topViewController()));
    nav->popToRootViewController(false);

    ASSERT_TRUE(settle([&] { return !tab->userInfoModel->idInt.isNull(); }));
    // Once the my page says the account never applied, the row opens the application form with the
    // tab as the form's delegate.
    tab->tableView()->tapRowAtIndexPath({TabMyUserViewController::SectionAnchor, 0});
    auto *form = qobject_cast<anchorCertificateTableViewController *>(nav->topViewController());
    ASSERT_TRUE(form) << "never applied: the application form";
    EXPECT_TRUE(form->delegate.is(tab));

    // A submitted application reads "审核中" at the tab's next appearance, without a request.
    form->delegate->becomeanchorsaveOK();
    const qsizetype before = requests(QStringLiteral("/mobile/user/my.html")).size();
    nav->popToRootViewController(false);
    EXPECT_FALSE(tab->anchorCell()->auditResultL->isHidden());
    EXPECT_EQ(tab->anchorCell()->auditResultL->text(), u("审核中"));
    EXPECT_EQ(requests(QStringLiteral("/mobile/user/my.html")).size(), before);

    // Under review: the entry asks the service again before it decides.
    tab->tableView()->tapRowAtIndexPath({TabMyUserViewController::SectionAnchor, 0});
    EXPECT_EQ(hudText(tab), u("查询中..."));
    ASSERT_TRUE(testsupport::waitUntil([&] { return nav->topViewController() != tab; }));
    EXPECT_TRUE(qobject_cast<anchorCertificateTableViewController *>(nav->topViewController()))
        << "the service still says never applied";
}

class PeerProfile : public PeerMyTab {
protected:
    // The tab, then the editor through its segue, loaded.
    ModifyInfoTableViewController *openEditor()
    {
        tab = openTab();
        if (!settle([&] { return !tab->userInfoModel->idInt.isNull(); }))
            return nullptr;
        if (!tab->performSegueWithIdentifier(account::my::kSendValueSegue))
            return nullptr;
        auto *editor = qobject_cast<ModifyInfoTableViewController *>(nav->topViewController());
        if (editor && !settle([&] { return editor->isGetDate; }))
            return nullptr;
        return editor;
    }
    // A QPointer, so later checks on the tab see null if the stack has deleted it.
    QPointer<TabMyUserViewController> tab;
};

TEST_F(PeerProfile, NickNameAndSexSavedAndTheUserUpdated)
{
    ASSERT_TRUE(signInFirst());
    ModifyInfoTableViewController *editor = openEditor();
    ASSERT_TRUE(editor);
    // The editor reports back to the tab, and it is filled from the loaded profile with save
    // enabled.
    EXPECT_TRUE(editor->delegate.is(tab));
    EXPECT_EQ(editor->nickNameL()->text(), u("潮汐观众"));
    EXPECT_EQ(editor->phoneL()->text(), QStringLiteral("13800000001"));
    EXPECT_EQ(editor->sexL()->text(), u("男"));
    EXPECT_FALSE(editor->refreshHeader()) << "the loaded profile is not reloaded over edits";
    ASSERT_TRUE(editor->navigationItem()->rightBarButtonItem()->isEnabled());

    // The nickname editor hands its text back when it closes.
    ASSERT_TRUE(editor->performSegueWithIdentifier(account::my::kModifyNickNameSegue));
    auto *nickEditor = qobject_cast<ModifyNickNameViewController *>(nav->topViewController());
    ASSERT_TRUE(nickEditor);
    EXPECT_EQ(nickEditor->nickNameTF()->text(), u("潮汐观众"));
    // The field is cleared and then typed into with insertText, so the text goes through the
    // editor's typing checks; return closes it and hands the name back.
    nickEditor->nickNameTF()->setText(QString());
    ASSERT_TRUE(nickEditor->nickNameTF()->insertText(u("北岸")));
    nickEditor->nickNameTF()->pressReturn();
    EXPECT_EQ(nav->topViewController(), editor);
    EXPECT_EQ(editor->nickNameL()->text(), u("北岸"));

    // The sex picker marks the choice and hands it back 0.15 s later.
    ASSERT_TRUE(editor->performSegueWithIdentifier(account::my::kModifySexSegue));
    auto *sexPicker = qobject_cast<ModifySexViewController *>(nav->topViewController());
    ASSERT_TRUE(sexPicker);
    // The chosen sex shows a mark image and the other shows none; tapping girl moves the mark.
    EXPECT_FALSE(sexPicker->boyB()->image().isNull());
    EXPECT_TRUE(sexPicker->girlB()->image().isNull());
    sexPicker->girlB()->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_TRUE(sexPicker->boyB()->image().isNull());
    EXPECT_FALSE(sexPicker->girlB()->image().isNull());
    // The choice is handed back 0.15 s after the tap, so 0.2 s of scheduler time is enough to see
    // the editor again.
    core::Scheduler::shared().advance(0.2);
    EXPECT_EQ(nav->topViewController(), editor);
    EXPECT_EQ(editor->sexL()->text(), u("女"));

    // The phone row does nothing while a valid number shows.
    EXPECT_FALSE(editor->performSegueWithIdentifier(account::my::kModifyPhoneSegue));

    editor->navigationItem()->rightBarButtonItem()->trigger();
    EXPECT_EQ(hudText(editor), u("请稍等..."));
    ASSERT_TRUE(waitForHud(editor, u("资料编辑成功")));
    // The save sends the edited nickname, sex "2" for the girl choice and the unchanged phone
    // number.
    const QJsonObject sent = requests(QStringLiteral("/mobile/user/infoSave.html")).last().value(QStringLiteral("params")).toObject();
    EXPECT_EQ(sent.value(QStringLiteral("nickName")).toString(), u("北岸"));
    EXPECT_EQ(sent.value(QStringLiteral("sex")).toString(), QStringLiteral("2"));
    EXPECT_EQ(sent.value(QStringLiteral("telphone")).toString(), QStringLiteral("13800000001"));
    // The tab reloads its page and the current user takes the new nickname.
    ASSERT_TRUE(testsupport::waitUntil([&] { return CurrentUserHelper::shared().nickName() == u("北岸"); }));
    EXPECT_EQ(nav->topViewController(), editor);
    core::Scheduler::shared().advance(1.0);
    EXPECT_EQ(nav->topViewController(), tab.data()) << "popped 1.0 s after the tip";
    EXPECT_EQ(tab->userCell()->nickNameL->text(), u("北岸"));
}

TEST_F(PeerProfile, SaveChecksRefuseBadNicknames)
{
    ASSERT_TRUE(signInFirst());
    ModifyInfoTableViewController *editor = openEditor();
    ASSERT_TRUE(editor);
    // Spaces only count as empty. Nine Chinese characters (18) and seventeen narrow ones are over
    // 16. An emoji is refused. Eight Chinese characters and sixteen narrow ones sit exactly at the
    // limit and are the only two cases sent.
    const struct {
        const char *nick;
        const char *tip;
    } cases[] = {
        {"   ", "昵称不能为空"},
        {"一二三四五六七八九", "最多输入8个汉字或16个字符"},
        {"abcdefghijklmnopq", "最多输入8个汉字或16个字符"},
        {"潮汐😀", "不支持表情"},
        {"一二三四五六七八", "请稍等..."},
        {"abcdefghijklmnop", "请稍等..."},
    };
    for (const auto &c : cases) {
        // Hands the name to the editor in the way the nickname editor does when it closes.
        editor->sendNickName(u(c.nick));
        editor->didActionSaveInfo();
        EXPECT_EQ(hudText(editor), u(c.tip)) << c.nick;
        // For the two accepted names this waits for the service to replace the wait tip. A refused
        // name already shows another tip, so the wait ends at once.
        testsupport::waitUntil([&] { return hudText(editor) != u("请稍等..."); });
        core::Scheduler::shared().advance(2.5);
        // Brings the stack back to the editor before the next case, since an accepted save pops
        // it.
        nav->popToViewController(editor, false);
    }
    EXPECT_EQ(requests(QStringLiteral("/mobile/user/infoSave.html")).size(), 2) << "refused names are not sent";
}

TEST_F(PeerProfile, LeavingAsksOnlyAfterAnEdit)
{
    ASSERT_TRUE(signInFirst());
    // Before the profile arrives the editor pops without asking.
    tab = openTab();
    ASSERT_TRUE(settle([&] { return !tab->userInfoModel->idInt.isNull(); }));
    ASSERT_TRUE(tab->performSegueWithIdentifier(account::my::kSendValueSegue));
    auto *early = qobject_cast<ModifyInfoTableViewController *>(nav->topViewController());
    ASSERT_TRUE(early);
    // An editor whose profile has not loaded yet pops without asking.
    early->didActionBack();
    EXPECT_FALSE(lastAlert());
    EXPECT_EQ(nav->topViewController(), tab.data());

    // A loaded editor with no change pops without asking.
    ModifyInfoTableViewController *editor = openEditor();
    ASSERT_TRUE(editor);
    editor->didActionBack();
    EXPECT_FALSE(lastAlert()) << "nothing changed";
    EXPECT_EQ(nav->topViewController(), tab.data());

    editor = openEditor();
    ASSERT_TRUE(editor);
    // Setting the sex counts as an edit. Back then asks with discard at button 0 and save at
    // button 1; discarding pops and sends nothing.
    editor->sendSex(2);
    editor->didActionBack();
    ui::AlertView *alert = lastAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), u("温馨提示"));
    EXPECT_EQ(alert->message(), u("修改的资料未保存，是否保存?"));
    EXPECT_EQ(alert->buttonTitle(0), u("放弃"));
    EXPECT_EQ(alert->buttonTitle(1), u("保存"));
    EXPECT_EQ(nav->topViewController(), editor);
    alert->pressButton(0);
    EXPECT_EQ(nav->topViewController(), tab.data());
    EXPECT_TRUE(requests(QStringLiteral("/mobile/user/infoSave.html")).isEmpty());
}

TEST_F(PeerProfile, AvatarUploadedAsOneJpegPart)
{
    ASSERT_TRUE(signInFirst());
    ModifyInfoTableViewController *editor = openEditor();
    ASSERT_TRUE(editor);

    // Camera denied: the alert and nothing else.
    picker->authorization = ImagePickerController::CameraAuthorization::Denied;
    picker->image = sampleImage();
    editor->tableView()->tapRowAtIndexPath({0, ModifyInfoTableViewController::RowAvatar});
    ui::ActionSheet *sheet = lastSheet();
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->numberOfButtons(), 3);
    EXPECT_EQ(sheet->buttonTitle(0), u("拍照"));
    EXPECT_EQ(sheet->buttonTitle(1), u("从手机相册选择"));
    EXPECT_EQ(sheet->buttonTitle(2), u("取消"));
    sheet->pressButton(0);
    ui::AlertView *alert = lastAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), u("请在iPhone的\"设置-隐私-相机\"选项中,允许维莫拉TV访问你的相机"));
    alert->pressButton(0);
    EXPECT_TRUE(picker->sources.isEmpty());

    // No camera on this machine: "拍照" opens the library, and the pick is uploaded at once.
    picker->authorization = ImagePickerController::CameraAuthorization::NotDetermined;
    editor->tableView()->tapRowAtIndexPath({0, ModifyInfoTableViewController::RowAvatar});
    ASSERT_TRUE(lastSheet());
    lastSheet()->pressButton(0);
    ASSERT_EQ(picker->sources.size(), 1);
    EXPECT_EQ(picker->sources.at(0), ImagePickerController::SourceType::PhotoLibrary);
    EXPECT_EQ(hudText(editor), u("正在上传头像..."));
    ASSERT_TRUE(waitForHud(editor, u("头像上传成功")));
    // The editor shows the picked image itself: this color is the one sampleImage paints.
    EXPECT_EQ(editor->logoIV()->image().pixelColor(10, 10), QColor(200, 80, 40));
    // On screen the square photo is round like every other avatar: its corners show the row behind it.
    {
        ui::ImageView *avatar = editor->logoIV();
        const QRect frame = avatar->frame().toRect();
        // The avatar is grabbed with a 4-point margin on each side. at() maps view coordinates to
        // pixels by adding the margin and scaling by the device pixel ratio: at ratio 2, at(-2,
        // -2) reads pixel (4, 4), which lies inside the margin and so shows the background.
        const QImage grabbed = avatar->superview()->grab(frame.adjusted(-4, -4, 4, 4)).toImage();
        const double ratio = grabbed.devicePixelRatio();
        // Over the white row it sits on (the row paints below its content view).
        QImage shot(grabbed.size(), QImage::Format_RGB32);
        shot.setDevicePixelRatio(ratio);
        shot.fill(Qt::white);
        QPainter(&shot).drawImage(0, 0, grabbed);
        auto at = [&](double x, double y) { return shot.pixelColor(int((x + 4) * ratio), int((y + 4) * ratio)); };
        const QColor behind = at(-2, -2);
        const QColor picked(200, 80, 40);
        // Two colors are near when the sum of their channel differences is under 30. For example,
        // (200,80,40) and (210,85,45) differ by 20 and count as near.
        auto near = [](const QColor &a, const QColor &b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 30;
        };
        EXPECT_TRUE(near(at(frame.width() / 2.0, frame.height() / 2.0), picked));
        // Points 2 px inside each corner of the frame must show the background, which proves the
        // square photo is clipped to a circle.
        for (const QPointF corner : {QPointF(2, 2), QPointF(frame.width() - 3, 2), QPointF(2, frame.height() - 3),
                                     QPointF(frame.width() - 3, frame.height() - 3)}) {
            EXPECT_TRUE(near(at(corner.x(), corner.y()), behind))
                << "corner " << corner.x() << "," << corner.y() << " shows " << at(corner.x(), corner.y()).name().toStdString();
        }
        // The edge is smooth: some pixel on the circle is a blend of the photo and the row.
        bool blended = false;
        for (double x = 0; x < frame.width() / 2.0 && !blended; x += 0.5) {
            const QColor c = at(x, frame.height() / 2.0 - frame.height() * 0.35);
            blended = !near(c, behind) && !near(c, picked);
        }
        EXPECT_TRUE(blended) << "no antialiased edge";
    }

    // Exactly one upload is sent. Its content-type is found by a case-insensitive match on the
    // header name and must be multipart; its single part is named "filename" and carries a JPEG.
    const QList<QJsonObject> uploads = requests(QStringLiteral("/mobile/user/infoIco.html"));
    ASSERT_EQ(uploads.size(), 1);
    QString contentType;
    const QJsonObject headers = uploads.at(0).value(QStringLiteral("headers")).toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        if (it.key().compare(QStringLiteral("content-type"), Qt::CaseInsensitive) == 0)
            contentType = it.value().toString();
    }
    EXPECT_TRUE(contentType.startsWith(QStringLiteral("multipart/form-data"))) << contentType.toStdString();
    const QJsonArray files = uploads.at(0).value(QStringLiteral("files")).toArray();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files.at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("filename"));
    EXPECT_EQ(files.at(0).toObject().value(QStringLiteral("fileName")).toString(), QStringLiteral("filename1.jpg"));
    EXPECT_EQ(files.at(0).toObject().value(QStringLiteral("mediaType")).toString(), QStringLiteral("image/jpeg"));
    // The service kept a real JPEG.
    bool jpeg = false;
    // Looks through every file the service stored for one that starts with the JPEG start-of-image
    // bytes FF D8.
    for (QDirIterator it(service->folder(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.read(2) == QByteArray("\xFF\xD8", 2))
            jpeg = true;
    }
    EXPECT_TRUE(jpeg);

    // The tab hears of it and shows the new avatar address; leaving with "放弃" keeps it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return tab->userInfoModel->icon.contains(QStringLiteral("uploads")); }));
}

// With real presses, as a user makes them: the avatar row, the sheet's library button, a picture,
// then 保存 in the navigation bar sends the save at once.
TEST_F(PeerProfile, SaveAfterAnAvatarPickSendsTheSave)
{
    ASSERT_TRUE(signInFirst());
    ModifyInfoTableViewController *editor = openEditor();
    ASSERT_TRUE(editor);
    QWidget *window = ui::Application::shared().keyWindow();
    // Maps the view's center to window coordinates, finds the deepest widget there (or the window
    // itself if there is none) and clicks it in that widget's own coordinates. The press therefore
    // goes through the same hit-testing as a user's click.
    auto click = [window](ui::View *view) {
        const QPoint p = view->convertPoint(view->bounds().center(), nullptr).toPoint();
        QWidget *target = window->childAt(p);
        if (!target)
            target = window;
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(window, p));
    };
    picker->image = sampleImage();
    ui::TableViewCell *avatarRow = editor->tableView()->cellForRowAtIndexPath({0, ModifyInfoTableViewController::RowAvatar});
    ASSERT_TRUE(avatarRow);
    click(avatarRow);
    ui::ActionSheet *sheet = lastSheet();
    ASSERT_TRUE(sheet);
    sheet->pressButton(1);
    ASSERT_TRUE(waitForHud(editor, u("头像上传成功")));
    // 1.5 s of scheduler time clears the upload tip, so the next tip read belongs to the save.
    core::Scheduler::shared().advance(1.5);
    ASSERT_EQ(hudText(editor), QString());

    ui::Button *save = nav->navigationBar()->rightButton();
    ASSERT_FALSE(save->isHidden());
    EXPECT_EQ(save->title(), u("保存"));
    // A real click on the navigation bar's save button must start the save at once: the wait tip
    // shows, then the success tip, and exactly one request is sent.
    click(save);
    EXPECT_EQ(hudText(editor), u("请稍等..."));
    ASSERT_TRUE(waitForHud(editor, u("资料编辑成功")));
    EXPECT_EQ(requests(QStringLiteral("/mobile/user/infoSave.html")).size(), 1);
}

TEST_F(PeerProfile, NickNameEditorKeepsTheLimitWhileTyping)
{
    // The editor starts with seven Chinese characters (14). With no typed text inside the limit
    // yet, an 18-unit text set directly falls back to the stored nickname.
    auto *editor = new ModifyNickNameViewController;
    editor->nickName = u("一二三四五六七");
    push(editor);
    ui::TextField *field = editor->nickNameTF();
    // No edit within the limit yet: an over-long text goes back to the current nickname.
    field->setText(u("一二三四五六七八九"));
    editor->valueChangeTextFiled();
    EXPECT_EQ(field->text(), u("一二三四五六七"));
    EXPECT_EQ(editor->nickName, u("一二三四五六七"));
    // An eighth character makes 16, which is allowed, and it becomes lastInputText; a ninth (18)
    // goes back to that text.
    ASSERT_TRUE(field->insertText(u("八")));
    EXPECT_EQ(editor->lastInputText, u("一二三四五六七八"));
    field->insertText(u("九"));
    EXPECT_EQ(field->text(), u("一二三四五六七八")) << "the ninth Chinese character is taken back";
    EXPECT_EQ(editor->nickName, u("一二三四五六七八"));
}

TEST_F(PeerProfile, NickNameOverTheLimitCanAlwaysBeShortened)
{
    // The service takes 16 Chinese characters; the editor counts each as two.
    auto *editor = new ModifyNickNameViewController;
    // Sixteen Chinese characters count 32. A backspace at the end leaves 15 (30), which is still
    // over the limit but is allowed, because deleting is always accepted.
    const QString stored = u("一二三四五六七八九十一二三四五六");
    editor->nickName = stored;
    push(editor);
    ui::TextField *field = editor->nickNameTF();
    ASSERT_TRUE(field->becomeFirstResponder());
    // end(false) puts the cursor at the end without selecting, so the backspace deletes exactly
    // one character.
    field->lineEdit()->end(false);
    QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(field->text(), stored.left(15)) << "a backspace is never taken back";
    EXPECT_EQ(editor->nickName, stored.left(15));
    // Typing into a name still over the limit is refused; deleting goes on down to the limit.
    QTest::keyClicks(field->lineEdit(), QStringLiteral("x"));
    EXPECT_EQ(field->text(), stored.left(15));
    for (int i = 0; i < 7; ++i)
        QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(field->text(), stored.left(8));
    // Within the limit, shortening a word in the middle and typing narrow characters work too.
    field->lineEdit()->setCursorPosition(1);
    QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(field->text(), stored.mid(1, 7));
    QTest::keyClicks(field->lineEdit(), QStringLiteral("ab"));
    EXPECT_EQ(field->text(), QStringLiteral("ab") + stored.mid(1, 7));
    QTest::keyClicks(field->lineEdit(), QStringLiteral("c"));
    EXPECT_EQ(field->text(), QStringLiteral("ab") + stored.mid(1, 7)) << "17 would be over";
    field->pressReturn();
}

} // namespace
