// The reply envelope and the model step over made-up replies, through the raw, model and
// model-array handling that every signed POST runs.
#include "app/api/BaseHttpAPI.h"
#include "app/models/LiveModels.h"
#include "platform/net/TextCodec.h"

#include <gtest/gtest.h>
#include <variant>

namespace {

using Kind = BaseHttpAPI::ReplyKind;

// What the callbacks saw for one reply.
struct Outcome {
    // Counts of how often each callback fired, plus the last value and the last error each one
    // saw.
    int completes = 0;
    int errors = 0;
    QVariant value;
    AppError error;
};

// A reply as the client hands it on: read in its charset and parsed once, then the envelope and
// the model step.
Outcome run(const QByteArray &body, Kind kind, const QString &charset = {})
{
    // The body and charset are all the client step reads here; status and headers are left at
    // their defaults.
    net::HttpResponse r;
    r.body = body;
    r.charset = charset;
    Outcome o;
    net::Error notJson;
    // The client step decodes the body in its charset and parses it. If that fails, the reply
    // becomes one error in the network error domain and the envelope never runs. This is why
    // unparseable rows expect `net::Error::kDomain`.
    if (!net::HttpClient::readBody(r, &notJson)) {
        ++o.errors;
        o.error = AppError(notJson.code, notJson.message, notJson.domain);
        return o;
    }
    // The callbacks capture `o` by reference, so only callbacks that run before `run` returns are
    // counted. Every row expects one to have run.
    BaseHttpAPI::handleReply(
        r, kind, &ModelClass::of<LiveRoomInfoModel>(),
        [&](const QVariant &v) {
            ++o.completes;
            o.value = v;
        },
        [&](const AppError &e) {
            ++o.errors;
            o.error = e;
        });
    return o;
}

// Expected: success with a value of a kind, or an error (code, message, domain).
struct Ok {
    enum What { Null, Map, List, Text, OneModel, ModelList } what;
    // Checked only for `List` and `ModelList`; -1 is left for the other kinds.
    int size = -1; // list sizes
};
struct Err {
    int code;
    // A null message means any non-empty text is accepted. It is used for network-domain errors,
    // whose text comes from the parser.
    QString message;
    QString domain = kAppErrorDomain;
};
using Expect = std::variant<Ok, Err>;

// The two app-domain texts the envelope uses: `kParse` with code 1005 when the data or status
// cannot be read, and `kFormat` when a failure status has no "failed" text.
const QString kParse = QStringLiteral("解析数据失败");
const QString kFormat = QStringLiteral("数据格式错误");

TEST(ApiEnvelope, Table)
{
    // Every field is text and there is no "img". The model check expects `roomId` "7", name "x"
    // and an empty `img`.
    const QByteArray room = R"({"id":"7","name":"x"})";
    // One body with its expected outcome for the raw, model and model-array handling, in that
    // order.
    struct Row {
        const char *name;
        QByteArray body;
        Expect raw, model, models;
    };
    // Status text is read after leading blanks or a "+", and trailing letters are ignored ("1abc"
    // counts as 1). 1.9 truncates to 1, and true counts as 1. Any other number fails with that
    // number as the code, plus the "failed" text or `kFormat`. A missing status gives code 0,
    // while a null, array or object status gives 1005.
    const QList<Row> rows = {
        {"status 1, object", R"({"status":1,"data":)" + room + "}", Ok{Ok::Map}, Ok{Ok::OneModel},
         Err{1005, kParse}},
        {"status 1, array", R"({"status":1,"data":[)" + room + "," + room + "]}", Ok{Ok::List, 2},
         Err{1005, kParse}, Ok{Ok::ModelList, 2}},
        {"status 1, empty array", R"({"status":1,"data":[]})", Ok{Ok::List, 0}, Err{1005, kParse},
         Ok{Ok::ModelList, 0}},
        {"status 1, data missing", R"({"status":1})", Ok{Ok::Null}, Err{1005, kParse}, Err{1005, kParse}},
        {"status 1, data null", R"({"status":1,"data":null})", Ok{Ok::Null}, Err{1005, kParse}, Err{1005, kParse}},
        {"status 1, text data", R"({"status":1,"data":"done"})", Ok{Ok::Text}, Err{1005, kParse}, Err{1005, kParse}},
        {"status text 1, array", R"({"status":"1","data":[)" + room + "]}", Ok{Ok::List, 1}, Err{1005, kParse},
         Ok{Ok::ModelList, 1}},
        {"status text with blanks", R"({"status":" 1","data":)" + room + "}", Ok{Ok::Map}, Ok{Ok::OneModel},
         Err{1005, kParse}},
        {"status text -2", R"({"status":"-2","failed":"elsewhere"})", Err{-2, "elsewhere"}, Err{-2, "elsewhere"},
         Err{-2, "elsewhere"}},
        {"status text abc", R"({"status":"abc","failed":"f"})", Err{0, "f"}, Err{0, "f"}, Err{0, "f"}},
        {"status text 1abc", R"({"status":"1abc","data":null})", Ok{Ok::Null}, Err{1005, kParse}, Err{1005, kParse}},
        {"status 1.9 truncates", R"({"status":1.9,"data":"x"})", Ok{Ok::Text}, Err{1005, kParse}, Err{1005, kParse}},
        {"status 0 with failed", R"({"status":0,"failed":"余额不足"})", Err{0, QStringLiteral("余额不足")},
         Err{0, QStringLiteral("余额不足")}, Err{0, QStringLiteral("余额不足")}},
        {"status 0 without failed", R"({"status":0})", Err{0, kFormat}, Err{0, kFormat}, Err{0, kFormat}},
        {"status 5 without failed", R"({"status":5,"data":{}})", Err{5, kFormat}, Err{5, kFormat}, Err{5, kFormat}},
        {"no status", R"({"data":{},"failed":"x"})", Err{0, "x"}, Err{0, "x"}, Err{0, "x"}},
        {"status null", R"({"status":null,"data":{}})", Err{1005, kParse}, Err{1005, kParse}, Err{1005, kParse}},
        {"status array", R"({"status":[1],"data":{}})", Err{1005, kParse}, Err{1005, kParse}, Err{1005, kParse}},
        {"status object", R"({"status":{"v":1},"data":{}})", Err{1005, kParse}, Err{1005, kParse},
         Err{1005, kParse}},
        {"root array", R"([{"status":1}])", Err{1005, kParse}, Err{1005, kParse}, Err{1005, kParse}},
        {"root text", R"("ok")", Err{3840, {}, net::Error::kDomain}, Err{3840, {}, net::Error::kDomain},
         Err{3840, {}, net::Error::kDomain}},
        {"not JSON", "<html>", Err{3840, {}, net::Error::kDomain}, Err{3840, {}, net::Error::kDomain},
         Err{3840, {}, net::Error::kDomain}},
        {"empty body", "", Err{3840, {}, net::Error::kDomain}, Err{3840, {}, net::Error::kDomain},
         Err{3840, {}, net::Error::kDomain}},
        {"a number where a text field is", R"({"status":1,"data":{"id":7}})", Ok{Ok::Map}, Err{1005, kParse},
         Err{1005, kParse}},
        {"one bad element", R"({"status":1,"data":[)" + room + R"(,{"id":7}]})", Ok{Ok::List, 2},
         Err{1005, kParse}, Err{1005, kParse}},
        {"data before status, spaced out", "{ \"data\" : [ " + room + " ] ,\n\t\"status\" : 1 , \"x\":[{}] }",
         Ok{Ok::List, 1}, Err{1005, kParse}, Ok{Ok::ModelList, 1}},
        {"status true", R"({"status":true,"data":)" + room + "}", Ok{Ok::Map}, Ok{Ok::OneModel}, Err{1005, kParse}},
        {"garbage after the envelope", R"({"status":1,"data":)" + room + "} x", Err{3840, {}, net::Error::kDomain},
         Err{3840, {}, net::Error::kDomain}, Err{3840, {}, net::Error::kDomain}},
        {"cut short", R"({"status":1,"data":[)" + room, Err{3840, {}, net::Error::kDomain},
         Err{3840, {}, net::Error::kDomain}, Err{3840, {}, net::Error::kDomain}},
    };
    for (const Row &row : rows) {
        // Every body runs through all three kinds. Model mode needs object data, model-array mode
        // needs array data, and one element that does not map fails the whole array.
        for (const auto &[kind, expect] : {std::pair{Kind::Raw, row.raw}, std::pair{Kind::Model, row.model},
                                           std::pair{Kind::Models, row.models}}) {
            SCOPED_TRACE(std::string(row.name) + (kind == Kind::Raw ? " / raw" : kind == Kind::Model ? " / model" : " / models"));
            const Outcome o = run(row.body, kind);
            // Exactly one of the two callbacks fires, and it fires once, for every row and kind.
            EXPECT_EQ(o.completes + o.errors, 1); // exactly one callback, once
            // Code and domain are always compared. The message is compared only when the row names
            // one.
            if (const Err *e = std::get_if<Err>(&expect)) {
                ASSERT_EQ(o.errors, 1);
                EXPECT_EQ(o.error.code, e->code);
                EXPECT_EQ(o.error.domain, e->domain);
                if (!e->message.isNull())
                    EXPECT_EQ(o.error.message, e->message);
                else
                    EXPECT_FALSE(o.error.message.isEmpty());
                // An error row skips the success checks.
                continue;
            }
            const Ok ok = std::get<Ok>(expect);
            ASSERT_EQ(o.completes, 1);
            switch (ok.what) {
            case Ok::Null:
                // Missing data and JSON null both arrive as an invalid `QVariant`, not as a null
                // value of some type.
                EXPECT_FALSE(o.value.isValid());
                break;
            case Ok::Map:
                // A number where the model wants text still passes in raw mode as a plain map,
                // because only the model step checks field types.
                EXPECT_EQ(o.value.typeId(), QMetaType::QVariantMap);
                break;
            case Ok::Text:
                EXPECT_EQ(o.value.typeId(), QMetaType::QString);
                break;
            case Ok::List:
                EXPECT_EQ(o.value.typeId(), QMetaType::QVariantList);
                EXPECT_EQ(o.value.toList().size(), ok.size);
                break;
            case Ok::OneModel: {
                const auto m = core::unwrap<LiveRoomInfoModel>(o.value);
                ASSERT_TRUE(m);
                EXPECT_EQ(m->roomId, QStringLiteral("7"));
                EXPECT_EQ(m->name, QStringLiteral("x"));
                // The body has no "img", so the field keeps its empty default instead of failing
                // the mapping.
                EXPECT_TRUE(m->img.isEmpty());
                break;
            }
            case Ok::ModelList: {
                const QVariantList list = o.value.toList();
                ASSERT_EQ(list.size(), ok.size);
                for (const QVariant &v : list)
                    EXPECT_TRUE(core::unwrap<LiveRoomInfoModel>(v));
                break;
            }
            }
        }
    }
}

TEST(ApiEnvelope, AbsentCallbacksAndClasses)
{
    net::HttpResponse r;
    r.body = R"({"status":1,"data":{"id":"7"}})";
    // A null error pointer is accepted when the body parses.
    ASSERT_TRUE(net::HttpClient::readBody(r, nullptr));
    // No callbacks at all: nothing happens, nothing breaks.
    BaseHttpAPI::handleReply(r, Kind::Model, &ModelClass::of<LiveRoomInfoModel>(), {}, {});
    // No success callback: a model call does nothing, even on a payload that does not map.
    int errors = 0;
    // 42 cannot map to a room model, yet the error callback stays silent, because without a
    // success callback the model step does not run at all.
    BaseHttpAPI::parseModel(QJsonValue(42), &ModelClass::of<LiveRoomInfoModel>(), {},
                            [&](const AppError &) { ++errors; });
    EXPECT_EQ(errors, 0);
    // No model class: the payload as it is.
    QVariant got;
    // A null model class hands the payload on unconverted, here as the data object's map.
    BaseHttpAPI::handleReply(r, Kind::Model, nullptr, [&](const QVariant &v) { got = v; }, {});
    EXPECT_EQ(got.toMap().value(QStringLiteral("id")).toString(), QStringLiteral("7"));
    // Reading the envelope directly.
    const EnvelopeResult e = BaseHttpAPI::readEnvelope(QStringLiteral(R"({"status":"+1","data":[1]})"));
    ASSERT_TRUE(e.ok());
    EXPECT_TRUE(e.data.isArray());
}

// The document the client parsed is the one the envelope reads: the text in the declared charset,
// bad bytes as U+FFFD, and nothing parsed a second time.
TEST(ApiEnvelope, ReadsTheClientsDocumentInTheDeclaredCharset)
{
    const QString name = QStringLiteral("王者荣耀 直播间");
    // The body is built from the name's UTF-8 bytes. The GBK case re-encodes the whole document,
    // so reading that case as UTF-8 would garble the name.
    const QByteArray json = QByteArray(R"({"status":1,"data":{"id":"1","name":")") + name.toUtf8() + "\"}}";
    // An empty charset is read as UTF-8, like an unknown one. The invalid 0xFF byte must turn into
    // one U+FFFD between "a" and "b" rather than fail the parse.
    const struct {
        const char *charset;
        QByteArray body;
        QString expected;
    } cases[] = {
        {"", json, name},
        {"utf-8", json, name},
        {"x-unknown", json, name}, // read as UTF-8
        {"gbk", net::TextCodec::encode(QString::fromUtf8(json), QStringLiteral("gbk")), name},
        {"utf-8", QByteArray(R"({"status":1,"data":{"name":"a)") + "\xFF" + "b\"}}", QStringLiteral("a\uFFFDb")},
        {"utf-8", "\xEF\xBB\xBF" + json, name}, // a byte-order mark is not part of the text
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.charset) + " " + c.body.toStdString());
        // Each case goes through model mode, so the decoded text has to survive both the envelope
        // and the mapping onto the room model's name.
        const Outcome o = run(c.body, Kind::Model, QString::fromLatin1(c.charset));
        ASSERT_EQ(o.completes, 1) << o.error.message.toStdString();
        const auto m = core::unwrap<LiveRoomInfoModel>(o.value);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->name, c.expected);
    }
}

} // namespace
