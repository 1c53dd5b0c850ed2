// The API reply path on outside bytes: the first byte picks the charset the reply declares, the rest
// is the body. The HTTP client reads and parses the body once; the document goes through the
// envelope and the model step of every model class, as one model and as a list, with exactly one
// callback each time. A model that maps must survive its own dictionary: mapped back from it, it
// equals itself.
#include "app/api/BaseHttpAPI.h"
#include "app/api/ThirdLoginInfo.h"
#include "app/models/AccountModels.h"
#include "app/models/HomeModels.h"
#include "app/models/LiveModels.h"
#include "app/models/UserModels.h"
#include "platform/core/Variant.h"
#include "platform/net/HttpClient.h"

#include <QCoreApplication>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

const QList<const ModelClass *> &modelClasses()
{
    static const QList<const ModelClass *> classes{
        &ModelClass::of<LiveRoomInfoModel>(),   &ModelClass::of<LiveRoomModel>(),
        &ModelClass::of<CategoryModel>(),       &ModelClass::of<LiveAllModel>(),
        &ModelClass::of<LiveGameModel>(),       &ModelClass::of<LiveGameHomeModel>(),
        &ModelClass::of<HomeBannerModel>(),     &ModelClass::of<LiveGameRoomsModel>(),
        &ModelClass::of<SearchHotModel>(),      &ModelClass::of<SearchHotListModel>(),
        &ModelClass::of<GameListModel>(),       &ModelClass::of<HomeRooms1Model>(),
        &ModelClass::of<HomeRooms2Model>(),     &ModelClass::of<HomePageModel>(),
        &ModelClass::of<BannerModel>(),         &ModelClass::of<HomeModel>(),
        &ModelClass::of<BaseUserInfoModel>(),   &ModelClass::of<CurrentUserInfo>(),
        &ModelClass::of<MyPageUserInfoModel>(), &ModelClass::of<ModifyInfoModel>(),
        &ModelClass::of<GiftSuccessModel>(),    &ModelClass::of<DayTacketsModel>(),
        &ModelClass::of<WinningRecordModel>(),  &ModelClass::of<AddressModel>(),
        &ModelClass::of<AnchorModel>(),         &ModelClass::of<AnchorListModel>(),
        &ModelClass::of<ApplicationStatusModel>(), &ModelClass::of<ThirdLoginInfo>(),
    };
    return classes;
}

const char *const kCharsets[] = {"", "utf-8", "gbk", "gb18030", "big5", "iso-8859-1", "utf-16", "x-unknown"};

void checkRoundTrip(const QVariant &wrapped)
{
    const QSharedPointer<BaseModel> model = core::unwrap<BaseModel>(wrapped);
    if (!model)
        std::abort();
    const QSharedPointer<BaseModel> back = ModelMapper::fromJson(model->modelClass(), ModelMapper::toJson(*model));
    if (!back || !back->isEqual(*model) || !model->copy()->isEqual(*model))
        std::abort();
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QCoreApplication app(*argc, *argv);
    modelClasses();
    return 0;
}

// What one handling gave: the error, or the models (one, or a list).
struct Seen {
    int calls = 0;
    std::optional<AppError> error;
    QList<QSharedPointer<BaseModel>> models;
    bool list = false;
};

Seen handled(const net::HttpResponse &response, BaseHttpAPI::ReplyKind kind, const ModelClass *cls)
{
    Seen seen;
    BaseHttpAPI::handleReply(
        response, kind, cls,
        [&seen, kind](const QVariant &v) {
            ++seen.calls;
            seen.list = kind == BaseHttpAPI::ReplyKind::Models;
            for (const QVariant &m : seen.list ? v.toList() : QVariantList{v}) {
                checkRoundTrip(m);
                seen.models.append(core::unwrap<BaseModel>(m));
            }
        },
        [&seen](const AppError &e) {
            ++seen.calls;
            seen.error = e;
        });
    return seen;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    net::HttpResponse response;
    response.mediaType = QStringLiteral("text/html");
    response.charset = QString::fromLatin1(kCharsets[data[0] % std::size(kCharsets)]);
    response.body = QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    net::Error notJson;
    if (!net::HttpClient::readBody(response, &notJson)) {
        if (notJson.domain != net::Error::kDomain || notJson.code != net::Error::NotJson)
            std::abort(); // a body that is not JSON fails as the client words it
        return 0;
    }
    (void)response.text();

    int calls = 0;
    BaseHttpAPI::handleReply(response, BaseHttpAPI::ReplyKind::Raw, nullptr, [&calls](const QVariant &) { ++calls; },
                             [&calls](const AppError &) { ++calls; });
    if (calls != 1) // exactly one callback for each handling
        std::abort();
    for (const ModelClass *cls : modelClasses()) {
        for (const auto kind : {BaseHttpAPI::ReplyKind::Model, BaseHttpAPI::ReplyKind::Models}) {
            if (handled(response, kind, cls).calls != 1)
                std::abort();
        }
    }
    return 0;
}
