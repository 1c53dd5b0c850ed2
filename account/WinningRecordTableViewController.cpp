/*
 * Lists the signed-in user's prize records on a single page. A refresh first asks once for the
 * user's delivery address to learn whether a QQ number and a full postal address are on file, then
 * loads page 1 of records. Records that still lack that data get their state text replaced by
 * kClaim. A tap on such a row pushes the address form set up for just the missing part, and the
 * form's save callback turns the flags on and reloads. Each cell shows date, prize and state, and
 * shrinks the prize and state fonts to fit their columns.
 */
#include "account/WinningRecordTableViewController.h"

#include "account/GoodsAddressTableViewController.h"
#include "account/MyTexts.h"
#include "app/api/AppAPIHelper.h"
#include "app/frame/UIViewControllerCategory.h"
#include "app/user/CurrentUserHelper.h"
#include "platform/core/Variant.h"
#include "platform/ui/Label.h"
#include "platform/ui/Style.h"
#include "platform/ui/Window.h"

using namespace account::my;

namespace {
// Used both for the cell's first frame and as every row's height, so the two stay equal.
constexpr double kRowHeight = 50;
// fitFonts starts each label at 14 and steps down one size at a time, never below 9.
constexpr double kFullFontSize = 14;
constexpr double kSmallestFontSize = 9;
}

// ---- WinningRecordCell

WinningRecordCell::WinningRecordCell(const QString &reuseIdentifier) : QRVTableViewCell(reuseIdentifier)
{
    setSelectionStyle(ui::TableViewCellSelectionStyle::Default);
    ui::View *content = contentView();
    timeLab = new ui::Label(content);
    timeLab->setFont(ui::Font::system(13));
    timeLab->setTextColor(ui::Color::rgb(141, 151, 158));
    contentLab = new ui::Label(content);
    contentLab->setFont(ui::Font::system(14));
    contentLab->setTextColor(ui::Color::rgb(41, 47, 54));
    stateLab = new ui::Label(content);
    stateLab->setFont(ui::Font::system(14));
    stateLab->setTextColor(ui::Color::rgb(59, 162, 239));
    stateLab->setTextAlignment(Qt::AlignRight);
    // The cell starts at full screen width and row height; layoutSubviews later sets the label
    // frames from the content bounds.
    setFrame(QRectF(0, 0, ui::Screen::kWidth, kRowHeight));
}

void WinningRecordCell::update(const QVariant &data)
{
    QRVTableViewCell::update(data);
    const auto record = core::unwrap<WinningRecordModel>(data);
    // Data that does not unwrap to a record blanks all three labels, so a reused cell shows no
    // earlier record's text.
    timeLab->setText(record ? record->date : QString());
    contentLab->setText(record ? record->title : QString());
    stateLab->setText(record ? record->status : QString());
    fitFonts();
}

void WinningRecordCell::fitFonts()
{
    // Long prize names and states shrink to fit their column. The fonts are pixel-sized (their
    // point size reads -1), so the size steps through ui::Font.
    for (ui::Label *l : {contentLab, stateLab}) {
        const double width = l->frame().width();
        double size = kFullFontSize;
        // Worked case: in a column 100 wide, text measuring 130 at size 14 tries 13, 12 and so on,
        // and keeps the first size that fits, or 9. A zero width, before layout, keeps 14.
        while (width > 0 && size > kSmallestFontSize
               && QFontMetricsF(ui::Font::system(size)).horizontalAdvance(l->text()) > width)
            size -= 1;
        l->setFont(ui::Font::system(size));
    }
}

void WinningRecordCell::layoutSubviews()
{
    QRVTableViewCell::layoutSubviews();
    // Returns early while the labels do not exist yet.
    if (!stateLab)
        return;
    const QRectF b = contentView()->bounds();
    // For a content width of 375, the date spans 15 to 100, the prize starts at 105 with width
    // 150, and the state starts at 260 with width 100, leaving a right margin of 15.
    timeLab->setFrame(QRectF(15, 0, 85, b.height()));
    contentLab->setFrame(QRectF(105, 0, b.width() - 225, b.height()));
    stateLab->setFrame(QRectF(b.width() - 115, 0, 100, b.height()));
    // Fonts are refitted because the column widths just changed.
    fitFonts();
}

// ---- WinningRecordTableViewController

WinningRecordTableViewController::WinningRecordTableViewController(QObject *parent)
    : BaseRefreshPageTableViewController(ui::TableViewStyle::Plain, parent)
{
    setTitle(kPrizesTitle);
}

void WinningRecordTableViewController::viewDidLoad()
{
    // Registers the one identifier that tableViewCellIdentifierForRowAtIndexPath returns for every
    // row.
    tableView()->registerClass<WinningRecordCell>(kCellIdentifier);
    navigationItem()->setTitle(kPrizesTitle);
    BaseRefreshPageTableViewController::viewDidLoad();
}

QString WinningRecordTableViewController::closingText()
{
    QStringList parts;
    for (const QString &line : kPrizeNoteLines)
        parts << line;
    // No trailing newline is added; an empty note list gives an empty string.
    return parts.join(QLatin1Char('\n'));
}

void WinningRecordTableViewController::didRequest()
{
    pageIndex = 1;
    if (isAddressLode) {
        didRequest(1);
        return;
    }
    // The flag is set before the address reply arrives, so every later refresh skips the address
    // request, even when this one fails.
    isAddressLode = true;
    QPointer<WinningRecordTableViewController> weak(this);
    AppAPIHelper::shared().getMyAndUserAPI()->addressWithComplete(
        [weak](const QVariant &data) {
            // The QPointer goes null if the controller is destroyed first, and the callbacks then
            // do nothing.
            if (!weak)
                return;
            if (const auto address = core::unwrap<AddressModel>(data)) {
                weak->isQQ = !address->qq.isEmpty();
                // A postal address counts as complete only when phone, real name and address are
                // all non-empty.
                weak->isOtherAddress = !address->telphone.isEmpty() && !address->realname.isEmpty()
                    && !address->address.isEmpty();
            }
            // Page 1 still loads when the reply holds no address; the flags then keep their
            // earlier values.
            weak->didRequest(1);
        },
        [weak](const AppError &error) {
            if (weak)
                weak->didRequestError(error);
        });
}

void WinningRecordTableViewController::didRequest(qint64 page)
{
    // Completion and error go through the base class's own blocks; the page number is narrowed to
    // int.
    AppAPIHelper::shared().getMyAndUserAPI()->winningRecordWithIndex(int(page), _completeBlock, _errorBlock);
}

bool WinningRecordTableViewController::needsQQ(const WinningRecordModel &r) const
{
    // The same two tests set the state text and decide what a tap opens, so a row reading kClaim
    // always leads to a form.
    return r.statusM.toLongLong() == 0 && r.type.toLongLong() == 3 && !isQQ;
}

bool WinningRecordTableViewController::needsPostal(const WinningRecordModel &r) const
{
    return r.statusM.toLongLong() == 0 && r.type.toLongLong() == 4 && !isOtherAddress;
}

void WinningRecordTableViewController::didRequestComplete(const QVariant &data)
{
    // Only a list reply is scanned; a reply of any other shape goes to the base class unchanged.
    if (data.typeId() == QMetaType::QVariantList) {
        for (const QVariant &item : data.toList()) {
            if (const auto record = core::unwrap<WinningRecordModel>(item); record && (needsQQ(*record) || needsPostal(*record)))
                record->status = kClaim;
        }
    }
    didRequestCompleteNotMoreStr(data, closingText());
    CurrentUserHelper &user = CurrentUserHelper::shared();
    // The anchor tip appears at most once: after the first load while signed in, the stored flag
    // stops it on later loads.
    if (user.isLogin() && !user.readNSUserDefaultsWithIsAnchorTip()) {
        addAnchorTips();
        user.saveNSUserDefaultsWithIsAnchorTip(true);
    }
}

QString WinningRecordTableViewController::emptyDataTipsContent() { return kNoPrizes; }

QString WinningRecordTableViewController::tableViewCellIdentifierForRowAtIndexPath(ui::TableView *, const ui::IndexPath &)
{
    return kCellIdentifier;
}

double WinningRecordTableViewController::tableViewHeightForRowAtIndexPath(ui::TableView *, const ui::IndexPath &)
{
    return kRowHeight;
}

void WinningRecordTableViewController::tableViewDidSelectRowAtIndexPath(ui::TableView *table, const ui::IndexPath &ip)
{
    table->deselectRowAtIndexPath(ip, true);
    // QList::value returns an empty QVariant for a row past the end; that fails to unwrap, and the
    // method returns.
    const auto record = core::unwrap<WinningRecordModel>(dataArray.value(ip.row));
    if (!record)
        return;
    // A record matches at most one test, because its type is 3 or 4; a row that needs neither does
    // nothing.
    if (needsQQ(*record))
        pushAddressViewControllerWithIsOnlyQQ(true, false);
    else if (needsPostal(*record))
        pushAddressViewControllerWithIsOnlyQQ(false, true);
}

void WinningRecordTableViewController::pushAddressViewControllerWithIsOnlyQQ(bool isOnlyQQ, bool isOnlyOtherAddress)
{
    QPointer<WinningRecordTableViewController> weak(this);
    // A scene that is not a GoodsAddressTableViewController is left unconfigured.
    UIViewControllerActionCategory::pushViewControllerWithIdentifier(this, kGoodsAddressScene, [=](ui::ViewController *vc) {
        auto *form = qobject_cast<GoodsAddressTableViewController *>(vc);
        if (!form)
            return;
        form->isOnlyQQ = isOnlyQQ;
        form->isOnlyOtherAddress = isOnlyOtherAddress;
        // The delegate is set only while this controller still exists.
        if (weak)
            form->delegate = core::Weak<GoodsAddressTableViewControllerDelegate>(weak.data());
    });
}

void WinningRecordTableViewController::saveOkWithIsOnlyQQ(bool q, bool o)
{
    // The flags are only ever turned on here; a false argument keeps the earlier value.
    if (q)
        isQQ = true;
    if (o)
        isOtherAddress = true;
    pageIndex = 1;
    dataArray.clear();
    // The rows go with the data, so the table never asks for a row it no longer holds.
    tableView()->reloadData();
    // Calls the page overload directly, so the address is not fetched again.
    didRequest(1);
}
