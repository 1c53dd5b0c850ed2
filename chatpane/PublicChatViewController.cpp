/*
 * Runs the room's chat list. Rows go into dataArray, with a height cache in heightArray that is
 * kept in step with it. reloadDataArray → showRows shows new rows at most once a frame, inserting
 * only the appended ones and then scrolling to the end. ChatMsg rows become styled lines lazily
 * and are cached in m_lines, keyed by message pointer. Trimming and status changes remove cache
 * entries, and a status change also re-measures the row. A tap on another user's message opens the
 * admin popup (admins) or a report confirmation (viewers), and a confirmed choice goes to the live
 * API or the delegate. A prize button, when the room has one, opens the delivery form.
 */
#include "chatpane/PublicChatViewController.h"

#include "app/api/AppAPIHelper.h"
#include "app/frame/UIViewControllerCategory.h"
#include "app/models/LiveModels.h"
#include "app/user/CurrentUserHelper.h"
#include "chatpane/ChatPaneTexts.h"
#include "chatpane/PublicChatAdminView.h"
#include "chatpane/PublicChatViewCell.h"
#include "kit/QRVUIViewControllerCategory.h"
#include "liveroom/ChatAttributedHelper.h"
#include "liveroom/ChatModels.h"
#include "liveroom/GiftViews.h"
#include "platform/core/Clock.h"
#include "platform/core/Scheduler.h"
#include "platform/core/Variant.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Style.h"
#include "platform/ui/Window.h"

#include <QMetaProperty>
#include <algorithm>
#include <QMutexLocker>

using namespace chatpane;

namespace {

constexpr double kQbWidth = 102.5;
constexpr double kQbHeight = 41;
constexpr double kQbRightMargin = 3;
constexpr double kQbTop = 35;

// A ChatMsg row, only when the row is exactly a chat message.
QSharedPointer<ChatMsg> chatMsgRow(const QVariant &row)
{
    // Subclasses of ChatMsg are rejected, so they are shown and tapped like any non-message row:
    // chatMsgConversionAttributed returns them unchanged.
    QSharedPointer<ChatMsg> msg = core::unwrap<ChatMsg>(row);
    if (msg && msg->metaObject() != &ChatMsg::staticMetaObject)
        return {};
    return msg;
}

// A field-by-field copy, so a confirmation acts on the message as it was tapped.
QSharedPointer<ChatMsg> copyOf(const ChatMsg &msg)
{
    auto copy = QSharedPointer<ChatMsg>::create();
    const QMetaObject *meta = msg.metaObject();
    // Starts after QObject's own properties, so objectName and the like are not copied; read-only
    // properties are skipped too. Because msgStatusChanged edits the listed ChatMsg in place, the
    // copy keeps the values it had when the row was tapped.
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        if (p.isWritable())
            p.write(copy.data(), p.read(&msg));
    }
    return copy;
}

} // namespace

PublicChatViewController::PublicChatViewController(QObject *parent) : BaseCustomTableViewController(parent) {}

PublicChatViewController::~PublicChatViewController() = default;

PublicChatAdminView *PublicChatViewController::currentChatAdminView() const { return m_chatAdminView; }

QBGetView *PublicChatViewController::currentQbView() const { return m_qbView; }

// ---- Lifecycle

void PublicChatViewController::viewDidLoad()
{
    // Heights are cleared while rows are kept; tableViewHeightForRowAtIndexPath measures them
    // again in row order.
    heightArray.clear();
    auto *table = new TouchTableView(QRectF(), ui::TableViewStyle::Plain, view());
    // Touch callbacks come back here, so touching the list closes the admin popup.
    table->setTouchDelegate(core::Weak<TouchTableViewDelegate>(this));
    setTableView(table);
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    BaseCustomTableViewController::viewDidLoad();
    table->setBackgroundColor(listBackgroundColor());
    table->registerNib(ui::Nib(kCellIdentifier), kCellIdentifier);
    // Dragging the list puts the keyboard away.
    connect(table, &ui::ScrollView::willBeginDragging, this, [this] { hideKeyboard(); });
    // The table was created with an empty rect; this gives it its real frame at once.
    viewDidLayoutSubviews();
}

QRectF PublicChatViewController::uncoveredListFrame()
{
    const QRectF b = view()->bounds();
    return QRectF(b.x(), b.y(), b.width(), std::max(0.0, b.height() - kInputBarHeight));
}

void PublicChatViewController::viewDidLayoutSubviews()
{
    ui::TableView *table = tableView();
    if (!table)
        return;
    QRectF frame = uncoveredListFrame();
    frame.setHeight(std::max(0.0, frame.height() - m_coveredBottom));
    // Returning when nothing changed stops every layout pass from forcing a scroll to the end.
    if (frame == table->frame())
        return;
    // Checked before the frame changes, with half a point of slack. A list that was at its end
    // keeps following new lines; one the user scrolled up stays where it is.
    const bool atEnd = table->contentOffset().y() >= table->maximumOffset().y() - 0.5;
    table->setFrame(frame);
    if (atEnd)
        scrollToBottom();
}

// ---- Called by the room

void PublicChatViewController::followParent(const QSharedPointer<LiveRoomModel> &liveModel)
{
    model = liveModel;
    // The viewer's own lines carry his role in this record.
    m_lines.clear();
}

void PublicChatViewController::didJoinData(const QSharedPointer<LiveRoomModel> &liveModel)
{
    followParent(liveModel);
    // The welcome line names the room; with no model, a plain connected notice is shown instead.
    // Either way the row is shown.
    addMsgWithArray(liveModel ? fillFormat(kWelcomeFormat, {liveModel->name}) : kChatConnected, true);
    if (liveModel && BaseModel::boolValue(liveModel->isQBi))
        isQBiBuildQbView(true);
}

void PublicChatViewController::addMsgWithArray(const QVariant &row, bool isReload)
{
    // Invalid rows are dropped before they reach dataArray.
    if (!row.isValid())
        return;
    addObject(row);
    reloadDataArray(isReload);
}

void PublicChatViewController::reloadDataArray(bool isReload)
{
    // A row added with isReload false stays unshown until a later call with true. While a reload
    // is queued, that queued run shows every row appended in the meantime.
    if (!isReload || m_reloadQueued)
        return;
    // Lines are shown at most once a frame: in a busy room the lines of one frame are laid out
    // and painted together.
    m_reloadQueued = true;
    // Bounded both ways, so a clock set back never holds the lines for longer than a frame.
    const double wait =
        m_lastReload < 0 ? 0 : std::clamp(m_lastReload + kFrameInterval - core::Clock::now(), 0.0, kFrameInterval);
    core::Scheduler::shared().after(wait, [this] {
        m_reloadQueued = false;
        m_lastReload = core::Clock::now();
        showRows();
    }, this);
}

void PublicChatViewController::showRows()
{
    ui::TableView *table = tableView();
    if (!table)
        return;
    const int shown = table->numberOfRowsInSection(0);
    const int rows = int(dataArray.size());
    // For example, with 10 rows shown and 13 rows held, rows 10–12 are inserted without animation.
    // Fewer rows, or a section count other than one, reloads the whole table. Equal counts change
    // nothing before the scroll.
    if (table->numberOfSections() == 1 && rows > shown) {
        QList<ui::IndexPath> added;
        added.reserve(rows - shown);
        for (int r = shown; r < rows; ++r)
            added.append(ui::IndexPath{0, r});
        table->insertRowsAtIndexPaths(added, false);
    } else if (table->numberOfSections() != 1 || rows != shown) {
        table->reloadData();
    }
    scrollToBottom();
}

void PublicChatViewController::scrollToBottom()
{
    ui::TableView *table = tableView();
    if (!table || dataArray.isEmpty())
        return;
    const ui::IndexPath last{0, int(dataArray.size()) - 1};
    QRectF row = table->rectForRowAtIndexPath(last);
    // A null rect means the row has no layout yet.
    if (row.isNull()) {
        // Not laid out yet: scrolling to the row lays the list out first.
        table->scrollToRowAtIndexPath(last, ui::TableViewScrollPosition::Bottom, false);
        row = table->rectForRowAtIndexPath(last);
        if (row.isNull())
            return;
    }
    // One move: the last line at the bottom, and above the bars that may cover the list's bottom.
    const double height = table->frame().height();
    // Puts the last row's bottom at the frame's bottom, bounded to the scroll range. For example,
    // a 300-point frame and a row ending at 1000 give 700. With a 50-point bottom inset, the
    // visible bottom is 950, which is still above the row, so the next check moves to the maximum
    // offset.
    double y = qBound(table->minimumOffset().y(), row.bottom() - height, table->maximumOffset().y());
    if (row.bottom() > y + height - table->contentInset().bottom + 0.5)
        y = table->maximumOffset().y();
    table->setContentOffset(QPointF(table->contentOffset().x(), y), false);
}

void PublicChatViewController::setCoveredBottom(double height)
{
    height = std::max(0.0, height);
    // The +1 on both sides is needed because qFuzzyCompare never matches when one value is 0.
    if (qFuzzyCompare(m_coveredBottom + 1, height + 1))
        return;
    m_coveredBottom = height;
    // Before the view loads there is no table; viewDidLoad applies the value through
    // viewDidLayoutSubviews.
    if (isViewLoaded())
        viewDidLayoutSubviews();
}

// ---- Rows and heights

void PublicChatViewController::addObject(const QVariant &row)
{
    // The mutex is recursive because isDeleteData, called below, locks it again on the same
    // thread.
    QMutexLocker locker(&m_lock);
    dataArray.append(row);
    // A height is cached only when every earlier row already has one. Otherwise the gap is left
    // for tableViewHeightForRowAtIndexPath to fill in order.
    if (heightArray.size() == dataArray.size() - 1)
        heightArray.append(PublicChatViewCell::calculateWithHeight(chatMsgConversionAttributed(dataArray.size() - 1)).toDouble());
    isDeleteData();
}

void PublicChatViewController::isDeleteData()
{
    // Every added row schedules a trim check instead of trimming inline. A misaligned cache is
    // then cleared, so all heights are measured again lazily.
    core::Scheduler::shared().after(0, [this] { removeDataAndReload(); }, this);
    QMutexLocker locker(&m_lock);
    if (heightArray.size() != dataArray.size())
        heightArray.clear();
}

void PublicChatViewController::removeDataAndReload()
{
    // For example, at 601 rows the first 200 go, leaving 401.
    static constexpr qsizetype kLimit = 601;
    static constexpr qsizetype kDrop = 200;
    QMutexLocker locker(&m_lock);
    // Trimming waits until the height cache is aligned, because dropping 200 from both lists would
    // otherwise pair heights with the wrong rows.
    if (dataArray.size() < kLimit || heightArray.size() != dataArray.size())
        return;
    for (qsizetype i = 0; i < kDrop; ++i) {
        // The cache entries of the dropped messages go too, releasing the message each entry
        // holds.
        if (QSharedPointer<ChatMsg> msg = chatMsgRow(dataArray.at(i)))
            m_lines.remove(msg.data());
    }
    dataArray.remove(0, kDrop);
    heightArray.remove(0, kDrop);
    if (ui::TableView *table = tableView()) {
        // The rows on show stay put when the dropped ones lie above them (as they do with the
        // list at its end): nothing is laid out or painted again.
        if (table->numberOfSections() == 1 && table->numberOfRowsInSection(0) >= kDrop)
            table->deleteLeadingRows(0, int(kDrop));
        else
            table->reloadData();
        scrollToBottom();
    }
}

QVariant PublicChatViewController::chatMsgConversionAttributed(qint64 index) const
{
    // An out-of-range index gives an invalid QVariant, which the cell shows blank and measures as
    // 0.
    if (index < 0 || index >= dataArray.size())
        return {};
    const QVariant &row = dataArray.at(index);
    QSharedPointer<ChatMsg> msg = chatMsgRow(row);
    if (!msg)
        return row;
    auto it = m_lines.constFind(msg.data());
    if (it != m_lines.cend())
        return it->line;
    // The line is built with the current room model, which carries the viewer's role. A failed
    // send gets a mark appended in the notice colour.
    ui::StyledText line = ChatAttributedHelper::shared().chatMsgSendMessage(*msg, model.data());
    if (msg->status == ChatMsgStatusSendFailed)
        line.append(kSendFailedMark, plainLineColor(), ui::Font::system(kChatFontSize));
    const QVariant shown = QVariant::fromValue(line);
    // The entry holds the message, so its pointer key cannot be reused by another ChatMsg while
    // the entry exists.
    m_lines.insert(msg.data(), ShownLine{msg, shown});
    return shown;
}

bool PublicChatViewController::msgStatusChanged(const QString &uuid, qint64 status)
{
    if (uuid.isEmpty())
        return false;
    QMutexLocker locker(&m_lock);
    // Searches from the newest row, and stops at the first match.
    for (qsizetype i = dataArray.size() - 1; i >= 0; --i) {
        QSharedPointer<ChatMsg> msg = chatMsgRow(dataArray.at(i));
        if (!msg || msg->uuid != uuid)
            continue;
        msg->status = status;
        // The cache entry is removed so the line is rebuilt with its new status. The height is
        // updated only if it was already cached; a missing one is measured later in order.
        m_lines.remove(msg.data());
        if (i < heightArray.size())
            heightArray[i] = PublicChatViewCell::calculateHeight(chatMsgConversionAttributed(i));
        // Drawn with the next batch of lines (held back, like them, while the list is hidden).
        if (tableView() && tableView()->numberOfRowsInSection(0) > i)
            tableView()->reloadRowsAtIndexPaths({ui::IndexPath{0, int(i)}}, false);
        return true;
    }
    return false;
}

QString PublicChatViewController::tableViewCellIdentifierForRowAtIndexPath(ui::TableView *, const ui::IndexPath &)
{
    return kCellIdentifier;
}

QVariant PublicChatViewController::tableViewCellDataForRowAtIndexPath(ui::TableView *, const ui::IndexPath &indexPath)
{
    return chatMsgConversionAttributed(indexPath.row);
}

double PublicChatViewController::tableViewHeightForRowAtIndexPath(ui::TableView *, const ui::IndexPath &indexPath)
{
    QMutexLocker locker(&m_lock);
    const qsizetype row = indexPath.row;
    if (row < 0 || row >= dataArray.size())
        return 0;
    // Missing heights are measured in row order, so the cache stays aligned with the rows even
    // when a later row is asked first.
    while (heightArray.size() <= row)
        heightArray.append(PublicChatViewCell::calculateHeight(chatMsgConversionAttributed(heightArray.size())));
    return heightArray.at(row);
}

// ---- Taps

void PublicChatViewController::tableViewDidSelectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath)
{
    tableView->deselectRowAtIndexPath(indexPath, false);
    // Out of range, dataArray.value gives an invalid variant, so no message is found.
    const QSharedPointer<ChatMsg> msg = chatMsgRow(dataArray.value(indexPath.row));
    if (!msg)
        return;
    const CurrentUserHelper &user = CurrentUserHelper::shared();
    // A logged-in viewer's taps on their own messages do nothing.
    if (user.isLogin() && msg->fromid == user.uid())
        return;
    // With no room model the tapper counts as a viewer.
    bossLevel(model ? BaseModel::integerValue(model->uIdentity) : kRoleViewer, msg);
}

void PublicChatViewController::bossLevel(qint64 level, const QSharedPointer<ChatMsg> &msg)
{
    if (!msg)
        return;
    // Admin roles get the popup and viewers get the report confirmation; any other role does
    // nothing.
    if (level >= kRoleFirstAdmin && level <= kRoleLastAdmin) {
        chatAdminView()->controlUser(msg);
    } else if (level == kRoleViewer) {
        adminWithType(kActionReport, copyOf(*msg));
    }
}

void PublicChatViewController::tableViewTouchesBegan(TouchTableView *, const QPointF &) { deallocChatAdminView(); }

// ---- Popup and confirmations

PublicChatAdminView *PublicChatViewController::chatAdminView()
{
    if (!m_chatAdminView) {
        // If the nib does not load, a plainly built popup is used.
        auto *popup = QRVNibView::loadFromNib<PublicChatAdminView>();
        if (!popup)
            popup = new PublicChatAdminView;
        QRectF frame(0, 0, PublicChatAdminView::kWidth, PublicChatAdminView::kHeight);
        frame.moveCenter(tableView() ? tableView()->center() : view()->bounds().center());
        popup->setFrame(frame);
        // The popup's actions arrive in viewDidAction.
        popup->setDelegate(core::Weak<QRVViewActionProtocol>(this));
        view()->addSubview(popup);
        m_chatAdminView = popup;
    }
    return m_chatAdminView;
}

void PublicChatViewController::deallocChatAdminView()
{
    if (!m_chatAdminView)
        return;
    PublicChatAdminView *popup = m_chatAdminView;
    // Cleared first, so any call reached during removal sees no popup.
    m_chatAdminView = nullptr;
    popup->removeFromSuperview();
    // It may be inside its own button's handler.
    popup->deleteLater();
}

void PublicChatViewController::viewDidAction(ui::View *, qint64 code, const QVariant &data)
{
    // If the data holds no ChatMsg, adminWithType returns. Every action closes the popup.
    if (code == kActionMute || code == kActionReport)
        adminWithType(code, core::unwrap<ChatMsg>(data));
    else if (code == kActionPrize)
        getPrize();
    deallocChatAdminView();
}

void PublicChatViewController::adminWithType(qint64 type, const QSharedPointer<ChatMsg> &msg)
{
    if (!msg || (type != kActionMute && type != kActionReport))
        return;
    const bool mute = type == kActionMute;
    const QString message = mute ? fillFormat(kMuteConfirmFormat, {msg->name})
                                 : fillFormat(kReportConfirmFormat, {msg->name, msg->content});
    auto *alert = new ui::AlertView(QString(), message, kCancelButton, {mute ? kMuteButton : kReportButton});
    // The alert can outlive this controller; the guard makes a late answer do nothing.
    QPointer<PublicChatViewController> self(this);
    // Any button other than cancel carries out the action.
    const int cancel = alert->cancelButtonIndex();
    alert->show([self, cancel, type, msg](int index) {
        if (self && index != cancel)
            self->doAdminPower(type, msg);
    });
    deallocChatAdminView();
}

void PublicChatViewController::doAdminPower(qint64 type, const QSharedPointer<ChatMsg> &msg)
{
    if (type == kActionMute)
        noTalk(msg);
    else if (type == kActionReport)
        reportUser(msg);
}

void PublicChatViewController::noTalk(const QSharedPointer<ChatMsg> &msg)
{
    if (!msg)
        return;
    QPointer<PublicChatViewController> self(this);
    // With no room model, an empty room id is sent.
    AppAPIHelper::shared().getLiveAPI()->doNoTalkWithRoomID(
        model ? model->roomid : QString(), msg->fromid, kMuteType,
        [self](const QVariant &) {
            if (self)
                QRVUIViewControllerCategory::showTips(self, kMuteDone);
        },
        [self](const AppError &error) {
            if (self)
                UIViewControllerCategory::showError(self, error);
        });
}

void PublicChatViewController::reportUser(const QSharedPointer<ChatMsg> &msg)
{
    // With no delegate, the report goes nowhere.
    if (PublicChatViewControllerDelegate *d = delegate.get())
        d->reportUser(msg);
}

// ---- Q-coin prize

QBGetView *PublicChatViewController::qbView()
{
    if (!m_qbView) {
        const double width = ui::Screen::main().applicationFrame().width();
        // Placed at the top right of the application frame.
        auto *button = new QBGetView(QRectF(width - kQbWidth - kQbRightMargin, kQbTop, kQbWidth, kQbHeight));
        button->setDelegate(core::Weak<QRVViewActionProtocol>(this));
        view()->addSubview(button);
        m_qbView = button;
    }
    return m_qbView;
}

void PublicChatViewController::isQBiBuildQbView(bool isQBi)
{
    // False leaves an existing button in place.
    if (isQBi)
        qbView();
}

void PublicChatViewController::removeQBView()
{
    if (!m_qbView)
        return;
    QBGetView *button = m_qbView;
    m_qbView = nullptr;
    button->removeFromSuperview();
    button->deleteLater();
}

void PublicChatViewController::getPrize()
{
    ui::ViewController *parent = parentViewController();
    // The prize needs a parent that implements PublicChatParent; otherwise the tap does nothing.
    auto *room = dynamic_cast<PublicChatParent *>(parent);
    if (!room)
        return;
    if (!room->isQBi()) {
        room->showTips(kPrizeNotYet);
        return;
    }
    QPointer<PublicChatViewController> self(this);
    UIViewControllerActionCategory::presentViewControllerWithIdentifier(
        parent, kAddressScene, true, [self](ui::ViewController *form) {
            form->setProperty("isOnlyQQ", true);
            form->setProperty("isPresent", true);
            form->setProperty("delegate", QVariant::fromValue<QObject *>(self.data()));
        });
}

void PublicChatViewController::saveOkWithIsOnlyQQ(bool isOnlyQQ, bool)
{
    // A saved address for the prize removes the button.
    if (isOnlyQQ)
        removeQBView();
}
