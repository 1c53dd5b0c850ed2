// The first-run guide: its lengths scaled to the screen, the paging scroller, and leaving it for
// the tab bar after the fade.
#include "app/frame/GuidePages.h"
#include "app/frame/MainTabBarController.h"
#include "platform/core/Scheduler.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

#include <QCoreApplication>
#include <memory>
#include <QEvent>
#include <gtest/gtest.h>

namespace {

TEST(UiGuide, LengthsScaleWithTheScreenWidth)
{
    GuidePanelView first(0);
    first.applyScale(320);
    EXPECT_NEAR(first.constant("contentTopConstraints"), 168.1, 0.05);
    first.applyScale(414);
    EXPECT_NEAR(first.constant("contentTopConstraints"), 217.5, 0.05);
    first.applyScale(375);
    EXPECT_DOUBLE_EQ(first.constant("pageBottomConstraints"), 125);
    GuidePanelView second(1);
    second.applyScale(375);
    EXPECT_DOUBLE_EQ(second.constant("pageBottomContraints"), 125);
    EXPECT_DOUBLE_EQ(second.constant("contentHeightConstraints"), 347);
    GuidePanelView three(2);
    three.applyScale(375);
    EXPECT_DOUBLE_EQ(three.constant("contentWidthConstraints"), 303);
    EXPECT_DOUBLE_EQ(three.constant("btnButtomConstraints"), 90);
    EXPECT_EQ(three.constant("pageBottomConstraints"), 0) << "not a length of the third page";
}

// Each page loads by its own layout name; only the last carries the button.
TEST(UiGuide, EachPageLoadsByItsName)
{
    const QStringList names{"FirstPageView", "SecondPageView", "ThreePageView"};
    for (int i = 0; i < names.size(); ++i) {
        std::unique_ptr<ui::View> view(QRVNibView::loadFromNib(names.at(i)));
        auto *page = qobject_cast<GuidePanelView *>(view.get());
        ASSERT_TRUE(page) << names.at(i).toStdString();
        EXPECT_EQ(page->page(), i);
        EXPECT_EQ(page->button() != nullptr, i == 2) << names.at(i).toStdString();
    }
}

TEST(UiGuide, ThreePagesOnAPagingScrollerThenTheTabBar)
{
    ui::Application::shared().reset();
    MainTabBarController::registerScenes();
    ui::Window *window = ui::Application::shared().keyWindow();
    window->setRootViewController(new BaseGuldePageViewController);
    window->makeKeyAndVisible();

    auto *guide = window->rootViewController()->view()->findChild<GuidePage *>();
    ASSERT_TRUE(guide);
    ui::ScrollView *scroller = guide->scrollView();
    const double w = ui::Screen::main().applicationFrame().width();
    EXPECT_TRUE(scroller->isPagingEnabled());
    EXPECT_FALSE(scroller->bounces());
    EXPECT_FALSE(scroller->showsHorizontalScrollIndicator());
    EXPECT_FALSE(scroller->showsVerticalScrollIndicator());
    EXPECT_EQ(scroller->contentSize().width(), 3 * w);
    ASSERT_EQ(scroller->subviews().size(), 3);
    EXPECT_EQ(scroller->subviews().at(2)->frame().x(), 2 * w);
    ASSERT_TRUE(guide->three());
    EXPECT_TRUE(guide->three()->isOnce());

    guide->three()->button()->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(scroller->alpha(), 0);
    core::Scheduler::shared().advance(0.29);
    EXPECT_TRUE(qobject_cast<BaseGuldePageViewController *>(window->rootViewController()));
    core::Scheduler::shared().advance(0.01);
    EXPECT_TRUE(qobject_cast<MainTabBarController *>(window->rootViewController()));
    ui::Application::shared().reset();
}

// The dots as the page draws them: along the line through the dots, the runs of dot colour on
// the page's picture. Each run is "b" (blue: the page shown) or "g" (grey).
QString drawnDots(GuidePanelView *page)
{
    const QImage shot = page->grab().toImage();
    const double ratio = shot.devicePixelRatio();
    const QRectF dots = page->pageDots()->frame();
    const QColor blue(59, 162, 239), grey(204, 204, 204);
    auto near = [](const QColor &a, const QColor &b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 40;
    };
    QString runs;
    QChar last;
    int length = 0;
    const int y = int(dots.center().y() * ratio);
    // From the page's left edge to its right: nothing else on that line may look like a dot.
    for (int x = 0; x <= shot.width(); ++x) {
        QChar kind;
        if (x < shot.width()) {
            const QColor seen = shot.pixelColor(x, y);
            kind = near(seen, blue) ? QChar('b') : near(seen, grey) ? QChar('g') : QChar();
        }
        if (kind == last) {
            ++length;
            continue;
        }
        if (!last.isNull() && length >= 2)
            runs += last;
        last = kind;
        length = 1;
    }
    return runs;
}

// On every page of the guide as built the three dots show, the page's own marked, inside the page
// and clear of the third page's button.
TEST(UiGuide, EveryPageShowsItsDots)
{
    GuidePage guide;
    const QList<ui::View *> pages = guide.scrollView()->subviews();
    ASSERT_EQ(pages.size(), 3);
    const QStringList expected{"bgg", "gbg", "ggb"};
    for (int i = 0; i < 3; ++i) {
        auto *page = qobject_cast<GuidePanelView *>(pages.at(i));
        ASSERT_TRUE(page);
        page->layoutSubviews();
        const QRectF dots = page->pageDots()->frame();
        EXPECT_GE(dots.top(), 0);
        EXPECT_LE(dots.bottom(), page->frame().height());
        if (page->button()) {
            EXPECT_FALSE(dots.intersects(page->button()->frame())) << "clear of the button";
        }
        EXPECT_EQ(drawnDots(page).toStdString(), expected.at(i).toStdString()) << "page " << i + 1;
    }
}

// The dots do not move while the pages slide under them: the same frame on every page, clear of
// each page's picture and of the last page's button, on screens of several widths.
TEST(UiGuide, TheDotsStayInOnePlaceClearOfEveryPicture)
{
    for (const QSizeF screen : {QSizeF(375, 667), QSizeF(320, 568), QSizeF(414, 736)}) {
        QRectF first;
        for (int i = 0; i < guide::pages().size(); ++i) {
            GuidePanelView page(i);
            page.applyScale(screen.width());
            page.setFrame(QRectF(QPointF(0, 0), screen));
            page.layoutSubviews();
            const QRectF dots = page.pageDots()->frame();
            if (i == 0)
                first = dots;
            EXPECT_EQ(dots, first) << "page " << i + 1 << " at width " << screen.width();
            EXPECT_FALSE(dots.intersects(page.contentImage()->frame())) << "page " << i + 1;
            if (page.button()) {
                EXPECT_FALSE(dots.intersects(page.button()->frame()));
            }
            EXPECT_LE(dots.bottom(), screen.height());
        }
    }
}

TEST(UiGuide, AGuideNotBuiltForTheFirstRunOnlyGoesAway)
{
    ui::Application::shared().reset();
    ui::View holder;
    auto *page = new GuidePage;
    holder.addSubview(page);
    ASSERT_FALSE(page->three()->isOnce());
    QPointer<GuidePage> alive(page);
    page->three()->stopAnimation();
    core::Scheduler::shared().advance(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive);
    EXPECT_FALSE(ui::Application::shared().hasKeyWindow() &&
                 ui::Application::shared().keyWindow()->rootViewController());
}

} // namespace
