/*
 * Edits the user's profile and hosts the three child editors. ModifyInfoTableViewController loads
 * the profile through its refresh base (didRequest, then didRequestComplete), fills the avatar,
 * nickname, phone and sex rows, and opens the nickname, phone and sex editors by pushing their
 * scenes with itself as their weak delegate; they write back through sendNickName, sendPhoneNumber
 * and sendSex. The row labels hold the edited state: Save checks the nickname and sends the three
 * label texts, and the back button compares them with the loaded model to decide whether to ask
 * before leaving. The avatar row picks an image through ImagePickerController and uploads it as
 * JPEG at once, separately from Save.
 */
#include "account/ModifyInfoTableViewController.h"

#include "account/AvatarView.h"
#include "account/ImagePicker.h"
#include "account/MyTexts.h"
#include "app/api/AppAPIHelper.h"
#include "app/frame/UIViewControllerCategory.h"
#include "app/util/ValidateHelper.h"
#include "app/util/WebImageCategory.h"
#include "kit/QRVStringCategory.h"
#include "kit/QRVUIViewControllerCategory.h"
#include "platform/core/Scheduler.h"
#include "platform/core/Variant.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Style.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

#include <QRegularExpression>

using namespace account::my;

namespace {

// Every row is 44 points except the avatar row, which is 70.
constexpr double kRowHeight = 44;
constexpr double kAvatarRowHeight = 70;
const QColor kValueColor = ui::Color::rgb(141, 151, 158);

// A row with its title on the left and a right-aligned value label from x 110 to 30 points short
// of the right edge; the label comes back through `value` for the caller to keep.
ui::TableViewCell *valueRow(const QString &title, ui::Label **value)
{
    auto *cell = new ui::TableViewCell;
    cell->setFrame(QRectF(0, 0, ui::Screen::kWidth, kRowHeight));
    cell->textLabel()->setText(title);
    cell->textLabel()->setFont(ui::Font::system(15));
    *value = new ui::Label(QRectF(110, 0, ui::Screen::kWidth - 140, kRowHeight), cell->contentView());
    (*value)->setFont(ui::Font::system(14));
    (*value)->setTextColor(kValueColor);
    (*value)->setTextAlignment(Qt::AlignRight);
    return cell;
}

// Without a navigation controller nothing happens.
void popAnimated(ui::ViewController *vc)
{
    if (ui::NavigationController *nav = vc->navigationController())
        nav->popViewController(true);
}

} // namespace

// ---- ModifyInfoTableViewController

ModifyInfoTableViewController::ModifyInfoTableViewController(QObject *parent)
    : BaseRefreshTableViewController(ui::TableViewStyle::Grouped, parent)
{
    setTitle(kProfileTitle);
}

void ModifyInfoTableViewController::viewDidLoad()
{
    // The rows are built before the base class's viewDidLoad, so the labels that
    // didRequestComplete writes into already exist by then.
    buildRows();
    navigationItem()->setTitle(kProfileTitle);
    QPointer<ModifyInfoTableViewController> weak(this);
    auto *save = new ui::BarButtonItem(kSave, [weak] {
        if (weak)
            weak->didActionSaveInfo();
    }, this);
    // Nothing to save until the profile is there.
    save->setEnabled(false);
    navigationItem()->setRightBarButtonItem(save);
    navigationItem()->setLeftBarButtonItem(new ui::BarButtonItem(ui::Image::named(QStringLiteral("back_icon")), [weak] {
        if (weak)
            weak->didActionBack();
    }, this));
    BaseRefreshTableViewController::viewDidLoad();
}

void ModifyInfoTableViewController::buildRows()
{
    auto *avatar = new ui::TableViewCell;
    avatar->setFrame(QRectF(0, 0, ui::Screen::kWidth, kAvatarRowHeight));
    avatar->textLabel()->setText(kRowAvatar);
    avatar->textLabel()->setFont(ui::Font::system(15));
    // A 50-point square avatar 35 points from the right edge; a corner radius of half its side
    // makes it round, and it shows the default image until the profile arrives.
    m_logoIV = new account::AvatarView(QRectF(ui::Screen::kWidth - 85, 10, 50, 50), avatar->contentView());
    m_logoIV->setContentMode(ui::ContentMode::AspectFill);
    m_logoIV->setCornerRadius(25);
    m_logoIV->setImageNamed(kDefaultLogoImage);
    ui::Label *nick = nullptr, *phone = nullptr, *sex = nullptr;
    ui::TableViewCell *nickRow = valueRow(kRowNickName, &nick);
    ui::TableViewCell *phoneRow = valueRow(kRowPhone, &phone);
    ui::TableViewCell *sexRow = valueRow(kRowSex, &sex);
    m_nickNameL = nick;
    m_phoneL = phone;
    m_sexL = sex;
    addStaticSection({avatar, nickRow, phoneRow, sexRow});
}

void ModifyInfoTableViewController::didRequest()
{
    // Hands the base class's own completion and error callbacks to the request, so its answer
    // arrives through didRequestComplete or the base's error handling.
    AppAPIHelper::shared().getMyAndUserAPI()->modifyUser(_completeBlock, _errorBlock);
}

void ModifyInfoTableViewController::didRequestComplete(const QVariant &data)
{
    // Only data that unwraps to a ModifyInfoModel fills the rows; otherwise the labels stay as
    // they are and isGetDate stays false.
    if (const auto model = core::unwrap<ModifyInfoModel>(data)) {
        modifyInfoModel = model;
        UIImageViewWebCategory::setImageWithStrURL(m_logoIV, model->icon, ui::Image::named(kDefaultLogoImage));
        m_nickNameL->setText(model->nickName);
        m_phoneL->setText(model->telphone);
        // The numeric sex code becomes the shown label through sendSex, which also removes the
        // refresh control.
        sendSex(model->sex.toLongLong());
        isGetDate = true;
    }
    // Save is enabled after every answer, even one that did not hold a model.
    if (ui::BarButtonItem *save = navigationItem()->rightBarButtonItem())
        save->setEnabled(true);
    BaseRefreshTableViewController::didRequestComplete(data);
}

// No section is shown until a model has been loaded, so empty rows never appear.
int ModifyInfoTableViewController::numberOfSectionsInTableView(ui::TableView *) { return modifyInfoModel ? 1 : 0; }

double ModifyInfoTableViewController::tableViewHeightForHeaderInSection(ui::TableView *, int) { return 15; }

double ModifyInfoTableViewController::tableViewHeightForRowAtIndexPath(ui::TableView *, const ui::IndexPath &ip)
{
    // Only the avatar row is taller; every other row, including an unknown one, gets the standard
    // height.
    return ip.row == RowAvatar ? kAvatarRowHeight : kRowHeight;
}

void ModifyInfoTableViewController::tableViewDidSelectRowAtIndexPath(ui::TableView *table, const ui::IndexPath &ip)
{
    table->deselectRowAtIndexPath(ip, true);
    switch (ip.row) {
    case RowAvatar: {
        QRVUIViewControllerCategory::hideKeyboard(this);
        // Button 0 of the sheet is the camera and button 1 the library; the answer comes back
        // through customAtionSheetClickedButtonAtIndex.
        auto *sheet = new CustomActionSheet(QString(), core::Weak<CustomActionSheetDelegate>(this), kCancel, QString(),
                                            {kTakePhoto, kPhotoFromPhone});
        sheet->showInViewController(this);
        return;
    }
    case RowNickName:
        performSegueWithIdentifier(kModifyNickNameSegue);
        return;
    case RowPhone:
        performSegueWithIdentifier(kModifyPhoneSegue);
        return;
    case RowSex:
        performSegueWithIdentifier(kModifySexSegue);
        return;
    default:
        return;
    }
}

// Each branch pushes a scene and configures the new controller in a callback once it is made; the
// result is whether a controller was pushed. An unknown identifier pushes nothing.
bool ModifyInfoTableViewController::performSegueWithIdentifier(const QString &identifier)
{
    QPointer<ModifyInfoTableViewController> weak(this);
    if (identifier == kModifyNickNameSegue) {
        // The nickname is read from the label now, so the editor starts from the edited value
        // rather than the loaded one.
        const QString nick = m_nickNameL->text();
        return UIViewControllerActionCategory::pushViewControllerWithIdentifier(this, kModifyNickNameScene, [weak, nick](ui::ViewController *vc) {
            if (auto *editor = qobject_cast<ModifyNickNameViewController *>(vc); editor && weak) {
                editor->delegate = core::Weak<ModifyNickNameViewControllerDelegate>(weak.data());
                editor->nickName = nick;
            }
        }) != nullptr;
    }
    if (identifier == kModifyPhoneSegue) {
        // A valid number shown here cannot be changed from this screen.
        if (ValidateHelper::shared().checkUserPhone(m_phoneL->text()))
            return false;
        return UIViewControllerActionCategory::pushViewControllerWithIdentifier(this, kModifyPhoneScene, [weak](ui::ViewController *vc) {
            if (auto *binding = qobject_cast<ModifyPhoneViewController *>(vc); binding && weak)
                binding->delegate = core::Weak<ModifyPhoneViewControllerDelegate>(weak.data());
        }) != nullptr;
    }
    if (identifier == kModifySexSegue) {
        // The label text is turned back into a code, since the sex editor works with 1, 2 and 0.
        const qint64 sex = stringToSexType(m_sexL->text());
        return UIViewControllerActionCategory::pushViewControllerWithIdentifier(this, kModifySexScene, [weak, sex](ui::ViewController *vc) {
            if (auto *picker = qobject_cast<ModifySexViewController *>(vc); picker && weak) {
                picker->delegate = core::Weak<ModifySexViewControllerDelegate>(weak.data());
                picker->sex = sex;
            }
        }) != nullptr;
    }
    return false;
}

void ModifyInfoTableViewController::sendNickName(const QString &nickName)
{
    m_nickNameL->setText(nickName);
    // Once a value has been loaded or edited the refresh control goes away, so a pull can no
    // longer reload the profile over the edited labels.
    removeRefreshControl();
}

void ModifyInfoTableViewController::sendPhoneNumber(const QString &phone)
{
    m_phoneL->setText(phone);
    removeRefreshControl();
}

void ModifyInfoTableViewController::sendSex(qint64 sex)
{
    // 1 shows male, 2 female, and any other code, including 0, the unknown text.
    m_sexL->setText(sex == 2 ? kSexFemale : sex == 1 ? kSexMale : kSexUnknown);
    removeRefreshControl();
}

// The reverse of sendSex: any text that is neither the male nor the female label, including the
// unknown one, becomes 0.
qint64 ModifyInfoTableViewController::stringToSexType(const QString &text)
{
    if (text == kSexMale)
        return 1;
    if (text == kSexFemale)
        return 2;
    return 0;
}

// The nickname's length with each character in the listed ranges counted twice: text.size() counts
// every UTF-16 unit once and each match adds one more. For "ab" followed by two matching
// characters: 4 + 2 = 6.
int ModifyInfoTableViewController::nickNameDisplayLength(const QString &text)
{
    static const QRegularExpression wide(QStringLiteral(
        "[\\x{4e00}-\\x{9fa5}\\x{3000}-\\x{301e}\\x{fe10}-\\x{fe19}\\x{fe30}-\\x{fe44}\\x{fe50}-\\x{fe6b}\\x{ff01}-\\x{ffee}]"));
    int count = 0;
    for (auto it = wide.globalMatch(text); it.hasNext(); it.next())
        ++count;
    return int(text.size()) + count;
}

void ModifyInfoTableViewController::customAtionSheetClickedButtonAtIndex(CustomActionSheet *, qint64 index)
{
    // Only an explicit denial stops the camera path; any other status goes on to takePhoto.
    // Indices other than 0 and 1, such as the sheet's cancel, do nothing.
    if (index == 0) {
        if (ImagePickerController::shared().cameraAuthorizationStatus() == ImagePickerController::CameraAuthorization::Denied) {
            (new ui::AlertView(kTipTitle, kCameraDenied, QString(), {kOK}))->show();
            return;
        }
        takePhoto();
    } else if (index == 1) {
        getPhotoFromLocalPhoto();
    }
}

void ModifyInfoTableViewController::takePhoto()
{
    ImagePickerController &picker = ImagePickerController::shared();
    // Falls back to the library when the picker has no camera, which is always the case for the
    // desktop file-dialog picker.
    const auto source = picker.isSourceTypeAvailable(ImagePickerController::SourceType::Camera)
                            ? ImagePickerController::SourceType::Camera
                            : ImagePickerController::SourceType::PhotoLibrary;
    QPointer<ModifyInfoTableViewController> weak(this);
    picker.present(this, source, true, [weak](const QImage &image) {
        if (weak)
            weak->didFinishPickingImage(image);
    });
}

void ModifyInfoTableViewController::getPhotoFromLocalPhoto()
{
    QPointer<ModifyInfoTableViewController> weak(this);
    ImagePickerController::shared().present(this, ImagePickerController::SourceType::PhotoLibrary, true, [weak](const QImage &image) {
        if (weak)
            weak->didFinishPickingImage(image);
    });
}

void ModifyInfoTableViewController::didFinishPickingImage(const QImage &image)
{
    // Quality 0.5; an empty result (a null image or a failed encode) ends here before any loader
    // is shown.
    const QByteArray jpeg = ImagePickerController::jpegData(image, 0.5);
    if (jpeg.isEmpty())
        return;
    QRVUIViewControllerCategory::showLoader(this, kUploadingLogo);
    QPointer<ModifyInfoTableViewController> weak(this);
    AppAPIHelper::shared().getMyAndUserAPI()->uploadLogoWithImageData(
        jpeg,
        [weak, image](const QVariant &) {
            if (!weak)
                return;
            // The picked image stands; a later load of the old avatar must not replace it.
            UIImageViewWebCategory::setImageWithStrURL(weak->m_logoIV, QString());
            weak->m_logoIV->setImage(image);
            // The parent screen is told as soon as the avatar is uploaded, without waiting for
            // Save.
            if (auto *d = weak->delegate.get())
                d->modifyInfoOK();
            QRVUIViewControllerCategory::hiddenProgress(weak);
            QRVUIViewControllerCategory::showTips(weak, kLogoUploaded);
        },
        [weak](const AppError &error) {
            // A failed upload leaves the shown avatar unchanged.
            if (weak)
                weak->didRequestError(error);
        });
}

void ModifyInfoTableViewController::didActionSaveInfo()
{
    const QString nick = m_nickNameL->text();
    // The checks run in order and the first that fails gives the tip: blank after trimming, longer
    // than the limit in raw characters, containing emoji, then longer than the limit once listed
    // characters count double. A name within the limit by size can still fail that last check.
    QString tip;
    if (QRVStringCategory::trim(nick).isEmpty())
        tip = kNickNameEmpty;
    else if (nick.size() > kNickNameLimit)
        tip = kNickNameTooLong;
    else if (ValidateHelper::shared().isEmoji(nick))
        tip = kNoEmoji;
    else if (nickNameDisplayLength(nick) > kNickNameLimit)
        tip = kNickNameTooLong;
    if (!tip.isEmpty()) {
        QRVUIViewControllerCategory::showTips(this, tip);
        return;
    }
    sendSaveInfo();
}

void ModifyInfoTableViewController::sendSaveInfo()
{
    QRVUIViewControllerCategory::showLoader(this, kPleaseWait);
    QPointer<ModifyInfoTableViewController> weak(this);
    // The three label texts are sent as shown, so sex goes as its label text rather than its code.
    AppAPIHelper::shared().getMyAndUserAPI()->saveInfoWithNickName(
        m_nickNameL->text(), m_phoneL->text(), m_sexL->text(),
        [weak](const QVariant &) {
            if (!weak)
                return;
            QRVUIViewControllerCategory::showTips(weak, kProfileSaved);
            if (auto *d = weak->delegate.get())
                d->modifyInfoOK();
            // The pop waits one second so the saved tip can be read; the weak pointer is also
            // passed to the scheduler with the task.
            core::Scheduler::shared().after(1.0, [weak] {
                if (weak)
                    weak->pop();
            }, weak);
        },
        [weak](const AppError &error) {
            if (weak)
                weak->didRequestError(error);
        });
}

bool ModifyInfoTableViewController::isUnchanged() const
{
    // Without a loaded model the profile counts as changed.
    if (!modifyInfoModel)
        return false;
    // sameText treats a null text on either side as a difference; the sex label is compared with
    // the name of the model's code, the same text sendSex showed at load.
    return sameText(m_nickNameL->text(), modifyInfoModel->nickName) && sameText(m_phoneL->text(), modifyInfoModel->telphone)
        && sameText(m_sexL->text(), ModifyInfoModel::getSexName(modifyInfoModel->sex.toLongLong()));
}

void ModifyInfoTableViewController::didActionBack()
{
    // Leaves at once when no profile was loaded or nothing was edited; otherwise asks whether to
    // give up or save.
    if (!isGetDate || isUnchanged()) {
        pop();
        return;
    }
    QPointer<ModifyInfoTableViewController> weak(this);
    Block::showWithCompleteBlock(new ui::AlertView(kWarmTip, kProfileUnsaved, QString(), {kGiveUp, kSave}), [weak](qint64 index) {
        if (!weak)
            return;
        if (index == 0)
            weak->pop();
        else if (index == 1)
            weak->didActionSaveInfo();
    });
}

void ModifyInfoTableViewController::pop() { popAnimated(this); }

// ---- ModifyNickNameViewController

ModifyNickNameViewController::ModifyNickNameViewController(QObject *parent)
    : BaseTableViewController(ui::TableViewStyle::Grouped, parent)
{
    setTitle(kNickNameTitle);
}

void ModifyNickNameViewController::viewDidLoad()
{
    BaseTableViewController::viewDidLoad();
    navigationItem()->setTitle(kNickNameTitle);
    auto *cell = new ui::TableViewCell;
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->setFrame(QRectF(0, 0, ui::Screen::kWidth, kRowHeight));
    m_nickNameTF = new ui::TextField(QRectF(15, 2, ui::Screen::kWidth - 30, 40), cell->contentView());
    m_nickNameTF->setFont(ui::Font::system(15));
    m_nickNameTF->setReturnKeyType(ui::ReturnKey::Done);
    // nickName is set by the parent before this view loads and seeds the field.
    m_nickNameTF->setText(nickName);
    // An over-long first edit goes back to the current nickname, never to an empty field.
    lastInputText = nickName;
    addStaticSection({cell});
    QPointer<ModifyNickNameViewController> weak(this);
    // Every edit is checked after it lands, through valueChangeTextFiled, which can put the last
    // kept text back.
    m_nickNameTF->addTarget(ui::ControlEvent::EditingChanged, [weak](ui::Control *) {
        if (weak)
            weak->valueChangeTextFiled();
    }, this);
    m_nickNameTF->setShouldChangeCharacters([weak](int start, int length, const QString &replacement) {
        // The veto itself never refuses; it only acts on the return key.
        return !weak || weak->textFieldShouldChangeCharactersInRange(start, length, replacement);
    });
    m_nickNameTF->setShouldReturn([weak] {
        if (weak)
            weak->textFieldShouldChangeCharactersInRange(0, 0, QStringLiteral("\n"));
        return true;
    });
    navigationItem()->setLeftBarButtonItem(new ui::BarButtonItem(ui::Image::named(QStringLiteral("back_icon")), [weak] {
        if (weak)
            weak->didActionCloseView();
    }, this));
}

void ModifyNickNameViewController::valueChangeTextFiled()
{
    const QString text = m_nickNameTF->text();
    // Example with a limit L: a server name of length L+4 edited down to L+3 is kept because it is
    // shorter than the last kept text; typing one more character back to L+4 is also kept, but a
    // further one to L+5 reverts to L+4.
    const int length = ModifyInfoTableViewController::nickNameDisplayLength(text);
    // A name already over the limit (the service takes more than the editor counts) can always
    // be made shorter: only a change that leaves it longer than the last kept text goes back.
    if (length <= kNickNameLimit || length < ModifyInfoTableViewController::nickNameDisplayLength(lastInputText))
        lastInputText = text;
    else
        m_nickNameTF->setText(lastInputText);
    // nickName always mirrors what the field shows after the check.
    nickName = m_nickNameTF->text();
}

bool ModifyNickNameViewController::textFieldShouldChangeCharactersInRange(int, int, const QString &replacement)
{
    // Return closes the editor; every change, including the "\n", is allowed.
    if (replacement == QLatin1String("\n"))
        didActionCloseView();
    return true;
}

void ModifyNickNameViewController::didActionCloseView()
{
    // With no delegate the editor does not close at all.
    if (!delegate)
        return;
    popAnimated(this);
    // sendBack also runs from viewDidDisappear, so the parent gets the name here and again when
    // the view leaves, and also when the user leaves by another path.
    sendBack();
}

void ModifyNickNameViewController::viewDidDisappear(bool animated)
{
    BaseTableViewController::viewDidDisappear(animated);
    sendBack();
}

void ModifyNickNameViewController::sendBack()
{
    // Needs both the delegate and the field; otherwise nothing is sent.
    if (auto *d = delegate.get(); d && m_nickNameTF)
        d->sendNickName(m_nickNameTF->text());
}

// ---- ModifySexViewController

ModifySexViewController::ModifySexViewController(QObject *parent)
    : BaseTableViewController(ui::TableViewStyle::Grouped, parent)
{
    setTitle(kSexTitle);
}

void ModifySexViewController::viewDidLoad()
{
    BaseTableViewController::viewDidLoad();
    navigationItem()->setTitle(kSexTitle);
    QList<ui::TableViewCell *> cells;
    QPointer<ModifySexViewController> weak(this);
    // Two rows whose button tags are the sex codes 1 and 2; the image inset puts the check mark 60
    // points from the right edge.
    for (const auto &[code, title] : {std::pair<int, QString>{1, kSexMale}, std::pair<int, QString>{2, kSexFemale}}) {
        auto *cell = new ui::TableViewCell;
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        cell->setFrame(QRectF(0, 0, ui::Screen::kWidth, kRowHeight));
        auto *button = new ui::Button(QRectF(0, 0, ui::Screen::kWidth, kRowHeight), cell->contentView());
        button->setTag(code);
        button->setTitle(title);
        button->setTitleColor(ui::Color::rgb(41, 47, 54));
        button->setTitleFont(ui::Font::system(15));
        button->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Left);
        button->setTitleEdgeInsets(0, 15, 0, 0);
        button->setImageEdgeInsets(0, ui::Screen::kWidth - 60, 0, 0);
        button->addTarget(ui::ControlEvent::TouchUpInside, [weak](ui::Control *sender) {
            if (weak)
                weak->didActionSelect(qobject_cast<ui::Button *>(sender));
        }, this);
        (code == 1 ? m_boyB : m_girlB) = button;
        cells << cell;
    }
    addStaticSection(cells);
    // Marks the code the parent set before the view loaded.
    setSexState(sex);
}

void ModifySexViewController::setSexState(qint64 code)
{
    // Both marks are cleared first, so a code other than 1 or 2 leaves neither row marked.
    sex = code;
    m_boyB->setImage(QImage());
    m_girlB->setImage(QImage());
    if (code == 1)
        m_boyB->setImage(ui::Image::named(kSexSelectImage));
    else if (code == 2)
        m_girlB->setImage(ui::Image::named(kSexSelectImage));
}

void ModifySexViewController::didActionSelect(ui::Button *button)
{
    // A sender that is not a Button arrives here as null and is ignored.
    if (!button)
        return;
    setSexState(button->tag());
    QPointer<ModifySexViewController> weak(this);
    // The short delay lets the new mark show before the editor reports and closes.
    core::Scheduler::shared().after(0.15, [weak] {
        if (weak)
            weak->sendDelegate();
    }, this, QStringLiteral("sendDelegate"));
}

void ModifySexViewController::sendDelegate()
{
    // Without a delegate the choice is kept here and the editor stays open.
    if (auto *d = delegate.get()) {
        d->sendSex(sex);
        popAnimated(this);
    }
}
