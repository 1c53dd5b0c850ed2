/*
 * Keeps track of the one text input that owns the keyboard, and builds a one-line field and a
 * multi-line view on Qt editors. TextInput keeps a single static current input. takeKeyboard and
 * giveUpKeyboard move that input and post will-show and will-hide notices; a handover flag holds
 * back will-hide when one input passes the keyboard straight to another. TextField sends each user
 * edit through a validator to allowsEdit, which turns the new text into a (start, length,
 * replacement) diff against the last text and asks the should-change callback. Focus events on the
 * inner editors are filtered into become and resign calls, which fire editing began and ended
 * events; QPointer checks follow calls whose callbacks may delete the input.
 */
#include "platform/ui/TextField.h"

#include "platform/core/NotificationCenter.h"
#include "platform/ui/Style.h"
#include "platform/ui/Window.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QValidator>

namespace ui {

TextInput::~TextInput()
{
    // Clearing the static pointer keeps firstResponder from returning a destroyed input; no
    // will-hide notice is posted here.
    if (s_current == this)
        s_current = nullptr;
}

QVariantMap TextInput::keyboardUserInfo()
{
    // The frame has zero height and sits on the bottom edge: a 1920×1080 screen gives QRectF(0,
    // 1080, 1920, 0).
    const QRectF screen = Screen::main().bounds();
    return {
        {kKeyboardFrameEndUserInfoKey, QRectF(0, screen.height(), screen.width(), 0)},
        {kKeyboardAnimationDurationUserInfoKey, 0.25},
        {kKeyboardAnimationCurveUserInfoKey, 0},
    };
}

void TextInput::takeKeyboard()
{
    if (TextInput *other = firstResponder()) {
        // The keyboard stays up while it moves to this input: no will-hide for the other one.
        const bool was = s_handingOver;
        // The old flag value is saved and restored, so a handover nested inside another leaves the
        // flag as the outer one set it.
        s_handingOver = true;
        // The other input's resign runs its giveUpKeyboard, which skips will-hide while the flag
        // is set, and then its end-editing events.
        other->resignFirstResponder();
        s_handingOver = was;
    }
    // The current input is set before will-show is posted, so observers already see this input as
    // firstResponder.
    setCurrent(this);
    core::NotificationCenter::shared().post(kKeyboardWillShowNotification, {}, keyboardUserInfo());
}

void TextInput::giveUpKeyboard()
{
    // Will-hide goes out before the current pointer is cleared, so observers still see this input
    // as first responder.
    if (!s_handingOver)
        core::NotificationCenter::shared().post(kKeyboardWillHideNotification, {}, keyboardUserInfo());
    // An observer may have moved the keyboard elsewhere meanwhile.
    if (s_current == this)
        setCurrent(nullptr);
}

namespace {
bool dropsEditing(Qt::FocusReason reason)
{
    // The window losing activation or a popup opening does not end editing.
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}
} // namespace

// Every edit by the user (typing, deleting, pasting, input methods) passes the line edit's
// validator before it lands: the veto answers there, so a refused edit never shows.
class EditVeto : public QValidator {
public:
    explicit EditVeto(TextField *field) : QValidator(field), m_field(field) {}
    // Only Acceptable or Invalid is returned, and the text is never adjusted, so a refused edit is
    // dropped whole.
    State validate(QString &input, int &) const override
    {
        return m_field->allowsEdit(input) ? Acceptable : Invalid;
    }

private:
    TextField *m_field;
};

TextField::TextField(View *superview) : Control(superview) { init(); }

TextField::TextField(const QRectF &frame, View *superview) : Control(frame, superview) { init(); }

TextField::~TextField()
{
    if (isFirstResponder())
        setCurrent(nullptr);
}

void TextField::init()
{
    // The line edit is a child widget of the field, so Qt deletes it together with the field.
    m_edit = new QLineEdit(this);
    m_edit->setFrame(false);
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    m_edit->setFont(Font::system(15));
    // Focus changes on the line edit reach eventFilter, which turns them into become and resign
    // calls.
    m_edit->installEventFilter(this);
    m_edit->setGeometry(rect());
    m_edit->setValidator(new EditVeto(this));
    connect(m_edit, &QLineEdit::textEdited, this, &TextField::onEdited);
    // textChanged also fires for program changes, so m_lastText follows every change, not only
    // user edits.
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString &t) { m_lastText = t; });
    connect(m_edit, &QLineEdit::returnPressed, this, &TextField::pressReturn);
}

void TextField::layoutSubviews()
{
    // The width is clamped at zero: a frame 100 wide with insets 60 and 50 gives 0, not -10.
    m_edit->setGeometry(QRectF(m_insetLeft, 0, std::max(0.0, frame().width() - m_insetLeft - m_insetRight),
                               frame().height()).toRect());
}

// While the veto is asked, the text is still the one before the edit.
QString TextField::text() const { return m_inVeto ? m_lastText : m_edit->text(); }

void TextField::setText(const QString &text)
{
    // QLineEdit::setText does not emit textEdited, so no EditingChanged action is sent. The
    // baseline for the veto becomes the new text.
    m_lastText = text;
    m_edit->setText(text);
}

QString TextField::placeholder() const { return m_edit->placeholderText(); }

void TextField::setPlaceholder(const QString &text) { m_edit->setPlaceholderText(text); }

void TextField::setPlaceholderColor(const QColor &color)
{
    QPalette pal = m_edit->palette();
    pal.setColor(QPalette::PlaceholderText, color);
    m_edit->setPalette(pal);
}

void TextField::setSecureTextEntry(bool secure)
{
    m_secure = secure;
    m_edit->setEchoMode(secure ? QLineEdit::Password : QLineEdit::Normal);
}

void TextField::setKeyboardType(KeyboardType type)
{
    m_keyboard = type;
    Qt::InputMethodHints hints = Qt::ImhNone;
    switch (type) {
    case KeyboardType::NumberPad: hints = Qt::ImhDigitsOnly; break;
    case KeyboardType::PhonePad: hints = Qt::ImhDialableCharactersOnly; break;
    case KeyboardType::DecimalPad: hints = Qt::ImhFormattedNumbersOnly; break;
    case KeyboardType::Email: hints = Qt::ImhEmailCharactersOnly; break;
    case KeyboardType::URL: hints = Qt::ImhUrlCharactersOnly; break;
    case KeyboardType::ASCII: hints = Qt::ImhLatinOnly; break;
    default: break;
    }
    // The hidden-text hint comes from m_secure as it stands when this is called.
    m_edit->setInputMethodHints(hints | (m_secure ? Qt::ImhHiddenText : Qt::ImhNone));
}

void TextField::setFont(const QFont &font) { m_edit->setFont(font); }

QFont TextField::font() const { return m_edit->font(); }

void TextField::setTextColor(const QColor &color)
{
    QPalette pal = m_edit->palette();
    pal.setColor(QPalette::Text, color);
    m_edit->setPalette(pal);
}

// AlignVCenter is always added, so the text stays vertically centred whatever alignment is asked
// for.
void TextField::setTextAlignment(Qt::Alignment alignment) { m_edit->setAlignment(alignment | Qt::AlignVCenter); }

void TextField::setTextInsets(double left, double right)
{
    m_insetLeft = left;
    m_insetRight = right;
    layoutSubviews();
}

void TextField::setEditingEnabled(bool enabled)
{
    m_editable = enabled;
    m_edit->setReadOnly(!enabled);
    // Turning editing off also takes the keyboard from the field if it has it.
    if (!enabled)
        resignFirstResponder();
}

bool TextField::allowsEdit(const QString &newText)
{
    // The line edit already holds the edited text here: compare with the text before the edit.
    const QString old = m_lastText;
    // If the text is unchanged or there is no callback, the edit is accepted without asking.
    if (newText == old || !m_shouldChange)
        return true;
    // The line edit may validate the same text more than once: ask once per edit.
    if (newText == m_askedText)
        return m_askedAnswer;
    // The common prefix and suffix bound the changed range. For "hello" to "help!": prefix 3,
    // suffix 0, length 2, replacement "p!". For "abc" to "abbc": prefix 2, suffix 1, giving (2, 0,
    // "b").
    int prefix = 0;
    const int common = int(std::min(old.size(), newText.size()));
    while (prefix < common && old.at(prefix) == newText.at(prefix))
        ++prefix;
    int suffix = 0;
    // The suffix may run at most common − prefix characters, so it never overlaps the prefix: "aa"
    // to "aaa" gives (2, 0, "a").
    while (suffix < common - prefix && old.at(old.size() - 1 - suffix) == newText.at(newText.size() - 1 - suffix))
        ++suffix;
    const int length = int(old.size()) - prefix - suffix;
    const QString replacement = newText.mid(prefix, newText.size() - prefix - suffix);
    m_askedText = newText;
    // While the callback runs, text() returns the pre-edit text through this flag.
    m_inVeto = true;
    m_askedAnswer = m_shouldChange(prefix, length, replacement);
    m_inVeto = false;
    return m_askedAnswer;
}

void TextField::onEdited(const QString &newText)
{
    m_lastText = newText;
    // The cache is cleared after each accepted edit, so the same text met again later is asked
    // afresh.
    m_askedText.clear();
    sendActions(ControlEvent::EditingChanged);
}

bool TextField::replaceText(int start, int length, const QString &replacement)
{
    const QString old = m_edit->text();
    // The range must lie inside the current text: on "abc", (2, 1) passes and (2, 2) returns
    // false.
    if (start < 0 || length < 0 || start + length > old.size())
        return false;
    if (!m_editable)
        return false;
    if (m_shouldChange && !m_shouldChange(start, length, replacement))
        return false;
    QString next = old;
    next.replace(start, length, replacement);
    m_lastText = next;
    m_askedText.clear();
    // The cursor lands after the replacement: start 2 with "xy" puts it at 4. setText skips the
    // validator, so the callback is asked only once.
    m_edit->setText(next);
    m_edit->setCursorPosition(start + int(replacement.size()));
    sendActions(ControlEvent::EditingChanged);
    return true;
}

bool TextField::insertText(const QString &text)
{
    // With no selection the text is inserted at the cursor (length 0); with a selection it
    // replaces the selection.
    int start = m_edit->cursorPosition();
    int length = 0;
    if (m_edit->hasSelectedText()) {
        start = m_edit->selectionStart();
        length = int(m_edit->selectedText().size());
    }
    return replaceText(start, length, text);
}

void TextField::pressReturn()
{
    // The return callback may delete the field; the QPointer then reads null and no action is
    // sent.
    QPointer<TextField> self(this);
    if (m_shouldReturn)
        m_shouldReturn();
    if (self)
        sendActions(ControlEvent::EditingDidEndOnExit);
}

bool TextField::becomeFirstResponder() { return becomeFirstResponderFor(BeginCause::Program); }

bool TextField::becomeFirstResponderFor(BeginCause cause)
{
    // An input that is already first responder returns true without running any callback.
    if (isFirstResponder())
        return true;
    if (!m_editable)
        return false;
    if (m_shouldBegin) {
        // The cause can be read only while the callback runs; afterwards beginCause reads Program
        // again.
        m_beginCause = cause;
        const bool begin = m_shouldBegin();
        m_beginCause = BeginCause::Program;
        if (!begin)
            return false;
    }
    QPointer<TextField> self(this);
    takeKeyboard();
    if (!self || !isFirstResponder())
        return false; // gone, or an observer of the notice moved the keyboard on
    // The FocusIn this causes finds isFirstResponder already true, so eventFilter does not start a
    // second begin.
    m_edit->setFocus(Qt::OtherFocusReason);
    beginEditing();
    return true;
}

bool TextField::resignFirstResponder()
{
    if (!isFirstResponder())
        return true;
    QPointer<TextField> self(this);
    // Observers of will-hide may delete this field, which is why self is checked next.
    giveUpKeyboard();
    if (!self)
        return true;
    // The FocusOut this causes finds isFirstResponder already false, so eventFilter does not
    // resign again.
    if (m_edit->hasFocus())
        m_edit->clearFocus();
    endEditingNow();
    return true;
}

void TextField::beginEditing()
{
    // The m_editing flag stops a second EditingDidBegin from being sent for the same session.
    if (m_editing)
        return;
    m_editing = true;
    QPointer<TextField> self(this);
    sendActions(ControlEvent::EditingDidBegin);
    if (self && m_didBegin)
        m_didBegin();
}

void TextField::endEditingNow()
{
    if (!m_editing)
        return;
    m_editing = false;
    QPointer<TextField> self(this);
    sendActions(ControlEvent::EditingDidEnd);
    if (self && m_didEnd)
        m_didEnd();
}

bool TextField::touchesBegan(const QPointF &)
{
    // The touch is claimed even when the field refuses to begin editing.
    becomeFirstResponderFor(BeginCause::Tap);
    return true;
}

bool TextField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit) {
        if (event->type() == QEvent::FocusIn && !isFirstResponder()) {
            // Only a press on the field is the user's tap; any other focus is Qt's own move.
            const bool pressed = static_cast<QFocusEvent *>(event)->reason() == Qt::MouseFocusReason;
            // If begin is refused, the focus is cleared by a queued call, after Qt has finished
            // delivering this focus-in.
            if (!becomeFirstResponderFor(pressed ? BeginCause::Tap : BeginCause::Focus))
                QMetaObject::invokeMethod(m_edit, [edit = m_edit] { edit->clearFocus(); }, Qt::QueuedConnection);
        } else if (event->type() == QEvent::FocusOut && isFirstResponder() &&
                   dropsEditing(static_cast<QFocusEvent *>(event)->reason())) {
            // Losing the window's activation or opening a popup keeps editing; any other focus
            // loss ends it.
            resignFirstResponder();
        }
    }
    return Control::eventFilter(watched, event);
}

TextView::TextView(View *superview) : View(superview) { init(); }

TextView::TextView(const QRectF &frame, View *superview) : View(frame, superview) { init(); }

TextView::~TextView()
{
    if (isFirstResponder())
        setCurrent(nullptr);
}

void TextView::init()
{
    m_edit = new QPlainTextEdit(this);
    m_edit->setFrameShape(QFrame::NoFrame);
    m_edit->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    m_edit->setFont(Font::system(15));
    m_edit->installEventFilter(this);
    m_edit->setGeometry(rect());
    // The m_settingText flag keeps setText from firing the did-change callback.
    connect(m_edit, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_settingText && m_didChange)
            m_didChange();
    });
}

void TextView::layoutSubviews() { m_edit->setGeometry(rect()); }

QString TextView::text() const { return m_edit->toPlainText(); }

void TextView::setText(const QString &text)
{
    m_settingText = true;
    m_edit->setPlainText(text);
    m_settingText = false;
}

void TextView::setPlaceholder(const QString &text) { m_edit->setPlaceholderText(text); }

void TextView::setFont(const QFont &font) { m_edit->setFont(font); }

void TextView::setTextColor(const QColor &color)
{
    QPalette pal = m_edit->palette();
    pal.setColor(QPalette::Text, color);
    m_edit->setPalette(pal);
}

void TextView::setEditable(bool editable)
{
    m_editable = editable;
    m_edit->setReadOnly(!editable);
}

// Unlike TextField, there is no should-begin callback and no begin cause here.
bool TextView::becomeFirstResponder()
{
    if (isFirstResponder())
        return true;
    if (!m_editable)
        return false;
    QPointer<TextView> self(this);
    takeKeyboard();
    if (!self || !isFirstResponder())
        return false; // gone, or an observer of the notice moved the keyboard on
    m_edit->setFocus(Qt::OtherFocusReason);
    if (!m_editing) {
        m_editing = true;
        if (m_didBegin)
            m_didBegin();
    }
    return true;
}

bool TextView::resignFirstResponder()
{
    if (!isFirstResponder())
        return true;
    QPointer<TextView> self(this);
    giveUpKeyboard();
    if (!self)
        return true;
    if (m_edit->hasFocus())
        m_edit->clearFocus();
    if (m_editing) {
        m_editing = false;
        if (m_didEnd)
            m_didEnd();
    }
    return true;
}

bool TextView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit) {
        // A focus-in arriving for any reason starts editing here, with no check of its cause.
        if (event->type() == QEvent::FocusIn && !isFirstResponder())
            becomeFirstResponder();
        else if (event->type() == QEvent::FocusOut && isFirstResponder() &&
                 dropsEditing(static_cast<QFocusEvent *>(event)->reason()))
            resignFirstResponder();
    }
    return View::eventFilter(watched, event);
}

} // namespace ui
