#pragma once
#include "account/HandleOpenURLHelper.h"
#include "platform/core/Weak.h"
#include "platform/sdk/WXApi.h"
#include "platform/sdk/WeiboSDK.h"

#include <QByteArray>
#include <QObject>
#include <QSharedPointer>
#include <QVariant>
#include <memory>

// What a share carries: a title, a description, a picture (used only when it is an image) and the
// link.
class ShareModel {
public:
    QString title;
    QString content;
    QVariant image;
    QString url;

    // The picture as PNG, or as JPEG at full quality when PNG cannot be made; empty without one.
    QByteArray imageNSData() const;
    bool hasImage() const;
};

class ShareAPI;

// Who hears that a share went through.
class ShareAPIDelegate {
public:
    virtual ~ShareAPIDelegate() = default;
    virtual void shareOkShareAPI(ShareAPI *share) = 0;
};

// One share to an outside app: sends the payload and then waits in the URL-callback dispatcher
// for the app's answer, which it hands to its SDK before leaving the dispatcher.
class ShareAPI : public QObject, public HandleOpenURLDelegate, public std::enable_shared_from_this<ShareAPI> {
    Q_OBJECT
public:
    // Target tags of the share panel's buttons.
    enum Tag { TagWeibo = 10001, TagWXSession = 10004, TagWXTimeline = 10005 };

    // The share object of a target with its delegate set, registered with the dispatcher in place
    // of any earlier object with its key; null for an unknown tag.
    static std::shared_ptr<ShareAPI> shareFactory(int tag, core::Weak<ShareAPIDelegate> delegate);

    // Shares the model when it carries an image; nothing otherwise.
    void share(const QSharedPointer<ShareModel> &model);
    virtual void shareWithUIImage(const QSharedPointer<ShareModel> &) {}
    void shareOkShareAPI() {}

    bool handleOpenURL(const QUrl &) override { return false; }
    QString getKey() const override { return {}; }

    core::Weak<ShareAPIDelegate> delegate;

protected:
    ShareAPI() = default;
    // Leaves the dispatcher (the caller keeps the object alive until it returns).
    void finish();
    template <typename T>
    static std::shared_ptr<ShareAPI> create(core::Weak<ShareAPIDelegate> delegate)
    {
        std::shared_ptr<T> object(new T);
        object->delegate = delegate;
        HandleOpenURLHelper::shared().replaceHandleDelegate(object);
        return object;
    }
};

// A web page to WeChat; the scene decides between a chat and the timeline.
class WXShare : public ShareAPI, public sdk::WXApiDelegate {
    Q_OBJECT
public:
    virtual int shareScene() const { return sdk::WXSceneSession; }
    void shareWithUIImage(const QSharedPointer<ShareModel> &model) override;

    bool handleOpenURL(const QUrl &url) override;
    QString getKey() const override;
    void onReq(const sdk::BaseReq &req) override;
    void onResp(const sdk::BaseResp &resp) override;

    static QString appId();

protected:
    friend class ShareAPI;
};

// A WeChat chat.
class WXTalkShare : public WXShare {
    Q_OBJECT
public:
    int shareScene() const override { return sdk::WXSceneSession; }

protected:
    friend class ShareAPI;
};

// The WeChat timeline.
class WXFriendShare : public WXShare {
    Q_OBJECT
public:
    int shareScene() const override { return sdk::WXSceneTimeline; }

protected:
    friend class ShareAPI;
};

// A text with the link and the picture to Weibo.
class WBShare : public ShareAPI, public sdk::WeiboSDKDelegate {
    Q_OBJECT
public:
    void shareWithUIImage(const QSharedPointer<ShareModel> &model) override;

    bool handleOpenURL(const QUrl &url) override;
    QString getKey() const override;
    void didReceiveWeiboRequest(const sdk::WBBaseRequest &request) override;
    void didReceiveWeiboResponse(const sdk::WBBaseResponse &response) override;

    static QString appKey();
    // The user information that goes with a share request.
    static QVariantMap shareUserInfo();
    // The text of the Weibo message: link, title and description, one per line.
    static QString messageText(const ShareModel &model);

protected:
    friend class ShareAPI;
};
