#include "app/frame/GuidePages.h"

#include "app/frame/FrameConstants.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Registry.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Style.h"
#include "platform/ui/Window.h"

#include <QPainter>

namespace {
double appWidth() { return ui::Screen::main().applicationFrame().width(); }
double appHeight() { return ui::Screen::main().applicationFrame().height(); }
const QColor kGuideBlue = ui::Color::rgb(59, 162, 239);
constexpr double kDotSpacing = 18, kDotRadius = 4;

// The three page dots, the page's own in blue. A view of their own above the page's picture, so
// no picture covers them.
class GuideDots : public ui::View {
public:
    GuideDots(int page, ui::View *superview) : ui::View(superview), m_page(page)
    {
        setBackgroundColor(ui::Color::clear());
        setUserInteractionEnabled(false);
    }

protected:
    void draw(QPainter &painter) override
    {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const double y = frame().height() / 2;
        for (int i = 0; i < 3; ++i) {
            painter.setBrush(i == m_page ? kGuideBlue : ui::Color::rgb(204, 204, 204));
            painter.drawEllipse(QPointF(kDotRadius + 1 + i * kDotSpacing, y), kDotRadius, kDotRadius);
        }
    }

private:
    int m_page;
};
} // namespace

QRV_REGISTER_NIB(GuidePage)
QRV_REGISTER_NIB(FirstPageView)
QRV_REGISTER_NIB(SecondPageView)
QRV_REGISTER_NIB(ThreePageView)

BaseGuldePageViewController::BaseGuldePageViewController(QObject *parent) : BaseViewController(parent) {}

void BaseGuldePageViewController::viewDidLoad()
{
    BaseViewController::viewDidLoad();
    auto *page = QRVNibView::loadFromNib<GuidePage>();
    if (!page)
        return;
    page->setFrame(ui::Screen::main().bounds());
    page->isMyFirstPlay();
    view()->addSubview(page);
}

GuidePageBase::GuidePageBase(const QString &image, const QString &title, const QString &text, int page)
{
    setBackgroundColor(ui::Color::white(1));
    m_image = new ui::ImageView(this);
    m_image->setContentMode(ui::ContentMode::AspectFit);
    m_image->setImageNamed(image);
    m_title = new ui::Label(this);
    m_title->setFont(ui::Font::bold(22));
    m_title->setTextColor(kGuideBlue);
    m_title->setTextAlignment(Qt::AlignHCenter);
    m_title->setText(title);
    m_text = new ui::Label(this);
    m_text->setFont(ui::Font::system(14));
    m_text->setTextColor(ui::Color::rgb(141, 151, 158));
    m_text->setTextAlignment(Qt::AlignHCenter);
    m_text->setText(text);
    m_dots = new GuideDots(page, this);
}

void GuidePageBase::layoutPage(double textTop, double contentTop, double contentWidth, double contentHeight,
                               double dotsBottom)
{
    const double w = frame().width();
    m_title->setFrame(QRectF(0, textTop, w, 30));
    m_text->setFrame(QRectF(0, textTop + 36, w, 20));
    m_image->setFrame(QRectF((w - contentWidth) / 2, contentTop, contentWidth, contentHeight));
    // Centred on the line `dotsBottom` above the page's bottom edge, over everything else.
    const double dotsWidth = 2 * kDotSpacing + 2 * (kDotRadius + 1);
    const double dotsHeight = 2 * (kDotRadius + 1);
    m_dots->setFrame(QRectF((w - dotsWidth) / 2, frame().height() - dotsBottom - dotsHeight / 2, dotsWidth, dotsHeight));
    m_dots->raise();
}

FirstPageView::FirstPageView()
    : GuidePageBase(QStringLiteral("guide_page1"), QStringLiteral("海量手游直播"),
                    QStringLiteral("王者、吃鸡、手游竞技，高手实时对决"), 0)
{
    applyScale(appWidth());
}

void FirstPageView::applyScale(double width)
{
    pageBottomConstraints = guide::scaled(250, width);
    textTopConstraint = guide::scaled(130, width);
    contentTopConstraints = guide::scaled(394, width);
    contentHeightConstraints = guide::scaled(641, width);
    setNeedsLayout();
}

void FirstPageView::layoutSubviews()
{
    layoutPage(textTopConstraint, contentTopConstraints, contentHeightConstraints, contentHeightConstraints,
               pageBottomConstraints);
}

SecondPageView::SecondPageView()
    : GuidePageBase(QStringLiteral("guide_page2"), QStringLiteral("弹幕聊天 礼物互动"),
                    QStringLiteral("全屏弹幕，和主播、水友一起嗨"), 1)
{
    applyScale(appWidth());
}

void SecondPageView::applyScale(double width)
{
    pageBottomContraints = guide::scaled(250, width);
    textTopConstraints = guide::scaled(130, width);
    contentTopConstraints = guide::scaled(418, width);
    contentHeightConstraints = guide::scaled(694, width);
    setNeedsLayout();
}

void SecondPageView::layoutSubviews()
{
    layoutPage(textTopConstraints, contentTopConstraints, contentHeightConstraints, contentHeightConstraints,
               pageBottomContraints);
}

ThreePageView::ThreePageView()
    : GuidePageBase(QStringLiteral("guide_page3"), QStringLiteral("宝箱领虾米 观看送Q币"),
                    QStringLiteral("每天来看直播，好礼领不停"), 2)
{
    m_button = new ui::Button(this);
    m_button->setTitle(QStringLiteral("立即体验"));
    m_button->setTitleColor(ui::Color::white(1));
    m_button->setTitleFont(ui::Font::bold(16));
    m_button->setBackgroundColor(kGuideBlue);
    m_button->setCornerRadius(20);
    QPointer<ThreePageView> self(this);
    m_button->addTarget(ui::ControlEvent::TouchUpInside, [self](ui::Control *) {
        if (self)
            self->skip();
    }, this);
    applyScale(appWidth());
}

void ThreePageView::applyScale(double width)
{
    textTopConstraints = guide::scaled(130, width);
    btnButtomConstraints = guide::scaled(180, width);
    contentHeightConstraints = guide::scaled(573, width);
    contentWidthConstraints = guide::scaled(606, width);
    setNeedsLayout();
}

void ThreePageView::layoutSubviews()
{
    const double h = frame().height();
    const double buttonTop = h - btnButtomConstraints - 40;
    // The picture sits in the middle of the room between the text and the button.
    const double textBottom = textTopConstraints + 56;
    const double contentTop = textBottom + std::max(0.0, (buttonTop - textBottom - contentHeightConstraints) / 2);
    // The dots halfway between the button and the bottom edge.
    layoutPage(textTopConstraints, contentTop, contentWidthConstraints, contentHeightConstraints, btnButtomConstraints / 2);
    m_button->setFrame(QRectF((frame().width() - 160) / 2, buttonTop, 160, 40));
}

void ThreePageView::skip()
{
    ui::View *scroller = superview();
    if (!scroller)
        return;
    QPointer<ThreePageView> self(this);
    ui::View::animate(kFadeDuration, [scroller] { scroller->setAlpha(0); }, [self](bool) {
        if (self)
            self->stopAnimation();
    });
}

void ThreePageView::stopAnimation()
{
    ui::View *scroller = superview();
    ui::View *guidePage = scroller ? scroller->superview() : nullptr;
    const bool once = m_isOnce;
    if (guidePage) {
        guidePage->removeFromSuperview();
        guidePage->deleteLater(); // this view goes with it, after this call
    }
    if (!once)
        return;
    ui::ViewController *tabBar = ui::Storyboard(ui::Storyboard::kMain).instantiate(frame::kMainTabBarControllerScene);
    if (!tabBar)
        return;
    ui::Application::shared().keyWindow()->setRootViewController(tabBar);
    core::NotificationCenter::shared().post(frame::kMainInterfaceShownNotification);
}

GuidePage::GuidePage() { customGuidePage(); }

void GuidePage::customGuidePage()
{
    const QRectF b = ui::Screen::main().bounds();
    m_scrollView = new ui::ScrollView(b, this);
    m_scrollView->setBackgroundColor(ui::Color::clear());
    m_scrollView->setContentSize(QSizeF(3 * appWidth(), appHeight()));
    m_scrollView->setPagingEnabled(true);
    m_scrollView->setBounces(false);
    m_scrollView->setShowsHorizontalScrollIndicator(false);
    m_scrollView->setShowsVerticalScrollIndicator(false);
    for (GuidePageBase *page : imageViews())
        m_scrollView->addSubview(page);
}

QList<GuidePageBase *> GuidePage::imageViews()
{
    const double w = appWidth();
    const double h = ui::Screen::main().bounds().height();
    auto *first = QRVNibView::loadFromNib<FirstPageView>();
    auto *second = QRVNibView::loadFromNib<SecondPageView>();
    auto *third = QRVNibView::loadFromNib<ThreePageView>();
    QList<GuidePageBase *> pages;
    if (first) {
        first->setFrame(QRectF(0, 0, w, h));
        pages << first;
    }
    if (second) {
        second->setFrame(QRectF(w, 0, w, h));
        pages << second;
    }
    if (third) {
        third->setFrame(QRectF(2 * w, 0, w, h));
        pages << third;
    }
    m_three = third;
    return pages;
}

void GuidePage::isMyFirstPlay()
{
    if (m_three)
        m_three->setIsOnce(true);
}
