#pragma once
// Sample list screens on the base controller chains, as the browse and account screens build
// them: rows are kit cells, requests go through app/api. Replies can be held back and delivered
// later, in the order a test chooses, as a slow network would.
#include "app/api/AppAPIHelper.h"
#include "app/frame/BaseTableViewController.h"
#include "app/frame/BaseViewController.h"
#include "app/models/LiveModels.h"
#include "app/user/CurrentUserHelper.h"
#include "kit/QRVTableViewCell.h"
#include "platform/core/Variant.h"
#include "platform/ui/Label.h"
#include "platform/ui/Registry.h"
#include "platform/ui/Style.h"

#include <QStringList>
#include <functional>

namespace chains {

inline const QString kRoomRow = QStringLiteral("RoomRow");
inline const QString kPrizeRow = QStringLiteral("PrizeRow");
constexpr double kRoomRowHeight = 120;

// One room of a list: its title and anchor; a tap on the row reports 65541 with the room.
class RoomRow : public QRVTableViewCell {
    Q_OBJECT
public:
    RoomRow() : QRVTableViewCell(kRoomRow)
    {
        anchor = new ui::Label(QRectF(15, 70, 345, 20), contentView());
        anchor->setFont(ui::Font::system(12));
        anchor->setTextColor(QColor(128, 128, 128));
    }
    void update(const QVariant &data) override
    {
        room = core::unwrap<LiveRoomInfoModel>(data);
        textLabel()->setText(room ? room->name : QString());
        anchor->setText(room ? room->nickName + QStringLiteral(" · ") + room->gameName : QString());
    }
    void layoutSubviews() override
    {
        QRVTableViewCell::layoutSubviews();
        textLabel()->setFrame(QRectF(15, 30, bounds().width() - 30, 30));
    }
    ui::Label *anchor;
    QSharedPointer<LiveRoomInfoModel> room;
};

// Replies as they come back: delivered at once, or held until the test releases them.
struct ReplyGate {
    struct Held {
        qint64 page;
        std::function<void()> deliver;
    };
    bool hold = false;
    QStringList asked;   // "page N" in request order
    QStringList arrived; // "page N ok|error" in arrival order
    QList<Held> held;

    // Wraps the screen's two callbacks (taken as they are now) for a request of `page`.
    std::pair<CompleteBlock, ErrorBlock> wrap(qint64 page, CompleteBlock complete, ErrorBlock error)
    {
        asked << QStringLiteral("page %1").arg(page);
        auto ok = [this, page, complete](const QVariant &data) {
            arrived << QStringLiteral("page %1 ok").arg(page);
            pass(page, [complete, data] { complete(data); });
        };
        auto failed = [this, page, error](const AppError &e) {
            arrived << QStringLiteral("page %1 error").arg(page);
            pass(page, [error, e] { error(e); });
        };
        return {ok, failed};
    }
    void pass(qint64 page, std::function<void()> deliver)
    {
        if (hold)
            held.append({page, std::move(deliver)});
        else
            deliver();
    }
    // Delivers the held reply of `page`; false when none is held.
    bool release(qint64 page)
    {
        for (qsizetype i = 0; i < held.size(); ++i) {
            if (held[i].page == page) {
                auto deliver = held.takeAt(i).deliver;
                deliver();
                return true;
            }
        }
        return false;
    }
};

// The live tab's room list on the table chain: pages of "/mobile/live/list.html".
class LiveListScreen : public BaseRefreshPageTableViewController {
    Q_OBJECT
public:
    ReplyGate gate;
    QString emptyText;

    QString tableViewCellIdentifierForRowAtIndexPath(ui::TableView *, const ui::IndexPath &) override { return kRoomRow; }
    QString emptyDataTipsContent() override { return emptyText; }
    void didRequest(qint64 page) override
    {
        auto [ok, failed] = gate.wrap(page, _completeBlock, _errorBlock);
        AppAPIHelper::shared().getLiveAPI()->liveListWihtPageIndex(int(page), ok, failed);
    }
    QStringList rowTitles() const
    {
        QStringList out;
        for (const QVariant &v : dataArray)
            out << core::unwrap<LiveRoomInfoModel>(v)->name;
        return out;
    }

protected:
    void viewDidLoad() override
    {
        BaseRefreshPageTableViewController::viewDidLoad();
        tableView()->setRowHeight(kRoomRowHeight);
        tableView()->registerClass<RoomRow>(kRoomRow);
    }
};

// Search results on the view-controller chain: one list of "/mobile/game/dosearch.html".
class SearchResultScreen : public BaseRefreshListCustomTableViewController {
    Q_OBJECT
public:
    QString keyword;
    ReplyGate gate;

    QString tableViewCellIdentifierForRowAtIndexPath(ui::TableView *, const ui::IndexPath &) override { return kRoomRow; }
    QString emptyDataTipsContent() override { return QStringLiteral("没有找到“%1”相关的直播").arg(keyword); }
    void didRequest() override
    {
        auto [ok, failed] = gate.wrap(1, _completeBlock, _errorBlock);
        AppAPIHelper::shared().getMyAndUserAPI()->searchResultWithName(keyword, ok, failed);
    }

protected:
    void viewDidLoad() override
    {
        BaseRefreshListCustomTableViewController::viewDidLoad();
        tableView()->registerClass<RoomRow>(kRoomRow);
    }
};

// The signed-in user's prize records on the view-controller chain (pages of ten); records the
// hook run after the signed-in-elsewhere alert.
class PrizeRecordScreen : public BaseRefreshPageCustomTableViewController {
    Q_OBJECT
public:
    ReplyGate gate;
    QStringList *events = nullptr;

    QString tableViewCellIdentifierForRowAtIndexPath(ui::TableView *, const ui::IndexPath &) override { return kPrizeRow; }
    void didRequest(qint64 page) override
    {
        auto [ok, failed] = gate.wrap(page, _completeBlock, _errorBlock);
        AppAPIHelper::shared().getMyAndUserAPI()->winningRecordWithIndex(int(page), ok, failed);
    }
    void tokenExpired() override
    {
        if (events)
            *events << QStringLiteral("tokenExpired signedIn=%1").arg(CurrentUserHelper::shared().isLogin());
    }

protected:
    void viewDidLoad() override
    {
        BaseRefreshPageCustomTableViewController::viewDidLoad();
        tableView()->registerClass<QRVTableViewCell>(kPrizeRow);
    }
};

// What the login scene stands for here: it notes when it is made and whether a user was still
// signed in then.
class LoginStandIn : public ui::ViewController {
    Q_OBJECT
public:
    static inline QStringList *events = nullptr;
    LoginStandIn()
    {
        setTitle(QStringLiteral("登录"));
        if (events)
            *events << QStringLiteral("login signedIn=%1").arg(CurrentUserHelper::shared().isLogin());
    }
};

} // namespace chains
