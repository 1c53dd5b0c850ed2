/*
 * Builds the three-page first-run guide from a static table of texts, picture names and design
 * lengths. Each page's layout name is registered at start-up with a factory that makes the
 * GuidePanelView for that row, and GuidePage loads all three side by side in a paging scroller
 * that BaseGuldePageViewController adds full-screen. Lengths are kept at a 750-point design width
 * and scaled to the application frame's width when a page is built. The last page's button fades
 * the scroller out, then removes the whole guide and, when that page is marked once, makes the
 * storyboard's tab bar the window's root and posts that the main interface is shown.
 */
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
// The line through the page dots, above the page's bottom edge: half the last page's button
// distance ("btnButtomConstraints", 180), in design points.
constexpr double kDotsBottomDesign = 90;

// The page dots, the page's own in blue. A view of their own above the page's picture, so no
// picture covers them.
class GuideDots : public ui::View {
public:
    GuideDots(int page, int count, ui::View *superview) : ui::View(superview), m_page(page), m_count(count)
    {
        setBackgroundColor(ui::Color::clear());
        setUserInteractionEnabled(false);
    }
    // For three pages this is 2×18 + 2×5 = 46 wide and 10 high; the extra point around each dot's
    // radius keeps the outer dots' edges inside the view.
    QSizeF naturalSize() const { return QSizeF((m_count - 1) * kDotSpacing + 2 * (kDotRadius + 1), 2 * (kDotRadius + 1)); }

protected:
    void draw(QPainter &painter) override
    {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const double y = frame().height() / 2;
        for (int i = 0; i < m_count; ++i) {
            painter.setBrush(i == m_page ? kGuideBlue : ui::Color::rgb(204, 204, 204));
            // Centres fall at x = 5, 23 and 41, each dot of radius 4.
            painter.drawEllipse(QPointF(kDotRadius + 1 + i * kDotSpacing, y), kDotRadius, kDotRadius);
        }
    }

private:
    int m_page;
    int m_count;
};
} // namespace

QRV_REGISTER_NIB(GuidePage)

namespace guide {
const QList<PageContent> &pages()
{
    using L = Length;
    // A function-local static, built once on the first call and shared by every page and by the
    // registration below; names are spelled per row because constant() matches them exactly.
    static const QList<PageContent> table{
        {"FirstPageView", "guide_page1", "海量手游直播", "王者、吃鸡、手游竞技，高手实时对决",
         {{"pageBottomConstraints", L::PageBottom, 250}, {"textTopConstraint", L::TextTop, 130},
          {"contentTopConstraints", L::ContentTop, 394}, {"contentHeightConstraints", L::ContentHeight, 641}}},
        {"SecondPageView", "guide_page2", "弹幕聊天 礼物互动", "全屏弹幕，和主播、水友一起嗨",
         {{"pageBottomContraints", L::PageBottom, 250}, {"textTopConstraints", L::TextTop, 130},
          {"contentTopConstraints", L::ContentTop, 418}, {"contentHeightConstraints", L::ContentHeight, 694}}},
        {"ThreePageView", "guide_page3", "宝箱领虾米 观看送Q币", "每天来看直播，好礼领不停",
         {{"textTopConstraints", L::TextTop, 130}, {"btnButtomConstraints", L::ButtonBottom, 180},
          {"contentHeightConstraints", L::ContentHeight, 573}, {"contentWidthConstraints", L::ContentWidth, 606}}},
    };
    return table;
}
} // namespace guide

namespace {
// Each page is registered under its own layout name.
const bool guidePagesRegistered = [] {
    // Runs during static initialisation; pages() can be called here because its table is built on
    // first use. Capturing i by value gives each factory its own row.
    for (int i = 0; i < guide::pages().size(); ++i)
        ui::Nib::registerView(QString::fromLatin1(guide::pages().at(i).nib), [i] { return new GuidePanelView(i); });
    return true;
}();
} // namespace

BaseGuldePageViewController::BaseGuldePageViewController(QObject *parent) : BaseViewController(parent) {}

void BaseGuldePageViewController::viewDidLoad()
{
    BaseViewController::viewDidLoad();
    // When the layout cannot be loaded, the controller's view stays empty.
    auto *page = QRVNibView::loadFromNib<GuidePage>();
    if (!page)
        return;
    page->setFrame(ui::Screen::main().bounds());
    // Called after loading, since the last panel is only known once imageViews has run.
    page->isMyFirstPlay();
    view()->addSubview(page);
}

GuidePanelView::GuidePanelView(int page) : m_page(page)
{
    const guide::PageContent &content = guide::pages().at(page);
    setBackgroundColor(ui::Color::white(1));
    m_image = new ui::ImageView(this);
    m_image->setContentMode(ui::ContentMode::AspectFit);
    m_image->setImageNamed(QString::fromLatin1(content.image));
    m_title = new ui::Label(this);
    m_title->setFont(ui::Font::bold(22));
    m_title->setTextColor(kGuideBlue);
    m_title->setTextAlignment(Qt::AlignHCenter);
    m_title->setText(QString::fromUtf8(content.title));
    m_text = new ui::Label(this);
    m_text->setFont(ui::Font::system(14));
    m_text->setTextColor(ui::Color::rgb(141, 151, 158));
    m_text->setTextAlignment(Qt::AlignHCenter);
    m_text->setText(QString::fromUtf8(content.text));
    m_dots = new GuideDots(page, int(guide::pages().size()), this);
    // Only the third row has a ButtonBottom length, so only that page gets the button.
    if (has(guide::Length::ButtonBottom)) {
        m_button = new ui::Button(this);
        m_button->setTitle(QStringLiteral("立即体验"));
        m_button->setTitleColor(ui::Color::white(1));
        m_button->setTitleFont(ui::Font::bold(16));
        m_button->setBackgroundColor(kGuideBlue);
        m_button->setCornerRadius(20);
        QPointer<GuidePanelView> self(this);
        m_button->addTarget(ui::ControlEvent::TouchUpInside, [self](ui::Control *) {
            if (self)
                self->skip();
        }, this);
    }
    applyScale(appWidth());
}

void GuidePanelView::applyScale(double width)
{
    // Rebuilt in the row's order, so index i of m_constants belongs to constraint i; at a
    // 375-point width the scale is 0.5 and TextTop 130 becomes 65.
    m_constants.clear();
    for (const guide::Constraint &c : guide::pages().at(m_page).constraints)
        m_constants << guide::scaled(c.designValue, width);
    setNeedsLayout();
}

double GuidePanelView::constant(const QString &name) const
{
    const QList<guide::Constraint> &constraints = guide::pages().at(m_page).constraints;
    for (int i = 0; i < constraints.size(); ++i) {
        if (name == QLatin1String(constraints.at(i).name))
            return m_constants.value(i);
    }
    return 0;
}

bool GuidePanelView::has(guide::Length role) const
{
    for (const guide::Constraint &c : guide::pages().at(m_page).constraints) {
        if (c.role == role)
            return true;
    }
    return false;
}

double GuidePanelView::length(guide::Length role) const
{
    const QList<guide::Constraint> &constraints = guide::pages().at(m_page).constraints;
    for (int i = 0; i < constraints.size(); ++i) {
        // The first constraint with that role wins; a page without the role gets 0.
        if (constraints.at(i).role == role)
            return m_constants.value(i);
    }
    return 0;
}

void GuidePanelView::layoutSubviews()
{
    using L = guide::Length;
    const double w = frame().width(), h = frame().height();
    const double textTop = length(L::TextTop);
    const double contentHeight = length(L::ContentHeight);
    // Without a ContentWidth the picture is a square with ContentHeight sides; only the third row
    // sets one.
    const double contentWidth = has(L::ContentWidth) ? length(L::ContentWidth) : contentHeight;
    double contentTop = length(L::ContentTop);
    if (m_button) {
        // At 375×667, ButtonBottom 180 scales to 90, so the button's top is 667 − 90 − 40 = 537.
        const double buttonTop = h - length(L::ButtonBottom) - 40;
        m_button->setFrame(QRectF((w - 160) / 2, buttonTop, 160, 40));
        // The picture sits in the middle of the room between the text and the button.
        const double textBottom = textTop + 56;
        // The 56 is the text label's 36-point offset plus its 20-point height. At 375×667 the text
        // ends at 65 + 56 = 121 and the picture is 286.5 high, so it starts at 121 + (537 − 121 −
        // 286.5) / 2 = 185.75; with too little room it sits right under the text.
        contentTop = textBottom + std::max(0.0, (buttonTop - textBottom - contentHeight) / 2);
    }
    m_title->setFrame(QRectF(0, textTop, w, 30));
    m_text->setFrame(QRectF(0, textTop + 36, w, 20));
    m_image->setFrame(QRectF((w - contentWidth) / 2, contentTop, contentWidth, contentHeight));
    // The dots stay in one place while the pages slide: on every page halfway between the last
    // page's button and the bottom edge, below every picture.
    const double dotsBottom = guide::scaled(kDotsBottomDesign, w);
    // The cast relies on m_dots always being created as a GuideDots in the constructor.
    const QSizeF dots = static_cast<GuideDots *>(m_dots)->naturalSize();
    m_dots->setFrame(QRectF((w - dots.width()) / 2, h - dotsBottom - dots.height() / 2, dots.width(), dots.height()));
    m_dots->raise();
}

void GuidePanelView::skip()
{
    // The page's superview is the scroller; without one the tap does nothing.
    ui::View *scroller = superview();
    if (!scroller)
        return;
    QPointer<GuidePanelView> self(this);
    // Only the scroller fades, not the GuidePage around it; the completion runs stopAnimation only
    // if the page still exists.
    ui::View::animate(kFadeDuration, [scroller] { scroller->setAlpha(0); }, [self](bool) {
        if (self)
            self->stopAnimation();
    });
}

void GuidePanelView::stopAnimation()
{
    ui::View *scroller = superview();
    ui::View *guidePage = scroller ? scroller->superview() : nullptr;
    // Read before the guide is taken down, so the decision below does not touch the page
    // afterwards.
    const bool once = m_isOnce;
    if (guidePage) {
        guidePage->removeFromSuperview();
        guidePage->deleteLater(); // this view goes with it, after this call
    }
    // A page not marked once only removes the guide, leaving the window's root as it was.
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
    m_scrollView->setContentSize(QSizeF(guide::pages().size() * appWidth(), appHeight()));
    m_scrollView->setPagingEnabled(true);
    m_scrollView->setBounces(false);
    m_scrollView->setShowsHorizontalScrollIndicator(false);
    m_scrollView->setShowsVerticalScrollIndicator(false);
    for (GuidePanelView *page : imageViews())
        m_scrollView->addSubview(page);
}

QList<GuidePanelView *> GuidePage::imageViews()
{
    const double w = appWidth();
    // The page height comes from the screen bounds, while the width comes from the application
    // frame.
    const double h = ui::Screen::main().bounds().height();
    QList<GuidePanelView *> pages;
    // Reset first, so a last page that fails to load leaves three() null rather than stale.
    m_three = nullptr;
    for (int i = 0; i < guide::pages().size(); ++i) {
        ui::View *view = QRVNibView::loadFromNib(QString::fromLatin1(guide::pages().at(i).nib));
        auto *page = qobject_cast<GuidePanelView *>(view);
        if (!page) {
            // A view that is not a GuidePanelView is deleted; its slot stays empty because later
            // pages are still placed at i × w.
            delete view;
            continue;
        }
        page->setFrame(QRectF(i * w, 0, w, h));
        pages << page;
        if (i == guide::pages().size() - 1)
            m_three = page;
    }
    return pages;
}

void GuidePage::isMyFirstPlay()
{
    // Does nothing if the last page failed to load.
    if (m_three)
        m_three->setIsOnce(true);
}
