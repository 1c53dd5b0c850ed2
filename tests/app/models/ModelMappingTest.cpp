/*
 * Tests the JSON model mapper. Each model class maps every key of its reply and turns back into
 * the same JSON. Renamed keys and nested lists land in their fields, while null or missing keys
 * leave fields null. One value of the wrong kind anywhere fails the whole model with the
 * parse-failed error. Array mapping, API payload wrappers, dictionary round trips, deep copies and
 * equality are covered too. Two local model classes check setter-backed text fields and integer
 * saturation, and a last test feeds 256 room objects that mix present, missing and unknown keys.
 */
#include "app/models/AccountModels.h"
#include "app/models/HomeModels.h"
#include "app/models/LiveModels.h"
#include "app/models/UserModels.h"

#include <QJsonDocument>
#include <cmath>
#include <limits>
#include <gtest/gtest.h>

// A text field behind a setter with a change signal, beside a plain one: the mapper must go
// through the setter for it rather than write the member in place.
class SetterModel : public BaseModel {
    Q_OBJECT
    VELMORA_MODEL(SetterModel)
    Q_PROPERTY(QString plain MEMBER plain)
    Q_PROPERTY(QString tagged READ tagged WRITE setTagged NOTIFY taggedChanged)
public:
    using BaseModel::BaseModel;
    // The setter wraps the value in angle brackets and counts the write; a mapper writing m_tagged
    // directly would leave "t" unwrapped and writes at 0, which the setter test detects.
    QString tagged() const { return m_tagged; }
    void setTagged(const QString &t)
    {
        m_tagged = QStringLiteral("<%1>").arg(t);
        ++writes;
        emit taggedChanged();
    }
    // The tagged member is listed too: its setter does more, so the mapper must not use it.
    static QList<QString ModelSelf::*> textMembers() { return {&ModelSelf::plain, &ModelSelf::m_tagged}; }
    QString plain;
    QString m_tagged;
    // The setter test expects exactly one write for each mapped model.
    int writes = 0;
signals:
    void taggedChanged();
};

// Number fields of both widths, as the chat's system messages have them.
class CountModel : public BaseModel {
    Q_OBJECT
    VELMORA_MODEL(CountModel)
    Q_PROPERTY(qint64 count MEMBER count)
    Q_PROPERTY(int small MEMBER small)
public:
    using BaseModel::BaseModel;
    // The -7 defaults tell an untouched field from a written zero: a null "small" must read 0, not
    // -7.
    qint64 count = -7;
    int small = -7;
};

namespace {

// Turns a UTF-8 literal into a QString, for the non-ASCII texts and keys.
QString s(const char *t) { return QString::fromUtf8(t); }

// Parses JSON text, failing the current test on a syntax error yet still returning. Arrays come
// back as array values and anything else as the document's object, which is empty when parsing
// failed.
QJsonValue parse(const char *json)
{
    QJsonParseError e;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json), &e);
    EXPECT_EQ(e.error, QJsonParseError::NoError) << json;
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

// A reply object whose every text key holds "<key>-v" and every list key the given elements.
QJsonObject fullObject(const QStringList &textKeys, const QJsonObject &lists = {})
{
    // Starts from the list entries and adds "<key>-v" for each text key, so a text key with the
    // same name as a list key replaces the list.
    QJsonObject o = lists;
    for (const QString &k : textKeys)
        o.insert(k, k + s("-v"));
    return o;
}

// Splits on single spaces; two spaces in a row would make an empty key.
QStringList keys(const char *spaceSeparated) { return s(spaceSeparated).split(QLatin1Char(' ')); }

// Shared reply objects reused both as whole cases and as the elements of nested lists.
const QJsonObject kRoomInfo = fullObject(keys("id img name number nickName gameName online headImg"));
const QJsonObject kCategory = fullObject(keys("id name"));
const QJsonObject kBanner = fullObject(keys("type name img link roomId"));

struct FullCase {
    const char *name;
    const ModelClass &cls;
    QJsonObject json;
};

// Every model class with every JSON key of its reply filled in.
const std::vector<FullCase> &fullCases()
{
    // Built once on the first call. RenamedKeysAndNestedLists reads entries 1 and 2 by index, so
    // reordering the list breaks that test.
    static const std::vector<FullCase> cases{
        {"LiveRoomInfoModel", ModelClass::of<LiveRoomInfoModel>(), kRoomInfo},
        {"LiveRoomModel", ModelClass::of<LiveRoomModel>(),
         fullObject(keys("id img name number nickName gameName online imUrl imPort imRoom imConference intro icon bi "
                         "isAnchor isRelation rtmp rtmpHd rtmpSd relation time baseNumber multipleNumber flowerStock "
                         "flowerTime maxNumber isGet ticketNum uIdentity isGag isQBi"))},
        {"HomePageModel", ModelClass::of<HomePageModel>(),
         fullObject({s("isRegister")},
                    {{s("banner"), QJsonArray{kBanner}},
                     {s("rooms1"), QJsonArray{fullObject(keys("id img name"))}},
                     {s("rooms2"), QJsonArray{fullObject(keys("id name"), {{s("rooms"), QJsonArray{kRoomInfo, kRoomInfo}}})}},
                     {s("games"), QJsonArray{kCategory}}})},
        {"HomeBannerModel", ModelClass::of<HomeBannerModel>(), kBanner},
        {"HomeRooms1Model", ModelClass::of<HomeRooms1Model>(), fullObject(keys("id img name"))},
        {"HomeRooms2Model", ModelClass::of<HomeRooms2Model>(),
         fullObject(keys("id name"), {{s("rooms"), QJsonArray{kRoomInfo}}})},
        {"CategoryModel", ModelClass::of<CategoryModel>(), kCategory},
        {"LiveAllModel", ModelClass::of<LiveAllModel>(),
         QJsonObject{{s("types"), QJsonArray{kCategory}}, {s("rooms"), QJsonArray{kRoomInfo}}}},
        {"LiveGameHomeModel", ModelClass::of<LiveGameHomeModel>(),
         QJsonObject{{s("types"), QJsonArray{kCategory}},
                     {s("games"), QJsonArray{fullObject(keys("id img name roomNumber"))}}}},
        {"LiveGameModel", ModelClass::of<LiveGameModel>(), fullObject(keys("id img name roomNumber"))},
        {"LiveGameRoomsModel", ModelClass::of<LiveGameRoomsModel>(),
         QJsonObject{{s("rooms"), QJsonArray{kRoomInfo}}, {s("banners"), QJsonArray{kBanner}}}},
        {"SearchHotListModel", ModelClass::of<SearchHotListModel>(),
         QJsonObject{{s("hot"), QJsonArray{fullObject({s("name")})}}}},
        {"SearchHotModel", ModelClass::of<SearchHotModel>(), fullObject({s("name")})},
        {"CurrentUserInfo", ModelClass::of<CurrentUserInfo>(), fullObject(keys("nickName token bi icon uid"))},
        {"MyPageUserInfoModel", ModelClass::of<MyPageUserInfoModel>(),
         fullObject(keys("nickName bi icon applyStatus idInt"), {{s("relation"), QJsonArray{kRoomInfo}}})},
        {"ModifyInfoModel", ModelClass::of<ModifyInfoModel>(), fullObject(keys("icon nickName telphone sex"))},
        {"GiftSuccessModel", ModelClass::of<GiftSuccessModel>(), fullObject(keys("bi biSum giftId status msg"))},
        {"DayTacketsModel", ModelClass::of<DayTacketsModel>(), fullObject(keys("roomId ticketNum rank balance"))},
        {"WinningRecordModel", ModelClass::of<WinningRecordModel>(), fullObject(keys("date title status id type statusM"))},
        {"AddressModel", ModelClass::of<AddressModel>(), fullObject(keys("realname address telphone qq"))},
        {"AnchorListModel", ModelClass::of<AnchorListModel>(),
         fullObject(keys("telphone status remark realname identitycard expirationTime pic1 pic2 pic3 roomName gameId "
                         "notice gameName"),
                    {{s("gameList"), QJsonArray{fullObject(keys("gameId gameName"))}}})},
        {"AnchorModel", ModelClass::of<AnchorModel>(), fullObject(keys("gameId gameName"))},
        {"ApplicationStatusModel", ModelClass::of<ApplicationStatusModel>(),
         fullObject(keys("iosUrl info authDate status realname identitycard"))},
        {"GameListModel", ModelClass::of<GameListModel>(),
         fullObject(keys("id name"), {{s("rooms"), QJsonArray{kRoomInfo}}})},
        {"HomeModel", ModelClass::of<HomeModel>(),
         QJsonObject{{s("banner"), QJsonArray{kBanner}}, {s("rooms"), QJsonArray{kRoomInfo}}}},
        {"BannerModel", ModelClass::of<BannerModel>(), kBanner},
    };
    return cases;
}

TEST(ModelMapping, EveryClassMapsEveryKeyOfItsReply)
{
    for (const FullCase &c : fullCases()) {
        SCOPED_TRACE(c.name);
        AppError error;
        const QSharedPointer<BaseModel> model = ModelMapper::fromJson(c.cls, c.json, &error);
        ASSERT_TRUE(model) << error.message.toStdString();
        EXPECT_STREQ(model->metaObject()->className(), c.name);
        // Nothing of the reply is lost and nothing is invented: back to JSON it is the same object.
        EXPECT_EQ(ModelMapper::toJson(*model), c.json);
        // Every field of the class was filled.
        const QMetaObject *mo = model->metaObject();
        // Starts after BaseModel's properties so only the class's own are checked, and checks only
        // string properties for being non-empty.
        for (int i = BaseModel::staticMetaObject.propertyCount(); i < mo->propertyCount(); ++i) {
            const QVariant v = mo->property(i).read(model.get());
            if (v.metaType().id() == QMetaType::QString) {
                EXPECT_FALSE(v.toString().isEmpty()) << mo->property(i).name();
            }
        }
    }
}

TEST(ModelMapping, RenamedKeysAndNestedLists)
{
    // The reply's "id" key lands in roomid, and "isQBi" keeps its own name.
    const auto room = ModelMapper::fromJson<LiveRoomModel>(fullCases()[1].json);
    ASSERT_TRUE(room);
    EXPECT_EQ(room->roomid, s("id-v"));
    EXPECT_EQ(room->isQBi, s("isQBi-v"));

    const auto home = ModelMapper::fromJson<HomePageModel>(fullCases()[2].json);
    ASSERT_TRUE(home);
    ASSERT_EQ(home->rooms2.size(), 1);
    // In each rooms2 element "id" fills gameid, while the inner rooms' "id" fills roomId.
    EXPECT_EQ(home->rooms2[0]->gameid, s("id-v"));
    ASSERT_EQ(home->rooms2[0]->rooms.size(), 2);
    EXPECT_EQ(home->rooms2[0]->rooms[1]->roomId, s("id-v"));
    EXPECT_EQ(home->banner.value(0)->link, s("link-v"));

    // The "telphone" key fills tel and a key literally named "tel" is ignored; likewise "id" fills
    // winRecordId and "rooms" fills roomss.
    const auto anchor = ModelMapper::fromJson<AnchorListModel>(parse(R"({"telphone":"138","tel":"no"})"));
    EXPECT_EQ(anchor->tel, s("138"));
    const auto win = ModelMapper::fromJson<WinningRecordModel>(parse(R"({"id":"9","winRecordId":"no"})"));
    EXPECT_EQ(win->winRecordId, s("9"));
    const auto old = ModelMapper::fromJson<HomeModel>(parse(R"({"rooms":[{"id":"1"}],"roomss":[{"id":"2"}]})"));
    ASSERT_EQ(old->roomss.size(), 1);
    EXPECT_EQ(old->roomss[0]->roomId, s("1"));

    // An empty list maps to an empty field rather than a failure.
    const auto empty = ModelMapper::fromJson<HomeRooms2Model>(parse(R"({"id":"3","rooms":[]})"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->rooms.isEmpty());
}

TEST(ModelMapping, NullAndMissingKeysLeaveFieldsEmpty)
{
    // A null value and a missing key both leave the QString null, and the unknown numeric "extra"
    // key is ignored without failing.
    const auto info = ModelMapper::fromJson<LiveRoomInfoModel>(parse(R"({"id":"7","name":"x","img":null,"extra":5})"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->roomId, s("7"));
    EXPECT_EQ(info->name, s("x"));
    EXPECT_TRUE(info->img.isNull());
    EXPECT_TRUE(info->number.isNull());
    EXPECT_TRUE(info->headImg.isNull());

    const auto blank = ModelMapper::fromJson<LiveRoomInfoModel>(parse(R"({"name":""})"));
    ASSERT_TRUE(blank);
    EXPECT_FALSE(blank->name.isNull()); // sent empty, not missing
    EXPECT_TRUE(blank->name.isEmpty());

    // A null list gives an empty list, and an empty object still maps to a model.
    const auto home = ModelMapper::fromJson<HomePageModel>(parse(R"({"banner":null})"));
    ASSERT_TRUE(home);
    EXPECT_TRUE(home->banner.isEmpty());
    EXPECT_TRUE(ModelMapper::fromJson<CurrentUserInfo>(QJsonObject()));
}

// Each case holds one wrong-kind value: a number, bool, object or array where text belongs, a
// non-list where a list belongs, a bad element deep in a nested list, or a top-level array where
// an object is expected. Every one fails with the same code, message and domain.
TEST(ModelMapping, AnyValueOfTheWrongKindFailsTheWholeModel)
{
    const struct {
        const ModelClass &cls;
        const char *json;
    } cases[] = {
        {ModelClass::of<LiveRoomInfoModel>(), R"({"id":7})"},
        {ModelClass::of<LiveRoomInfoModel>(), R"({"id":"7","online":true})"},
        {ModelClass::of<LiveRoomInfoModel>(), R"({"id":"7","name":{"a":"b"}})"},
        {ModelClass::of<LiveRoomInfoModel>(), R"({"id":"7","name":["x"]})"},
        {ModelClass::of<LiveRoomModel>(), R"({"id":"1","imPort":5222})"},
        {ModelClass::of<HomePageModel>(), R"({"banner":{"type":"0"}})"},
        {ModelClass::of<HomePageModel>(), R"({"banner":"x"})"},
        {ModelClass::of<HomePageModel>(), R"({"rooms2":[{"id":"1","rooms":[{"id":"1"},{"id":2}]}]})"},
        {ModelClass::of<HomePageModel>(), R"({"games":[{"id":"1"},null]})"},
        {ModelClass::of<HomePageModel>(), R"({"games":["1"]})"},
        {ModelClass::of<CurrentUserInfo>(), R"({"token":"t","uid":12})"},
        {ModelClass::of<LiveRoomInfoModel>(), R"([{"id":"7"}])"},
    };
    for (const auto &c : cases) {
        // A fresh error per case, so the checked fields come from this call alone.
        AppError error;
        EXPECT_FALSE(ModelMapper::fromJson(c.cls, parse(c.json), &error)) << c.json;
        EXPECT_EQ(error.code, AppErrorCodeParseFailed) << c.json;
        EXPECT_EQ(error.message, s("解析数据失败"));
        EXPECT_EQ(error.domain, s("com.corvane.tidemarktv"));
    }
}

TEST(ModelMapping, ArraysOfModels)
{
    const auto rooms = ModelMapper::arrayFromJson<LiveRoomInfoModel>(parse(R"([{"id":"1"},{"id":"2","name":"b"}])"));
    ASSERT_TRUE(rooms.has_value());
    ASSERT_EQ(rooms->size(), 2);
    EXPECT_EQ(rooms->at(1)->name, s("b"));
    // An empty array gives a present, empty list, not a missing result.
    EXPECT_TRUE(ModelMapper::arrayFromJson<LiveRoomInfoModel>(QJsonArray())->isEmpty());

    // One bad element (wrong kind, null or text) or a payload that is not an array fails the whole
    // array.
    for (const char *bad : {R"([{"id":"1"},{"id":2}])", R"([{"id":"1"},null])", R"([{"id":"1"},"x"])", R"({"id":"1"})"}) {
        AppError error;
        EXPECT_FALSE(ModelMapper::arrayFromJson<LiveRoomInfoModel>(parse(bad), &error).has_value()) << bad;
        EXPECT_EQ(error.code, AppErrorCodeParseFailed);
    }
}

// parseModel wraps one model and parseModels a list; the single value unwraps both as its concrete
// class and as BaseModel.
TEST(ModelMapping, PayloadsForTheApiLayer)
{
    const ModelClass &cls = ModelClass::of<LiveRoomInfoModel>();
    const ModelParseResult one = ModelMapper::parseModel(cls, parse(R"({"id":"5"})"));
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(core::unwrap<LiveRoomInfoModel>(one.value)->roomId, s("5"));
    EXPECT_TRUE(core::unwrap<BaseModel>(one.value));

    const ModelParseResult many = ModelMapper::parseModels(cls, parse(R"([{"id":"5"},{"id":"6"}])"));
    ASSERT_TRUE(many.ok());
    const auto list = ModelMapper::unwrapList<LiveRoomInfoModel>(many.value);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[1]->roomId, s("6"));

    // Missing, null and the other kind of payload all fail with 1005.
    for (const QJsonValue &payload : {QJsonValue(QJsonValue::Undefined), QJsonValue(), QJsonValue(s("x")),
                                      QJsonValue(QJsonArray{QJsonObject{{s("id"), s("5")}}})}) {
        const ModelParseResult r = ModelMapper::parseModel(cls, payload);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(*r.error, AppError::parseFailed());
    }
    // parseModels likewise refuses a single object and a null payload.
    EXPECT_FALSE(ModelMapper::parseModels(cls, QJsonObject{{s("id"), s("5")}}).ok());
    EXPECT_FALSE(ModelMapper::parseModels(cls, QJsonValue()).ok());

    // The class can be found again by its meta-object alone.
    EXPECT_EQ(ModelClass::find(&LiveRoomInfoModel::staticMetaObject), &cls);
}

TEST(ModelMapping, DictionaryRoundTripCopyAndEquality)
{
    for (const FullCase &c : fullCases()) {
        SCOPED_TRACE(c.name);
        const auto model = ModelMapper::fromJson(c.cls, c.json);
        ASSERT_TRUE(model);
        // A dictionary round trip gives an equal model, and so does copy().
        const QVariantMap dict = ModelMapper::toDictionary(*model);
        const auto back = ModelMapper::fromDictionary(c.cls, dict);
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->isEqual(*model));
        EXPECT_TRUE(model->copy()->isEqual(*model));
    }

    const auto user = ModelMapper::fromJson<CurrentUserInfo>(parse(R"({"nickName":"n","token":"t","uid":"1"})"));
    const QVariantMap dict = ModelMapper::toDictionary(*user);
    // The dictionary holds only the keys that were sent; unsent fields do not appear as empty
    // entries.
    EXPECT_EQ(dict, (QVariantMap{{s("nickName"), s("n")}, {s("token"), s("t")}, {s("uid"), s("1")}}));

    // A copy is deep: changing it leaves the original alone.
    const auto home = ModelMapper::fromJson<HomeRooms2Model>(parse(R"({"id":"1","rooms":[{"id":"a"}]})"));
    // copy() returns a base-typed pointer, cast back to reach rooms.
    const auto copy = home->copy().staticCast<HomeRooms2Model>();
    copy->rooms[0]->roomId = s("b");
    EXPECT_EQ(home->rooms[0]->roomId, s("a"));
    EXPECT_FALSE(copy->isEqual(*home));

    // Missing and empty differ.
    const auto a = ModelMapper::fromJson<SearchHotModel>(parse(R"({})"));
    const auto b = ModelMapper::fromJson<SearchHotModel>(parse(R"({"name":""})"));
    // A missing text (null) and an empty one are not equal, and models of different classes are
    // never equal, even when both are empty.
    EXPECT_FALSE(a->isEqual(*b));
    EXPECT_FALSE(a->isEqual(*ModelMapper::fromJson<CategoryModel>(parse(R"({})"))));

    // A stored dictionary with a number where text belongs is refused too.
    AppError error;
    EXPECT_FALSE(ModelMapper::fromDictionary(ModelClass::of<CurrentUserInfo>(), {{s("uid"), 5}}, &error));
    EXPECT_EQ(error.code, AppErrorCodeParseFailed);
}

} // namespace

namespace {

TEST(ModelMapping, SetterBackedTextsGoThroughTheirSetter)
{
    const ModelClass &cls = ModelClass::of<SetterModel>();
    // Fields follow declared property order: plain is written in place as member 0, while tagged
    // has member -1 and goes through its property's setter.
    EXPECT_EQ(cls.fields().at(0).member, 0); // filled in place
    EXPECT_EQ(cls.fields().at(1).member, -1); // through setTagged
    // A second pass checks that a model mapped after the class is set up still goes through the
    // setter.
    for (int i = 0; i < 2; ++i) { // each model of the class, not only the first
        const auto m = ModelMapper::fromJson<SetterModel>(parse(R"({"plain":"p","tagged":"t"})"));
        ASSERT_TRUE(m);
        EXPECT_EQ(m->plain, s("p"));
        EXPECT_EQ(m->tagged(), s("<t>"));
        EXPECT_EQ(m->writes, 1);
    }
}

} // namespace

namespace {

// Integer fields from outside numbers: exact when they fit (the largest gift count included),
// held at the field's limits otherwise; never an undefined float-to-integer conversion.
TEST(ModelMapping, IntegerFieldsReadExactlyOrSaturate)
{
    // The cases cover the exact limits of both widths. 9223372036854775806 must give max - 1,
    // which a double cannot hold (it rounds up to 2^63), so it proves an integer read. 2^63 and
    // 2^31 are one past the limits and saturate. 12.9 and -12.9 truncate toward zero to 12 and
    // -12, true gives 1 and null gives 0.
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    constexpr int imax = std::numeric_limits<int>::max();
    constexpr int imin = std::numeric_limits<int>::min();
    const struct {
        const char *json;
        qint64 count;
        int small;
    } cases[] = {
        {R"({"count":9223372036854775807,"small":2147483647})", max, imax},
        {R"({"count":-9223372036854775808,"small":-2147483648})", min, imin},
        {R"({"count":9223372036854775806,"small":5})", max - 1, 5},
        {R"({"count":1e300,"small":1e300})", max, imax},
        {R"({"count":-1e300,"small":-1e300})", min, imin},
        {R"({"count":9223372036854775808,"small":2147483648})", max, imax},
        {R"({"count":12.9,"small":-12.9})", 12, -12},
        {R"({"count":true,"small":null})", 1, 0},
    };
    for (const auto &c : cases) {
        const auto m = ModelMapper::fromJson<CountModel>(parse(c.json));
        ASSERT_TRUE(m) << c.json;
        EXPECT_EQ(m->count, c.count) << c.json;
        EXPECT_EQ(m->small, c.small) << c.json;
    }
    // The same values where a count may come as a number or a text.
    EXPECT_EQ(BaseModel::integerValue(QJsonValue(QJsonDocument::fromJson("[9223372036854775807]").array().at(0))), max);
    EXPECT_EQ(BaseModel::integerValue(QJsonValue(1e300)), max);
    EXPECT_EQ(BaseModel::integerValue(QJsonValue(-1e300)), min);
    EXPECT_EQ(BaseModel::integerValue(QJsonValue(std::nan(""))), 0);
    EXPECT_EQ(BaseModel::integerValue(QJsonValue(QStringLiteral("9223372036854775807"))), max);
    EXPECT_EQ(BaseModel::integerValue(QJsonValue(true)), 0);
}

} // namespace

#include "ModelMappingTest.moc"

// Objects are read key by key in stored order against the keys the class expects next; every mix
// of present, missing and unknown keys (unknown ones sorting before, between and after the known
// ones) must still fill exactly the fields sent, element after element of one list.
TEST(ModelMapping, EveryMixOfPresentMissingAndUnknownKeys)
{
    // Properties declared on LiveRoomInfoModel, in the order got[] lists its fields below.
    const QStringList keys{QStringLiteral("id"), QStringLiteral("img"), QStringLiteral("name"),
                           QStringLiteral("number"), QStringLiteral("nickName"), QStringLiteral("gameName"),
                           QStringLiteral("online"), QStringLiteral("headImg")};
    // "roomId" counts as unknown here because the roomId field is filled from "id"; a set of names
    // that only looks like known ones must be ignored.
    const QStringList unknown{QStringLiteral("Aaa"), QStringLiteral("imgs"), QStringLiteral("nam"),
                              QStringLiteral("zz"), QStringLiteral("roomId")};
    QJsonArray list;
    for (int mask = 0; mask < 1 << keys.size(); ++mask) {
        QJsonObject o;
        for (int k = 0; k < keys.size(); ++k) {
            if (mask & (1 << k))
                o.insert(keys[k], QStringLiteral("%1-%2").arg(keys[k]).arg(mask));
        }
        for (int u = 0; u < unknown.size(); ++u) {
            // Spreads unknown keys over the objects: mask 0 gets "Aaa" and "zz" (u = 0 and 3), and
            // mask 1 gets only "nam", since 7 + 2 = 9.
            if ((mask * 7 + u) % 3 == 0)
                o.insert(unknown[u], QStringLiteral("x"));
        }
        list.append(o);
    }
    // Written out as text and parsed again, so each object is read as it would be from a real
    // reply.
    const auto rooms = ModelMapper::arrayFromJson<LiveRoomInfoModel>(QJsonDocument::fromJson(
        QJsonDocument(list).toJson()).array());
    ASSERT_TRUE(rooms);
    ASSERT_EQ(rooms->size(), list.size());
    for (int mask = 0; mask < 1 << keys.size(); ++mask) {
        // The array keeps its order, so element mask was built from that mask.
        const LiveRoomInfoModel &m = *rooms->at(mask);
        const QString got[] = {m.roomId, m.img, m.name, m.number, m.nickName, m.gameName, m.online, m.headImg};
        for (int k = 0; k < keys.size(); ++k) {
            SCOPED_TRACE(QStringLiteral("%1 in %2").arg(keys[k]).arg(mask).toStdString());
            if (mask & (1 << k))
                EXPECT_EQ(got[k], QStringLiteral("%1-%2").arg(keys[k]).arg(mask));
            else
                EXPECT_TRUE(got[k].isNull());
        }
    }
}
