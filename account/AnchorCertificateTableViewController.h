/*
 * Declares the screens of the anchor application: a game picker, a photo-requirements sheet, the
 * application form and the status page. A game tap travels from a LivePopViewCell through
 * LivePopCellDelegate to LivePopView, which implements that interface and passes the choice on
 * through LivePopViewDelegate to the form controller's backGameName. The form also receives a
 * phone number through ModifyPhoneViewControllerDelegate and action-sheet taps through
 * CustomActionSheetClickDelegate. ApprovedViewController stands alone and keeps the fetched
 * ApplicationStatusModel for its table.
 */
#pragma once
#include "account/MyDelegates.h"
#include "app/frame/BaseTableViewController.h"
#include "app/models/AccountModels.h"
#include "app/util/CustomActionSheet.h"
#include "kit/QRVBaseView.h"
#include "kit/QRVTableViewCell.h"
#include "platform/core/Weak.h"

#include <QPointer>

#include "app/util/DatePickerView.h"
namespace ui {
// Forward declarations are enough here because every use of these widget types in this header is
// through a pointer.
class Button;
class ImageView;
class Label;
class TextField;
class TextView;
} // namespace ui

// Who hears the game list's choice.
class LivePopViewDelegate {
public:
    virtual ~LivePopViewDelegate() = default;
    virtual void backGameName(const QSharedPointer<AnchorModel> &game) = 0;
};

// This is the cell-to-list half of the relay. LivePopView implements it, so a cell never talks to
// the form controller directly.
class LivePopCellDelegate {
public:
    virtual ~LivePopCellDelegate() = default;
    virtual void cellTouchBackAnchorModel(const QSharedPointer<AnchorModel> &game) = 0;
};

// One row of the game list: two game buttons, the second hidden for an odd last game.
class LivePopViewCell : public QRVTableViewCell {
    Q_OBJECT
public:
    // This is the default reuse identifier for the constructor. A table that dequeues these cells
    // has to use the same string.
    static inline const QString kIdentifier = QStringLiteral("LivePopViewCell");
    explicit LivePopViewCell(const QString &reuseIdentifier = kIdentifier);
    void update(const QVariant &data) override;
    // Looks up a game in this row's array by position. The spelling is used as it stands and must
    // match wherever it is called.
    QSharedPointer<AnchorModel> anchirModelData(int index) const;
    void fitsTouch();
    void secondTouch();

    ui::Button *firstBtn = nullptr;
    ui::Button *secondBtn = nullptr;
    // Holds the games for this row only. It has the same element type as one inner list of
    // LivePopView::dataArray.
    QList<QSharedPointer<AnchorModel>> array;
    // Held through core::Weak rather than owned, so the cell does not decide the lifetime of the
    // list that receives its taps.
    core::Weak<LivePopCellDelegate> cellDelegate;

private:
    void didSelectRowBtnAction(const QSharedPointer<AnchorModel> &game);
};

// The game list that slides in from the right over the window.
class LivePopView : public QRVNibView, public ui::TableViewDataSource, public ui::TableViewDelegate,
                    public ui::TableViewRowHeightDelegate, public LivePopCellDelegate {
    Q_OBJECT
public:
    explicit LivePopView(ui::View *superview = nullptr);
    // Receives the hosting controller and the list model together. anchorListModel and the row
    // data come from this call, not from the constructor.
    void withFrame(const QRectF &frame, ui::ViewController *control, const QSharedPointer<AnchorListModel> &model);
    void update(const QVariant &data) override;
    void show();
    void beginAnimate();
    void endAnimate();
    // Closing goes through endAnimate, the same path as any other dismissal, so there is only one
    // exit animation to maintain.
    void closeTouch() { endAnimate(); }
    void cellTouchBackAnchorModel(const QSharedPointer<AnchorModel> &game) override;

    int tableViewNumberOfRowsInSection(ui::TableView *tableView, int section) override;
    ui::TableViewCell *tableViewCellForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    // Every row is a fixed 55 high. Both arguments are ignored, so rows can never differ in
    // height.
    double tableViewHeightForRowAtIndexPath(ui::TableView *, const ui::IndexPath &) override { return 55; }

    ui::TableView *livePopTableView = nullptr;
    ui::Button *closeB = nullptr;
    // Each inner list is one row's worth of games. Changing the pairing means changing
    // LivePopViewCell too, since it shows at most two buttons.
    QList<QList<QSharedPointer<AnchorModel>>> dataArray;
    QSharedPointer<AnchorListModel> anchorListModel;
    // Receives the chosen game once a cell reports it.
    core::Weak<LivePopViewDelegate> liveViewDelegate;
};

// The sheet with the photo requirements that slides up over the window.
class CertificationPopView : public QRVNibView {
    Q_OBJECT
public:
    explicit CertificationPopView(ui::View *superview = nullptr);
    static CertificationPopView *certificationWithFrame(const QRectF &frame, ui::ViewController *control);
    void show();
    void endAnimate();

    ui::View *view = nullptr;
    ui::View *popView = nullptr;
};

// The anchor application form: bound phone, legal name, identity number and expiry, three photos,
// room name, game and notice, sent as one multipart request. A rejected application opens refilled.
class anchorCertificateTableViewController : public BaseRefreshTableViewController,
                                             public CustomActionSheetClickDelegate,
                                             public ModifyPhoneViewControllerDelegate,
                                             public LivePopViewDelegate,
                                             public QRVViewActionProtocol,
                                             public ui::TableViewHeaderHeightDelegate,
                                             public ui::TableViewRowHeightDelegate,
                                             public ui::TableViewDidSelectDelegate {
    Q_OBJECT
public:
    // Three distinct values identify the three photo buttons. None of them is 0, the starting
    // value of currentSelectPic, so 0 can never be confused with a real button.
    static constexpr int kFrontTag = 100, kBackTag = 101, kPersonTag = 102;

    explicit anchorCertificateTableViewController(QObject *parent = nullptr);
    ~anchorCertificateTableViewController() override;

    void didRequest() override;
    void didRequestComplete(const QVariant &data) override;

    void didActionUploadIDPic(ui::Button *button);
    void didActionSubmitCertificate();
    void didActionCancel();
    void didActionLookIDRequire();
    void customAtionSheetClickedButtonAtIndex(CustomActionSheet *sheet, qint64 index) override;
    void didFinishPickingImage(const QImage &image);
    void viewDidAction(ui::View *view, qint64 action, const QVariant &data) override;
    void sendPhoneNumber(const QString &phone) override;
    void backGameName(const QSharedPointer<AnchorModel> &game) override;
    void textFieldDidBeginEditing();

    void updateIDView(const QImage &image);
    bool isValidateData();
    // Is const and reports a failure through the AppError pointer instead of changing the form's
    // state.
    bool isPicOK(AppError *error) const;
    void becomeanchorsave();
    void bindDate();

    int numberOfSectionsInTableView(ui::TableView *tableView) override;
    double tableViewHeightForHeaderInSection(ui::TableView *tableView, int section) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;

    QSharedPointer<AnchorListModel> myAnchorListModel;
    // All four flags start false, so a freshly built form has no photo recorded.
    bool isPic1 = false, isPic2 = false, isPic3 = false, isPicAll = false;
    int currentSelectPic = 0;
    // The listener is not owned by the form, so it can go away independently of it.
    core::Weak<anchorCertificateTableViewControllerDelegate> delegate;

    // Each accessor hands out the raw pointer held by a QPointer. That pointer becomes null once
    // the widget is destroyed, so callers must check it before use.
    ui::Label *telNunL() const { return m_telNunL; }
    ui::Button *isCertificateb() const { return m_isCertificateb; }
    ui::TextField *realNameTF() const { return m_realNameTF; }
    ui::TextField *IDNumTF() const { return m_IDNumTF; }
    ui::TextField *roomNameTF() const { return m_roomNameTF; }
    ui::Label *IDTimeL() const { return m_IDTimeL; }
    ui::Label *gameL() const { return m_gameL; }
    ui::TextView *liveNoticeTV() const { return m_liveNoticeTV; }
    ui::Button *IDFrontB() const { return m_IDFrontB; }
    ui::Button *IDBackB() const { return m_IDBackB; }
    ui::Button *IDPersonB() const { return m_IDPersonB; }
    ui::View *footView() const { return m_footView; }
    ui::Button *submitButton() const { return m_submit; }
    DatePickerView *datePickerView() const { return m_datePickerView; }
    LivePopView *popView() const { return m_popView; }

protected:
    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;

private:
    void buildRows();
    void dismissTF();
    void isBackRightNow();
    void pop();
    // Takes a fallback image name alongside the URL, so a button still has an image when no
    // picture URL is available.
    void setUIButtonImageForState(ui::Button *button, const QString &picUrl, const QString &defaultPicName);
    void alertCertificateErrWithString(const QString &text);

    // QPointer is used here so that a widget destroyed by its view hierarchy leaves a null rather
    // than a dangling pointer.
    QPointer<ui::Label> m_telNunL;
    QPointer<ui::Button> m_isCertificateb;
    QPointer<ui::TextField> m_realNameTF, m_IDNumTF, m_roomNameTF;
    QPointer<ui::Label> m_IDTimeL, m_gameL;
    QPointer<ui::TextView> m_liveNoticeTV;
    QPointer<ui::Button> m_IDFrontB, m_IDBackB, m_IDPersonB, m_submit;
    QPointer<ui::View> m_footView;
    QPointer<DatePickerView> m_datePickerView;
    QPointer<LivePopView> m_popView;
};

// The application's status: under review, or the result with the applicant's data and, once
// approved, the download link.
class ApprovedViewController : public BaseRefreshTableViewController, public ui::TableViewRowHeightDelegate {
    Q_OBJECT
public:
    explicit ApprovedViewController(QObject *parent = nullptr);
    void didRequest() override;
    void didRequestComplete(const QVariant &data) override;
    // typeReview and typeApproved set up the two layouts the class comment describes: one for
    // pending review and one for a decided result.
    void typeReview();
    void typeApproved();
    void downLoadTouch();

    int numberOfSectionsInTableView(ui::TableView *tableView) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;

    // Keeps the fetched status so the table methods can read it after didRequestComplete.
    QSharedPointer<ApplicationStatusModel> applicationStatusModel;
    // These views start as nullptr. Nothing in the declaration creates them, so they are only
    // usable after viewDidLoad.
    ui::ImageView *typeImage = nullptr;
    ui::Label *typeText = nullptr, *name = nullptr, *idC = nullptr, *time = nullptr, *text = nullptr, *info = nullptr;
    ui::View *viewLS = nullptr;

protected:
    void viewDidLoad() override;
};
