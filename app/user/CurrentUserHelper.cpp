#include "app/user/CurrentUserHelper.h"

#include "app/models/BaseModel.h"
#include "app/user/CurrentUserActionHelper.h"
#include "kit/QRVKeychainItemWrapper.h"
#include "kit/QRVSoftLockMutableArray.h"
#include "kit/QRVStringCategory.h"
#include "platform/core/Digest.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Paths.h"
#include "platform/core/PropertyList.h"
#include "platform/core/UserDefaults.h"

#include <QDebug>
#include <QDir>
#include <QFile>

namespace {
const QString kTokenItem = QStringLiteral("com.corvane.tiedmarktv.token");
const QString kProfileFile = QStringLiteral(".currentuser.plist");
const QString kAnchorTipSuffix = QStringLiteral("myAnchorTip");
const QString kHideBoxAlertView = QStringLiteral("HideBoxAlertView");

CurrentUserHelper *&instance()
{
    static CurrentUserHelper *helper = nullptr;
    return helper;
}
} // namespace

CurrentUserHelper &CurrentUserHelper::shared()
{
    if (!instance())
        instance() = new CurrentUserHelper;
    return *instance();
}

void CurrentUserHelper::resetForTests()
{
    delete instance();
    instance() = new CurrentUserHelper;
}

CurrentUserHelper::CurrentUserHelper()
    : m_softMutableArray(std::make_unique<QRVSoftLockMutableArray>())
{
    m_keychain = std::make_unique<QRVKeychainItemWrapper>(kTokenItem);
    readUserInfo();
    m_pushToken = QStringLiteral("");
}

CurrentUserHelper::~CurrentUserHelper() = default;

void CurrentUserHelper::readUserInfo()
{
    m_filename = QDir(core::Paths::documents()).filePath(kProfileFile);
    // A missing, corrupt or foreign file leaves nobody signed in; one that cannot be read is moved
    // aside by the reader, so it cannot fail every later start.
    const auto dict = core::PropertyList::readDictionary(m_filename, nullptr, &m_profileDenied);
    if (!dict)
        return;
    AppError error;
    auto user = ModelMapper::fromDictionary(ModelClass::of<CurrentUserInfo>(), *dict, &error)
                    .dynamicCast<CurrentUserInfo>();
    if (!user)
        return;
    // The token is the keychain item's secret, never a plain attribute.
    user->token = m_keychain->objectForKey(kSecValueData).toString();
    if (QRVStringCategory::isEmpty(user->token))
        return;
    m_currentUserInfo = user;
}

QString CurrentUserHelper::uid() const { return m_currentUserInfo ? m_currentUserInfo->uid : QString(); }
QString CurrentUserHelper::token() const { return m_currentUserInfo ? m_currentUserInfo->token : QString(); }
QString CurrentUserHelper::nickName() const
{
    return m_currentUserInfo ? m_currentUserInfo->nickName : QString();
}

bool CurrentUserHelper::login(QObject *sender, const QSharedPointer<CurrentUserInfo> &user, QString *saveError)
{
    if (!user || QRVStringCategory::isEmpty(user->token))
        return false;
    const QSharedPointer<CurrentUserInfo> previous = m_currentUserInfo;
    m_currentUserInfo = user;
    if (!saveUser(saveError)) {
        // A sign-in that would be gone at the next start is not made at all.
        m_currentUserInfo = previous;
        return false;
    }
    CurrentUserActionHelper::shared().senderDidLogin(sender, user);
    core::NotificationCenter::shared().post(kHideBoxAlertView, false);
    return true;
}

bool CurrentUserHelper::update(const QSharedPointer<BaseUserInfoModel> &info)
{
    if (!m_currentUserInfo || !info)
        return true;
    m_currentUserInfo->nickName = info->nickName;
    m_currentUserInfo->icon = info->icon;
    m_currentUserInfo->bi = info->bi;
    return saveUser();
}

bool CurrentUserHelper::saveUser(QString *error)
{
    if (!m_currentUserInfo)
        return true;
    CurrentUserInfo &user = *m_currentUserInfo;
    // Every start reads what is stored here: a field longer than any the service sends is no
    // profile to keep.
    if (user.token.size() > kMaxTokenLength || user.uid.size() > kMaxUidLength || user.bi.size() > kMaxBalanceLength) {
        qWarning().noquote() << "profile not saved: a token, uid or balance longer than the service sends";
        if (error)
            error->clear();
        return false;
    }
    if (user.nickName.size() > kMaxNickNameLength)
        user.nickName.truncate(kMaxNickNameLength);
    if (user.icon.size() > kMaxAddressLength)
        user.icon.clear();
    QVariantMap dict = ModelMapper::toDictionary(user);
    dict.remove(QStringLiteral("token"));
    // The profile first: a token whose profile could not be stored would sign nobody in anyway.
    QString why;
    if (!core::PropertyList::writeDictionary(m_filename, dict, &why)) {
        qWarning().noquote() << "profile not saved:" << why;
        if (error)
            *error = why;
        return false;
    }
    if (!user.token.isNull() && !m_keychain->setObject(user.token, kSecValueData) && !m_toldNotKept) {
        // Signed in for this run; the keychain writes the token once it answers again.
        m_toldNotKept = true;
        qWarning().noquote() << "sign-in token not kept: no keychain takes it for now";
        emit signInNotKept();
    }
    return true;
}

void CurrentUserHelper::logout()
{
    if (m_currentUserInfo) {
        m_currentUserInfo.reset();
        QFile::remove(m_filename);
    }
    CurrentUserActionHelper::shared().didLogoutSender(this);
}

QString CurrentUserHelper::anchorTipKey() const
{
    // One flag per token, without writing the token itself into the defaults file.
    const QString t = token();
    if (t.isEmpty())
        return kAnchorTipSuffix;
    return core::Digest::sha256Hex(t.toUtf8()) + kAnchorTipSuffix;
}

void CurrentUserHelper::saveNSUserDefaultsWithIsAnchorTip(bool shown)
{
    core::UserDefaults::standard().setValue(anchorTipKey(), shown);
    core::UserDefaults::standard().synchronize();
}

bool CurrentUserHelper::readNSUserDefaultsWithIsAnchorTip() const
{
    return core::UserDefaults::standard().boolValue(anchorTipKey());
}
