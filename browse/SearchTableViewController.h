#pragma once
#include "app/frame/BaseTableViewController.h"
#include "platform/ui/TextField.h"

#include <QPointer>
#include <QSharedPointer>

class SearchHotModel;

// The search screen: a search field in the navigation bar over one table that shows either the
// start list (the hot words, then the recent searches kept in the user defaults, then a row that
// clears them) or the rooms found, two to a row. Searching saves the text and asks the service;
// tapping into the field goes back to the start list.
class SearchTableViewController : public BaseRefreshListTableViewController,
                                  public ui::TableViewRowHeightDelegate,
                                  public QRVTableViewActionDelegate {
    Q_OBJECT
public:
    explicit SearchTableViewController(QObject *parent = nullptr);

    ui::TextField *searchFT() const { return m_searchFT; }
    QList<QSharedPointer<SearchHotModel>> hotArray;
    // The start list: "", the saved searches, and "" again (the clear row) when there are any.
    QStringList recentHotArray;
    bool isSearchResult = false;

    void didRequest() override;
    void didRequestComplete(const QVariant &data) override;
    QString emptyDataTipsContent() override;
    QString tableViewCellIdentifierForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    // Row 0 of the start list gets the hot words; the clear row gets nothing.
    QVariant tableViewCellDataForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    void tableViewRowAtIndexPathDidAction(ui::View *tableView, const QRVIndexPath &indexPath, qint64 code,
                                          const QVariant &data) override;

    // The field's veto: a line break searches the field's text; every change is allowed.
    bool textFieldShouldChangeCharactersInRange(ui::TextField *textField, int start, int length,
                                                const QString &replacement);
    void textFieldDidBeginEditing(ui::TextField *textField);
    void didActionCloseView();
    void didActionSearch();

    void doSearchWithName(const QString &name);
    void sendSearchResultWithName(const QString &name);
    void dismissAll();

    // The recent searches in the user defaults, newest first, each text once. A change that
    // cannot be stored answers false and leaves the list as it was.
    static QStringList readLocalData();
    static bool saveToLocal(const QString &name);
    static bool deleteLocalIndex(qsizetype index);
    bool cleanLocalData();
    void updateLocalDate();

protected:
    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;

private:
    // While the start list shows, its rows are the recent list itself.
    void showStartRows();
    QVariantList hotWords() const;

    QPointer<ui::TextField> m_searchFT;
};
