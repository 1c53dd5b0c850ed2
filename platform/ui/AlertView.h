#pragma once
#include "platform/ui/Control.h"
#include "platform/ui/View.h"

namespace ui {

class Label;
class TextField;

// The base of alerts and action sheets: a panel over the key window with buttons that answer
// by index. Shown panels are listed (visible()) so tests can find and press them. After a
// button is pressed the panel closes and deletes itself.
class ButtonPanel : public View {
    Q_OBJECT
public:
    ~ButtonPanel() override;
    int numberOfButtons() const { return int(m_titles.size()); }
    QString buttonTitle(int index) const { return m_titles.value(index); }
    int cancelButtonIndex() const { return m_cancelIndex; }
    QString title() const { return m_title; }
    bool isVisible() const { return m_visible; }

    // Called with the pressed button's index, then the panel closes.
    void setClicked(std::function<void(int)> fn) { m_clicked = std::move(fn); }
    // Called once the panel is gone (after any press or dismiss).
    void setDismissed(std::function<void(int)> fn) { m_dismissed = std::move(fn); }
    // Presses a button as the user would; false when there is no such button or it is not shown.
    bool pressButton(int index);
    // Closes without a press (index reported to the dismissed callback).
    void dismiss(int buttonIndex = -1);

    // The shown panels, oldest first.
    static QList<ButtonPanel *> visiblePanels();

protected:
    explicit ButtonPanel(const QString &title);
    void showInWindow();
    void addTitle(const QString &title) { m_titles << title; }
    void setCancelIndex(int i) { m_cancelIndex = i; }
    virtual void buildPanel() = 0;
    QList<Button *> m_buttons;

private:
    QString m_title;
    QStringList m_titles;
    int m_cancelIndex = -1;
    bool m_visible = false;
    bool m_closing = false;
    std::function<void(int)> m_clicked, m_dismissed;
};

enum class AlertStyle { Default, SecureTextInput, PlainTextInput };

// A centred alert: title, message, the cancel button (index 0 when given), then the others.
class AlertView : public ButtonPanel {
    Q_OBJECT
public:
    AlertView(const QString &title, const QString &message, const QString &cancelTitle = {},
              const QStringList &otherTitles = {});
    QString message() const { return m_message; }
    int addButton(const QString &title);
    AlertStyle alertStyle() const { return m_style; }
    void setAlertStyle(AlertStyle style);
    // The text field of a text-input alert (null otherwise).
    TextField *textField() const { return m_field; }
    // Shows it over the key window; `clicked` (optional) receives the pressed index.
    void show(std::function<void(int)> clicked = {});
    static QList<AlertView *> visibleAlerts();
    void layoutSubviews() override;

protected:
    void buildPanel() override;

private:
    QString m_message;
    AlertStyle m_style = AlertStyle::Default;
    TextField *m_field = nullptr;
    View *m_box = nullptr;
};

// A sheet of buttons from the bottom: the destructive button first, the others, cancel last.
class ActionSheet : public ButtonPanel {
    Q_OBJECT
public:
    ActionSheet(const QString &title, const QString &cancelTitle, const QString &destructiveTitle,
                const QStringList &otherTitles);
    int addButton(const QString &title);
    int destructiveButtonIndex() const { return m_destructive; }
    void setCancelButtonIndex(int index);
    void show(std::function<void(int)> clicked = {});
    static QList<ActionSheet *> visibleSheets();
    void layoutSubviews() override;

protected:
    void buildPanel() override;

private:
    QString m_cancelTitle;
    int m_destructive = -1;
    View *m_box = nullptr;
};

} // namespace ui
