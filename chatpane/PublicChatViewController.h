#pragma once
#include "account/MyDelegates.h"
#include "app/frame/BaseViewController.h"
#include "app/util/TouchTableView.h"
#include "kit/QRVViewProtocols.h"
#include "platform/core/Weak.h"

#include <QHash>
#include <QPointer>
#include <QRecursiveMutex>
#include <QSharedPointer>
#include <QVariant>

class ChatMsg;
class LiveRoomModel;
class PublicChatAdminView;
class QBGetView;

// Who hears what the chat pane's viewer reports (the room).
class PublicChatViewControllerDelegate {
public:
    virtual ~PublicChatViewControllerDelegate() = default;
    virtual void reportUser(const QSharedPointer<ChatMsg> &msg) = 0;
};

// What the chat pane asks of the room screen that holds it (its parent view controller).
class PublicChatParent {
public:
    virtual ~PublicChatParent() = default;
    // True once the room's watching countdown for the Q-coin prize has ended.
    virtual bool isQBi() const = 0;
    // A short tip over the room screen.
    virtual void showTips(const QString &text) = 0;
};

// The room's chat pane: the scrolling list of chat lines under the player, bounded in size, with
// the administrator popup, the report confirmation and the Q-coin prize button.
// A row is a chat message (core::wrap of a QSharedPointer<ChatMsg>), a styled line
// (QVariant::fromValue(ui::StyledText)) or a plain notice (QString); anything else shows a blank.
// The oldest 200 rows go once the list reaches 601.
class PublicChatViewController : public BaseCustomTableViewController,
                                 public ui::TableViewRowHeightDelegate,
                                 public ui::TableViewDidSelectDelegate,
                                 public TouchTableViewBeganDelegate,
                                 public QRVViewActionProtocol,
                                 public GoodsAddressTableViewControllerDelegate {
    Q_OBJECT
public:
    explicit PublicChatViewController(QObject *parent = nullptr);
    ~PublicChatViewController() override;

    // Called by the room.
    void followParent(const QSharedPointer<LiveRoomModel> &model);
    void didJoinData(const QSharedPointer<LiveRoomModel> &model);
    void addMsgWithArray(const QVariant &row, bool isReload);
    void reloadDataArray(bool isReload);

    // Table hooks.
    QString tableViewCellIdentifierForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    QVariant tableViewCellDataForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    void tableViewTouchesBegan(TouchTableView *tableView, const QPointF &point) override;

    // Popup and prize-button actions: 100 mute, 101 report, 666 prize.
    void viewDidAction(ui::View *view, qint64 code, const QVariant &data) override;
    // From the delivery form.
    void saveOkWithIsOnlyQQ(bool isOnlyQQ, bool isOnlyOtherAddress) override;

    // The row at `index` as shown: a ChatMsg becomes its attributed line, other rows as they are.
    QVariant chatMsgConversionAttributed(qint64 index) const;
    void bossLevel(qint64 level, const QSharedPointer<ChatMsg> &msg);
    void adminWithType(qint64 type, const QSharedPointer<ChatMsg> &msg);
    void doAdminPower(qint64 type, const QSharedPointer<ChatMsg> &msg);
    void noTalk(const QSharedPointer<ChatMsg> &msg);
    void reportUser(const QSharedPointer<ChatMsg> &msg);
    void getPrize();
    QBGetView *qbView();
    void isQBiBuildQbView(bool isQBi);
    void removeQBView();
    PublicChatAdminView *chatAdminView();
    void deallocChatAdminView();
    void addObject(const QVariant &row);
    void isDeleteData();
    void removeDataAndReload();
    // The send status of one of the viewer's own lines (by message id): its row is drawn and
    // measured again, so a line that did not go out says so. False when no row has that id.
    bool msgStatusChanged(const QString &uuid, qint64 status);
    // Where the list lies in the pane while nothing covers it (the pane less the input bar's room).
    QRectF uncoveredListFrame();
    // Points at the bottom of that frame that other views cover (the gift and notice bars, the
    // input bar, the keyboard): the list ends where they begin, so no line shows between or
    // under them, and the last line stays in sight.
    void setCoveredBottom(double height);

    // The open popup and the prize button, when present (no creation).
    PublicChatAdminView *currentChatAdminView() const;
    QBGetView *currentQbView() const;

    QList<double> heightArray;
    QSharedPointer<LiveRoomModel> model;
    core::Weak<PublicChatViewControllerDelegate> delegate;

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    void scrollToBottom();
    // Brings the table up to the rows: appended rows are added to what is shown, anything else
    // reloads it; then the list goes to its last line.
    void showRows();

    struct ShownLine {
        QSharedPointer<ChatMsg> msg; // keeps the key alive
        QVariant line;
    };

    QPointer<PublicChatAdminView> m_chatAdminView;
    QPointer<QBGetView> m_qbView;
    QRecursiveMutex m_lock;
    // Styled lines of the chat messages, made once per message (and again when its status or the
    // viewer's role changes).
    mutable QHash<const ChatMsg *, ShownLine> m_lines;
    double m_coveredBottom = 0;
    bool m_reloadQueued = false;
    double m_lastReload = -1;
};
