// The account endpoint group: verification codes, registration, sign-in (phone and outside
// accounts), the token check, password reset, phone binding, the profile and avatar, the My tab,
// subscriptions, history, prizes and address, feedback, push, and the anchor application.
#include "tools/devservice/endpoints/Api.h"
#include "tools/devservice/endpoints/Endpoints.h"

#include <QFileInfo>
#include <QImage>

namespace devservice {

namespace {

using namespace api;

// Ids with no room in the world are skipped, so the answer keeps the stored order without rooms
// that are gone.
QJsonArray roomsByIds(World &w, const QStringList &ids, const QString &base)
{
    QList<Room *> rooms;
    for (const QString &id : ids) {
        if (Room *r = w.room(id))
            rooms << r;
    }
    return w.roomInfos(rooms, base);
}

// Keeps an uploaded picture when it really is one; answers its stored file name or "".
QString keepPicture(World &w, const UploadedFile &file)
{
    QImage image;
    // Decoding with QImage is the check: bytes that no image reader can load are refused before
    // anything is written. Only the file name is answered, and uploadUrl later joins it to the
    // base URL.
    if (file.data.isEmpty() || !image.loadFromData(file.data))
        return {};
    const QString path = w.service().state().saveUpload(file);
    return path.isEmpty() ? QString() : QFileInfo(path).fileName();
}

QString uploadUrl(const QString &base, const QString &name)
{
    // An empty name gives an empty string, so a missing picture shows as "" rather than a link to
    // the uploads folder.
    return name.isEmpty() ? QString() : base + QStringLiteral("/static/uploads/") + name;
}

bool isIdentityCard(const QString &s)
{
    // 18 characters, or the older 15, as the client's check accepts.
    static const QRegularExpression re(QStringLiteral("^([0-9]{17}[0-9Xx]|[0-9]{14}[0-9Xx])$"));
    // Only the last character may be X or x. 17 digits then X matches, but 16 digits then X is 17
    // characters long and fits neither branch.
    return re.match(s).hasMatch();
}

Reply signedIn(World &w, User &u, const Request &r)
{
    // Every sign-in path (registration, phone login and outside accounts) ends here. The device id
    // and push token go to signIn, and the token it answers is placed in the user info sent back.
    const QString token = w.signIn(u, r.param(QStringLiteral("deviceId")), r.param(QStringLiteral("tokenId")));
    w.service().log().line(QStringLiteral("signed in %1").arg(u.uid));
    return Envelope::ok(w.currentUserInfo(u, token, baseUrlOf(r)));
}

Reply done(const QString &msg) { return Envelope::ok(QJsonObject{{QStringLiteral("msg"), msg}}); }

} // namespace

void registerAccountRoutes(Service &service, const std::shared_ptr<World> &world)
{
    // Each handler holds the shared pointer by value, which keeps the world alive while the router
    // keeps the handler. The handlers reach the world through the reference w.
    Router &router = service.router();
    World &w = *world;

    router.route(QStringLiteral("/mobile/settings/mt.html"), [world, &w](const Request &r) {
        const QString phone = r.param(QStringLiteral("telphone"));
        const QString type = r.param(QStringLiteral("type"));
        if (!isPhone(phone))
            return Envelope::failed(QStringLiteral("请输入正确的手机号"));
        // Type 0 is the code that register.html and mobileBand.html take, and type 1 the one
        // findpwd.html takes. A type 1 code is given only for a phone that already has an account.
        if (type != QLatin1String("0") && type != QLatin1String("1"))
            return Envelope::failed(QStringLiteral("参数错误"));
        if (type == QLatin1String("1") && !w.userByPhone(phone))
            return Envelope::failed(QStringLiteral("该手机号未注册"));
        const QString code = w.issueCode(phone, type.toInt());
        // There is no SMS gateway here: the code goes to the log, where the developer reads it.
        w.service().log().line(QStringLiteral("verification code %1 for %2 (%3)")
                                   .arg(code, maskedPhone(phone),
                                        type == QLatin1String("1") ? QStringLiteral("reset") : QStringLiteral("register")));
        return done(QStringLiteral("验证码已发送"));
    });

    router.route(QStringLiteral("/mobile/settings/register.html"), [world, &w](const Request &r) {
        const QString phone = r.param(QStringLiteral("username"));
        const QString pwd = r.param(QStringLiteral("pwd"));
        if (!isPhone(phone))
            return Envelope::failed(QStringLiteral("请输入正确的手机号"));
        // The password arrives as a digest from the client. It is stored lower-cased, and
        // login.html lower-cases what it receives, so the case of the hex digits never matters.
        if (!isDigest(pwd))
            return Envelope::failed(QStringLiteral("密码格式错误"));
        if (w.userByPhone(phone))
            return Envelope::failed(QStringLiteral("该手机号已注册"));
        QString why;
        // The code is checked only after the phone, the password format and the duplicate check
        // pass.
        if (!w.takeCode(phone, 0, r.param(QStringLiteral("code")), &why))
            return Envelope::failed(why);
        User &u = w.createUser();
        u.phone = phone;
        u.pwdDigest = pwd.toLower();
        // A phone 13800001234 gives the nickname 用户1234.
        u.nickName = QStringLiteral("用户") + phone.right(4);
        w.service().log().line(QStringLiteral("registered %1").arg(u.uid));
        return signedIn(w, u, r);
    });

    router.route(QStringLiteral("/mobile/settings/login.html"), [world, &w](const Request &r) {
        User *u = w.userByPhone(r.param(QStringLiteral("username")));
        // An account made through an outside sign-in has no password digest. The isEmpty test
        // stops an empty pwd, which lower-cases to empty, from matching it.
        if (!u || u->pwdDigest.isEmpty() || u->pwdDigest != r.param(QStringLiteral("pwd")).toLower())
            return Envelope::failed(QStringLiteral("用户名或密码错误"));
        return signedIn(w, *u, r);
    });

    // Sign-in by a WeChat (type 1) or Weibo (type 2) account: the first one makes the account.
    router.route(QStringLiteral("/mobile/settings/userband.html"), [world, &w](const Request &r) {
        const QString openId = r.param(QStringLiteral("id"));
        const QString type = r.param(QStringLiteral("type"));
        if (openId.isEmpty() || (type != QLatin1String("1") && type != QLatin1String("2")))
            return Envelope::failed(QStringLiteral("第三方登录信息不完整"));
        // The key joins the type and the id, so the same id under type 1 and type 2 makes two
        // accounts, "1:abc" and "2:abc".
        const QString key = type + QLatin1Char(':') + openId;
        User *u = w.userByOpenKey(key);
        if (!u) {
            User &created = w.createUser();
            created.openKey = key;
            const QString nick = r.param(QStringLiteral("nickname")).trimmed();
            // Without a nickname, the uid follows the prefix. A given nickname is cut to 16
            // characters, the limit infoSave.html enforces.
            created.nickName = nick.isEmpty() ? QStringLiteral("用户") + created.uid : nick.left(16);
            const QString sex = r.param(QStringLiteral("sex"));
            // Any sex value other than 1 or 2 is stored as 0.
            created.sex = (sex == QLatin1String("1") || sex == QLatin1String("2")) ? sex : QStringLiteral("0");
            const QString icon = r.param(QStringLiteral("icon"));
            // Only an http or https address is kept as the icon. Anything else leaves icon as
            // createUser set it.
            if (icon.startsWith(QLatin1String("http://")) || icon.startsWith(QLatin1String("https://")))
                created.icon = icon;
            u = &created;
        }
        return signedIn(w, *u, r);
    });

    router.route(QStringLiteral("/mobile/settings/findpwd.html"), [world, &w](const Request &r) {
        const QString phone = r.param(QStringLiteral("telphone"));
        const QString pwd = r.param(QStringLiteral("pwd"));
        User *u = w.userByPhone(phone);
        if (!u)
            return Envelope::failed(QStringLiteral("该手机号未注册"));
        // The unregistered check comes before the password format check, so an unknown phone
        // always answers 该手机号未注册.
        if (!isDigest(pwd))
            return Envelope::failed(QStringLiteral("密码格式错误"));
        QString why;
        if (!w.takeCode(phone, 1, r.param(QStringLiteral("code")), &why))
            return Envelope::failed(why);
        u->pwdDigest = pwd.toLower();
        w.dropSessions(*u); // whoever knew the old password is out
        w.service().log().line(QStringLiteral("password reset for %1").arg(u->uid));
        return done(QStringLiteral("密码修改成功"));
    });

    router.route(QStringLiteral("/mobile/settings/logout.html"), [world, &w](const Request &r) {
        User *u = nullptr;
        if (auto refusal = requireUser(w, r, &u))
            return *refusal;
        // signOut is given only this request's token, unlike findpwd.html, whose dropSessions
        // takes the whole user.
        w.signOut(r.param(QStringLiteral("token")));
        return done(QStringLiteral("已退出登录"));
    });

    router.route(QStringLiteral("/mobile/settings/checkToken.html"), [world, &w](const Request &r) {
        User *u = nullptr;
        if (auto refusal = requireUser(w, r, &u))
            return *refusal;
        const QString push = r.param(QStringLiteral("tokenId"));
        // An empty tokenId leaves the stored push token as it was.
        if (!push.isEmpty())
            u->pushToken = push;
        return Envelope::ok(QJsonObject{{QStringLiteral("uid"), u->uid}});
    });

    // Feedback and room reports share this path.
    router.route(QStringLiteral("/mobile/settings/gamesuggest.html"), [world, &w](const Request &r) {
        const QString note = r.param(QStringLiteral("note")).trimmed();
        if (note.isEmpty())
            return Envelope::failed(QStringLiteral("内容不能为空"));
        // size() counts UTF-16 code units: 500 CJK characters pass, but a character outside the
        // basic plane counts as two.
        if (note.size() > 500)
            return Envelope::failed(QStringLiteral("内容不能超过500字"));
        // Feedback needs no account. A guest's note is stored with an empty uid and logged as
        // "guest".
        User *u = optionalUser(w, r);
        w.addNote(u ? u->uid : QString(), note);
        w.service().log().line(QStringLiteral("feedback from %1 (%2 characters)").arg(u ? u->uid : QStringLiteral("guest")).arg(note.size()));
        return done(QStringLiteral("提交成功，感谢您的反馈"));
    });

    router.route(QStringLiteral("/mobile/settings/push.html"), [world, &w](const Request &r) {
        User *u = nullptr;
        if (auto refusal = requireUser(w, r, &u))
            return *refusal;
        const QString on = r.param(QStringLiteral("on"));
        // Only "1" and "0" are accepted, so a missing on fails like any other value.
        if (on != QLatin1String("1") && on != QLatin1String("0"))
            return Envelope::failed(QStringLiteral("参数错误"));
        u->pushOn = on == QLatin1String("1");
        return Envelope::ok(QJsonObject{{QStringLiteral("on"), on}});
    });

    router.route(QStringLiteral("/mobile/user/my.html"), [world, &w](const Request &r) {
        User *u = nullptr;
        if (auto refusal = requireUser(w, r, &u))
            return *refusal;
        const QString base = baseUrlOf(r);
        return Envelope::ok(QJsonObject{
            {QStringLiteral("nickName"), u->nickName},
            {QStringLiteral("bi"), QString::number(u->bi)},
            {QStringLiteral("icon"), w.iconUrl(*u, base)},
            {QStringLiteral("relation"), roomsByIds(w, u->relation, base)},
            {QStringLiteral("applyStatus"), u->application.status},
            {QStringLiteral("idInt"), u->idInt},
        });
    });

    router.route(QStringLiteral("/mobile/user/info.html"), [world, &w](const Request &r) {
        User *u = nullptr;
        if (auto refusal = requireUser(w, r, &u))
            return *refusal;
        return Envelope::ok(QJsonObject{
            {QStringLiteral("icon"), w.iconUrl(*u, baseUrlOf(r))},
            {QStringLiteral("nickName"), u->nickName},
            {QStringLiteral("telphone"), u->phone},
            {QStringLiteral("sex"), u->sex},
        });
    });

    // An empty field keeps what is stored; the phone changes only through binding with a code.
    router.route(QStringLiteral("/mobile/user/infoSave.html"), [world, &w](const Request &r) {
        User *u = nullptr;
        if (auto refusal = requireUser(w, r, &u))
            return *refusal;
        const QString nick = r.param(QStringLiteral("nickName")).trimmed();
        const QString sex = r.param(QStringLiteral("sex"));
        const QString phone = r.param(QStringLiteral("telphone"));
        // A blank or whitespace-only nickname trims to empty and keeps the stored one. Only one
        // longer than 16 characters fails.
        if (nick.size() > 16)
            return Envelope::failed(QStringLiteral("昵称不能超过16个字"));
        if (!sex.isEmpty() && sex != QLatin1String("0") && sex != QLatin1String("1") && sex != QLatin1String("2"))
            return Envelope::failed(QStringLiteral("性别错误"));
        // A phone equal to the stored one is accepted and ignored. A different one must go through
        // mobileBand.html and its code.
        if (!phone.isEmpty() && phone != u->phone)
            return Envelope::failed(QStringLiteral("请先验证新手机号"));
        if (!nick.isEmpty())
            u->nickName = nick;
        if (!sex.isEmpty())
            u->sex = sex;
        return done(QStringLiteral("保存成功"));
    });

    router.route(QStringLiteral("/mobile/user/infoIco.html"), [world, &w](const Request &r) {
        User *u = nullptr;
        if (auto refusal = requireUser(w, r, &u))
            return *refusal;
        const UploadedFile *file = nullptr;
        for (const UploadedFile &f : r.files) {
            // When several parts are named "filename", the last one is used.
            if (f.name == QLatin1String("filename"))
                file = &f;
        }
        if (!file)
            return Envelope::failed(QStringLiteral("请选择头像"));
        const QString stored = keepPicture(w, *file);
        if (stored.isEmpty())
            return Envelope::failed(QStringLiteral("图片格式错误"));
        // The upload: prefix tells a stored file name apart from the http or https address that
        // userband.html may keep in icon.
        u->icon = QStringLiteral("upload:") + stored;
        return Envelope::ok(QJsonObject{{QStringLiteral("icon"), w.iconUrl(*u, baseUrlOf(r))}});
    });

    router.route(QStringLiteral("/mobile/user/mobileBand.html"), [world, &w](const Request &r) {
        User *u = nullptr;
        if (auto refusal = requireUser(w, r, &u))
            return *refusal;
        const QString phone = r.param(QStringLiteral("telphone"));
        if (!isPhone(phone))
            return Envelope::failed(QStringLiteral("请输入正确的手机号"));
        User *owner = w.userByPhone(phone);
        // Binding the phone already on this account is allowed, but it still needs a code.
        if (owner && owner != u)
            return Envelope::failed(QStringLiteral("该手机号已被其他账号绑定"));
        QString why;
        // Binding takes a type 0 code. mt.html gives that type for any valid phone, registered or
        // not.
        if (!w.takeCode(phone, 0, r.param(QStringLiteral("code")), &why))
            return Envelope::failed(why);
        u->phone = phone;
        return Envelope::ok(QJsonObject{{QStringLiteral("telphone"), phone}});
    });

    router.route(QStringLiteral("/mobile/user/relation.html"), [world, &w](const Request &r) {
        User *u = nullptr;
        if (auto refusal = requireUser(w, r, &u))
            return *refusal;
        return Envelope::ok(roomsByIds(w, u->relation, baseUrlOf(r)));
    });

    router.route(QStringLiteral("/mobile/user/history.html"), [world, &w](const Request &r) {
        User *u = nullptr;
        if (auto refusal = requireUser(w, r, &u))
            return *refusal;
        return Envelope::ok(roomsByIds(w, u->history, baseUrlOf(r)));
    });

    router.route(QStringLiteral("/mobile/user/record.html"), [world, &w](const Request &r) {
        User *u = nullptr;
        if (auto refusal = requireUser(w, r, &u))
            return *refusal;
        QJsonArray out;
        // Prizes are answered ten per page, for the page that pageIndex reads from the request.
        for (const Prize &p : page(u->prizes, pageIndex(r), 10)) {
            out.append(QJsonObject{{QStringLiteral("date"), p.date},
                                   {QStringLiteral("title"), p.title},
                                   {QStringLiteral("status"), p.status},
                                   {QStringLiteral("id"), p.id},
                                   {QStringLiteral("type"), p.type},
                                   {QStringLiteral("statusM"), p.statusM}});
        }
        return Envelope::ok(out);
    });

    router.route(QStringLiteral("/mobile/user/address.html"), [world, &w](const Request &r) {
        User *u = nullptr;
        if (auto refusal = requireUser(w, r, &u))
            return *refusal;
        return Envelope::ok(QJsonObject{{QStringLiteral("realname"), u->realname},
                                        {QStringLiteral("address"), u->address},
                                        {QStringLiteral("telphone"), u->addressPhone},
                                        {QStringLiteral("qq"), u->qq}});
    });

    // Saving the QQ number or the postal data claims the prizes waiting for them.
    router.route(QStringLiteral("/mobile/user/saveAddress.html"), [world, &w](const Request &r) {
        User *u = nullptr;
        if (auto refusal = requireUser(w, r, &u))
            return *refusal;
        const QString realname = r.param(QStringLiteral("realname")).trimmed();
        const QString address = r.param(QStringLiteral("address")).trimmed();
        const QString phone = r.param(QStringLiteral("telphone"));
        const QString qq = r.param(QStringLiteral("qq"));
        // A QQ number has 5 to 11 digits and no leading zero: 10001 passes, while 01234 and 1234
        // fail.
        static const QRegularExpression qqRe(QStringLiteral("^[1-9][0-9]{4,10}$"));
        if (!qq.isEmpty() && !qqRe.match(qq).hasMatch())
            return Envelope::failed(QStringLiteral("请输入正确的QQ号"));
        if (!phone.isEmpty() && !isPhone(phone))
            return Envelope::failed(QStringLiteral("请输入正确的手机号"));
        if (realname.size() > 20 || address.size() > 120)
            return Envelope::failed(QStringLiteral("内容过长"));
        // The request fails only when all four values are empty. Sending just one of them is
        // enough to go on.
        if (realname.isEmpty() && address.isEmpty() && phone.isEmpty() && qq.isEmpty())
            return Envelope::failed(QStringLiteral("请填写领奖信息"));
        // What is sent is stored, empty values included, as the real service does; a field left
        // out keeps what is stored.
        auto store = [&r](const char *key, const QString &value, QString &field) {
            if (r.hasParam(QLatin1String(key)))
                field = value;
        };
        store("realname", realname, u->realname);
        store("address", address, u->address);
        store("telphone", phone, u->addressPhone);
        store("qq", qq, u->qq);
        // The postal check uses the stored values after this update, so fields saved by earlier
        // requests count. A type 4 prize whose address was stored before becomes claimable once
        // realname and telphone arrive.
        const bool postal = !u->realname.isEmpty() && !u->address.isEmpty() && !u->addressPhone.isEmpty();
        for (Prize &p : u->prizes) {
            // Only waiting prizes (statusM "0") change. Type 3 needs a QQ number, type 4 the
            // postal data, and other types are left as they are.
            if (p.statusM != QLatin1String("0"))
                continue;
            if ((p.type == QLatin1String("3") && !u->qq.isEmpty()) || (p.type == QLatin1String("4") && postal)) {
                p.statusM = QStringLiteral("1");
                p.status = QStringLiteral("已领取，等待发放");
            }
        }
        return done(QStringLiteral("保存成功"));
    });

    router.route(QStringLiteral("/mobile/user/becomeanchor.html"), [world, &w](const Request &r) {
        User *u = nullptr;
        if (auto refusal = requireUser(w, r, &u))
            return *refusal;
        const QString base = baseUrlOf(r);
        const Application &a = u->application;
        QJsonArray games;
        for (const Game &g : w.games())
            games.append(QJsonObject{{QStringLiteral("gameId"), g.id}, {QStringLiteral("gameName"), g.name}});
        // gameName is empty when the stored gameId names no game, as before any application.
        const Game *g = w.game(a.gameId);
        return Envelope::ok(QJsonObject{
            {QStringLiteral("telphone"), u->phone},
            {QStringLiteral("status"), a.status},
            {QStringLiteral("remark"), a.remark},
            {QStringLiteral("realname"), a.realname},
            {QStringLiteral("identitycard"), a.identitycard},
            {QStringLiteral("expirationTime"), a.expirationTime},
            {QStringLiteral("pic1"), uploadUrl(base, a.pics[0])},
            {QStringLiteral("pic2"), uploadUrl(base, a.pics[1])},
            {QStringLiteral("pic3"), uploadUrl(base, a.pics[2])},
            {QStringLiteral("roomName"), a.roomName},
            {QStringLiteral("gameId"), a.gameId},
            {QStringLiteral("notice"), a.notice},
            {QStringLiteral("gameList"), games},
            {QStringLiteral("gameName"), g ? g->name : QString()},
        });
    });

    router.route(QStringLiteral("/mobile/user/becomeanchorsave.html"), [world, &w](const Request &r) {
        User *u = nullptr;
        if (auto refusal = requireUser(w, r, &u))
            return *refusal;
        Application &a = u->application;
        // A pending ("0") or approved ("1") application cannot be sent again. Any other status,
        // such as none or rejected, goes on.
        if (a.status == QLatin1String("0") || a.status == QLatin1String("1"))
            return Envelope::failed(a.status == QLatin1String("0") ? QStringLiteral("申请审核中，请耐心等待")
                                                                   : QStringLiteral("您已经是主播了"));
        if (u->phone.isEmpty())
            return Envelope::failed(QStringLiteral("请先绑定手机号"));
        // A rejected application is sent again with only what changed.
        auto field = [&](const char *key, const QString &old) {
            // A key that is sent replaces the stored value even when it is empty, and the checks
            // below then judge the merged value. For example, an empty realname fails even if one
            // was stored.
            return r.hasParam(QLatin1String(key)) ? r.param(QLatin1String(key)).trimmed() : old;
        };
        const QString realname = field("realname", a.realname);
        const QString card = field("identitycard", a.identitycard);
        const QString expiry = field("expirationTime", a.expirationTime);
        const QString roomName = field("roomName", a.roomName);
        const QString gameId = field("gameId", a.gameId);
        const QString notice = field("notice", a.notice);
        if (realname.isEmpty() || realname.size() > 20)
            return Envelope::failed(QStringLiteral("请填写真实姓名"));
        // The card check runs on the merged value, so the card from a rejected application counts
        // unless a new one is sent.
        if (!isIdentityCard(card))
            return Envelope::failed(QStringLiteral("请填写正确的身份证号"));
        if (expiry.isEmpty())
            return Envelope::failed(QStringLiteral("请选择身份证到期时间"));
        if (roomName.isEmpty() || roomName.size() > 20)
            return Envelope::failed(QStringLiteral("请填写房间名称"));
        if (!w.game(gameId))
            return Envelope::failed(QStringLiteral("请选择游戏"));
        // Pictures start from the stored ones. Each upload named pic1, pic2 or pic3 replaces its
        // slot, and a file under any other name fails the whole request.
        QString pics[3] = {a.pics[0], a.pics[1], a.pics[2]};
        for (const UploadedFile &f : r.files) {
            const int slot = f.name == QLatin1String("pic1") ? 0 : f.name == QLatin1String("pic2") ? 1 : f.name == QLatin1String("pic3") ? 2 : -1;
            if (slot < 0)
                return Envelope::failed(QStringLiteral("图片参数错误"));
            const QString stored = keepPicture(w, f);
            if (stored.isEmpty())
                return Envelope::failed(QStringLiteral("图片格式错误"));
            pics[slot] = stored;
        }
        // All three slots must be filled after merging: a first application needs three uploads,
        // and a resend may need none.
        for (const QString &p : pics) {
            if (p.isEmpty())
                return Envelope::failed(QStringLiteral("请上传三张身份证照片"));
        }
        // Nothing in the application changes until every check has passed, so a refused request
        // leaves the stored fields as they were.
        a.realname = realname;
        // The card is stored upper-cased, so a final x is kept as X.
        a.identitycard = card.toUpper();
        a.expirationTime = expiry;
        a.roomName = roomName;
        a.gameId = gameId;
        // A notice longer than 100 characters is cut, not refused.
        a.notice = notice.left(100);
        for (int i = 0; i < 3; ++i)
            a.pics[i] = pics[i];
        // Status "0" marks the application pending. The old remark is cleared so a previous
        // rejection reason is no longer shown.
        a.status = QStringLiteral("0");
        a.remark.clear();
        w.service().log().line(QStringLiteral("anchor application from %1").arg(u->uid));
        return done(QStringLiteral("提交成功，请等待审核"));
    });

    router.route(QStringLiteral("/mobile/user/applicationStatus.html"), [world, &w](const Request &r) {
        User *u = nullptr;
        if (auto refusal = requireUser(w, r, &u))
            return *refusal;
        const Application &a = u->application;
        QString info;
        // Pending and approved use fixed texts, a rejection ("2") shows the stored remark, and any
        // other status gives an empty info.
        if (a.status == QLatin1String("0"))
            info = QStringLiteral("您的申请正在审核中");
        else if (a.status == QLatin1String("1"))
            info = QStringLiteral("恭喜您成为主播，请下载直播助手开始直播");
        else if (a.status == QLatin1String("2"))
            info = a.remark;
        const QString base = baseUrlOf(r);
        return Envelope::ok(QJsonObject{
            {QStringLiteral("iosUrl"), a.status == QLatin1String("1") ? base + w.iosUrl() : QString()},
            {QStringLiteral("info"), info},
            {QStringLiteral("authDate"), a.authDate},
            {QStringLiteral("status"), a.status},
            {QStringLiteral("realname"), a.realname},
            {QStringLiteral("identitycard"), a.identitycard},
        });
    });
}

} // namespace devservice
