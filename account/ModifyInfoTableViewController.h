/*
 * Declares the profile editor and its nickname and sex pickers. The profile editor implements the
 * nickname, phone and sex delegate interfaces, so it can act as the delegate each picker hands its
 * value to through sendNickName, sendPhoneNumber or sendSex. It also holds a weak delegate of its
 * own for the screen that opened it. Widgets are held through QPointer, so each accessor returns
 * null once its widget has been destroyed, and callers must check before use.
 */
#pragma once
#include "account/MyDelegates.h"
#include "app/frame/BaseTableViewController.h"
#include "app/models/UserModels.h"
#include "app/util/CustomActionSheet.h"
#include "platform/core/Weak.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <QPointer>

namespace ui {
class Button;
class ImageView;
class Label;
class TextField;
} // namespace ui

// The profile editor: avatar (uploaded at once), nickname, phone and sex, saved together; asks
// before unsaved edits are dropped.
class ModifyInfoTableViewController : public BaseRefreshTableViewController,
                                      public CustomActionSheetClickDelegate,
                                      public ModifyNickNameViewControllerDelegate,
                                      public ModifyPhoneViewControllerDelegate,
                                      public ModifySexViewControllerDelegate,
                                      public ui::TableViewHeaderHeightDelegate,
                                      public ui::TableViewRowHeightDelegate,
                                      public ui::TableViewDidSelectDelegate {
    Q_OBJECT
public:
    // Row numbers of the profile table, counted from 0 in the order avatar, nickname, phone, sex.
    enum Row { RowAvatar = 0, RowNickName = 1, RowPhone = 2, RowSex = 3 };

    explicit ModifyInfoTableViewController(QObject *parent = nullptr);

    void didRequest() override;
    void didRequestComplete(const QVariant &data) override;

    void didActionSaveInfo();
    void didActionBack();
    void sendSaveInfo();
    void sendNickName(const QString &nickName) override;
    void sendPhoneNumber(const QString &phone) override;
    void sendSex(qint64 sex) override;
    static qint64 stringToSexType(const QString &text);
    // A nickname's length where a wide (CJK and full-width) unit counts twice.
    static int nickNameDisplayLength(const QString &text);

    // Overrides CustomActionSheetClickDelegate, so the name is spelled exactly as that interface
    // spells it; index is the tapped sheet button.
    void customAtionSheetClickedButtonAtIndex(CustomActionSheet *sheet, qint64 index) override;
    void takePhoto();
    void getPhotoFromLocalPhoto();
    void didFinishPickingImage(const QImage &image);
    // Opens an editor as the layout's segue would; answers whether it opened.
    bool performSegueWithIdentifier(const QString &identifier);

    int numberOfSectionsInTableView(ui::TableView *tableView) override;
    double tableViewHeightForHeaderInSection(ui::TableView *tableView, int section) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;

    QSharedPointer<ModifyInfoModel> modifyInfoModel;
    bool isGetDate = false;
    // The screen that opened this one implements ModifyInfoTableViewControllerDelegate to be told
    // of changes.
    core::Weak<ModifyInfoTableViewControllerDelegate> delegate;

    ui::ImageView *logoIV() const { return m_logoIV; }
    ui::Label *nickNameL() const { return m_nickNameL; }
    ui::Label *phoneL() const { return m_phoneL; }
    ui::Label *sexL() const { return m_sexL; }

protected:
    void viewDidLoad() override;

private:
    void buildRows();
    bool isUnchanged() const;
    void pop();
    // Guarded pointers reset to null when their widget is deleted, and that null is what the
    // accessors above then return.
    QPointer<ui::ImageView> m_logoIV;
    QPointer<ui::Label> m_nickNameL;
    QPointer<ui::Label> m_phoneL;
    QPointer<ui::Label> m_sexL;
};

// The nickname editor: keeps the field within 8 Chinese characters or 16 narrow ones and hands
// the text back when it closes.
class ModifyNickNameViewController : public BaseTableViewController {
    Q_OBJECT
public:
    explicit ModifyNickNameViewController(QObject *parent = nullptr);

    void valueChangeTextFiled();
    bool textFieldShouldChangeCharactersInRange(int start, int length, const QString &replacement);
    void didActionCloseView();

    QString nickName;
    QString lastInputText;
    // The profile editor itself implements this interface, so a nickname handed back lands in its
    // sendNickName.
    core::Weak<ModifyNickNameViewControllerDelegate> delegate;
    ui::TextField *nickNameTF() const { return m_nickNameTF; }

protected:
    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;

private:
    void sendBack();
    QPointer<ui::TextField> m_nickNameTF;
};

// The sex picker: two choices, the chosen one marked; hands the choice back and closes.
class ModifySexViewController : public BaseTableViewController {
    Q_OBJECT
public:
    explicit ModifySexViewController(QObject *parent = nullptr);

    void setSexState(qint64 sex);
    void didActionSelect(ui::Button *button);
    void sendDelegate();

    qint64 sex = 0;
    core::Weak<ModifySexViewControllerDelegate> delegate;
    ui::Button *boyB() const { return m_boyB; }
    ui::Button *girlB() const { return m_girlB; }

protected:
    void viewDidLoad() override;

private:
    QPointer<ui::Button> m_boyB;
    QPointer<ui::Button> m_girlB;
};
