/*
 * Builds share payloads for Weibo and WeChat and hands them to each SDK, then takes the SDK's
 * answer through the URL-callback dispatcher. The shareFactory picks a subclass by tag and
 * registers it with the dispatcher; share sends only when the model holds an image. The outside
 * app's reply arrives in handleOpenURL, which passes the URL to the SDK (which calls back onResp
 * or didReceiveWeiboResponse) and then calls finish to leave the dispatcher.
 */
#include "account/ShareAPI.h"

#include "account/AccountTexts.h"
#include "account/FormTexts.h"
#include "platform/core/Bundle.h"

#include <QBuffer>
#include <QImage>
#include <QVariantList>

using namespace account;

// ---- ShareModel

bool ShareModel::hasImage() const
{
    // Only a QVariant holding a QImage itself counts, so another image type stored in the variant
    // is treated as no image.
    return image.metaType() == QMetaType::fromType<QImage>() && !image.value<QImage>().isNull();
}

QByteArray ShareModel::imageNSData() const
{
    if (!hasImage())
        return {};
    const QImage picture = image.value<QImage>();
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (picture.save(&buffer, "PNG"))
        return data;
    // After a failed PNG write the buffer may hold part of a file and sit past the start, so both
    // are reset before writing the JPEG.
    data.clear();
    buffer.seek(0);
    picture.save(&buffer, "JPEG", 100);
    return data;
}

// ---- ShareAPI

std::shared_ptr<ShareAPI> ShareAPI::shareFactory(int tag, core::Weak<ShareAPIDelegate> delegate)
{
    // The WeChat chat and timeline objects use the same app id as their key, so creating one
    // replaces a pending share of the other in the dispatcher.
    switch (tag) {
    case TagWeibo:
        return create<WBShare>(delegate);
    case TagWXSession:
        return create<WXTalkShare>(delegate);
    case TagWXTimeline:
        return create<WXFriendShare>(delegate);
    default:
        return nullptr;
    }
}

void ShareAPI::share(const QSharedPointer<ShareModel> &model)
{
    // With no model or no image nothing is sent, and the object stays registered until a
    // handleOpenURL call runs finish.
    if (model && model->hasImage())
        shareWithUIImage(model);
}

void ShareAPI::finish() { HandleOpenURLHelper::shared().removeHandleDelegate(this); }

// ---- WXShare

QString WXShare::appId() { return core::Bundle::value(kWXAppIdKey); }

QString WXShare::getKey() const { return appId(); }

void WXShare::shareWithUIImage(const QSharedPointer<ShareModel> &model)
{
    sdk::WXApi::registerApp(appId());
    sdk::WXMediaMessage message;
    message.title = model->title;
    message.description = model->content;
    message.setThumbImage(model->image.value<QImage>());
    sdk::WXWebpageObject page;
    page.webpageUrl = model->url;
    message.mediaObject = page;
    message.mediaTagName = kWXShareTagName;
    sdk::SendMessageToWXReq req;
    // A message with a web-page media object rather than plain text; the chat or timeline target
    // comes from the subclass's shareScene.
    req.bText = false;
    req.message = message;
    req.scene = shareScene();
    sdk::WXApi::sendReq(req);
}

bool WXShare::handleOpenURL(const QUrl &url)
{
    // The strong reference keeps the object alive through finish, which may drop the dispatcher's
    // hold on it.
    const auto self = weak_from_this().lock();
    const bool handled = sdk::WXApi::handleOpenURL(url, this);
    finish();
    return handled;
}

void WXShare::onReq(const sdk::BaseReq &) {}

void WXShare::onResp(const sdk::BaseResp &resp)
{
    // Only a send-message answer whose code is WXSuccess reaches shareOkShareAPI; any other answer
    // is dropped.
    if (dynamic_cast<const sdk::SendMessageToWXResp *>(&resp) && resp.errCode == sdk::WXSuccess)
        shareOkShareAPI();
}

// ---- WBShare

QString WBShare::appKey() { return core::Bundle::value(kWBAppKeyKey); }

// The dispatcher matches callbacks on this key, the SDK's callback scheme built from the app key.
QString WBShare::getKey() const { return sdk::WeiboSDK::callbackScheme(appKey()); }

QVariantMap WBShare::shareUserInfo()
{
    return {{QStringLiteral("ShareMessageFrom"), kShareMessageFrom},
            {QStringLiteral("Other_Info_1"), 123},
            {QStringLiteral("Other_Info_2"), QVariantList{QStringLiteral("obj1"), QStringLiteral("obj2")}},
            {QStringLiteral("Other_Info_3"),
             QVariantMap{{QStringLiteral("key1"), QStringLiteral("obj1")}, {QStringLiteral("key2"), QStringLiteral("obj2")}}}};
}

QString WBShare::messageText(const ShareModel &model)
{
    // For example url "u", title "t" and content "c" give "u\nt\nc".
    return model.url + QLatin1Char('\n') + model.title + QLatin1Char('\n') + model.content;
}

void WBShare::shareWithUIImage(const QSharedPointer<ShareModel> &model)
{
    sdk::WeiboSDK::registerApp(appKey());
    sdk::WBMessageObject message;
    message.text = messageText(*model);
    sdk::WBImageObject picture;
    picture.imageData = model->imageNSData();
    message.imageObject = picture;
    sdk::WBSendMessageToWeiboRequest request = sdk::WBSendMessageToWeiboRequest::requestWithMessage(message);
    request.userInfo = shareUserInfo();
    sdk::WeiboSDK::sendRequest(request);
}

bool WBShare::handleOpenURL(const QUrl &url)
{
    const auto self = weak_from_this().lock();
    const bool handled = sdk::WeiboSDK::handleOpenURL(url, this);
    finish();
    return handled;
}

void WBShare::didReceiveWeiboRequest(const sdk::WBBaseRequest &) {}

void WBShare::didReceiveWeiboResponse(const sdk::WBBaseResponse &response)
{
    if (dynamic_cast<const sdk::WBSendMessageToWeiboResponse *>(&response)
        && response.statusCode == sdk::WeiboSDKResponseStatusCodeSuccess)
        shareOkShareAPI();
}
