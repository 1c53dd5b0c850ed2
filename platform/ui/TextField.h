#pragma once
#include "platform/ui/Control.h"

#include <QVariantMap>

class QLineEdit;
class QPlainTextEdit;

namespace ui {

// The keyboard's notices, posted through core::NotificationCenter with a user-info map: will-show
// right after an input became first responder (also when the keyboard moves from one input to
// another), will-hide while the input giving it up is still first responder and no other input
// takes the keyboard.
inline const QString kKeyboardWillShowNotification = QStringLiteral("KeyboardWillShow");
inline const QString kKeyboardWillHideNotification = QStringLiteral("KeyboardWillHide");
// QRectF in screen points: where the keyboard ends. A desktop types on its physical keyboard, so
// the on-screen keyboard has no height: the frame lies on the screen's bottom edge, 0 high.
inline const QString kKeyboardFrameEndUserInfoKey = QStringLiteral("KeyboardFrameEnd");
// double, seconds.
inline const QString kKeyboardAnimationDurationUserInfoKey = QStringLiteral("KeyboardAnimationDuration");
// int: 0 ease-in-out, 1 ease-in, 2 ease-out, 3 linear.
inline const QString kKeyboardAnimationCurveUserInfoKey = QStringLiteral("KeyboardAnimationCurve");

// What a text input shares: first-responder status (the one input that has the keyboard).
class TextInput {
public:
    virtual ~TextInput();
    virtual bool becomeFirstResponder() = 0;
    virtual bool resignFirstResponder() = 0;
    bool isFirstResponder() const { return s_current == this; }
    static TextInput *firstResponder() { return s_current; }
    // The user info of the keyboard notices.
    static QVariantMap keyboardUserInfo();

protected:
    static void setCurrent(TextInput *input) { s_current = input; }
    // Makes this input first responder, taking the keyboard over from another one.
    void takeKeyboard();
    // Posts will-hide (unless another input takes the keyboard), then leaves first responder.
    void giveUpKeyboard();

private:
    static inline TextInput *s_current = nullptr;
    static inline bool s_handingOver = false;
};

enum class KeyboardType { Default, NumberPad, PhonePad, DecimalPad, Email, URL, ASCII };
enum class ReturnKey { Default, Done, Send, Search, Next, Go };

// A one-line text input: placeholder, secure entry, a veto on every edit by the user (range in
// the old text + replacement), a return-key callback, editing began/ended events.
class TextField : public Control, public TextInput {
    Q_OBJECT
public:
    explicit TextField(View *superview = nullptr);
    explicit TextField(const QRectF &frame, View *superview = nullptr);
    ~TextField() override;

    QString text() const;
    void setText(const QString &text); // no veto, no events: the program's own change
    QString placeholder() const;
    void setPlaceholder(const QString &text);
    void setPlaceholderColor(const QColor &color);
    bool isSecureTextEntry() const { return m_secure; }
    void setSecureTextEntry(bool secure);
    KeyboardType keyboardType() const { return m_keyboard; }
    void setKeyboardType(KeyboardType type);
    ReturnKey returnKeyType() const { return m_returnKey; }
    void setReturnKeyType(ReturnKey key) { m_returnKey = key; }
    void setFont(const QFont &font);
    QFont font() const;
    void setTextColor(const QColor &color);
    void setTextAlignment(Qt::Alignment alignment);
    // Space left and right of the text (the inset-text field).
    void setTextInsets(double left, double right);
    bool isEditingEnabled() const { return m_editable; }
    void setEditingEnabled(bool enabled);

    // (start, length) in the old text, replacement: answer false to refuse the edit.
    using ShouldChange = std::function<bool(int start, int length, const QString &replacement)>;
    void setShouldChangeCharacters(ShouldChange fn) { m_shouldChange = std::move(fn); }
    // The return key: answer whether it was handled. Without a callback the field keeps focus.
    void setShouldReturn(std::function<bool()> fn) { m_shouldReturn = std::move(fn); }
    void setShouldBeginEditing(std::function<bool()> fn) { m_shouldBegin = std::move(fn); }
    void setEditingDidBegin(std::function<void()> fn) { m_didBegin = std::move(fn); }
    void setEditingDidEnd(std::function<void()> fn) { m_didEnd = std::move(fn); }

    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    // What asks the field to take the keyboard, readable while the should-begin callback runs:
    // the program (becomeFirstResponder), the user's press on the field, or Qt moving the focus
    // here by itself (the window activated again, the focused widget hidden, the Tab key's chain).
    enum class BeginCause { Program, Tap, Focus };
    BeginCause beginCause() const { return m_beginCause; }

    // Replaces the selection as typing or pasting would (through the veto), for tests and
    // keyboard input alike; answers whether the edit happened.
    bool insertText(const QString &text);
    bool replaceText(int start, int length, const QString &replacement);
    // The return key, as pressed by the user.
    void pressReturn();

    QLineEdit *lineEdit() const { return m_edit; }
    bool touchesBegan(const QPointF &point) override;
    bool cancelsTouchesForScrolling() const override { return false; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void layoutSubviews() override;

private:
    friend class EditVeto;
    bool allowsEdit(const QString &newText);
    void init();
    void onEdited(const QString &newText);
    void beginEditing();
    void endEditingNow();
    bool becomeFirstResponderFor(BeginCause cause);

    QLineEdit *m_edit = nullptr;
    QString m_lastText;
    QString m_askedText; // the last edit put to the veto, and its answer
    bool m_askedAnswer = true;
    bool m_inVeto = false;
    bool m_secure = false;
    bool m_editable = true;
    bool m_editing = false;
    BeginCause m_beginCause = BeginCause::Program;
    KeyboardType m_keyboard = KeyboardType::Default;
    ReturnKey m_returnKey = ReturnKey::Default;
    double m_insetLeft = 0, m_insetRight = 0;
    ShouldChange m_shouldChange;
    std::function<bool()> m_shouldReturn;
    std::function<bool()> m_shouldBegin;
    std::function<void()> m_didBegin;
    std::function<void()> m_didEnd;
};

// A multi-line text input.
class TextView : public View, public TextInput {
    Q_OBJECT
public:
    explicit TextView(View *superview = nullptr);
    explicit TextView(const QRectF &frame, View *superview = nullptr);
    ~TextView() override;

    QString text() const;
    void setText(const QString &text);
    void setPlaceholder(const QString &text);
    void setFont(const QFont &font);
    void setTextColor(const QColor &color);
    bool isEditable() const { return m_editable; }
    void setEditable(bool editable);
    void setDidChange(std::function<void()> fn) { m_didChange = std::move(fn); }
    void setEditingDidBegin(std::function<void()> fn) { m_didBegin = std::move(fn); }
    void setEditingDidEnd(std::function<void()> fn) { m_didEnd = std::move(fn); }

    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    QPlainTextEdit *editor() const { return m_edit; }
    bool cancelsTouchesForScrolling() const override { return false; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void layoutSubviews() override;

private:
    void init();
    QPlainTextEdit *m_edit = nullptr;
    bool m_editable = true;
    bool m_editing = false;
    bool m_settingText = false;
    std::function<void()> m_didChange, m_didBegin, m_didEnd;
};

} // namespace ui
