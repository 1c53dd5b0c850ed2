// The first-run guide: its lengths scaled to the screen, the paging scroller, and leaving it for
// the tab bar after the fade.
#include "app/frame/GuidePages.h"
#include "app/frame/MainTabBarController.h"
#include "platform/core/Scheduler.h"
#include "platform/ui/Control.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

#include <QCoreApplication>
#include <QEvent>
#include <gtest/gtest.h>

namespace {

TEST(UiGuide, LengthsScaleWithTheScreenWidth)
{
    FirstPageView first;
    first.applyScale(320);
    EXPECT_NEAR(first.contentTopConstraints, 168.1, 0.05);
    first.applyScale(414);
    EXPECT_NEAR(first.contentTopConstraints, 217.5, 0.05);
    first.applyScale(375);
    EXPECT_DOUBLE_EQ(first.pageBottomConstraints, 125);
    ThreePageView three;
    three.applyScale(375);
    EXPECT_DOUBLE_EQ(three.contentWidthConstraints, 303);
    EXPECT_DOUBLE_EQ(three.btnButtomConstraints, 90);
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

// On every page the three dots show, the page's own in blue, above the picture and clear of the
// third page's button: read from the page as drawn.
TEST(UiGuide, EveryPageShowsItsDots)
{
    const double w = ui::Screen::main().applicationFrame().width();
    const double h = ui::Screen::main().bounds().height();
    FirstPageView first;
    SecondPageView second;
    ThreePageView third;
    const QList<GuidePageBase *> pages{&first, &second, &third};
    const QColor blue(59, 162, 239), grey(204, 204, 204);
    auto near = [](const QColor &a, const QColor &b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 40;
    };
    for (int page = 0; page < 3; ++page) {
        GuidePageBase *view = pages.at(page);
        view->setFrame(QRectF(0, 0, w, h));
        view->layoutSubviews();
        const QRectF dots = view->pageDots()->frame();
        ASSERT_FALSE(view->pageDots()->isHidden());
        EXPECT_GE(dots.top(), 0);
        EXPECT_LE(dots.bottom(), h);
        if (page == 2) {
            EXPECT_FALSE(dots.intersects(third.button()->frame())) << "clear of the button";
        }
        const QImage shot = view->grab().toImage();
        const double ratio = shot.devicePixelRatio();
        for (int dot = 0; dot < 3; ++dot) {
            const QPointF centre(dots.left() + 5 + dot * 18, dots.center().y());
            const QColor seen = shot.pixelColor((centre * ratio).toPoint());
            EXPECT_TRUE(near(seen, dot == page ? blue : grey))
                << "page " << page + 1 << " dot " << dot + 1 << " shows " << seen.name().toStdString();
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
