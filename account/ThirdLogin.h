#pragma once
#include "account/BaseLogin.h"
#include "account/HandleOpenURLHelper.h"
#include "app/api/ThirdLoginInfo.h"
#include "platform/sdk/WXApi.h"
#include "platform/sdk/WeiboSDK.h"

#include <functional>
#include <optional>

// Sign-in with an outside account: waits in the URL-callback dispatcher for the outside app's
// answer, reads the user's profile from the outside service, then signs in to our own service
// with it. Leaves the dispatcher on every final answer.
class BaseThirdLogin : public BaseLogin, public HandleOpenURLDelegate {
    Q_OBJECT
public:
    ~BaseThirdLogin() override;

    // Makes a sign-in object of type T and registers it with the dispatcher in place of any
    // earlier attempt with the same key.
    template <typename T>
    static std::shared_ptr<T> create()
    {
        std::shared_ptr<T> object(new T);
        HandleOpenURLHelper::shared().replaceHandleDelegate(object);
        return object;
    }

    // The service's own login by outside account with `userInfo` (the subclasses' `login` starts
    // the outside flow and calls this once the record is filled).
    void login() override;
    void didOk(const QSharedPointer<CurrentUserInfo> &user) override;
    void didError(const AppError &error) override;

    bool handleOpenURL(const QUrl &) override { return false; }
    QString getKey() const override { return {}; }

    QSharedPointer<ThirdLoginInfo> userInfo() const { return m_userInfo; }

protected:
    BaseThirdLogin();
    // Unsigned GET to the outside service; a transport failure ends the attempt through didError.
    void httpReqeustWithUrl(const QString &url, const QVariantMap &parameters,
                            std::function<void(const QVariant &)> complete);
    // Leaves the dispatcher (the object may be freed once the caller's reference goes).
    void finish();
    // "<scheme>://<host>" of an outside API, from the configuration.
    static QString apiBase(const QString &configKey);

    QSharedPointer<ThirdLoginInfo> m_userInfo;

private:
    std::unique_ptr<BaseHttpAPI> m_http;
};

// WeChat sign-in: an authorisation code from the WeChat app, then WeChat's access-token and
// user-info requests. Each attempt sends a random state and takes only an answer carrying it.
class WXLogin : public BaseThirdLogin, public sdk::WXApiDelegate {
    Q_OBJECT
public:
    void login() override;

    void onReq(const sdk::BaseReq &req) override;
    void onResp(const sdk::BaseResp &resp) override;

    bool handleOpenURL(const QUrl &url) override;
    QString getKey() const override;

    // The state of the authorisation request in flight (empty before `login`).
    QString state() const { return m_state; }

    static QString appId();

protected:
    WXLogin();
    friend class BaseThirdLogin;

private:
    void getAccess_token(const QString &code);
    void getWXUserInfo(const QVariant &reply);
    void didWXUserInfo(const QVariant &reply);
    // False (after reporting) for a reply with "errmsg" or one that is not an object.
    bool checkWXData(const QVariant &reply);

    QString m_state;
};

// Weibo sign-in: the user's id and an access token from the Weibo app, then Weibo's user-info
// request.
class WBLogin : public BaseThirdLogin, public sdk::WeiboSDKDelegate {
    Q_OBJECT
public:
    void login() override;

    void didReceiveWeiboRequest(const sdk::WBBaseRequest &request) override;
    void didReceiveWeiboResponse(const sdk::WBBaseResponse &response) override;

    bool handleOpenURL(const QUrl &url) override;
    QString getKey() const override;

    const std::optional<sdk::WBAuthorizeResponse> &authorizeResponse() const { return m_authorizeResponse; }

    static QString appKey();
    // The user information that goes with the authorisation request.
    static QVariantMap authorizeUserInfo();

protected:
    WBLogin();
    friend class BaseThirdLogin;

private:
    void getUserInfo();
    void didWBUserInfo(const QVariant &reply);

    std::optional<sdk::WBAuthorizeResponse> m_authorizeResponse;
};
