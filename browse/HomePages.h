#pragma once
#include "app/frame/BaseTabScrollViewController.h"
#include "app/frame/BaseViewController.h"

#include <QSharedPointer>

class CategoryModel;
class HomePageModel;

// What the recommendation page tells its pager; each operation is optional.
class HomeSuggestDelegate {
public:
    virtual ~HomeSuggestDelegate() = default;
};
class HomeSuggestFindAllGame : public virtual HomeSuggestDelegate {
public:
    virtual void findAllGame(const QList<QSharedPointer<CategoryModel>> &games) = 0;
};
class HomeSuggestJumpToMore : public virtual HomeSuggestDelegate {
public:
    virtual void jumpToMoreController(const QString &gameId) = 0;
};

// The home tab: the recommendation page first, then one game-room page per game category.
class HomeMainViewController : public BaseTabScrollViewController,
                               public HomeSuggestFindAllGame,
                               public HomeSuggestJumpToMore {
    Q_OBJECT
public:
    explicit HomeMainViewController(QObject *parent = nullptr);

    QList<QSharedPointer<CategoryModel>> categorys() const { return m_categorys; }

    ui::ViewController *pageViewController(qint64 index) override;
    QString pageViewControllerReuseIdentifier(qint64 index) override;
    QVariant pageViewControllerReuseData(qint64 index) override;

    // Sets the titles once, from the first reply.
    void findAllGame(const QList<QSharedPointer<CategoryModel>> &games) override;
    // Selects the page of that game (the first entry, the recommendation page, never matches).
    void jumpToMoreController(const QString &gameId) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    QList<QSharedPointer<CategoryModel>> m_categorys;
};

// The recommendation page: the banner carousel and anchor strip in a header row, then one
// section of rooms per game.
class HomeSuggestViewController : public BaseRefreshCustomTableViewController,
                                  public ViewControllerReuseProtocol,
                                  public PageScrollsToTopProtocol,
                                  public QRVViewActionProtocol,
                                  public QRVTableViewActionDelegate,
                                  public ui::TableViewSectionCountSource,
                                  public ui::TableViewRowHeightDelegate,
                                  public ui::TableViewHeaderViewDelegate,
                                  public ui::TableViewHeaderHeightDelegate {
    Q_OBJECT
public:
    explicit HomeSuggestViewController(QObject *parent = nullptr);
    ~HomeSuggestViewController() override;

    QSharedPointer<HomePageModel> model() const { return m_model; }
    core::Weak<HomeSuggestDelegate> delegate() const { return m_delegate; }
    void setDelegate(core::Weak<HomeSuggestDelegate> delegate) { m_delegate = delegate; }

    void didRequest() override;
    void didRequestComplete(const QVariant &data) override;

    int numberOfSectionsInTableView(ui::TableView *tableView) override;
    int tableViewNumberOfRowsInSection(ui::TableView *tableView, int section) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    double tableViewHeightForHeaderInSection(ui::TableView *tableView, int section) override;
    ui::View *tableViewViewForHeaderInSection(ui::TableView *tableView, int section) override;
    QString tableViewCellIdentifierForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    QVariant tableViewCellDataForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;

    void tableViewRowAtIndexPathDidAction(ui::View *tableView, const QRVIndexPath &indexPath, qint64 code,
                                          const QVariant &data) override;
    void viewDidAction(ui::View *view, qint64 code, const QVariant &data) override;

    QString reuseIdentifier() const override;
    QVariant reuseData() override;
    void setReuseData(const QVariant &data) override;
    void setScrollsToTop(bool scrollsToTop) override;

    // Opens a recommended anchor's room picked at random (the bonus alert asks for it).
    void randomLiveRoom();

protected:
    void viewDidLoad() override;

private:
    QSharedPointer<HomePageModel> m_model;
    // Each game's rooms in rows of two, by section - 1.
    QList<QVariantList> m_sectionRows;
    core::Weak<HomeSuggestDelegate> m_delegate;
};
