/*
 * A full-screen share panel over a view controller: a dimmed backdrop and a bottom sheet with
 * three target buttons. loadFromNibWtihFrame attaches it to the controller's view and slides the
 * sheet up; a tap on the backdrop slides it down and then removes it. m_sheetOffset is the only
 * position state, and layoutSubviews turns it into the sheet's frame. A button builds a ShareModel
 * from the live-room model, a signed share link and the logo, passes it to ShareAPI, and closes
 * the panel at once.
 */
#include "account/ShareControlView.h"

#include "account/FormTexts.h"
#include "app/api/ApiConstants.h"
#include "app/api/BaseHttpAPI.h"
#include "app/models/LiveModels.h"
#include "app/user/CurrentUserHelper.h"
#include "kit/QRVUIViewControllerCategory.h"
#include "platform/sdk/WeiboSDK.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/Style.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

using namespace account;

QRV_REGISTER_NIB(ShareControlView)

ShareControlView::ShareControlView(ui::View *superview) : QRVNibView(superview)
{
    // A full-screen starting frame; setFrameAndControl later sets the real one.
    setFrame(QRectF(0, 0, ui::Screen::kWidth, ui::Screen::kHeight));
    setBackgroundColor(ui::Color::clear());

    // The backdrop: a tap on it closes the panel.
    m_shareFatherView = new ui::View(this);
    m_shareFatherView->setBackgroundColor(ui::Color::white(0, 0.3));
    // A guarded pointer, so a callback that arrives after the panel is deleted does nothing.
    QPointer<ShareControlView> weak(this);
    m_shareFatherView->addTapGesture([weak] {
        if (weak)
            weak->tapAction();
    });

    m_shareView = new ui::View(this);
    m_shareView->setBackgroundColor(ui::Color::white(1));
    const double w = ui::Screen::kWidth;
    // One column per target: for a width of 375, the buttons start at x 0, 125 and 250 and are 125
    // wide.
    const struct {
        int tag;
        const char *image;
        const QString &title;
    } targets[] = {{kShareTagWeibo, "share_weibo", kShareWeiboTitle},
                   {kShareTagWXSession, "share_wechat", kShareWeChatTitle},
                   {kShareTagWXTimeline, "share_timeline", kShareTimelineTitle}};
    for (int i = 0; i < 3; ++i) {
        auto *b = new ui::Button(QRectF(i * w / 3, 0, w / 3, kShareSheetHeight), m_shareView);
        b->setTag(targets[i].tag);
        b->setImage(ui::Image::named(QString::fromLatin1(targets[i].image)));
        // The bottom inset lifts the image above the caption placed at y 56.
        b->setImageEdgeInsets(0, 0, 22, 0);
        b->addTarget(ui::ControlEvent::TouchUpInside, [weak](ui::Control *sender) {
            if (weak)
                weak->buttonAction(qobject_cast<ui::Button *>(sender));
        }, this);
        auto *label = new ui::Label(QRectF(i * w / 3, 56, w / 3, 18), m_shareView);
        label->setText(targets[i].title);
        label->setFont(ui::Font::system(12));
        label->setTextColor(ui::Color::rgb(102, 102, 102));
        label->setTextAlignment(Qt::AlignHCenter);
        // The caption lies over the button, so it must not take touches that belong to the button.
        label->setUserInteractionEnabled(false);
    }
    // Two separators between the targets.
    for (double x : {w / 3, 2 * w / 3}) {
        auto *line = new ui::View(QRectF(x, 0, 0.5, kShareSheetHeight), m_shareView);
        line->setBackgroundColor(ui::Color::white(0.8));
    }
    // Hidden below until beginAnimate.
    m_sheetOffset = kShareSheetHeight;
    layoutSubviews();
}

ShareControlView *ShareControlView::loadFromNibWtihFrame(const QRectF &frame, ui::ViewController *controller,
                                                         const QSharedPointer<LiveRoomModel> &model)
{
    // Without a controller, or when the view cannot be loaded, nothing is shown and null is
    // returned.
    if (!controller)
        return nullptr;
    auto *panel = QRVNibView::loadFromNib<ShareControlView>();
    if (!panel)
        return nullptr;
    // Set before the panel appears, because buttonAction and whatUrl do nothing without a model.
    panel->model = model;
    panel->setFrameAndControl(frame, controller);
    controller->view()->addSubview(panel);
    panel->beginAnimate();
    return panel;
}

void ShareControlView::setFrameAndControl(const QRectF &frame, ui::ViewController *controller)
{
    setFrame(frame);
    m_controller = controller;
    layoutSubviews();
}

void ShareControlView::layoutSubviews()
{
    const QRectF b = bounds();
    if (m_shareFatherView)
        m_shareFatherView->setFrame(QRectF(0, 0, b.width(), b.height()));
    if (m_shareView)
        m_shareView->setFrame(QRectF(0, b.height() - kShareSheetHeight + m_sheetOffset, b.width(), kShareSheetHeight));
}

ui::Button *ShareControlView::buttonWithTag(int tag) const
{
    // Null when there is no sheet, or when the tagged view is not a button.
    return m_shareView ? qobject_cast<ui::Button *>(m_shareView->viewWithTag(tag)) : nullptr;
}

void ShareControlView::beginAnimate()
{
    QPointer<ShareControlView> weak(this);
    ui::View::animate(kShareAnimation, [weak] {
        if (!weak)
            return;
        weak->m_sheetOffset = 0;
        weak->layoutSubviews();
    });
}

void ShareControlView::endAnimate()
{
    QPointer<ShareControlView> weak(this);
    ui::View::animate(
        kShareAnimation,
        [weak] {
            if (!weak)
                return;
            weak->m_sheetOffset = kShareSheetHeight;
            weak->layoutSubviews();
        },
        [weak](bool) {
            if (weak)
                weak->close();
        });
}

void ShareControlView::tapAction() { endAnimate(); }

void ShareControlView::close()
{
    // Out of the hierarchy now; the panel is ours again, so it goes once the current event is done.
    removeFromSuperview();
    deleteLater();
}

bool ShareControlView::canContinuShare(int tag)
{
    // Only Weibo is checked for an installed app; the WeChat targets always pass.
    if (tag == kShareTagWeibo && !sdk::WeiboSDK::isWeiboAppInstalled()) {
        if (m_controller)
            QRVUIViewControllerCategory::showTips(m_controller, kWeiboNotInstalled);
        return false;
    }
    return true;
}

QString ShareControlView::whatUrl() const
{
    if (!model)
        return QString();
    // The viewer's uid is added only when signed in; the parameters are signed into a GET link to
    // the share path.
    QVariantMap parameters{{QStringLiteral("type"), kShareTypeRoom}, {QStringLiteral("objectId"), model->roomid}};
    if (CurrentUserHelper::shared().isLogin())
        parameters.insert(QStringLiteral("id"), CurrentUserHelper::shared().uid());
    return BaseHttpAPI::urlGetRequestSign(BaseHttpAPI::apiUrl(api::kPathShare), parameters);
}

void ShareControlView::buttonAction(ui::Button *sender)
{
    if (!model || !sender)
        return;
    const int tag = sender->tag();
    if (!canContinuShare(tag))
        return;
    auto payload = QSharedPointer<ShareModel>::create();
    payload->title = model->name;
    payload->content = QString::fromUtf8(kShareContentFormat).arg(model->nickName);
    payload->url = whatUrl();
    const QImage logo = ui::Image::named(kShareImage);
    // The image is set only when the logo loads, and ShareAPI::share sends nothing without one.
    if (!logo.isNull())
        payload->image = logo;
    // An unknown tag gives a null share object, so nothing is sent; the panel is the delegate
    // through a weak reference.
    if (const auto share = ShareAPI::shareFactory(tag, core::Weak<ShareAPIDelegate>(this)))
        share->share(payload);
    // The panel closes without the slide-down, whether or not a share was sent. When
    // canContinuShare refuses, the method returns early and the panel stays open under the tip.
    close();
}
