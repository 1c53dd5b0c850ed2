/*
 * Runs the anchor certification form and two overlays, a game chooser that slides in from the
 * right and a photo-requirement sheet that slides up. The controller requests the current
 * application; on its first reply it removes pull-to-refresh, shows the four sections and, for
 * status "2", fills the form from the earlier submission. Photos come from an action sheet and the
 * shared picker, the date from a DatePickerView, the phone from ModifyPhoneViewController and the
 * game from LivePopView, each reporting back through a delegate method. Submission runs the checks
 * in order and uploads only newly picked photos. The overlays sit in the key window, so the
 * controller deletes them itself.
 */
#include "account/AnchorCertificateTableViewController.h"

#include "account/ImagePicker.h"
#include "account/MyTexts.h"
#include "app/api/AppAPIHelper.h"
#include "app/frame/UIViewControllerCategory.h"
#include "app/user/CurrentUserHelper.h"
#include "app/util/DatePickerView.h"
#include "app/util/ValidateHelper.h"
#include "app/util/WebImageCategory.h"
#include "app/web/WebViewController.h"
#include "kit/QRVStringCategory.h"
#include "kit/QRVUIExtensions.h"
#include "kit/QRVUIViewControllerCategory.h"
#include "platform/core/Clock.h"
#include "platform/core/Scheduler.h"
#include "platform/core/Variant.h"
#include "platform/net/ImageCache.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Style.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

#include <QUrl>

using namespace account::my;

namespace {

// These three heights match tableViewHeightForRowAtIndexPath: plain rows, the photo row in section
// 1 and the notice in section 3.
constexpr double kRowHeight = 44;
constexpr double kPhotoRowHeight = 110;
constexpr double kNoticeRowHeight = 80;
const QColor kFilledColor = ui::Color::rgb(41, 47, 54);
const QColor kHintColor = ui::Color::rgb(141, 151, 158);
const QColor kBorderGrey = ui::Color::rgb(153, 153, 153);
const QColor kBorderBlue = ui::Color::rgb(59, 162, 239);

// The title label is 90 wide at x 15, so fieldIn and valueIn start their content at x 105.
ui::TableViewCell *titledRow(const QString &title)
{
    auto *cell = new ui::TableViewCell;
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->setFrame(QRectF(0, 0, ui::Screen::kWidth, kRowHeight));
    auto *l = new ui::Label(QRectF(15, 0, 90, kRowHeight), cell->contentView());
    l->setText(title);
    l->setFont(ui::Font::system(15));
    l->setTextColor(kFilledColor);
    return cell;
}

ui::TextField *fieldIn(ui::TableViewCell *cell, const QString &placeholder)
{
    auto *f = new ui::TextField(QRectF(105, 2, ui::Screen::kWidth - 120, 40), cell->contentView());
    f->setFont(ui::Font::system(15));
    f->setPlaceholder(placeholder);
    return f;
}

ui::Label *valueIn(ui::TableViewCell *cell, const QString &text)
{
    auto *l = new ui::Label(QRectF(105, 0, ui::Screen::kWidth - 130, kRowHeight), cell->contentView());
    l->setFont(ui::Font::system(15));
    l->setTextColor(kHintColor);
    l->setText(text);
    return l;
}

// The controller is not used. The overlay goes into the key window, and with no key window the
// caller adds it nowhere.
ui::Window *windowOf(ui::ViewController *vc)
{
    return ui::Application::shared().hasKeyWindow() ? ui::Application::shared().keyWindow() : nullptr;
    Q_UNUSED(vc);
}
} // namespace

// ---- LivePopViewCell

LivePopViewCell::LivePopViewCell(const QString &reuseIdentifier) : QRVTableViewCell(reuseIdentifier)
{
    // Each cell is 55 high, enough for the 39-point buttons at y 8.
    setFrame(QRectF(0, 0, ui::Screen::kWidth, 55));
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    setBackgroundColor(ui::Color::clear());
    contentView()->setBackgroundColor(ui::Color::clear());
    // Three 15-point gaps share the width. On a 375-wide screen each button is (375 - 45) / 2 =
    // 165.
    const double w = (ui::Screen::kWidth - 45) / 2;
    for (int i = 0; i < 2; ++i) {
        auto *b = new ui::Button(QRectF(15 + i * (w + 15), 8, w, 39), contentView());
        b->setTag(500 + i);
        b->setTitleColor(ui::Color::white(1));
        b->setTitleFont(ui::Font::system(14));
        b->setCornerRadius(4);
        CALayerCategory::setBorderColorFromUIColor(b, kBorderGrey);
        QPointer<ui::Button> weakB(b);
        // The border turns blue while pressed or dragged inside, and back to grey on release or
        // when dragged outside.
        b->addTarget(ui::ControlEvent::TouchDown | ui::ControlEvent::TouchDragInside, [weakB](ui::Control *) {
            if (weakB)
                CALayerCategory::setBorderColorFromUIColor(weakB, kBorderBlue);
        }, this);
        b->addTarget(ui::ControlEvent::TouchDragOutside | ui::ControlEvent::TouchUpInside, [weakB](ui::Control *) {
            if (weakB)
                CALayerCategory::setBorderColorFromUIColor(weakB, kBorderGrey);
        }, this);
        (i == 0 ? firstBtn : secondBtn) = b;
    }
    QPointer<LivePopViewCell> weak(this);
    // The first button always reports game 0 of this row, and the second reports game 1.
    firstBtn->addTarget(ui::ControlEvent::TouchUpInside, [weak](ui::Control *) { if (weak) weak->fitsTouch(); }, this);
    secondBtn->addTarget(ui::ControlEvent::TouchUpInside, [weak](ui::Control *) { if (weak) weak->secondTouch(); }, this);
}

void LivePopViewCell::update(const QVariant &data)
{
    QRVTableViewCell::update(data);
    // The list is rebuilt on each reuse, and entries that do not unwrap to AnchorModel are
    // dropped.
    array.clear();
    for (const QVariant &v : data.toList()) {
        if (const auto game = core::unwrap<AnchorModel>(v))
            array << game;
    }
    for (int i = 0; i < 2; ++i) {
        ui::Button *b = i == 0 ? firstBtn : secondBtn;
        CALayerCategory::setBorderColorFromUIColor(b, kBorderGrey);
        // A row holding one game hides the second button. Every button's border is reset to grey,
        // since reused cells may keep a blue one.
        if (i < array.size()) {
            b->setTitle(array.at(i)->gameName);
            b->setHidden(false);
        } else {
            b->setHidden(true);
        }
    }
}

// Out of range, value() gives a null pointer, which didSelectRowBtnAction ignores.
QSharedPointer<AnchorModel> LivePopViewCell::anchirModelData(int index) const { return array.value(index); }

void LivePopViewCell::fitsTouch() { didSelectRowBtnAction(anchirModelData(0)); }

void LivePopViewCell::secondTouch() { didSelectRowBtnAction(anchirModelData(1)); }

void LivePopViewCell::didSelectRowBtnAction(const QSharedPointer<AnchorModel> &game)
{
    if (auto *d = cellDelegate.get(); d && game)
        d->cellTouchBackAnchorModel(game);
}

// ---- LivePopView

LivePopView::LivePopView(ui::View *superview) : QRVNibView(superview)
{
    setBackgroundColor(ui::Color::clear());
    livePopTableView = new ui::TableView(ui::TableViewStyle::Plain, this);
    // Black at 92% opacity, so the screen behind shows faintly.
    livePopTableView->setBackgroundColor(QColor(0, 0, 0, int(255 * 0.92)));
    livePopTableView->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    livePopTableView->registerClass<LivePopViewCell>(LivePopViewCell::kIdentifier);
    // The overlay is its own data source and delegate, so it answers the row count and the cells
    // below.
    livePopTableView->setDataSource(core::Weak<ui::TableViewDataSource>(this));
    livePopTableView->setDelegate(core::Weak<ui::TableViewDelegate>(this));
    // The way out without choosing a game: a close control above the games, sliding with them.
    auto *header = new ui::View(QRectF(0, 0, ui::Screen::main().applicationFrame().width(), 44));
    closeB = new ui::Button(QRectF(header->frame().width() - 60, 0, 60, 44), header);
    closeB->setTitle(kClose);
    closeB->setTitleColor(ui::Color::white(1));
    closeB->setTitleFont(ui::Font::system(15));
    QPointer<LivePopView> weak(this);
    closeB->addTarget(ui::ControlEvent::TouchUpInside, [weak](ui::Control *) {
        if (weak)
            weak->closeTouch();
    }, this);
    livePopTableView->setTableHeaderView(header);
}

void LivePopView::withFrame(const QRectF &frame, ui::ViewController *control, const QSharedPointer<AnchorListModel> &model)
{
    setFrame(frame);
    // The table is sized to the overlay first, then shifted right by the application width, so
    // show() only has to animate it back to x 0.
    livePopTableView->setFrame(QRectF(0, 0, frame.width(), frame.height()));
    update(core::wrap(model));
    // Off screen to the right until it slides in.
    livePopTableView->setFrame(livePopTableView->frame().translated(ui::Screen::main().applicationFrame().width(), 0));
    if (ui::Window *window = windowOf(control))
        window->addSubview(this);
}

void LivePopView::update(const QVariant &data)
{
    anchorListModel = core::unwrap<AnchorListModel>(data);
    // Games are split into rows of two, and each row becomes one cell. Five games give three rows,
    // the last with one button.
    dataArray = anchorListModel ? NSArrayCategory::splitTwoDimensional(anchorListModel->gameList, 2)
                                : QList<QList<QSharedPointer<AnchorModel>>>();
    livePopTableView->reloadData();
}

void LivePopView::show() { beginAnimate(); }

void LivePopView::beginAnimate()
{
    QPointer<LivePopView> weak(this);
    // Only the table moves; the overlay itself stays in place, transparent, during the slide.
    ui::View::animate(0.5, [weak] {
        if (weak)
            weak->livePopTableView->setFrame(QRectF(QPointF(0, 0), weak->livePopTableView->frame().size()));
    });
}

void LivePopView::endAnimate()
{
    QPointer<LivePopView> weak(this);
    // The table slides out, then the overlay is only removed from the window, not deleted; the
    // controller deletes it later.
    ui::View::animate(0.5, [weak] {
        if (weak) {
            weak->livePopTableView->setFrame(weak->livePopTableView->frame().translated(ui::Screen::main().applicationFrame().width(), 0));
            weak->setNeedsLayout();
        }
    }, [weak](bool) {
        if (weak)
            weak->removeFromSuperview();
    });
}

void LivePopView::cellTouchBackAnchorModel(const QSharedPointer<AnchorModel> &game)
{
    // Without a delegate, a choice does nothing and the chooser stays open.
    if (auto *d = liveViewDelegate.get()) {
        d->backGameName(game);
        endAnimate();
    }
}

int LivePopView::tableViewNumberOfRowsInSection(ui::TableView *, int) { return int(dataArray.size()); }

ui::TableViewCell *LivePopView::tableViewCellForRowAtIndexPath(ui::TableView *table, const ui::IndexPath &ip)
{
    // A fresh cell is made if the dequeue gives nothing of this class.
    auto *cell = qobject_cast<LivePopViewCell *>(table->dequeueReusableCellWithIdentifier(LivePopViewCell::kIdentifier, ip));
    if (!cell)
        cell = new LivePopViewCell;
    cell->cellDelegate = core::Weak<LivePopCellDelegate>(this);
    QVariantList row;
    // value() gives an empty row for an out-of-range index, so such a cell shows no buttons.
    for (const auto &game : dataArray.value(ip.row))
        row << core::wrap(game);
    cell->update(row);
    return cell;
}

// ---- CertificationPopView

CertificationPopView::CertificationPopView(ui::View *superview) : QRVNibView(superview)
{
    const QRectF screen = ui::Screen::main().bounds();
    setFrame(screen);
    // The dimmed backdrop is covered by a transparent full-size button, so a tap anywhere outside
    // the sheet closes it. The sheet is the bottom 330 points.
    view = new ui::View(QRectF(QPointF(0, 0), screen.size()), this);
    view->setBackgroundColor(QColor(0, 0, 0, 150));
    auto *closeArea = new ui::Button(view->bounds(), view);
    popView = new ui::View(QRectF(0, screen.height() - 330, screen.width(), 330), this);
    popView->setBackgroundColor(ui::Color::white(1));
    const QString lines = QStringLiteral(
        "身份证照片要求\n\n1. 身份证正面、反面照片需清晰完整，四角可见\n2. 手持身份证照片需本人手持身份证正面，面部与证件信息清晰可辨\n"
        "3. 照片不得经过任何软件处理\n4. 照片格式为JPG或PNG");
    auto *body = new ui::Label(QRectF(20, 15, screen.width() - 40, 240), popView);
    body->setNumberOfLines(0);
    body->setFont(ui::Font::system(14));
    body->setTextColor(kFilledColor);
    body->setText(lines);
    auto *bottom = new ui::Button(QRectF(20, 270, screen.width() - 40, 44), popView);
    bottom->setTitle(kOK);
    bottom->setTitleColor(ui::Color::white(1));
    bottom->setBackgroundColor(kBorderBlue);
    bottom->setCornerRadius(4);
    QPointer<CertificationPopView> weak(this);
    for (ui::Button *b : {closeArea, bottom})
        b->addTarget(ui::ControlEvent::TouchUpInside, [weak](ui::Control *) { if (weak) weak->endAnimate(); }, this);
    // Backdrop and sheet both start one application height below. show() moves them up by the same
    // amount, and endAnimate moves them down and deletes the view.
    const double h = ui::Screen::main().applicationFrame().height();
    view->setFrame(view->frame().translated(0, h));
    popView->setFrame(popView->frame().translated(0, h));
}

CertificationPopView *CertificationPopView::certificationWithFrame(const QRectF &frame, ui::ViewController *control)
{
    auto *sheet = new CertificationPopView;
    // The caller's frame replaces the screen frame set in the constructor; the subviews keep their
    // positions.
    sheet->setFrame(frame);
    if (ui::Window *window = windowOf(control))
        window->addSubview(sheet);
    return sheet;
}

void CertificationPopView::show()
{
    QPointer<CertificationPopView> weak(this);
    const double h = ui::Screen::main().applicationFrame().height();
    ui::View::animate(0.5, [weak, h] {
        if (!weak)
            return;
        weak->view->setFrame(weak->view->frame().translated(0, -h));
        weak->popView->setFrame(weak->popView->frame().translated(0, -h));
    });
}

void CertificationPopView::endAnimate()
{
    QPointer<CertificationPopView> weak(this);
    const double h = ui::Screen::main().applicationFrame().height();
    ui::View::animate(0.5, [weak, h] {
        if (!weak)
            return;
        weak->view->setFrame(weak->view->frame().translated(0, h));
        weak->popView->setFrame(weak->popView->frame().translated(0, h));
        weak->setNeedsLayout();
    }, [weak](bool) {
        if (weak)
            weak->deleteLater();
    });
}

// ---- anchorCertificateTableViewController

anchorCertificateTableViewController::anchorCertificateTableViewController(QObject *parent)
    : BaseRefreshTableViewController(ui::TableViewStyle::Grouped, parent)
{
    setTitle(kAnchorTitle);
}

anchorCertificateTableViewController::~anchorCertificateTableViewController()
{
    // Overlays live in the window, not in the form's view.
    delete m_datePickerView.data();
    // QPointer::data() is null once an overlay is gone, and deleting null does nothing.
    delete m_popView.data();
}

void anchorCertificateTableViewController::viewDidLoad()
{
    // Rows and footer are built before the base viewDidLoad runs.
    buildRows();
    navigationItem()->setTitle(kAnchorTitle);
    QPointer<anchorCertificateTableViewController> weak(this);
    navigationItem()->setLeftBarButtonItem(new ui::BarButtonItem(ui::Image::named(QStringLiteral("back_icon")), [weak] {
        if (weak)
            weak->didActionCancel();
    }, this));
    BaseRefreshTableViewController::viewDidLoad();
}

void anchorCertificateTableViewController::buildRows()
{
    QPointer<anchorCertificateTableViewController> weak(this);
    // Section 0: phone, name, number, expiry.
    ui::TableViewCell *phoneRow = titledRow(QStringLiteral("手机号"));
    m_telNunL = valueIn(phoneRow, QString());
    m_telNunL->setTextColor(kFilledColor);
    // The "bound" badge stays hidden until a phone number is known, from the server or from the
    // binding screen.
    m_isCertificateb = new ui::Button(QRectF(ui::Screen::kWidth - 70, 10, 55, 24), phoneRow->contentView());
    m_isCertificateb->setTitle(QStringLiteral("已绑定"));
    m_isCertificateb->setTitleColor(kBorderBlue);
    m_isCertificateb->setTitleFont(ui::Font::system(12));
    m_isCertificateb->setHidden(true);
    ui::TableViewCell *nameRow = titledRow(QStringLiteral("真实姓名"));
    m_realNameTF = fieldIn(nameRow, QStringLiteral("请输入真实姓名"));
    ui::TableViewCell *idRow = titledRow(QStringLiteral("身份证号"));
    m_IDNumTF = fieldIn(idRow, QStringLiteral("请输入身份证号"));
    ui::TableViewCell *timeRow = titledRow(QStringLiteral("到期时间"));
    m_IDTimeL = valueIn(timeRow, kChooseTime);
    addStaticSection({phoneRow, nameRow, idRow, timeRow});

    // Section 1: the three photos.
    auto *photos = new ui::TableViewCell;
    photos->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    photos->setFrame(QRectF(0, 0, ui::Screen::kWidth, kPhotoRowHeight));
    // Three buttons with four 15-point gaps. On a 375-wide screen each is (375 - 60) / 3 = 105
    // wide.
    const double w = (ui::Screen::kWidth - 60) / 3;
    // Each button carries its slot tag. didActionUploadIDPic saves the tag, and updateIDView uses
    // it to pick the button and its flag.
    const struct { int tag; const QString &image; } photoSlots[] = {{kFrontTag, kIDFrontImage}, {kBackTag, kIDBackImage}, {kPersonTag, kIDPersonImage}};
    for (int i = 0; i < 3; ++i) {
        auto *b = new ui::Button(QRectF(15 + i * (w + 15), 10, w, kPhotoRowHeight - 20), photos->contentView());
        b->setTag(photoSlots[i].tag);
        b->setBackgroundImage(ui::Image::named(photoSlots[i].image));
        // A photo keeps its shape inside the frame, whatever its own proportions.
        b->setBackgroundContentMode(ui::ContentMode::AspectFit);
        b->addTarget(ui::ControlEvent::TouchUpInside, [weak](ui::Control *sender) {
            if (weak)
                weak->didActionUploadIDPic(qobject_cast<ui::Button *>(sender));
        }, this);
        (i == 0 ? m_IDFrontB : i == 1 ? m_IDBackB : m_IDPersonB) = b;
    }
    addStaticSection({photos});

    // Section 2: room name and game.
    ui::TableViewCell *roomRow = titledRow(QStringLiteral("房间名称"));
    m_roomNameTF = fieldIn(roomRow, QStringLiteral("请输入房间名称"));
    ui::TableViewCell *gameRow = titledRow(QStringLiteral("直播游戏"));
    m_gameL = valueIn(gameRow, kChooseGame);
    addStaticSection({roomRow, gameRow});

    // Section 3: the notice.
    auto *noticeRow = new ui::TableViewCell;
    noticeRow->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    noticeRow->setFrame(QRectF(0, 0, ui::Screen::kWidth, kNoticeRowHeight));
    m_liveNoticeTV = new ui::TextView(QRectF(10, 5, ui::Screen::kWidth - 20, kNoticeRowHeight - 10), noticeRow->contentView());
    m_liveNoticeTV->setFont(ui::Font::system(14));
    m_liveNoticeTV->setPlaceholder(QStringLiteral("直播公告（选填）"));
    addStaticSection({noticeRow});

    // Starting to type in any text field closes the date picker.
    for (ui::TextField *f : {m_realNameTF.data(), m_IDNumTF.data(), m_roomNameTF.data()}) {
        f->setEditingDidBegin([weak] {
            if (weak)
                weak->textFieldDidBeginEditing();
        });
    }

    auto *foot = new ui::View(QRectF(0, 0, ui::Screen::kWidth, 120));
    m_submit = new ui::Button(QRectF(15, 20, ui::Screen::kWidth - 30, 44), foot);
    m_submit->setTitle(kSubmit);
    m_submit->setTitleColor(ui::Color::white(1));
    m_submit->setBackgroundColor(kBorderBlue);
    m_submit->setCornerRadius(4);
    m_submit->addTarget(ui::ControlEvent::TouchUpInside, [weak](ui::Control *) {
        if (weak)
            weak->didActionSubmitCertificate();
    }, this);
    auto *require = new ui::Button(QRectF(15, 74, ui::Screen::kWidth - 30, 30), foot);
    require->setTitle(kLookRequire);
    require->setTitleColor(kBorderBlue);
    require->setTitleFont(ui::Font::system(13));
    require->addTarget(ui::ControlEvent::TouchUpInside, [weak](ui::Control *) {
        if (weak)
            weak->didActionLookIDRequire();
    }, this);
    // The footer is hidden until data arrives; numberOfSectionsInTableView toggles it.
    foot->setHidden(true);
    m_footView = foot;
    tableView()->setTableFooterView(foot);
}

void anchorCertificateTableViewController::viewWillDisappear(bool animated)
{
    BaseRefreshTableViewController::viewWillDisappear(animated);
    QRVUIViewControllerCategory::hideKeyboard(this);
    if (m_datePickerView)
        m_datePickerView->hideDataPicker();
}

void anchorCertificateTableViewController::didRequest()
{
    AppAPIHelper::shared().getMyAndUserAPI()->becomeanchorWithComplete(_completeBlock, _errorBlock);
}

void anchorCertificateTableViewController::didRequestComplete(const QVariant &data)
{
    const auto model = core::unwrap<AnchorListModel>(data);
    if (model) {
        myAnchorListModel = model;
        // The notice and the phone are filled before the base completion runs.
        m_liveNoticeTV->setText(model->notice);
        if (!model->tel.isEmpty()) {
            m_telNunL->setText(model->tel);
            m_isCertificateb->setHidden(false);
        } else {
            m_isCertificateb->setHidden(true);
        }
    }
    BaseRefreshTableViewController::didRequestComplete(data);
    if (!model)
        return;
    // After one successful load the refresh control is removed, so the form is not pulled again
    // over the user's edits.
    removeRefreshControl();
    // Only status "2" refills the form from the earlier submission. Its remark is shown, and the
    // game and date labels switch to the filled colour because they hold real values.
    if (model->status == QLatin1String("2")) {
        alertCertificateErrWithString(model->remark);
        m_gameL->setTextColor(kFilledColor);
        m_IDTimeL->setTextColor(kFilledColor);
        bindDate();
    } else {
        // An untouched form then counts as unchanged when it is left.
        model->expirationTime = kChooseTime;
        model->gameName = kChooseGame;
    }
}

void anchorCertificateTableViewController::alertCertificateErrWithString(const QString &text)
{
    Block::showWithCompleteBlock(new ui::AlertView(kTipTitle, text, QString(), {kOK}), [](qint64) {});
}

void anchorCertificateTableViewController::bindDate()
{
    // Reached only from didRequestComplete after myAnchorListModel has been set.
    const AnchorListModel &m = *myAnchorListModel;
    m_realNameTF->setText(m.realname);
    m_IDNumTF->setText(m.identitycard);
    m_IDTimeL->setText(m.expirationTime);
    // The stored photos count as complete, so isPicOK passes without new picks. isPic1 to isPic3
    // stay false, so only photos picked later are uploaded.
    isPicAll = true;
    setUIButtonImageForState(m_IDFrontB, m.pic1, kIDFrontImage);
    setUIButtonImageForState(m_IDBackB, m.pic2, kIDBackImage);
    setUIButtonImageForState(m_IDPersonB, m.pic3, kIDPersonImage);
    m_roomNameTF->setText(m.roomName);
    m_gameL->setText(m.gameName);
    m_liveNoticeTV->setText(m.notice);
}

void anchorCertificateTableViewController::setUIButtonImageForState(ui::Button *button, const QString &picUrl,
                                                                    const QString &defaultPicName)
{
    const QImage placeholder = ui::Image::named(defaultPicName);
    // An empty URL shows the placeholder image and starts no download.
    if (QRVStringCategory::isEmpty(picUrl)) {
        button->setBackgroundImage(placeholder);
        return;
    }
    // The current token and a timestamp are appended, so each load has a new address.
    const QString address = WebViewController::urlByAppendingCurrentToken(
        picUrl, {{QStringLiteral("timestamp"), QString::number(qint64(core::Clock::now()))}});
    // ID photos are shown, never kept on disk (each load is a new address, so each a new copy).
    net::ImageCache::shared().keepOffDisk(QUrl(address));
    UIButtonWebCategory::setWebBackgroundImageForState(button, ui::ControlState::Normal, QUrl(address), placeholder);
}

int anchorCertificateTableViewController::numberOfSectionsInTableView(ui::TableView *)
{
    // No sections until a model exists, so the empty form never shows.
    const bool loaded = !myAnchorListModel.isNull();
    if (m_footView)
        m_footView->setHidden(!loaded);
    return loaded ? 4 : 0;
}

double anchorCertificateTableViewController::tableViewHeightForHeaderInSection(ui::TableView *, int section)
{
    // Headers are 15 above the first section, 30 above the notice and 10 elsewhere.
    return section == 0 ? 15 : section == 3 ? 30 : 10;
}

double anchorCertificateTableViewController::tableViewHeightForRowAtIndexPath(ui::TableView *, const ui::IndexPath &ip)
{
    if (ip.section == 1)
        return kPhotoRowHeight;
    if (ip.section == 3)
        return kNoticeRowHeight;
    return kRowHeight;
}

void anchorCertificateTableViewController::tableViewDidSelectRowAtIndexPath(ui::TableView *table, const ui::IndexPath &ip)
{
    table->deselectRowAtIndexPath(ip, true);
    QPointer<anchorCertificateTableViewController> weak(this);
    // Row 3 of section 0 is the expiry. The picker is built once and reused, and the keyboard
    // closes first.
    if (ip.section == 0 && ip.row == 3) {
        QRVUIViewControllerCategory::hideKeyboard(this);
        if (!m_datePickerView) {
            m_datePickerView = new DatePickerView(ui::Screen::main().applicationFrame());
            m_datePickerView->setDelegate(core::Weak<QRVViewActionProtocol>(this));
        }
        m_datePickerView->showDataPicker();
    } else if (ip.section == 0 && ip.row == 0) {
        // The phone row opens binding only after data has loaded and while no number is bound.
        if (!myAnchorListModel || !myAnchorListModel->tel.isEmpty())
            return;
        UIViewControllerActionCategory::pushViewControllerWithIdentifier(this, kModifyPhoneScene, [weak](ui::ViewController *vc) {
            // The binding screen receives this controller as its delegate only if it is of the
            // expected class.
            if (auto *binding = qobject_cast<ModifyPhoneViewController *>(vc); binding && weak)
                binding->delegate = core::Weak<ModifyPhoneViewControllerDelegate>(weak.data());
        });
    } else if (ip.section == 2 && ip.row == 1) {
        if (!myAnchorListModel)
            return;
        // Any earlier chooser is deleted before a new one is built, so at most one lives in the
        // window.
        delete m_popView.data();
        m_popView = new LivePopView;
        const QRectF app = ui::Screen::main().applicationFrame();
        m_popView->liveViewDelegate = core::Weak<LivePopViewDelegate>(this);
        // Placed at y 64, height application height less 44.
        m_popView->withFrame(QRectF(0, 64, app.width(), app.height() - 44), this, myAnchorListModel);
        m_popView->show();
    }
}

void anchorCertificateTableViewController::viewDidAction(ui::View *, qint64, const QVariant &data)
{
    // The picked date replaces the kChooseTime hint and takes the filled colour.
    m_IDTimeL->setTextColor(kFilledColor);
    m_IDTimeL->setText(data.toString());
}

void anchorCertificateTableViewController::textFieldDidBeginEditing()
{
    if (m_datePickerView)
        m_datePickerView->hideDataPicker();
}

void anchorCertificateTableViewController::sendPhoneNumber(const QString &phone)
{
    m_isCertificateb->setHidden(false);
    // The model's tel is updated too, so isBackRightNow does not count the binding as an unsaved
    // change.
    if (myAnchorListModel)
        myAnchorListModel->tel = phone;
    m_telNunL->setText(phone);
}

void anchorCertificateTableViewController::backGameName(const QSharedPointer<AnchorModel> &game)
{
    if (!game)
        return;
    m_gameL->setTextColor(kFilledColor);
    m_gameL->setText(game->gameName);
    // Only the gameId goes into the model; the label shows the name. A new game choice therefore
    // counts as a change when the form is left.
    if (myAnchorListModel)
        myAnchorListModel->gameId = game->gameId;
}

void anchorCertificateTableViewController::didActionUploadIDPic(ui::Button *button)
{
    if (!button)
        return;
    QRVUIViewControllerCategory::hideKeyboard(this);
    // The tag is kept until the picker returns, since the picked image arrives with no button
    // attached.
    currentSelectPic = button->tag();
    // Sheet index 0 takes a photo and index 1 opens the album.
    auto *sheet = new CustomActionSheet(QString(), core::Weak<CustomActionSheetDelegate>(this), kCancel, QString(),
                                        {kTakePhoto, kPhotoFromAlbum});
    sheet->showInViewController(this);
}

void anchorCertificateTableViewController::customAtionSheetClickedButtonAtIndex(CustomActionSheet *, qint64 index)
{
    ImagePickerController &picker = ImagePickerController::shared();
    QPointer<anchorCertificateTableViewController> weak(this);
    auto picked = [weak](const QImage &image) {
        if (weak)
            weak->didFinishPickingImage(image);
    };
    if (index == 0) {
        // A denied camera only shows an alert. A device without a camera falls back to the photo
        // library.
        if (picker.cameraAuthorizationStatus() == ImagePickerController::CameraAuthorization::Denied) {
            (new ui::AlertView(kTipTitle, kCameraDenied, QString(), {kOK}))->show();
            return;
        }
        const auto source = picker.isSourceTypeAvailable(ImagePickerController::SourceType::Camera)
                                ? ImagePickerController::SourceType::Camera
                                : ImagePickerController::SourceType::PhotoLibrary;
        picker.present(this, source, true, picked);
    } else if (index == 1) {
        picker.present(this, ImagePickerController::SourceType::PhotoLibrary, true, picked);
    }
}

void anchorCertificateTableViewController::didFinishPickingImage(const QImage &image) { updateIDView(image); }

void anchorCertificateTableViewController::updateIDView(const QImage &image)
{
    if (image.isNull())
        return;
    ui::Button *target = nullptr;
    // A tag outside the three slots drops the image.
    switch (currentSelectPic) {
    case kFrontTag:
        target = m_IDFrontB;
        isPic1 = true;
        break;
    case kBackTag:
        target = m_IDBackB;
        isPic2 = true;
        break;
    case kPersonTag:
        target = m_IDPersonB;
        isPic3 = true;
        break;
    default:
        return;
    }
    // A refill photo still loading must not replace the one just picked.
    UIButtonWebCategory::setWebBackgroundImageForState(target, ui::ControlState::Normal, QUrl(), image);
    target->setBackgroundImage(image);
}

void anchorCertificateTableViewController::didActionLookIDRequire()
{
    CertificationPopView *sheet = CertificationPopView::certificationWithFrame(
        ui::Application::shared().hasKeyWindow() ? ui::Application::shared().keyWindow()->bounds() : ui::Screen::main().bounds(), this);
    sheet->show();
}

bool anchorCertificateTableViewController::isPicOK(AppError *error) const
{
    // The photos pass if they were refilled from an earlier submission or if all three have been
    // picked now.
    if (isPicAll || (isPic1 && isPic2 && isPic3))
        return true;
    ValidateHelper::setNSError(error, kChoosePhotos);
    return false;
}

bool anchorCertificateTableViewController::isValidateData()
{
    ValidateHelper &v = ValidateHelper::shared();
    AppError error;
    // Checks run in form order, and the first failure fills error, which is then shown.
    const bool ok = v.checkIsBindPhone(m_telNunL->text(), &error) && v.checkRealName(m_realNameTF->text(), &error)
        && v.checkIDNum(m_IDNumTF->text(), &error) && v.checkIDTime(m_IDTimeL->text(), &error) && isPicOK(&error)
        && v.checkRoomName(m_roomNameTF->text(), &error) && v.checkGame(m_gameL->text(), &error);
    if (!ok)
        UIViewControllerCategory::showError(this, error);
    return ok;
}

void anchorCertificateTableViewController::didActionSubmitCertificate()
{
    if (isValidateData())
        becomeanchorsave();
}

void anchorCertificateTableViewController::becomeanchorsave()
{
    // Only photos picked in this session are encoded, as JPEG at quality 0.5, under keys pic1 to
    // pic3. Refilled photos are not sent again.
    QMap<QString, QByteArray> pics;
    const struct { bool picked; ui::Button *button; const char *key; } photoSlots[] = {
        {isPic1, m_IDFrontB, "pic1"}, {isPic2, m_IDBackB, "pic2"}, {isPic3, m_IDPersonB, "pic3"}};
    for (const auto &s : photoSlots) {
        if (s.picked)
            pics.insert(QString::fromLatin1(s.key), ImagePickerController::jpegData(s.button->backgroundImage(), 0.5));
    }
    QRVUIViewControllerCategory::showLoader(this, kSubmitting);
    QPointer<anchorCertificateTableViewController> weak(this);
    // Name, ID number and date are sent trimmed; room name and notice go as typed. The game is
    // sent by ID from the model.
    AppAPIHelper::shared().getMyAndUserAPI()->becomeanchorsaveWithRealname(
        QRVStringCategory::trim(m_realNameTF->text()), QRVStringCategory::trim(m_IDNumTF->text()),
        QRVStringCategory::trim(m_IDTimeL->text()), pics, m_roomNameTF->text(),
        myAnchorListModel ? myAnchorListModel->gameId : QString(), m_liveNoticeTV->text(),
        [weak](const QVariant &) {
            if (!weak)
                return;
            QRVUIViewControllerCategory::showTips(weak, kSubmitted);
            // The delegate hears of success at once, and the pop follows one second later so the
            // tip can show.
            if (auto *d = weak->delegate.get())
                d->becomeanchorsaveOK();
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

void anchorCertificateTableViewController::dismissTF()
{
    // All four inputs are resigned, so no keyboard stays up as the screen leaves.
    for (ui::TextInput *input : {static_cast<ui::TextInput *>(m_realNameTF.data()), static_cast<ui::TextInput *>(m_IDNumTF.data()),
                                 static_cast<ui::TextInput *>(m_roomNameTF.data()), static_cast<ui::TextInput *>(m_liveNoticeTV.data())}) {
        if (input)
            input->resignFirstResponder();
    }
}

void anchorCertificateTableViewController::didActionCancel()
{
    dismissTF();
    isBackRightNow();
}

void anchorCertificateTableViewController::isBackRightNow()
{
    // An open game chooser slides out first.
    if (m_popView && m_popView->superview())
        m_popView->endAnimate();
    const AnchorListModel *m = myAnchorListModel.data();
    // Unchanged means a model exists, every shown text equals its model field, and no photo was
    // picked. An untouched fresh form passes because didRequestComplete wrote the hint texts into
    // the model. With no model, leaving always asks.
    const bool unchanged = m && sameText(m_telNunL->text(), m->tel) && sameText(m_realNameTF->text(), m->realname)
        && sameText(m_IDNumTF->text(), m->identitycard) && sameText(m_IDTimeL->text(), m->expirationTime)
        && sameText(m_roomNameTF->text(), m->roomName) && sameText(m_gameL->text(), m->gameName)
        && sameText(m_liveNoticeTV->text(), m->notice) && !isPic1 && !isPic2 && !isPic3;
    if (unchanged) {
        pop();
        return;
    }
    QPointer<anchorCertificateTableViewController> weak(this);
    (new ui::AlertView(kTipTitle, kGiveUpApplication, QString(), {kGiveUp, kKeepEditing}))->show([weak](int index) {
        // Button 0 gives up and pops; the other keeps the form open.
        if (weak && index == 0)
            weak->pop();
    });
}

void anchorCertificateTableViewController::pop()
{
    if (ui::NavigationController *nav = navigationController())
        nav->popViewController(true);
}

// ---- ApprovedViewController

ApprovedViewController::ApprovedViewController(QObject *parent)
    : BaseRefreshTableViewController(ui::TableViewStyle::Plain, parent)
{
    setTitle(kApprovedTitle);
}

void ApprovedViewController::viewDidLoad()
{
    navigationItem()->setTitle(kApprovedTitle);
    const QRectF app = ui::Screen::main().applicationFrame();
    auto *cell = new ui::TableViewCell;
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->setFrame(QRectF(0, 0, app.width(), app.height() - 44));
    ui::View *c = cell->contentView();
    typeImage = new ui::ImageView(QRectF(app.width() / 2 - 40, 30, 80, 80), c);
    typeImage->setContentMode(ui::ContentMode::AspectFit);
    typeImage->setImageNamed(QStringLiteral("logo"));
    auto makeLabel = [c](const QRectF &frame, double size, const QColor &color) {
        auto *l = new ui::Label(frame, c);
        l->setFont(ui::Font::system(size));
        l->setTextColor(color);
        l->setTextAlignment(Qt::AlignHCenter);
        return l;
    };
    typeText = makeLabel(QRectF(15, 120, app.width() - 30, 24), 17, kFilledColor);
    typeText->setText(QStringLiteral("认证已通过"));
    name = makeLabel(QRectF(15, 160, app.width() - 30, 20), 14, kHintColor);
    idC = makeLabel(QRectF(15, 185, app.width() - 30, 20), 14, kHintColor);
    time = makeLabel(QRectF(15, 210, app.width() - 30, 20), 14, kHintColor);
    info = makeLabel(QRectF(15, 240, app.width() - 30, 60), 14, kFilledColor);
    info->setNumberOfLines(0);
    text = makeLabel(QRectF(15, 310, app.width() - 30, 40), 12, kHintColor);
    text->setNumberOfLines(0);
    viewLS = new ui::View(QRectF(15, 360, app.width() - 30, 44), c);
    auto *download = new ui::Button(viewLS->bounds(), viewLS);
    download->setTitle(kDownload);
    download->setTitleColor(ui::Color::white(1));
    download->setBackgroundColor(kBorderBlue);
    download->setCornerRadius(4);
    QPointer<ApprovedViewController> weak(this);
    download->addTarget(ui::ControlEvent::TouchUpInside, [weak](ui::Control *) {
        if (weak)
            weak->downLoadTouch();
    }, this);
    addStaticSection({cell});
    BaseRefreshTableViewController::viewDidLoad();
}

void ApprovedViewController::didRequest()
{
    AppAPIHelper::shared().getMyAndUserAPI()->applicationStatusWithComplete(_completeBlock, _errorBlock);
}

// No section until the status has loaded.
int ApprovedViewController::numberOfSectionsInTableView(ui::TableView *) { return applicationStatusModel ? 1 : 0; }

double ApprovedViewController::tableViewHeightForRowAtIndexPath(ui::TableView *, const ui::IndexPath &)
{
    // The single row fills the application frame less 44.
    return ui::Screen::main().applicationFrame().height() - 44;
}

void ApprovedViewController::didRequestComplete(const QVariant &data)
{
    const auto model = core::unwrap<ApplicationStatusModel>(data);
    if (model) {
        applicationStatusModel = model;
        // Status "0" switches to the review picture and texts. Any other status shows the download
        // button only when an iOS URL is present. The detail labels are filled in both cases.
        if (model->status == QLatin1String("0"))
            typeReview();
        else
            viewLS->setHidden(model->iosUrl.isEmpty());
    }
    BaseRefreshTableViewController::didRequestComplete(data);
    if (!model)
        return;
    removeRefreshControl();
    typeApproved();
}

void ApprovedViewController::typeReview()
{
    typeImage->setImageNamed(kReviewImage);
    typeText->setText(kReviewing);
    text->setText(kReviewNote);
}

void ApprovedViewController::typeApproved()
{
    name->setText(applicationStatusModel->realname);
    idC->setText(applicationStatusModel->identitycard);
    time->setText(applicationStatusModel->authDate);
    info->setText(applicationStatusModel->info);
}

void ApprovedViewController::downLoadTouch()
{
    // The download opens the model's iOS URL through the application.
    if (applicationStatusModel)
        ui::Application::shared().openURL(QUrl(applicationStatusModel->iosUrl));
}
