#pragma once
#include "app/frame/BaseTabScrollViewController.h"
#include "app/frame/BaseViewController.h"

#include <QSharedPointer>

class CategoryModel;
class HomeBannerModel;

// A pager that takes its titles from the categories its pages bring: only the first list counts.
class CategorysReceiver {
public:
    virtual ~CategorysReceiver() = default;
    virtual void setCategorys(const QList<QSharedPointer<CategoryModel>> &categorys) = 0;
};

// The pieces the room-list pages share: a recycled page first drops what its old index asked
// for, then restores rows or refreshes.
namespace listpage {
// Forgets the requests under way (their replies are dropped) and stops a refresh in progress.
void dropPendingRequests(BaseRefreshListCustomTableViewController *page);
} // namespace listpage

// The live tab: one page of live rooms per live category, titles one third of the screen wide.
class LiveMainViewConrtroller : public BaseTabScrollViewController, public CategorysReceiver {
    Q_OBJECT
public:
    explicit LiveMainViewConrtroller(QObject *parent = nullptr);

    QList<QSharedPointer<CategoryModel>> categorys() const { return m_categorys; }
    void setCategorys(const QList<QSharedPointer<CategoryModel>> &categorys) override;

    ui::ViewController *pageViewController(qint64 index) override;
    QString pageViewControllerReuseIdentifier(qint64 index) override;
    QVariant pageViewControllerReuseData(qint64 index) override;
    double hScrollViewWidthForColumnAtIndex(QRVHScrollView *hScrollView, qint64 column) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    QList<QSharedPointer<CategoryModel>> m_categorys;
};

// The games tab: one page of game tiles per game type.
class GameMainViewController : public BaseTabScrollViewController, public CategorysReceiver {
    Q_OBJECT
public:
    explicit GameMainViewController(QObject *parent = nullptr);

    QList<QSharedPointer<CategoryModel>> categorys() const { return m_categorys; }
    void setCategorys(const QList<QSharedPointer<CategoryModel>> &categorys) override;

    ui::ViewController *pageViewController(qint64 index) override;
    QString pageViewControllerReuseIdentifier(qint64 index) override;
    QVariant pageViewControllerReuseData(qint64 index) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    QList<QSharedPointer<CategoryModel>> m_categorys;
};

// A paged list of the live rooms of one category, two rooms a row.
class LiveListViewController : public BaseRefreshPageCustomTableViewController,
                               public ViewControllerReuseProtocol,
                               public PageScrollsToTopProtocol,
                               public ui::TableViewRowHeightDelegate,
                               public QRVTableViewActionDelegate {
    Q_OBJECT
public:
    explicit LiveListViewController(QObject *parent = nullptr);

    // Reads as the empty text while unset.
    QString type() const { return m_type; }
    void setType(const QString &type) { m_type = type; }

    bool autoRefreshLoad() override { return false; }
    using BaseRefreshPageCustomTableViewController::didRequest;
    void didRequest(qint64 page) override;
    void didRequestComplete(const QVariant &data) override;
    QString tableViewCellIdentifierForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    void tableViewRowAtIndexPathDidAction(ui::View *tableView, const QRVIndexPath &indexPath, qint64 code,
                                          const QVariant &data) override;

    QString reuseIdentifier() const override;
    QVariant reuseData() override;
    void setReuseData(const QVariant &data) override;
    void setScrollsToTop(bool scrollsToTop) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    QString m_type;
};

// The games of one game type, three tiles a row; a tile opens that game's rooms.
class GamesViewController : public BaseRefreshListCustomTableViewController,
                            public ViewControllerReuseProtocol,
                            public PageScrollsToTopProtocol,
                            public ui::TableViewRowHeightDelegate,
                            public QRVTableViewColumnDelegate {
    Q_OBJECT
public:
    explicit GamesViewController(QObject *parent = nullptr);

    // Read (and become) the empty text and "0" while unset.
    QString gameType() const { return m_gameType; }
    void setGameType(const QString &gameType) { m_gameType = gameType; }
    QString showGameType() const { return m_showGameType; }
    void setShowGameType(const QString &showGameType);

    bool autoRefreshLoad() override { return false; }
    void didRequest() override;
    void didRequestComplete(const QVariant &data) override;
    QString emptyDataTipsContent() override;
    QString tableViewCellIdentifierForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    void tableViewRowAtIndexPathDidSelectColumnAtIndex(ui::View *tableView, const QRVIndexPath &indexPath,
                                                       qint64 column) override;

    QString reuseIdentifier() const override;
    QVariant reuseData() override;
    void setReuseData(const QVariant &data) override;
    void setScrollsToTop(bool scrollsToTop) override;

protected:
    void viewDidLoad() override;

private:
    QString m_gameType;
    QString m_showGameType = QStringLiteral("0");
};

// A paged list of one game's rooms under an optional banner carousel. Set before it shows, by
// key: "gameId", "banner", "title", "isAutoLoad".
class GameRoomsViewController : public BaseRefreshPageCustomTableViewController,
                                public ViewControllerReuseProtocol,
                                public PageScrollsToTopProtocol,
                                public ui::TableViewSectionCountSource,
                                public ui::TableViewRowHeightDelegate,
                                public QRVTableViewActionDelegate {
    Q_OBJECT
    Q_PROPERTY(QString gameId READ gameId WRITE setGameId)
    Q_PROPERTY(QString banner READ banner WRITE setBanner)
    Q_PROPERTY(QString title READ title WRITE setTitle)
    Q_PROPERTY(bool isAutoLoad READ isAutoLoad WRITE setIsAutoLoad)
public:
    explicit GameRoomsViewController(QObject *parent = nullptr);

    QString gameId() const { return m_gameId; }
    void setGameId(const QString &gameId) { m_gameId = gameId; }
    QString banner() const { return m_banner; }
    void setBanner(const QString &banner);
    bool isAutoLoad() const { return m_isAutoLoad; }
    void setIsAutoLoad(bool on) { m_isAutoLoad = on; }
    QList<QSharedPointer<HomeBannerModel>> banners() const { return m_banners; }

    bool autoRefreshLoad() override { return m_isAutoLoad; }
    using BaseRefreshPageCustomTableViewController::didRequest;
    void didRequest(qint64 page) override;
    void didRequestComplete(const QVariant &data) override;
    QString emptyDataTipsContent() override;
    int numberOfSectionsInTableView(ui::TableView *tableView) override;
    int tableViewNumberOfRowsInSection(ui::TableView *tableView, int section) override;
    QString tableViewCellIdentifierForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    QVariant tableViewCellDataForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    void tableViewRowAtIndexPathDidAction(ui::View *tableView, const QRVIndexPath &indexPath, qint64 code,
                                          const QVariant &data) override;

    QString reuseIdentifier() const override;
    QVariant reuseData() override;
    void setReuseData(const QVariant &data) override;
    void setScrollsToTop(bool scrollsToTop) override;

protected:
    void viewDidLoad() override;

private:
    QString m_gameId;
    QString m_banner = QStringLiteral("0");
    bool m_isAutoLoad = false;
    QList<QSharedPointer<HomeBannerModel>> m_banners;
};
