#pragma once
#include "account/SendVerifyCodeButton.h"
#include "app/frame/BaseTableViewController.h"
#include "platform/core/Weak.h"
#include "platform/ui/TextField.h"

#include <QHash>
#include <QPointer>

// What the three phone-and-code forms share: field rows with typing limits, the code button and
// its request, a full-width action button, and the checks that stop at the first failure.
class AccountFormViewController : public BaseRequestTableViewController {
    Q_OBJECT
public:
    explicit AccountFormViewController(QObject *parent = nullptr);

    // The fields' veto: a line break moves the focus (focusAfter), a blank replacement is always
    // taken, anything else only while the field's trimmed text is under its limit.
    bool textFieldShouldChangeCharactersInRange(ui::TextField *textField, int start, int length,
                                                const QString &replacement);

protected:
    void viewDidLoad() override;
    // The screen's rows and buttons.
    virtual void buildForm() = 0;
    // Where the line break moves the focus from `field`: the next field, or null to close the
    // keyboard. Answers false when the field moves nothing.
    virtual bool focusAfter(ui::TextField *field, ui::TextField **next);

    ui::TextField *addField(QList<ui::TableViewCell *> &cells, const QString &placeholder, int limit,
                            bool secure = false, SendVerifyCodeButton **codeButton = nullptr);
    ui::Button *addActionButton(const QString &title, double height = 120);
    // Checks the phone, starts the countdown and asks for a code; a failed request stops the
    // countdown at once and shows its error.
    void requestVerifyCode(ui::TextField *phone, SendVerifyCodeButton *button, int type);
    // Shows the error of a failed check; answers `ok`.
    bool passOrShow(bool ok, const AppError &error);
    // Pops the screen once the success tip has shown.
    void popAfterDelay();

    ui::View *footer() const { return m_footer; }

private:
    QHash<const ui::TextField *, int> m_limits;
    QPointer<ui::View> m_footer;
};

// Registration of a new account by phone, password and code; logs the user in and closes the
// login navigation.
class RegisterViewController : public AccountFormViewController {
    Q_OBJECT
public:
    explicit RegisterViewController(QObject *parent = nullptr);

    void didActionGetIdentify();
    void didActionRegisterAndLogin();
    void didActionAgreement();
    void RegistrationAgreement();
    bool isValidateData();
    // Restores the application's bar look, closes the login navigation and tells the bonus
    // button that the registration screen has closed.
    void dismissViewControllerAnimated();

    void didRequest() override;
    void didRequestComplete(const QVariant &data) override;

    bool isAgreement = true;
    ui::TextField *phoneNumberTF() const { return m_phoneNumberTF; }
    ui::TextField *pwdTF() const { return m_pwdTF; }
    ui::TextField *identifyTF() const { return m_identifyTF; }
    SendVerifyCodeButton *identifyB() const { return m_identifyB; }
    ui::Button *registerB() const { return m_registerB; }
    ui::Button *agreementB() const { return m_agreementB; }
    ui::Button *agreementLinkB() const { return m_agreementLinkB; }

protected:
    void buildForm() override;
    bool focusAfter(ui::TextField *field, ui::TextField **next) override;

private:
    void paintAgreement();

    QPointer<ui::TextField> m_phoneNumberTF;
    QPointer<ui::TextField> m_pwdTF;
    QPointer<ui::TextField> m_identifyTF;
    QPointer<SendVerifyCodeButton> m_identifyB;
    QPointer<ui::Button> m_registerB;
    QPointer<ui::Button> m_agreementB;
    QPointer<ui::Button> m_agreementLinkB;
};

// Password reset by phone and code.
class FindPwdViewController : public AccountFormViewController {
    Q_OBJECT
public:
    explicit FindPwdViewController(QObject *parent = nullptr);

    void didActionGetIdentify();
    void didActionDidFindPwd();
    bool isValidateData();

    void didRequest() override;
    void didRequestComplete(const QVariant &data) override;

    ui::TextField *phoneNumTF() const { return m_phoneNumTF; }
    ui::TextField *verifyCodeTF() const { return m_verifyCodeTF; }
    ui::TextField *pwdTF() const { return m_pwdTF; }
    ui::TextField *secondPwdTF() const { return m_secondPwdTF; }
    SendVerifyCodeButton *verifyCodeB() const { return m_verifyCodeB; }
    ui::Button *findPwdB() const { return m_findPwdB; }

protected:
    void buildForm() override;
    bool focusAfter(ui::TextField *field, ui::TextField **next) override;

private:
    QPointer<ui::TextField> m_phoneNumTF;
    QPointer<ui::TextField> m_verifyCodeTF;
    QPointer<ui::TextField> m_pwdTF;
    QPointer<ui::TextField> m_secondPwdTF;
    QPointer<SendVerifyCodeButton> m_verifyCodeB;
    QPointer<ui::Button> m_findPwdB;
};

// Who hears the number a binding screen has bound.
class ModifyPhoneViewControllerDelegate {
public:
    virtual ~ModifyPhoneViewControllerDelegate() = default;
    virtual void sendPhoneNumber(const QString &phone) = 0;
};

// Binding a phone number to the signed-in account.
class ModifyPhoneViewController : public AccountFormViewController {
    Q_OBJECT
public:
    explicit ModifyPhoneViewController(QObject *parent = nullptr);

    void didActionGetIdentify();
    void didActionBindPhone();
    void didActionCloseView();
    bool isValidateData();

    void didRequest() override;

    core::Weak<ModifyPhoneViewControllerDelegate> delegate;

    ui::TextField *phoneNumberTF() const { return m_phoneNumberTF; }
    ui::TextField *identifyTF() const { return m_identifyTF; }
    SendVerifyCodeButton *identifyB() const { return m_identifyB; }
    ui::Button *bindB() const { return m_bindB; }

protected:
    void buildForm() override;
    bool focusAfter(ui::TextField *, ui::TextField **) override { return false; }

private:
    QPointer<ui::TextField> m_phoneNumberTF;
    QPointer<ui::TextField> m_identifyTF;
    QPointer<SendVerifyCodeButton> m_identifyB;
    QPointer<ui::Button> m_bindB;
};
