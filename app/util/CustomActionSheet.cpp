/*
 * Wraps the platform action sheet. Titles are collected in order, and showInViewController builds
 * one sheet from them. The sheet's click and dismiss callbacks come back through the plain-sheet
 * delegate methods. Clicks go on to the delegate; dismissal clears the shown sheet and, for an
 * object without a Qt parent, deletes it later. A settable system version decides which style is
 * built.
 */
#include "app/util/CustomActionSheet.h"

#include "platform/ui/AlertView.h"
#include "platform/ui/ViewController.h"

#include <QSysInfo>

namespace {
QString &versionOverride()
{
    static QString v;
    return v;
}
} // namespace

CustomActionSheet::CustomActionSheet(QObject *parent) : QObject(parent) {}

CustomActionSheet::CustomActionSheet(const QString &title, core::Weak<CustomActionSheetDelegate> delegate,
                                     const QString &cancelButtonTitle, const QString &,
                                     const QStringList &otherButtonTitles, QObject *parent)
    : QObject(parent), m_delegate(delegate), m_title(title)
{
    // Without other titles the sheet holds the cancel button alone rather than failing.
    for (const QString &t : otherButtonTitles) {
        if (!t.isNull())
            m_buttonTitles << t;
    }
    // Example: other titles A and B with cancel C give A, B, C and a cancel index of 2. A null
    // cancel title leaves the index at -1.
    if (!cancelButtonTitle.isNull()) {
        m_buttonTitles << cancelButtonTitle;
        m_cancelButtonIndex = m_buttonTitles.size() - 1;
    }
}

CustomActionSheet::~CustomActionSheet()
{
    if (m_sheet)
        m_sheet->dismiss();
}

// Titles added later come after the cancel title; the cancel index does not move.
qint64 CustomActionSheet::addButtonWithTitle(const QString &title)
{
    m_buttonTitles << title;
    return m_buttonTitles.size() - 1;
}

QString CustomActionSheet::systemVersion()
{
    return versionOverride().isEmpty() ? QSysInfo::productVersion() : versionOverride();
}

void CustomActionSheet::setSystemVersion(const QString &version) { versionOverride() = version; }

void CustomActionSheet::showInViewController(ui::ViewController *controller)
{
    if (m_sheet)
        return;
    bool ok = false;
    // A version that is not a single float, such as 9.3.1, fails to parse and takes the
    // alert-controller style; 9.3 parses and takes the plain sheet.
    const float version = systemVersion().toFloat(&ok);
    const bool plainSheet = ok && version < 10.0f;
    // The plain sheet does not show the title; the alert-controller style does.
    auto *sheet = new ui::ActionSheet(plainSheet ? QString() : m_title, {}, {}, {});
    for (const QString &t : m_buttonTitles)
        sheet->addButton(t);
    if (m_cancelButtonIndex >= 0 && m_cancelButtonIndex < m_buttonTitles.size())
        sheet->setCancelButtonIndex(int(m_cancelButtonIndex));
    m_sheet = sheet;
    // The callbacks hold a guarded pointer, so they do nothing if this object is deleted before
    // the sheet answers.
    QPointer<CustomActionSheet> self(this);
    if (!parent())
        m_retainedSelf = true;
    sheet->setDismissed([self, sheet](int index) {
        if (self)
            self->actionSheetDidDismissWithButtonIndex(sheet, index);
    });
    Q_UNUSED(controller); // the sheet covers the key window, over the tab bar when there is one
    sheet->show([self, sheet](int index) {
        if (self)
            self->actionSheetClickedButtonAtIndex(sheet, index);
    });
}

void CustomActionSheet::clickedButtonAtIndex(qint64 index)
{
    if (auto *d = m_delegate.as<CustomActionSheetClickDelegate>())
        d->customAtionSheetClickedButtonAtIndex(this, index);
}

void CustomActionSheet::actionSheetClickedButtonAtIndex(ui::ActionSheet *, qint64 index) { clickedButtonAtIndex(index); }

void CustomActionSheet::actionSheetDidDismissWithButtonIndex(ui::ActionSheet *, qint64)
{
    m_sheet = nullptr;
    if (m_retainedSelf) {
        m_retainedSelf = false;
        deleteLater();
    }
}
