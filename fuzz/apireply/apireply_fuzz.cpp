// The API reply path on outside bytes: the first byte picks the charset the reply declares, the rest
// is the body. The body goes through the HTTP client's reading (charset, one JSON parse) and the
// envelope, then through the model step of every model class, as one model and as a list. A model
// that maps must survive its own dictionary: mapped back from it, it equals itself.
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

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QCoreApplication app(*argc, *argv);
    modelClasses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    net::HttpResponse response;
    response.mediaType = QStringLiteral("text/html");
    response.charset = QString::fromLatin1(kCharsets[data[0] % std::size(kCharsets)]);
    response.body = QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    if (!net::HttpClient::readBody(response, nullptr))
        return 0;
    (void)response.text();

    int calls = 0;
    const ErrorBlock counted = [&calls](const AppError &) { ++calls; };
    BaseHttpAPI::handleReply(response, BaseHttpAPI::ReplyKind::Raw, nullptr, [&calls](const QVariant &) { ++calls; },
                             counted);
    for (const ModelClass *cls : modelClasses()) {
        BaseHttpAPI::handleReply(
            response, BaseHttpAPI::ReplyKind::Model, cls,
            [&calls](const QVariant &v) {
                ++calls;
                checkRoundTrip(v);
            },
            counted);
        BaseHttpAPI::handleReply(
            response, BaseHttpAPI::ReplyKind::Models, cls,
            [&calls](const QVariant &v) {
                ++calls;
                for (const QVariant &m : v.toList())
                    checkRoundTrip(m);
            },
            counted);
    }
    // Exactly one callback for each handling.
    if (calls != 1 + 2 * int(modelClasses().size()))
        std::abort();
    return 0;
}
