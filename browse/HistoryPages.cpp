/*
 * Two pull-to-refresh room lists over the refresh-list base: watch history and subscriptions. The
 * subscription page inherits everything and changes only its request, titles and empty text.
 * didRequest starts a new request generation and calls the virtual requestRooms, which hands the
 * base's completion and error blocks to the API. didRequestComplete regroups the flat room list
 * into rows of two before passing it on to the base. A row action with the room code presents the
 * live room.
 */
#include "browse/HistoryPages.h"

#include "app/api/AppAPIHelper.h"
#include "app/frame/UIViewControllerCategory.h"
#include "app/models/LiveModels.h"
#include "browse/BrowseTexts.h"
#include "browse/CellRegistration.h"
#include "browse/LiveRoomCells.h"
#include "kit/QRVStringCategory.h"
#include "platform/core/Variant.h"

namespace {
inline const QString kEmptyHistoryText = QStringLiteral("暂无观看历史记录");
inline const QString kEmptySubscriptionText = QStringLiteral("暂无订阅");
} // namespace

// ---- HistoricalRecordViewController

HistoricalRecordViewController::HistoricalRecordViewController(QObject *parent)
    : BaseRefreshListTableViewController(ui::TableViewStyle::Plain, parent)
{
}

void HistoricalRecordViewController::viewDidLoad()
{
    // The base is set up first; the subscription page's viewDidLoad calls this one and then
    // overwrites the titles.
    BaseRefreshListTableViewController::viewDidLoad();
    setTitle(browse::kHistoryTitle);
    navigationItem()->setTitle(browse::kHistoryTitle);
    tableView()->setBackgroundColor(Qt::white);
    tableView()->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    // Each new row cell is a LiveRoomTableViewCell whose awakeFromNib runs once when it is
    // created.
    browse::registerCell<LiveRoomTableViewCell>(tableView(), browse::kLiveRoomTableViewCell);
}

void HistoricalRecordViewController::didRequest()
{
    // The request itself goes through the virtual hook, so the subscription page reuses this path
    // with its own call.
    newRequestGeneration();
    requestRooms();
}

void HistoricalRecordViewController::requestRooms()
{
    AppAPIHelper::shared().getMyAndUserAPI()->historyWithComplete(_completeBlock, _errorBlock);
}

void HistoricalRecordViewController::didRequestComplete(const QVariant &data)
{
    // Anything other than a QVariantList, such as a null variant or a map, reaches the base as an
    // empty QVariant.
    if (data.metaType() != QMetaType::fromType<QVariantList>()) {
        // Not a room list: the rows stay, the header stops.
        BaseRefreshListTableViewController::didRequestComplete(QVariant());
        return;
    }
    QVariantList rows;
    // The flat room list is cut into chunks of two, and each chunk is wrapped as one QVariant so
    // the base receives a list of row variants.
    for (const QVariantList &row : NSArrayCategory::splitTwoDimensional(data.toList(), 2))
        rows << QVariant(row);
    BaseRefreshListTableViewController::didRequestComplete(QVariant(rows));
}

QString HistoricalRecordViewController::emptyDataTipsContent() { return kEmptyHistoryText; }

// All rows use the one identifier that viewDidLoad registered.
QString HistoricalRecordViewController::tableViewCellIdentifierForRowAtIndexPath(ui::TableView *, const ui::IndexPath &)
{
    return browse::kLiveRoomTableViewCell;
}

double HistoricalRecordViewController::tableViewHeightForRowAtIndexPath(ui::TableView *, const ui::IndexPath &)
{
    return LiveRoomTableViewCell::rowHeight();
}

void HistoricalRecordViewController::tableViewRowAtIndexPathDidAction(ui::View *, const QRVIndexPath &, qint64 code,
                                                                      const QVariant &data)
{
    // Other action codes are ignored.
    if (code != browse::kActionRoom)
        return;
    // unwrap gives null when the data is not a room model, and then nothing opens.
    if (const auto room = core::unwrap<LiveRoomInfoModel>(data))
        UIViewControllerActionCategory::presentLiveRoomViewController(this, room);
}

// ---- MySubscriptionViewController

MySubscriptionViewController::MySubscriptionViewController(QObject *parent) : HistoricalRecordViewController(parent) {}

void MySubscriptionViewController::viewDidLoad()
{
    // The history set-up runs first, so the cell registration and separator style carry over.
    HistoricalRecordViewController::viewDidLoad();
    setTitle(browse::kSubscriptionTitle);
    navigationItem()->setTitle(browse::kSubscriptionTitle);
    tableView()->setBackgroundColor(Qt::white);
}

void MySubscriptionViewController::requestRooms()
{
    // The same API object, asked for relations instead of history.
    AppAPIHelper::shared().getMyAndUserAPI()->relationWithComplete(_completeBlock, _errorBlock);
}

QString MySubscriptionViewController::emptyDataTipsContent() { return kEmptySubscriptionText; }
