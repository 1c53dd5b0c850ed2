#pragma once
#include "platform/core/Weak.h"
#include "platform/ui/AlertView.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

namespace ui {
class ViewController;
} // namespace ui

class CustomActionSheet;

// Who hears a CustomActionSheet. Its one method is optional: CustomActionSheetClickDelegate.
class CustomActionSheetDelegate {
public:
    virtual ~CustomActionSheetDelegate() = default;
};

// Optional: a button was chosen (the index in buttonTitles: other titles first, cancel last).
class CustomActionSheetClickDelegate : public virtual CustomActionSheetDelegate {
public:
    virtual void customAtionSheetClickedButtonAtIndex(CustomActionSheet *sheet, qint64 index) = 0;
};

// A sheet of choices that answers by the index of the chosen title on both of its paths: the
// plain action sheet (title not shown) for systems below version 10, the alert-controller style
// (title shown, cancel styled as cancel) otherwise. While shown it keeps itself alive; one
// without a Qt parent deletes itself once dismissed, as callers show it and forget it.
class CustomActionSheet : public QObject {
    Q_OBJECT
public:
    explicit CustomActionSheet(QObject *parent = nullptr);
    // The other titles in order, then the cancel title. The destructive title is not used.
    CustomActionSheet(const QString &title, core::Weak<CustomActionSheetDelegate> delegate,
                      const QString &cancelButtonTitle, const QString &destructiveButtonTitle,
                      const QStringList &otherButtonTitles, QObject *parent = nullptr);
    ~CustomActionSheet() override;

    QStringList buttonTitles() const { return m_buttonTitles; }
    qint64 addButtonWithTitle(const QString &title);
    core::Weak<CustomActionSheetDelegate> delegate() const { return m_delegate; }
    void setDelegate(core::Weak<CustomActionSheetDelegate> delegate) { m_delegate = delegate; }
    qint64 cancelButtonIndex() const { return m_cancelButtonIndex; }
    void setCancelButtonIndex(qint64 index) { m_cancelButtonIndex = index; }
    qint64 tag() const { return m_tag; }
    void setTag(qint64 tag) { m_tag = tag; }
    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }

    void showInViewController(ui::ViewController *controller);
    // Reports the index to the delegate when it answers the click.
    void clickedButtonAtIndex(qint64 index);
    // The plain sheet's delegate methods.
    void actionSheetClickedButtonAtIndex(ui::ActionSheet *sheet, qint64 index);
    void actionSheetDidDismissWithButtonIndex(ui::ActionSheet *sheet, qint64 index);

    // The shown sheet (null when none).
    ui::ActionSheet *shownSheet() const { return m_sheet; }

    // The system version the path is chosen by ("12" on this desktop); tests set another.
    static QString systemVersion();
    static void setSystemVersion(const QString &version);

private:
    QStringList m_buttonTitles;
    core::Weak<CustomActionSheetDelegate> m_delegate;
    qint64 m_cancelButtonIndex = -1;
    qint64 m_tag = 0;
    QString m_title;
    QPointer<ui::ActionSheet> m_sheet;
    bool m_retainedSelf = false;
};
