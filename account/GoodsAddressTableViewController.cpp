/*
 * Controller for the delivery-address form. buildRows makes four static text-field rows and hooks
 * each field. viewDidLoad adds the save and cancel buttons and byte-limit trimming for the name
 * and address fields. The refresh base's request hooks load the saved address once, and only
 * fields the user has not touched are filled. The row callbacks show the whole form, the QQ number
 * alone or the postal data alone, depending on isOnlyQQ and isOnlyOtherAddress. Saving validates
 * by mode, sends all four fields, then closes the form and tells the delegate. Every callback
 * holds the controller and fields through QPointer and does nothing once either is gone.
 */
#include "account/GoodsAddressTableViewController.h"

#include "account/ImagePicker.h"
#include "account/MyTexts.h"
#include "account/WinningRecordTableViewController.h"
#include "app/api/AppAPIHelper.h"
#include "app/frame/UIViewControllerCategory.h"
#include "app/util/ValidateHelper.h"
#include "kit/QRVStringCategory.h"
#include "kit/QRVUIViewControllerCategory.h"
#include "platform/core/Scheduler.h"
#include "platform/core/Variant.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Hud.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Style.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

using namespace account::my;

namespace {

constexpr double kRowHeight = 50;
constexpr int kPhoneQQLimit = 11;

// Builds a non-selectable row of kRowHeight holding a text field inset 15 on each side. The field
// comes back through the out-parameter and is a child of the cell's content view.
ui::TableViewCell *fieldRow(const QString &placeholder, ui::TextField **field)
{
    auto *cell = new ui::TableViewCell;
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->setFrame(QRectF(0, 0, ui::Screen::kWidth, kRowHeight));
    *field = new ui::TextField(QRectF(15, 5, ui::Screen::kWidth - 30, 40), cell->contentView());
    (*field)->setFont(ui::Font::system(15));
    (*field)->setPlaceholder(placeholder);
    return cell;
}

} // namespace

GoodsAddressTableViewController::GoodsAddressTableViewController(QObject *parent)
    : BaseRefreshTableViewController(ui::TableViewStyle::Grouped, parent)
{
    setTitle(kAddressTitle);
}

void GoodsAddressTableViewController::setDelegateObject(QObject *object)
{
    auto *iface = dynamic_cast<GoodsAddressTableViewControllerDelegate *>(object);
    // If the object does not implement the delegate interface, both pointers are null and delegate
    // ends up empty.
    delegate = core::Weak<GoodsAddressTableViewControllerDelegate>(iface, iface ? object : nullptr);
}

void GoodsAddressTableViewController::viewDidLoad()
{
    // Must run first: the loop below attaches handlers to m_nameTF and m_addressTF, which
    // buildRows creates.
    buildRows();
    navigationItem()->setTitle(kAddressTitle);
    QPointer<GoodsAddressTableViewController> weak(this);
    navigationItem()->setRightBarButtonItem(new ui::BarButtonItem(kSave, [weak] {
        if (weak)
            weak->didActionSaveGoodsAddress();
    }, this));
    navigationItem()->setLeftBarButtonItem(new ui::BarButtonItem(kCancel, [weak] {
        if (weak)
            weak->didActionCancel();
    }, this));
    BaseRefreshTableViewController::viewDidLoad();
    // On top of the edit tracking set up in buildRows, name and address are trimmed to their byte
    // limits on each change.
    for (ui::TextField *field : {m_nameTF.data(), m_addressTF.data()}) {
        QPointer<ui::TextField> f(field);
        field->addTarget(ui::ControlEvent::EditingChanged, [weak, f](ui::Control *) {
            if (weak && f)
                weak->valueChangeTextFiled(f);
        }, this);
    }
}

void GoodsAddressTableViewController::buildRows()
{
    ui::TextField *phone = nullptr, *name = nullptr, *address = nullptr, *qq = nullptr;
    // A braced list evaluates left to right, so the cells follow the Row enum (phone 0, name 1,
    // address 2, QQ 3), which layoutRow relies on.
    QList<ui::TableViewCell *> cells{fieldRow(kPhonePlaceholder, &phone), fieldRow(kNamePlaceholder, &name),
                                     fieldRow(kAddressPlaceholder, &address), fieldRow(kQQPlaceholder, &qq)};
    m_phoneNumTF = phone;
    m_nameTF = name;
    m_addressTF = address;
    m_QQTF = qq;
    phone->setKeyboardType(ui::KeyboardType::NumberPad);
    qq->setKeyboardType(ui::KeyboardType::NumberPad);
    name->setReturnKeyType(ui::ReturnKey::Next);
    address->setReturnKeyType(ui::ReturnKey::Next);
    QPointer<GoodsAddressTableViewController> weak(this);
    for (ui::TextField *field : {phone, name, address, qq}) {
        QPointer<ui::TextField> f(field);
        // Marks the field as edited, so a load that arrives later leaves it as typed.
        field->addTarget(ui::ControlEvent::EditingChanged, [weak, f](ui::Control *) {
            if (weak && f)
                weak->m_edited.insert(f.data());
        }, this);
        field->setShouldChangeCharacters([weak, f](int start, int length, const QString &replacement) {
            // If the controller or field is gone, any edit is allowed.
            return !weak || !f || weak->textFieldShouldChangeCharactersInRange(f, start, length, replacement);
        });
        // The return key goes through the same check with a "\n" replacement to move focus; it
        // always returns true.
        field->setShouldReturn([weak, f] {
            if (weak && f)
                weak->textFieldShouldChangeCharactersInRange(f, int(f->text().size()), 0, QStringLiteral("\n"));
            return true;
        });
    }
    addStaticSection(cells);
}

void GoodsAddressTableViewController::didRequest()
{
    AppAPIHelper::shared().getMyAndUserAPI()->addressWithComplete(_completeBlock, _errorBlock);
}

void GoodsAddressTableViewController::didRequestComplete(const QVariant &data)
{
    // unwrap gives null for a reply that holds no AddressModel; the fields then stay as they are,
    // but the base still completes.
    if (const auto model = core::unwrap<AddressModel>(data)) {
        myAddressModel = model;
        // A load that comes after the user started typing fills only the fields left alone.
        const auto fill = [this](ui::TextField *field, const QString &text) {
            if (m_edited.contains(field))
                return false;
            field->setText(text);
            return true;
        };
        fill(m_phoneNumTF, model->telphone);
        fill(m_QQTF, model->qq);
        // The loaded texts are the last accepted ones, so a refused first edit never empties a field.
        if (fill(m_nameTF, model->realname))
            nameStr = model->realname;
        if (fill(m_addressTF, model->address))
            addressStr = model->address;
    }
    BaseRefreshTableViewController::didRequestComplete(data);
    // Removing the refresh control after the first completion means the address loads only once.
    removeRefreshControl();
}

int GoodsAddressTableViewController::tableViewNumberOfRowsInSection(ui::TableView *, int)
{
    // Only-other-address shows phone, name and address (3 rows), and takes precedence when both
    // flags are set. Only-QQ shows 1 row. The full form adds the QQ row only when the loaded QQ is
    // non-blank after trimming, so " " gives 3 rows.
    if (isOnlyOtherAddress)
        return 3;
    if (isOnlyQQ)
        return 1;
    return myAddressModel && !QRVStringCategory::trim(myAddressModel->qq).isEmpty() ? 4 : 3;
}

// In QQ-only mode the single row 0 maps to RowQQ (3); every other mode uses rows as they are.
int GoodsAddressTableViewController::layoutRow(int row) const { return isOnlyQQ && !isOnlyOtherAddress ? RowQQ : row; }

ui::TableViewCell *GoodsAddressTableViewController::tableViewCellForRowAtIndexPath(ui::TableView *, const ui::IndexPath &ip)
{
    // value() returns null for an index past the end.
    return staticCells(0).value(layoutRow(ip.row));
}

double GoodsAddressTableViewController::tableViewHeightForHeaderInSection(ui::TableView *, int) { return 15; }

bool GoodsAddressTableViewController::textFieldShouldChangeCharactersInRange(ui::TextField *field, int, int,
                                                                             const QString &replacement)
{
    // Return on the name field moves focus to the address, and on the address to QQ; on phone and
    // QQ it changes nothing.
    if (replacement == QLatin1String("\n")) {
        if (field == m_nameTF)
            m_addressTF->becomeFirstResponder();
        else if (field == m_addressTF)
            m_QQTF->becomeFirstResponder();
        return true;
    }
    // Insertions into phone or QQ pass only while the trimmed text is shorter than 11, so with 10
    // characters one more is accepted and the next is refused. Deletions, which have an empty
    // replacement, always pass.
    if ((field == m_phoneNumTF || field == m_QQTF) && !QRVStringCategory::isEmpty(replacement))
        return QRVStringCategory::trim(field->text()).size() < kPhoneQQLimit;
    return true;
}

void GoodsAddressTableViewController::valueChangeTextFiled(ui::TextField *field)
{
    if (field == m_nameTF)
        nameStr = ValidateHelper::shared().textValueChangeWithOrirRemarkName(field, nameStr, kNameByteLimit);
    else if (field == m_addressTF)
        addressStr = ValidateHelper::shared().textValueChangeWithOrirRemarkName(field, addressStr, kAddressByteLimit);
}

bool GoodsAddressTableViewController::isValidateDataQQ()
{
    AppError error;
    if (!ValidateHelper::shared().checkQQ(m_QQTF->text(), &error)) {
        UIViewControllerCategory::showError(this, error);
        return false;
    }
    return true;
}

bool GoodsAddressTableViewController::isValidateData()
{
    AppError error;
    ValidateHelper &v = ValidateHelper::shared();
    // || stops at the first failure, so only that check's error is shown, in the order phone,
    // name, address.
    if (!v.checkUserPhone(m_phoneNumTF->text(), &error) || !v.checkRealName(m_nameTF->text(), &error)
        || !v.checkAddress(m_addressTF->text(), &error)) {
        UIViewControllerCategory::showError(this, error);
        return false;
    }
    return true;
}

void GoodsAddressTableViewController::didActionSaveGoodsAddress()
{
    QRVUIViewControllerCategory::hideKeyboard(this);
    if (!myAddressModel) {
        // Every save sends all four fields; before the load the hidden ones are empty.
        QRVUIViewControllerCategory::showTips(this, kAddressNotLoaded);
        return;
    }
    // QQ-only mode checks only the QQ number; the other modes check phone, name and address but
    // not QQ.
    if (isOnlyQQ ? !isValidateDataQQ() : !isValidateData())
        return;
    saveAddress();
}

void GoodsAddressTableViewController::saveAddress()
{
    QRVUIViewControllerCategory::showLoader(this, kPleaseWait);
    QPointer<GoodsAddressTableViewController> weak(this);
    // All four fields are sent in one call, whatever the mode.
    AppAPIHelper::shared().getMyAndUserAPI()->saveAddressWithRealname(
        m_nameTF->text(), m_addressTF->text(), m_phoneNumTF->text(), m_QQTF->text(),
        [weak](const QVariant &) {
            if (!weak)
                return;
            // Partial modes go through showAlertTips; the full form shows the saved tip and closes
            // after one second.
            if (weak->isOnlyQQ || weak->isOnlyOtherAddress) {
                weak->showAlertTips();
            } else {
                QRVUIViewControllerCategory::showTips(weak, kAddressSaved);
                core::Scheduler::shared().after(1.0, [weak] {
                    if (weak)
                        weak->popViewControllerAnimated(true);
                }, weak);
            }
            // The delegate hears of the save after the UI steps are scheduled, with both mode
            // flags.
            if (auto *d = weak->delegate.get())
                d->saveOkWithIsOnlyQQ(weak->isOnlyQQ, weak->isOnlyOtherAddress);
        },
        [weak](const AppError &error) {
            if (weak)
                weak->didRequestError(error);
        });
}

void GoodsAddressTableViewController::showAlertTips()
{
    ui::NavigationController *nav = navigationController();
    bool found = false;
    // isPresent is tested inside the loop, so it counts only when the stack holds at least one
    // controller.
    for (ui::ViewController *vc : nav ? nav->viewControllers() : QList<ui::ViewController *>()) {
        if (qobject_cast<WinningRecordTableViewController *>(vc) || isPresent) {
            found = true;
            break;
        }
    }
    if (!found) {
        // The form stays open; the save's loader must not.
        QRVUIViewControllerCategory::hiddenProgress(this);
        return;
    }
    QRVUIViewControllerCategory::showTipsAfterDelay(this, kClaimed, 1.5);
    if (!isPresent) {
        // Only when pushed, not presented, does a detail line go into the HUD.
        if (ui::Hud *hud = QRVUIViewControllerCategory::getProgressHUD(this))
            hud->setDetailsLabelText(kClaimedDetail);
    }
    QPointer<GoodsAddressTableViewController> weak(this);
    // Closes after the same 1.5 seconds, through popViewControllerAnimated so a presented form is
    // dismissed instead.
    core::Scheduler::shared().after(1.5, [weak] {
        if (weak)
            weak->popViewControllerAnimated(true);
    }, this);
}

void GoodsAddressTableViewController::popViewControllerAnimated(bool animated)
{
    if (isPresent) {
        dismissViewController(animated);
        return;
    }
    if (ui::NavigationController *nav = navigationController())
        nav->popViewController(animated);
}

bool GoodsAddressTableViewController::isUnchanged() const
{
    // Before the load there is nothing to compare with, so cancel always asks.
    if (!myAddressModel)
        return false;
    const AddressModel &m = *myAddressModel;
    const bool qq = sameText(m_QQTF->text(), m.qq);
    const bool postal = sameText(m_nameTF->text(), m.realname) && sameText(m_addressTF->text(), m.address)
        && sameText(m_phoneNumTF->text(), m.telphone);
    // When both flags are set, isOnlyQQ decides here.
    if (isOnlyQQ)
        return qq;
    if (isOnlyOtherAddress)
        return postal;
    return postal && qq;
}

void GoodsAddressTableViewController::didActionCancel()
{
    QRVUIViewControllerCategory::hideKeyboard(this);
    if (isUnchanged()) {
        popViewControllerAnimated(true);
        return;
    }
    QPointer<GoodsAddressTableViewController> weak(this);
    // Index 0 gives up and closes the form; index 1 keeps editing and does nothing.
    auto *alert = new ui::AlertView(kTipTitle, isOnlyQQ ? kGiveUpQQ : kGiveUpAddress, QString(), {kGiveUp, kKeepEditing});
    alert->show([weak](int index) {
        if (weak && index == 0)
            weak->popViewControllerAnimated(true);
    });
}
