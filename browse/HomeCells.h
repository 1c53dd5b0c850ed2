#pragma once
#include "kit/QRVBaseView.h"
#include "kit/QRVHScrollView.h"
#include "kit/QRVPageView.h"
#include "kit/QRVTableViewCell.h"
#include "platform/core/Scheduler.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <QPointer>
#include <QSharedPointer>

class HomeBannerModel;
class HomePageModel;
class HomeRooms1Model;
namespace ui {
class ViewController;
}

// One page of a banner carousel: the banner's picture.
class HomePageBannerView : public QRVPageViewCell {
    Q_OBJECT
public:
    explicit HomePageBannerView(ui::View *superview = nullptr);
    void update(const QVariant &data) override;
    ui::ImageView *bannerImage() const { return m_bannerImage; }
    void layoutSubviews() override;

private:
    QPointer<ui::ImageView> m_bannerImage;
};

// One column of the recommended-anchor strip: avatar and name.
class AnchorTopCell : public QRVHScrollViewCell {
    Q_OBJECT
public:
    explicit AnchorTopCell(ui::View *superview = nullptr);
    void update(const QVariant &data) override;
    ui::ImageView *iconImage() const { return m_iconImage; }
    ui::Label *nameLabel() const { return m_nameLabel; }

private:
    QPointer<ui::ImageView> m_iconImage;
    QPointer<ui::Label> m_nameLabel;
};

// The carousel logic both banner cells share: the page control at the banner's bottom-right, the
// five-second turn while there is more than one banner (held while a finger drags the banner),
// the stop on a tap.
class BannerCarousel : public QObject {
    Q_OBJECT
public:
    BannerCarousel(QRVPageView *pageView, ui::View *host);
    ~BannerCarousel() override;

    QRVPageView *pageView() const { return m_pageView; }
    ui::PageControl *pageControl() const { return m_pageControl; }
    bool isTimer() const { return m_isTimer; }
    bool isTimerRunning() const { return m_timer != 0; }
    const QList<QSharedPointer<HomeBannerModel>> &bannerArray() const { return m_bannerArray; }
    // Takes a new banner list unless it is the very list already shown (same elements, same
    // objects). Answers whether it was taken.
    bool setBanners(const QList<QSharedPointer<HomeBannerModel>> &banners);

    void startTimer();
    void stopTimer();
    void nextPage();
    void calculatePageControl(qint64 count);
    void pageControlSeting();
    // A page became current: the dots follow and the timer starts over.
    void pageShown(qint64 index);

private:
    QPointer<QRVPageView> m_pageView;
    QPointer<ui::View> m_host;
    QPointer<ui::PageControl> m_pageControl;
    QList<QSharedPointer<HomeBannerModel>> m_bannerArray;
    bool m_hasBanners = false;
    bool m_isTimer = false;
    core::TimerHandle m_timer = 0;
};

// The header row of the recommendation page: the banner carousel and, below it, the strip of
// recommended anchors. A banner tap reports 99, an anchor tap 98.
class HomePageHeaderCell : public QRVTableViewCell,
                           public QRVPageViewDelegate,
                           public QRVPageViewSelectDelegate,
                           public QRVPageViewShowDelegate,
                           public QRVHScrollViewDelegate,
                           public QRVHScrollViewSelectDelegate {
    Q_OBJECT
public:
    explicit HomePageHeaderCell(ui::View *superview = nullptr);

    QRVPageView *bannerView() const { return m_bannerView; }
    QRVHScrollView *gameAnchor() const { return m_gameAnchor; }
    BannerCarousel *carousel() const { return m_carousel; }
    ui::PageControl *pageControl() const { return m_carousel->pageControl(); }
    QSharedPointer<HomePageModel> model() const { return m_model; }

    void awakeFromNib() override;
    // The home reply.
    void update(const QVariant &data) override;
    // w * 8 / 25 + 78 + 15.
    static double calculateHeight();
    void hScrollViewSeting();
    void layoutSubviews() override;

    qint64 numberPageCountPageView(QRVPageView *pageView) override;
    QRVPageViewCell *pageViewCellForPageAtIndex(QRVPageView *pageView, qint64 index) override;
    void pageViewDidSelectPageAtIndex(QRVPageView *pageView, qint64 index) override;
    void pageViewDidShowPageAtIndex(QRVPageView *pageView, qint64 index) override;

    qint64 numberColumnCountHScrollView(QRVHScrollView *hScrollView) override;
    double hScrollViewWidthForColumnAtIndex(QRVHScrollView *hScrollView, qint64 column) override;
    QRVHScrollViewCell *hScrollViewCellForColumnAtIndex(QRVHScrollView *hScrollView, qint64 column) override;
    void hScrollViewDidSelectColumnAtIndex(QRVHScrollView *hScrollView, qint64 column) override;

private:
    QRVPageView *m_bannerView = nullptr;
    QRVHScrollView *m_gameAnchor = nullptr;
    BannerCarousel *m_carousel = nullptr;
    QSharedPointer<HomePageModel> m_model;
};

// The banner carousel row of a game's room list; its data is the banner list itself.
class HomeBannerViewCell : public QRVTableViewPageCell, public QRVPageViewSelectDelegate, public QRVPageViewShowDelegate {
    Q_OBJECT
public:
    explicit HomeBannerViewCell(ui::View *superview = nullptr);

    BannerCarousel *carousel() const { return m_carousel; }
    ui::PageControl *pageControl() const { return m_carousel->pageControl(); }

    void awakeFromNib() override;
    void update(const QVariant &data) override;
    // w * 8 / 25.
    static double calculateHeight();

    qint64 numberPageCountPageView(QRVPageView *pageView) override;
    QRVPageViewCell *pageViewCellForPageAtIndex(QRVPageView *pageView, qint64 index) override;
    void pageViewDidSelectPageAtIndex(QRVPageView *pageView, qint64 index) override;
    void pageViewDidShowPageAtIndex(QRVPageView *pageView, qint64 index) override;

private:
    BannerCarousel *m_carousel = nullptr;
};

// The title bar of a game section: accent bar, game name and a "more" button reporting 998 with
// the section number.
class HomePageSectionHeadView : public QRVNibView {
    Q_OBJECT
public:
    explicit HomePageSectionHeadView(ui::View *superview = nullptr);

    ui::Label *titleName() const { return m_titleName; }
    ui::Button *moreButton() const { return m_moreButton; }
    // The section it heads, or -1 while none is set.
    qint64 index() const { return m_index; }

    void headerTitleAndSection(const QString &title, qint64 section);
    void headerTitle(const QString &title);
    void buttonAction(ui::Control *sender);
    void layoutSubviews() override;

private:
    ui::View *m_accent = nullptr;
    ui::Label *m_titleName = nullptr;
    ui::Button *m_moreButton = nullptr;
    qint64 m_index = -1;
};

// What a banner tap opens: a room (type 0) or the web page scene with the link (any other type),
// the token added by the web page's one rule for tokened links.
class BannerHelper {
public:
    static void bannerJumpWithController(ui::ViewController *controller, const QSharedPointer<HomeBannerModel> &banner);
    // Opens the room scene directly with the id under "roomid" (no length check).
    static void presentRoomScene(ui::ViewController *controller, const QString &roomId);
};
