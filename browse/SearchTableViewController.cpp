/*
 * Drives the search screen over one table in two modes, switched by isSearchResult. On the start
 * list the rows are recentHotArray itself: row 0 stands for the hot words fetched from the
 * service, the middle rows for the saved searches, and a trailing row clears them. In result mode
 * the rows are the rooms returned for the field's text, grouped in pairs. A search saves the text
 * in the user defaults, rebuilds recentHotArray and requests results. Beginning to edit the field
 * goes back to the start list, reusing the cached hot words.
 */
#include "browse/SearchTableViewController.h"

#include "app/api/AppAPIHelper.h"
#include "app/frame/UIViewControllerCategory.h"
#include "app/models/LiveModels.h"
#include "browse/BrowseTexts.h"
#include "browse/CellRegistration.h"
#include "browse/LiveRoomCells.h"
#include "browse/SearchCells.h"
#include "browse/SearchTexts.h"
#include "kit/QRVStringCategory.h"
#include "kit/QRVUIViewControllerCategory.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/Variant.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Style.h"

using namespace browse::search;

namespace {

// The clear row is the last entry and exists only when at least one search is saved. ["", "a", ""]
// has it at row 2, while [""] has none.
bool isStartClearRow(const QStringList &recent, int row) { return recent.size() >= 2 && row + 1 == recent.size(); }

} // namespace

SearchTableViewController::SearchTableViewController(QObject *parent) : BaseRefreshListTableViewController(ui::TableViewStyle::Plain, parent) {}

void SearchTableViewController::viewDidLoad()
{
    BaseRefreshListTableViewController::viewDidLoad();
    ui::TableView *table = tableView();
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);

    m_searchFT = new ui::TextField(QRectF(0, 0, 240, 30));
    m_searchFT->setFont(ui::Font::system(14));
    m_searchFT->setBackgroundColor(Qt::white);
    m_searchFT->setCornerRadius(4);
    m_searchFT->setTextInsets(8, 8);
    m_searchFT->setReturnKeyType(ui::ReturnKey::Search);
    m_searchFT->setPlaceholder(kSearchPlaceholder);
    m_searchFT->setPlaceholderColor(placeholderColor());
    // The field callbacks and bar buttons hold a guarded pointer. A callback that fires after the
    // controller is gone does nothing, and the change callback then allows the edit.
    QPointer<SearchTableViewController> weak(this);
    m_searchFT->setShouldChangeCharacters([weak](int start, int length, const QString &replacement) {
        return !weak || weak->textFieldShouldChangeCharactersInRange(weak->m_searchFT, start, length, replacement);
    });
    // Return is fed in as a line break at the end of the text, so the search is started in one
    // place: textFieldShouldChangeCharactersInRange.
    m_searchFT->setShouldReturn([weak] {
        if (weak && weak->m_searchFT)
            weak->textFieldShouldChangeCharactersInRange(weak->m_searchFT, int(weak->m_searchFT->text().size()), 0,
                                                         QStringLiteral("\n"));
        return true;
    });
    m_searchFT->setEditingDidBegin([weak] {
        if (weak)
            weak->textFieldDidBeginEditing(weak->m_searchFT);
    });
    // The field replaces the navigation title, and the back icon replaces the default back button.
    navigationItem()->setTitleView(m_searchFT);
    navigationItem()->setHidesBackButton(true);
    navigationItem()->setLeftBarButtonItem(new ui::BarButtonItem(ui::Image::named(QStringLiteral("back_icon")), [weak] {
        if (weak)
            weak->didActionCloseView();
    }));
    navigationItem()->setRightBarButtonItem(new ui::BarButtonItem(kSearchButtonTitle, [weak] {
        if (weak)
            weak->didActionSearch();
    }));

    // Registers the four cell kinds under the identifiers that
    // tableViewCellIdentifierForRowAtIndexPath returns.
    browse::registerCell<LiveRoomTableViewCell>(table, browse::kLiveRoomTableViewCell);
    browse::registerCell<HotNameViewCell>(table, kHotNameViewCell);
    browse::registerCell<RecentSearchNameViewCell>(table, kRecentSearchNameViewCell);
    browse::registerCell<ClearRecentSearchViewCell>(table, kClearRecentSearchViewCell);

    // Fills recentHotArray from the user defaults before it becomes the rows.
    updateLocalDate();
    // The start list shows before any reply.
    BaseRefreshListTableViewController::didRequestComplete(QVariant(QVariantList(recentHotArray.begin(), recentHotArray.end())));
}

void SearchTableViewController::viewWillDisappear(bool animated)
{
    BaseRefreshListTableViewController::viewWillDisappear(animated);
    QRVUIViewControllerCategory::hideKeyboard(this);
}

void SearchTableViewController::didRequest()
{
    // Only the last request counts: a hot-word reply must not land on a result list, nor
    // results on the start list.
    newRequestGeneration();
    MyAndUserAPI *api = AppAPIHelper::shared().getMyAndUserAPI();
    // Reads the field's text when the request goes out, not when the search was asked for.
    if (isSearchResult)
        api->searchResultWithName(m_searchFT ? m_searchFT->text() : QString(), _completeBlock, _errorBlock);
    else
        api->searchByAll(_completeBlock, _errorBlock);
}

void SearchTableViewController::didRequestComplete(const QVariant &data)
{
    // A list is a search reply and is dropped while the start list shows. Otherwise it is
    // regrouped into groups of two rooms, so each table row carries two rooms.
    if (data.metaType() == QMetaType::fromType<QVariantList>()) {
        if (!isSearchResult) {
            endRefreshing();
            return;
        }
        QVariantList rows;
        for (const QVariantList &row : NSArrayCategory::splitTwoDimensional(data.toList(), 2))
            rows << QVariant(row);
        BaseRefreshListTableViewController::didRequestComplete(QVariant(rows));
        return;
    }
    // A hot-word reply is always kept, so a start list shown later still has words. It rebuilds
    // the rows only while the start list is showing.
    if (const auto hot = core::unwrap<SearchHotListModel>(data)) {
        hotArray = hot->hot;
        if (isSearchResult) {
            endRefreshing();
            return;
        }
        BaseRefreshListTableViewController::didRequestComplete(QVariant(QVariantList(recentHotArray.begin(), recentHotArray.end())));
        return;
    }
    // Any other reply only stops the refresh.
    endRefreshing();
}

QString SearchTableViewController::emptyDataTipsContent() { return kNoResultText; }

QString SearchTableViewController::tableViewCellIdentifierForRowAtIndexPath(ui::TableView *, const ui::IndexPath &ip)
{
    // In result mode every row is a room row. Otherwise row 0 is the hot words, the last row (when
    // there are saved searches) clears them, and the rest are recent searches.
    if (isSearchResult)
        return browse::kLiveRoomTableViewCell;
    if (ip.row == 0)
        return kHotNameViewCell;
    if (isStartClearRow(recentHotArray, ip.row))
        return kClearRecentSearchViewCell;
    return kRecentSearchNameViewCell;
}

QVariant SearchTableViewController::tableViewCellDataForRowAtIndexPath(ui::TableView *table, const ui::IndexPath &ip)
{
    if (isSearchResult)
        return BaseRefreshListTableViewController::tableViewCellDataForRowAtIndexPath(table, ip);
    // Row 0's own entry is the "" placeholder; the hot words replace it.
    if (ip.row == 0)
        return hotWords();
    if (isStartClearRow(recentHotArray, ip.row))
        return {};
    // Middle rows get their saved text, a QString, which is the only data the recent cell's update
    // accepts.
    return BaseRefreshListTableViewController::tableViewCellDataForRowAtIndexPath(table, ip);
}

double SearchTableViewController::tableViewHeightForRowAtIndexPath(ui::TableView *, const ui::IndexPath &ip)
{
    if (isSearchResult)
        return LiveRoomTableViewCell::rowHeight();
    // Row 0's height replays the hot-word flow on the same words the cell receives. The clear row
    // shares the 45-point recent-row height.
    if (ip.row == 0)
        return HotNameViewCell::cellHeightForData(hotWords());
    return kRecentRowHeight;
}

void SearchTableViewController::tableViewRowAtIndexPathDidAction(ui::View *, const QRVIndexPath &indexPath,
                                                                 qint64 code, const QVariant &data)
{
    QRVUIViewControllerCategory::hideKeyboard(this);
    if (isSearchResult) {
        // In result mode only the room action is handled; it opens the room.
        if (code != kActionSearchRoom)
            return;
        if (const auto room = core::unwrap<LiveRoomInfoModel>(data))
            UIViewControllerActionCategory::presentLiveRoomViewController(this, room);
        return;
    }
    switch (code) {
    case kActionHotWord:
    case kActionRecentSearch: {
        // Hot and recent rows both carry the word as text. It is put into the field first so the
        // field shows what was searched.
        const QString word = data.toString();
        if (m_searchFT)
            m_searchFT->setText(word);
        doSearchWithName(word);
        break;
    }
    case kActionClearRecent:
        // When the write fails, recentHotArray keeps its rows and the user is told.
        if (!cleanLocalData()) {
            QRVUIViewControllerCategory::showTips(this, kSearchNotSavedText);
            break;
        }
        showStartRows();
        break;
    case kActionRecentRemove: {
        // Row r of the start list is saved entry r - 1, because row 0 holds the hot words.
        // Removing row 1 from ["", "a", "b", ""] deletes stored index 0 and leaves ["", "b", ""].
        // Removing the only entry from ["", "a", ""] leaves ["", ""], so the trailing clear row is
        // dropped too, giving [""].
        const qint64 r = indexPath.row;
        // Only a recent-search row (not the hot words, not the clear row) can be removed.
        if (r <= 0 || r >= recentHotArray.size() || isStartClearRow(recentHotArray, int(r)))
            break;
        // Storage is changed before the in-memory list, so a failed write leaves both as they
        // were.
        if (!deleteLocalIndex(r - 1)) {
            QRVUIViewControllerCategory::showTips(this, kSearchNotSavedText);
            break;
        }
        recentHotArray.removeAt(r);
        if (recentHotArray.size() == 2)
            recentHotArray.removeLast();
        showStartRows();
        break;
    }
    default:
        break;
    }
}

bool SearchTableViewController::textFieldShouldChangeCharactersInRange(ui::TextField *textField, int, int,
                                                                       const QString &replacement)
{
    // Only a line break, which is the return key routed in from viewDidLoad, starts a search;
    // typed text passes through unchanged.
    if (replacement == QLatin1String("\n"))
        doSearchWithName(textField ? textField->text() : QString());
    return true;
}

void SearchTableViewController::textFieldDidBeginEditing(ui::TextField *textField)
{
    // The field is emptied each time editing begins, so tapping into it after a search drops the
    // searched text.
    if (textField)
        textField->setText(QString());
    // Leaving the results: a search still under way must not fill the start list (a hot-word
    // load on the start list carries on).
    if (isSearchResult) {
        newRequestGeneration();
        if (ui::RefreshHeader *header = refreshHeader(); header && header->isRefreshing())
            header->endRefreshing();
    }
    // Hides any no-result tip left by the previous search.
    checkShowEmptyDataTipsView(false);
    isSearchResult = false;
    // The start list reuses the cached hot words and recentHotArray as last rebuilt.
    showStartRows();
}

void SearchTableViewController::didActionCloseView()
{
    if (ui::NavigationController *nav = navigationController())
        nav->popViewController(true);
}

void SearchTableViewController::didActionSearch() { doSearchWithName(m_searchFT ? m_searchFT->text() : QString()); }

void SearchTableViewController::doSearchWithName(const QString &name)
{
    QRVUIViewControllerCategory::hideKeyboard(this);
    // A text that is empty or only whitespace is refused with a tip.
    if (name.trimmed().isEmpty()) {
        QRVUIViewControllerCategory::showTips(this, kEmptySearchText);
        return;
    }
    // The search goes on without the history when it cannot be stored; the user hears why.
    const bool saved = saveToLocal(name);
    // Rebuilds recentHotArray from storage whether or not saving worked, so it always mirrors what
    // is stored.
    updateLocalDate();
    sendSearchResultWithName(name);
    if (!saved)
        QRVUIViewControllerCategory::showTips(this, kSearchNotSavedText);
}

void SearchTableViewController::sendSearchResultWithName(const QString &)
{
    // The name parameter is unused, because didRequest reads the field. Old result rows are
    // cleared and the table reloaded before the request, so the previous rooms do not show while
    // the new ones are awaited.
    dismissAll();
    isSearchResult = true;
    dataArray.clear();
    checkShowEmptyDataTipsView(false);
    tableView()->reloadData();
    ui::RefreshHeader *header = refreshHeader();
    if (header && header->isRefreshing())
        didRequest(); // the header already spins (hot words loading): send the search now
    else
        beginRefreshing();
}

void SearchTableViewController::dismissAll()
{
    QRVUIViewControllerCategory::hideKeyboard(this);
    if (m_searchFT)
        m_searchFT->resignFirstResponder();
}

QStringList SearchTableViewController::readLocalData()
{
    // Reads the saved list fresh on each call; the user defaults are the only store.
    return core::UserDefaults::standard().stringList(kSearchKeywordList);
}

bool SearchTableViewController::saveToLocal(const QString &name)
{
    QStringList list = readLocalData();
    // A repeated search moves to the front instead of appearing twice: ["b", "a"] plus "a" gives
    // ["a", "b"].
    list.removeAll(name);
    list.prepend(name);
    return core::UserDefaults::standard().setValue(kSearchKeywordList, list);
}

bool SearchTableViewController::deleteLocalIndex(qsizetype index)
{
    QStringList list = readLocalData();
    // An index outside the stored list counts as done, and nothing is written.
    if (index < 0 || index >= list.size())
        return true;
    list.removeAt(index);
    return core::UserDefaults::standard().setValue(kSearchKeywordList, list);
}

bool SearchTableViewController::cleanLocalData()
{
    // recentHotArray is reset only after the write succeeds.
    if (!core::UserDefaults::standard().setValue(kSearchKeywordList, QStringList()))
        return false;
    // Only the hot-word row remains, with no saved rows and no clear row.
    recentHotArray = QStringList{QStringLiteral("")};
    return true;
}

void SearchTableViewController::updateLocalDate()
{
    // The leading "" stands for the hot-word row and is never shown as text.
    recentHotArray = QStringList{QStringLiteral("")};
    recentHotArray += readLocalData();
    // The trailing clear row is added only when something is saved: none saved gives [""], and two
    // saved give ["", "a", "b", ""].
    if (recentHotArray.size() > 1)
        recentHotArray << QStringLiteral("");
}

void SearchTableViewController::showStartRows()
{
    // The rows are a copy of recentHotArray, so each change to the recent list must be followed by
    // this call, as removal and clearing do.
    dataArray = QVariantList(recentHotArray.begin(), recentHotArray.end());
    if (ui::TableView *table = tableView())
        table->reloadData();
}

QVariantList SearchTableViewController::hotWords() const
{
    QVariantList words;
    // Each model is wrapped in a variant, which is the form the hot cell's nameOf unwraps.
    for (const auto &word : hotArray)
        words << core::wrap(word);
    return words;
}
