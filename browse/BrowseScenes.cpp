/*
 * Registers the browse pages' ten scenes in the main storyboard under their identifiers. It also
 * registers two owner-nib layouts and three nib views. navBarSearch puts a search button on a
 * page's navigation bar; the button pushes the search scene registered here.
 */
#include "browse/BrowseScenes.h"

#include "browse/BrowseTexts.h"
#include "browse/HomeCells.h"
#include "browse/HistoryPages.h"
#include "browse/HomePages.h"
#include "browse/ListPages.h"
#include "browse/LiveRoomCells.h"
#include "browse/SearchTableViewController.h"
#include "browse/SearchTexts.h"
#include "app/frame/UIViewControllerCategory.h"
#include "platform/ui/Registry.h"
#include "platform/ui/ViewController.h"

#include <QPointer>

using namespace browse;

void BrowseScenes::registerScenes()
{
    // Every scene goes on the one board; a scene is later found by this board and its identifier
    // text.
    const QString board = ui::Storyboard::kMain;
    ui::Storyboard::registerScene<HomeMainViewController>(board, kHomeMainScene);
    ui::Storyboard::registerScene<LiveMainViewConrtroller>(board, kLiveMainScene);
    ui::Storyboard::registerScene<GameMainViewController>(board, kGameMainScene);
    ui::Storyboard::registerScene<HomeSuggestViewController>(board, kHomeSuggestScene);
    ui::Storyboard::registerScene<GameRoomsViewController>(board, kGameRoomsScene);
    ui::Storyboard::registerScene<LiveListViewController>(board, kLiveListScene);
    ui::Storyboard::registerScene<GamesViewController>(board, kGamesScene);
    // navBarSearch pushes this same identifier, so the registration and the push stay in step
    // through the shared constant.
    ui::Storyboard::registerScene<SearchTableViewController>(board, search::kSearchScene);
    // These two scenes use literal class-name identifiers, not constants; a push by identifier
    // must use exactly the same text.
    ui::Storyboard::registerScene<HistoricalRecordViewController>(board, QStringLiteral("HistoricalRecordViewController"));
    ui::Storyboard::registerScene<MySubscriptionViewController>(board, QStringLiteral("MySubscriptionViewController"));

    // Owner nibs are given the member function that lays out their views; plain nib views register
    // by type alone.
    QRVOwnerNib::registerNib<LiveRoomView>(QStringLiteral("LiveRoomView"), &LiveRoomView::layout);
    QRVOwnerNib::registerNib<GameView>(QStringLiteral("GameView"), &GameView::layout);
    QRVNibView::registerNib<HomePageSectionHeadView>();
    QRVNibView::registerNib<HomePageBannerView>();
    QRVNibView::registerNib<AnchorTopCell>();
}

void BrowseScenes::navBarSearch(ui::ViewController *vc)
{
    // A null page gets no button.
    if (!vc)
        return;
    // The button's closure can outlive the page; the QPointer reads null once the page is
    // destroyed, and then a tap does nothing.
    QPointer<ui::ViewController> weak(vc);
    // This replaces whatever right bar item the page had.
    vc->navigationItem()->setRightBarButtonItem(new ui::BarButtonItem(ui::Image::named(kNavSearchImage), [weak] {
        if (weak)
            UIViewControllerActionCategory::pushViewControllerWithIdentifier(weak, search::kSearchScene);
    }));
}
