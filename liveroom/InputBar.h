#pragma once
#include "app/util/CustomTextField.h"
#include "kit/QRVBaseView.h"
#include "platform/ui/Control.h"

#include <QPointer>
#include <QVariantMap>

class BaseInputBar;

// The receiver of a chat input bar: keyboard moves, the escaped text to send and, optionally, a
// logged-out viewer's tap on the field.
class MarlinInputBarDelegate : public QRVViewActionProtocol {
public:
    // `userInfo`: the keyboard notice's map (ui::kKeyboardFrameEndUserInfoKey and friends).
    virtual void inputBarDidKeyboardShow(BaseInputBar *bar, const QVariantMap &userInfo) = 0;
    virtual void inputBarDidKeyboardHide(BaseInputBar *bar, const QVariantMap &userInfo) = 0;
    // The field's text with its emoji escaped; empty texts too (the receiver decides).
    virtual void inputBarDidSend(BaseInputBar *bar, const QString &text) = 0;
    // A viewer who is not logged in tapped the field (it did not take the keyboard).
    virtual void inputBarNotRegister(BaseInputBar *bar) { Q_UNUSED(bar); }
};

// The one-line chat composer: a field, a send button and the free-currency gift button. It sends
// nothing itself: it hands the escaped text to its delegate (a MarlinInputBarDelegate, set with
// setDelegate) and reports keyboard and login events. Its layout comes from the owner layout
// named nibOwnerName(); a subclass registers its own layout, which sets the outlets with
// setOutlets().
class BaseInputBar : public QRVNibOwnerView {
    Q_OBJECT
public:
    explicit BaseInputBar(ui::View *superview = nullptr);
    ~BaseInputBar() override;

    CustomTextField *messigeTextField() const { return m_messigeTextField; }
    ui::Button *sendMessigeButton() const { return m_sendMessigeButton; }
    ui::Button *marlinFoodButton() const { return m_marlinFoodButton; }
    // For layouts: the bar's outlets (any may be null).
    void setOutlets(CustomTextField *field, ui::Button *send, ui::Button *marlinFood);

    bool isKeyboardShow() const { return m_keyboardShow; }
    MarlinInputBarDelegate *inputDelegate() const;

    // Loads the layout, then wires the field, the buttons and the keyboard notices.
    void awakeFromNib() override;

    // Escapes the field's text, hands it to the delegate, clears the field.
    void didSend();
    // The send button: didSend, then the field gives up the keyboard.
    void sendMessigeAction();
    // The field's delegate side.
    bool textFieldShouldReturn();
    bool textFieldShouldChangeCharacters(int start, int length, const QString &replacement);
    bool textFieldShouldBeginEditing();
    // The keyboard notices.
    void didKeyboardShow(const QVariantMap &userInfo);
    void didKeyboardHide(const QVariantMap &userInfo);
    // The free-currency button: action 99 with the free-currency gift id.
    void giveGift();

    // The layout shared by the base bar and the short bar: 44 points high, screen-wide.
    static ui::View *layout(BaseInputBar *owner);
    static void registerLayouts();

private:
    bool fieldIsFirstResponder() const;

    QPointer<CustomTextField> m_messigeTextField;
    QPointer<ui::Button> m_sendMessigeButton;
    QPointer<ui::Button> m_marlinFoodButton;
    bool m_keyboardShow = false;
    bool m_wired = false;
};

// The input bar under the room's chat pane: the base bar with a top border line.
class InputBarStyleShort : public BaseInputBar {
    Q_OBJECT
public:
    explicit InputBarStyleShort(ui::View *superview = nullptr);
    void awakeFromNib() override;
};
