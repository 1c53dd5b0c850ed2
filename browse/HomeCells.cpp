/*
 * Banner and anchor views for the home page. BannerCarousel keeps the banner list, its dots and a
 * repeating page-turn timer, and two table cells use it. HomePageHeaderCell shows a banner pager
 * above a horizontal anchor strip, and HomeBannerViewCell shows the pager alone. Both cells serve
 * as the pager's delegate, with counts and pages drawn from the carousel's bannerArray, and they
 * report taps with didSelectRowAction and an action code. awakeFromNib must run before update,
 * because update uses the carousel that awakeFromNib creates. BannerHelper turns a tapped banner
 * into a web page push or a room presentation.
 */
#include "browse/HomeCells.h"

#include "app/frame/UIViewControllerCategory.h"
#include "app/models/HomeModels.h"
#include "app/util/WebImageCategory.h"
#include "app/web/WebViewController.h"
#include "browse/BrowseTexts.h"
#include "kit/QRVStringCategory.h"
#include "platform/core/Variant.h"
#include "platform/ui/Window.h"

#include <QDebug>

using namespace browse;

namespace {

// Read at each call, so later frames follow the current application frame.
double screenWidth() { return ui::Screen::main().applicationFrame().width(); }
// The banner is 8/25 of the width; for example, a width of 375 gives 120.
double bannerHeight() { return screenWidth() * 8 / 25; }

// The width a page control needs for n dots.
double pageControlWidth(qint64 n) { return n <= 0 ? 0 : double(n) * 16 + 8; }

} // namespace

// ---- HomePageBannerView

HomePageBannerView::HomePageBannerView(ui::View *superview) : QRVPageViewCell(kHomePageBannerView, superview)
{
    // Created at the construction-time bounds; layoutSubviews keeps it matched to later bounds.
    m_bannerImage = new ui::ImageView(bounds(), this);
    m_bannerImage->setContentMode(ui::ContentMode::AspectFill);
    m_bannerImage->setClipsToBounds(true);
}

void HomePageBannerView::layoutSubviews()
{
    QRVPageViewCell::layoutSubviews();
    m_bannerImage->setFrame(bounds());
}

void HomePageBannerView::update(const QVariant &data)
{
    // Data that is not a banner keeps the previous image, and the base update runs in either case.
    if (const auto banner = core::unwrap<HomeBannerModel>(data))
        UIImageViewWebCategory::setImageWithStrURL(m_bannerImage, banner->img, ui::Image::named(kBannerPlaceholder));
    QRVPageViewCell::update(data);
}

// ---- AnchorTopCell

AnchorTopCell::AnchorTopCell(ui::View *superview) : QRVHScrollViewCell(kAnchorTopCell, superview)
{
    // Anchor cells have a fixed size. The 50-point icon at x 11.75 sits centred, since (73.5 − 50)
    // / 2 = 11.75.
    setFrame(QRectF(0, 0, kAnchorColumnWidth, kAnchorStripHeight));
    m_iconImage = new ui::ImageView(QRectF(11.75, 8, 50, 50), this);
    // A radius of half the 50-point side draws the icon as a circle.
    m_iconImage->setCornerRadius(25);
    m_iconImage->setClipsToBounds(true);
    m_iconImage->setContentMode(ui::ContentMode::AspectFill);
    // The label is inset 2 points on each side, so it is 69.5 points wide.
    m_nameLabel = new ui::Label(QRectF(2, 60, kAnchorColumnWidth - 4, 16), this);
    m_nameLabel->setFont(ui::Font::system(11));
    m_nameLabel->setTextColor(titleColor());
    m_nameLabel->setTextAlignment(Qt::AlignHCenter);
    m_nameLabel->setLineBreakMode(ui::LineBreak::TruncateTail);
}

void AnchorTopCell::update(const QVariant &data)
{
    // Anchor data is a HomeRooms1Model; any other data leaves the icon and name as they were.
    if (const auto anchor = core::unwrap<HomeRooms1Model>(data)) {
        UIImageViewWebCategory::setImageWithStrURL(m_iconImage, anchor->img, ui::Image::named(kHomeCellAnchorNormal));
        m_nameLabel->setText(anchor->name);
    }
    QRVHScrollViewCell::update(data);
}

// ---- BannerCarousel

BannerCarousel::BannerCarousel(QRVPageView *pageView, ui::View *host) : QObject(host), m_pageView(pageView), m_host(host)
{
    // The dots are built even with a null page view; the drag hooks below are not connected in
    // that case.
    pageControlSeting();
    if (!pageView)
        return;
    // A finger on the carousel holds it: a turn under the finger would jump the page away and
    // the drag's end would snap it back. The five seconds start over when the finger lifts.
    connect(pageView->scrollView(), &ui::ScrollView::willBeginDragging, this, [this] { stopTimer(); });
    // Automatic turning resumes only when there is more than one banner.
    connect(pageView->scrollView(), &ui::ScrollView::didEndDragging, this, [this] {
        if (m_isTimer)
            startTimer();
    });
}

// Cancels the schedule; the timer closure also checks a weak pointer in case it fires late.
BannerCarousel::~BannerCarousel() { stopTimer(); }

void BannerCarousel::pageControlSeting()
{
    // The dots are a child of the host, not of the page view, and calculatePageControl places them
    // over the banner's lower right.
    auto *control = new ui::PageControl(m_host);
    control->setHidesForSinglePage(true);
    control->setCurrentPageIndicatorTintColor(accentColor());
    control->setPageIndicatorTintColor(Qt::white);
    // The dots only show the position and take no touches.
    control->setUserInteractionEnabled(false);
    m_pageControl = control;
}

bool BannerCarousel::setBanners(const QList<QSharedPointer<HomeBannerModel>> &banners)
{
    // The same objects in the same order are the list already shown: a table reload does not
    // send the carousel back to its first page.
    if (m_hasBanners && banners.size() == m_bannerArray.size() &&
        std::equal(banners.cbegin(), banners.cend(), m_bannerArray.cbegin(),
                   [](const auto &a, const auto &b) { return a.data() == b.data(); }))
        return false;
    // The first call always gets here, even with an empty list, because m_hasBanners starts unset.
    m_hasBanners = true;
    m_bannerArray = banners;
    const qint64 count = banners.size();
    // m_bannerArray must already hold the new list, because the reload asks the delegate for
    // counts and pages from it.
    calculatePageControl(count);
    if (m_pageView)
        m_pageView->reloadData();
    // With zero or one banner there is no timer and no scrolling.
    m_isTimer = count > 1;
    stopTimer();
    if (m_isTimer)
        startTimer();
    if (m_pageView) {
        m_pageView->scrollView()->setScrollEnabled(count > 1);
        // The cell's own dots stand in for the page view's.
        m_pageView->pageControl()->setHidden(true);
    }
    // True tells the caller the list changed; HomeBannerViewCell passes its data to the base only
    // then.
    return true;
}

void BannerCarousel::startTimer()
{
    // Starting always cancels the old schedule first, so two timers never run at once.
    stopTimer();
    QPointer<BannerCarousel> weak(this);
    m_timer = core::Scheduler::shared().every(kCarouselInterval, [weak] {
        if (weak)
            weak->nextPage();
    }, this);
}

void BannerCarousel::stopTimer()
{
    if (m_timer) {
        core::Scheduler::shared().cancel(m_timer);
        // Zero marks that no timer is scheduled.
        m_timer = 0;
    }
}

void BannerCarousel::nextPage()
{
    if (!m_pageView)
        return;
    // Animates to the rect starting at twice the scroll view's width; for example, a width of 375
    // targets x 750.
    const double w = m_pageView->scrollView()->frame().width();
    m_pageView->scrollView()->scrollRectToVisible(QRectF(2 * w, 0, w, m_pageView->frame().height()), true);
}

void BannerCarousel::calculatePageControl(qint64 count)
{
    if (!m_pageControl)
        return;
    // The control hides itself for a single page because of setHidesForSinglePage.
    m_pageControl->setNumberOfPages(int(count));
    const double w = screenWidth();
    const double pw = pageControlWidth(count);
    // For example, a width of 375 and three banners give a width of 3 × 16 + 8 = 56, placed at x
    // 309 and y 100, 10 points from the right edge and 20 from the bottom. A count of zero gives a
    // width of zero.
    m_pageControl->setFrame(QRectF(w - 10 - pw, bannerHeight() - 20, pw, 20));
}

void BannerCarousel::pageShown(qint64 index)
{
    if (m_pageControl)
        m_pageControl->setCurrentPage(int(index));
    // Any shown page, whether the timer turned it or a drag did, starts the full interval again.
    stopTimer();
    if (m_isTimer)
        startTimer();
}

// ---- HomePageHeaderCell

HomePageHeaderCell::HomePageHeaderCell(ui::View *superview) : QRVTableViewCell(kHomePageHeaderCell, superview)
{
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    const double w = screenWidth();
    // For example, a width of 375 gives a height of 120 + 78 + 15 = 213.
    setFrame(QRectF(0, 0, w, calculateHeight()));
    contentView()->setBackgroundColor(Qt::white);
    m_bannerView = new QRVPageView(QRectF(0, 0, w, bannerHeight()), contentView());
    // Only the pager exists after construction; awakeFromNib adds the anchor strip and the
    // carousel.
    m_bannerView->registerClass<HomePageBannerView>(kHomePageBannerView);
}

void HomePageHeaderCell::awakeFromNib()
{
    QRVTableViewCell::awakeFromNib();
    // A second call keeps the existing strip and carousel.
    if (m_carousel)
        return; // set up once
    hScrollViewSeting();
    // The content view is the carousel's QObject parent and also holds its dots.
    m_carousel = new BannerCarousel(m_bannerView, contentView());
    m_bannerView->setDelegate(core::Weak<QRVPageViewDelegate>(this));
    m_gameAnchor->setScrollsToTop(false);
}

void HomePageHeaderCell::hScrollViewSeting()
{
    const double w = screenWidth();
    m_gameAnchor = new QRVHScrollView(QRectF(0, bannerHeight() + 15, w, kAnchorStripHeight), contentView());
    m_gameAnchor->setSelectBackgroundColor(ui::Color::clear());
    m_gameAnchor->setDelegate(core::Weak<QRVHScrollViewDelegate>(this));
    m_gameAnchor->setShowsHorizontalScrollIndicator(false);
    m_gameAnchor->registerClass<AnchorTopCell>(kAnchorTopCell);
}

void HomePageHeaderCell::layoutSubviews()
{
    QRVTableViewCell::layoutSubviews();
    // Layout can run before awakeFromNib has built the strip, and then there is nothing to place.
    if (!m_bannerView || !m_gameAnchor)
        return; // still being built
    const double w = bounds().width();
    // Uses the cell's own bounds width here rather than the screen width used at construction.
    m_bannerView->setFrame(QRectF(0, 0, w, w * 8 / 25));
    m_gameAnchor->setFrame(QRectF(0, w * 8 / 25 + 15, w, kAnchorStripHeight));
}

double HomePageHeaderCell::calculateHeight() { return bannerHeight() + kAnchorStripHeight + 15; }

void HomePageHeaderCell::update(const QVariant &data)
{
    // A null model is still stored, so the strip's count becomes 0, but nothing is reloaded.
    const auto model = core::unwrap<HomePageModel>(data);
    m_model = model;
    if (!model)
        return;
    m_bannerView->scrollView()->setScrollsToTop(false);
    m_gameAnchor->reloadData();
    // The same banner objects as before leave the carousel on its current page.
    m_carousel->setBanners(model->banner);
}

// Before awakeFromNib there is no carousel, so the count is 0.
qint64 HomePageHeaderCell::numberPageCountPageView(QRVPageView *) { return m_carousel ? m_carousel->bannerArray().size() : 0; }

QRVPageViewCell *HomePageHeaderCell::pageViewCellForPageAtIndex(QRVPageView *pageView, qint64 index)
{
    QRVPageViewCell *cell = pageView->dequeueReusableCellWithIdentifier(kHomePageBannerView);
    // value() gives a null pointer for an index out of range, and the banner view then keeps its
    // old image.
    if (cell)
        cell->update(core::wrap(m_carousel->bannerArray().value(index)));
    return cell;
}

void HomePageHeaderCell::pageViewDidSelectPageAtIndex(QRVPageView *, qint64 index)
{
    // A tap stops automatic turning until the next shown page or the end of a drag.
    m_carousel->stopTimer();
    // The index is checked against the model's banner list, which is the list update gave the
    // carousel.
    if (m_model && index >= 0 && index < m_model->banner.size())
        didSelectRowAction(kActionBanner, core::wrap(m_model->banner.at(index)));
}

void HomePageHeaderCell::pageViewDidShowPageAtIndex(QRVPageView *, qint64 index)
{
    if (m_carousel)
        m_carousel->pageShown(index);
}

qint64 HomePageHeaderCell::numberColumnCountHScrollView(QRVHScrollView *) { return m_model ? m_model->rooms1.size() : 0; }

double HomePageHeaderCell::hScrollViewWidthForColumnAtIndex(QRVHScrollView *hScrollView, qint64 column)
{
    // Only the last column is narrower. With no columns, the count minus one is −1 and matches no
    // column.
    return column == numberColumnCountHScrollView(hScrollView) - 1 ? kAnchorLastColumnWidth : kAnchorColumnWidth;
}

QRVHScrollViewCell *HomePageHeaderCell::hScrollViewCellForColumnAtIndex(QRVHScrollView *hScrollView, qint64 column)
{
    QRVHScrollViewCell *cell = hScrollView->dequeueReusableCellWithIdentifier(kAnchorTopCell);
    // value() gives null for a column past the end, so the cell keeps its old content.
    if (cell && m_model)
        cell->update(core::wrap(m_model->rooms1.value(column)));
    return cell;
}

void HomePageHeaderCell::hScrollViewDidSelectColumnAtIndex(QRVHScrollView *, qint64 column)
{
    if (m_model && column >= 0 && column < m_model->rooms1.size())
        didSelectRowAction(kActionAnchor, core::wrap(m_model->rooms1.at(column)));
}

// ---- HomeBannerViewCell

HomeBannerViewCell::HomeBannerViewCell(ui::View *superview) : QRVTableViewPageCell(kHomeBannerViewCell, superview)
{
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    setFrame(QRectF(0, 0, screenWidth(), calculateHeight()));
}

void HomeBannerViewCell::awakeFromNib()
{
    QRVTableViewPageCell::awakeFromNib();
    if (m_carousel)
        return; // set up once
    // This cell uses the base's page view, and the page class must be registered before the
    // carousel reloads it.
    pageView()->registerClass<HomePageBannerView>(kHomePageBannerView);
    m_carousel = new BannerCarousel(pageView(), this);
    pageView()->pageControl()->setHidden(true);
}

double HomeBannerViewCell::calculateHeight() { return bannerHeight(); }

void HomeBannerViewCell::update(const QVariant &data)
{
    QList<QSharedPointer<HomeBannerModel>> banners;
    // Items that are not banners are dropped, and data that is not a list gives an empty list.
    for (const QVariant &v : data.toList()) {
        if (auto b = core::unwrap<HomeBannerModel>(v))
            banners << b;
    }
    // The base is updated only when the list changed, so reloading the same banners keeps the
    // current page.
    if (m_carousel->setBanners(banners))
        QRVTableViewPageCell::update(data);
}

qint64 HomeBannerViewCell::numberPageCountPageView(QRVPageView *) { return m_carousel ? m_carousel->bannerArray().size() : 0; }

QRVPageViewCell *HomeBannerViewCell::pageViewCellForPageAtIndex(QRVPageView *pageView, qint64 index)
{
    QRVPageViewCell *cell = pageView->dequeueReusableCellWithIdentifier(kHomePageBannerView);
    if (cell)
        cell->update(core::wrap(m_carousel->bannerArray().value(index)));
    return cell;
}

void HomeBannerViewCell::pageViewDidSelectPageAtIndex(QRVPageView *, qint64 index)
{
    m_carousel->stopTimer();
    // Checked against the carousel's list, which is the only copy of the banners this cell keeps.
    if (index >= 0 && index < m_carousel->bannerArray().size())
        didSelectRowAction(kActionBanner, core::wrap(m_carousel->bannerArray().at(index)));
}

void HomeBannerViewCell::pageViewDidShowPageAtIndex(QRVPageView *, qint64 index)
{
    if (m_carousel)
        m_carousel->pageShown(index);
}

// ---- HomePageSectionHeadView

HomePageSectionHeadView::HomePageSectionHeadView(ui::View *superview) : QRVNibView(superview)
{
    setFrame(QRectF(0, 0, screenWidth(), kSectionHeaderHeight));
    setBackgroundColor(Qt::white);
    m_accent = new ui::View(QRectF(10, 15.5, 3, 15), this);
    m_accent->setBackgroundColor(accentColor());
    m_titleName = new ui::Label(QRectF(20, 8, 200, 30), this);
    m_titleName->setFont(ui::Font::system(15));
    m_titleName->setTextColor(titleColor());
    m_moreButton = new ui::Button(QRectF(screenWidth() - 60, 8, 50, 30), this);
    m_moreButton->setTitle(kMoreText);
    m_moreButton->setTitleColor(subtitleColor());
    // A tap on more reaches buttonAction.
    m_moreButton->addTarget(ui::ControlEvent::TouchUpInside, [this](ui::Control *sender) { buttonAction(sender); }, this);
}

void HomePageSectionHeadView::layoutSubviews()
{
    QRVNibView::layoutSubviews();
    // Layout can run during construction, before the button exists.
    if (!m_moreButton)
        return; // still being built
    const double w = bounds().width();
    // The title leaves 90 points for the left inset and the more button. It never goes below zero
    // on a narrow header.
    m_titleName->setFrame(QRectF(20, 8, std::max(0.0, w - 90), 30));
    m_moreButton->setFrame(QRectF(w - 60, 8, 50, 30));
}

void HomePageSectionHeadView::headerTitleAndSection(const QString &title, qint64 section)
{
    m_titleName->setText(title);
    // headerTitle changes only the text and keeps the stored section.
    m_index = section;
}

void HomePageSectionHeadView::headerTitle(const QString &title) { m_titleName->setText(title); }

void HomePageSectionHeadView::buttonAction(ui::Control *)
{
    // A negative section sends nothing.
    if (m_index < 0)
        return;
    // The section index travels as the action's data, so the receiver knows which section's more
    // was tapped.
    didAction(kActionMore, QVariant::fromValue(m_index));
}

// ---- BannerHelper

void BannerHelper::presentRoomScene(ui::ViewController *controller, const QString &roomId)
{
    // The room id is set on the room scene in its set-up closure, before it shows.
    UIViewControllerActionCategory::presentViewControllerWithIdentifier(
        controller, kRoomScene, false, [roomId](ui::ViewController *room) { room->setProperty(kRoomIdProperty, roomId); });
}

void BannerHelper::bannerJumpWithController(ui::ViewController *controller, const QSharedPointer<HomeBannerModel> &banner)
{
    // A null banner or an empty type does nothing.
    if (!banner || QRVStringCategory::isEmpty(banner->type))
        return;
    // The leading digits, as everywhere else in the app: a text that is not a number reads 0.
    const qint64 type = BaseModel::integerValue(banner->type);
    // Any non-zero type opens the link in the web scene, and type 0 presents the room. For
    // example, "2" opens the web page, and "abc" reads 0 and presents the room.
    if (type != 0) {
        if (QRVStringCategory::isEmpty(banner->link))
            return;
        // The current token is appended to the banner's link before the page loads it.
        const QString address = WebViewController::urlByAppendingCurrentToken(banner->link);
        const QString title = banner->name;
        UIViewControllerActionCategory::pushViewControllerWithIdentifier(
            controller, kWebViewScene, [address, title](ui::ViewController *page) {
                page->setProperty(kUrlProperty, address);
                page->setProperty(kWebTitleProperty, title);
            });
        return;
    }
    // A room banner without a room id does nothing.
    if (QRVStringCategory::isEmpty(banner->roomId))
        return;
    presentRoomScene(controller, banner->roomId);
}
