#pragma once
#include <QString>
#include <QtGlobal>

// ModifyPhoneViewControllerDelegate comes with the phone-binding screen (AccountForms.h).
#include "account/AccountForms.h"

// What the profile, anchor and prize screens tell the screen that opened them.

// The profile editor changed something on the server (an avatar upload or a save).
class ModifyInfoTableViewControllerDelegate {
public:
    virtual ~ModifyInfoTableViewControllerDelegate() = default;
    virtual void modifyInfoOK() = 0;
};

// The anchor application was submitted.
class anchorCertificateTableViewControllerDelegate {
public:
    virtual ~anchorCertificateTableViewControllerDelegate() = default;
    virtual void becomeanchorsaveOK() = 0;
};

class ModifyNickNameViewControllerDelegate {
public:
    virtual ~ModifyNickNameViewControllerDelegate() = default;
    virtual void sendNickName(const QString &nickName) = 0;
};

class ModifySexViewControllerDelegate {
public:
    virtual ~ModifySexViewControllerDelegate() = default;
    virtual void sendSex(qint64 sex) = 0;
};

// The delivery form saved, in the mode it was opened in.
class GoodsAddressTableViewControllerDelegate {
public:
    virtual ~GoodsAddressTableViewControllerDelegate() = default;
    virtual void saveOkWithIsOnlyQQ(bool isOnlyQQ, bool isOnlyOtherAddress) = 0;
};
