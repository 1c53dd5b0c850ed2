// View and cell bases: actions to delegates, cell actions through the table, layouts by class
// name, hexadecimal colours, the tab-bar badge dot and pushes by scene identifier.
#include "kit/QRVBaseView.h"
#include "kit/QRVNavigationViewController.h"
#include "kit/QRVTableViewCell.h"
#include "kit/QRVUIExtensions.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace {

// Mouse events as the window would deliver them: the press to the deepest widget under the
// point (ignored presses travel up to the parents), moves and the release to `grabber`.
void sendMouse(QWidget *target, QEvent::Type type, const QPoint &windowPoint)
{
    // The point arrives in window coordinates and is mapped into the target's own coordinates.
    const QPointF local = target->mapFrom(target->window(), QPointF(windowPoint));
    // A release carries no held buttons, and a move reports no triggering button.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, target->mapToGlobal(local), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}
// childAt picks the deepest widget under the point, as the window would for a real press.
void press(QWidget *window, const QPoint &p) { sendMouse(window->childAt(p), QEvent::MouseButtonPress, p); }

// A layout drawn in code: a title and a button that reports action 5 with the title.
class SampleActionView : public QRVNibView {
    Q_OBJECT
public:
    // The layout is built in code at 200×80, so loading it needs no layout file.
    explicit SampleActionView(ui::View *superview = nullptr) : QRVNibView(QRectF(0, 0, 200, 80), superview)
    {
        title = new ui::Label(QRectF(10, 10, 180, 20), this);
        title->setText(QStringLiteral("主播"));
        button = new ui::Button(QRectF(10, 40, 180, 30), this);
        button->setTitle(QStringLiteral("关注"));
        // The title is read at tap time, so the data follows later text changes.
        button->addTarget(ui::ControlEvent::TouchUpInside, [this](ui::Control *) { didAction(5, title->text()); });
    }
    ui::Label *title = nullptr;
    ui::Button *button = nullptr;
};

// No QRV_REGISTER_NIB for this class, so loading it by class gives null.
class UnregisteredView : public QRVNibView {
    Q_OBJECT
public:
    using QRVNibView::QRVNibView;
};

// An owner whose outlets its layout connects.
class SampleOwnerView : public QRVNibOwnerView {
    Q_OBJECT
public:
    using QRVNibOwnerView::QRVNibOwnerView;
    // Filled in by the layout factory registered below when an owner is passed to it.
    ui::Label *nameLabel = nullptr;
};

// No layout is registered for this class, so loading it still gives an object, but one without
// content.
class MissingLayoutOwner : public QRVNibOwnerView {
    Q_OBJECT
public:
    using QRVNibOwnerView::QRVNibOwnerView;
};

class SampleOwnerCell : public QRVTableViewNibOwnerCell {
    Q_OBJECT
public:
    using QRVTableViewNibOwnerCell::QRVTableViewNibOwnerCell;
    ui::Label *nameLabel = nullptr;
};

} // namespace

// Registers SampleActionView's layout under its class name, so loadFromNib can find it by name or
// by type.
QRV_REGISTER_NIB(SampleActionView)

namespace {

// Runs both layout registrations during static initialisation, before any test.
const bool ownerLayoutsRegistered = [] {
    // The factory may be called without an owner, hence the null check. The owner takes the
    // content's frame (5, 6, 300, 60) as its own.
    QRVOwnerNib::registerNib<SampleOwnerView>(QStringLiteral("SampleOwnerView"), [](SampleOwnerView *owner) {
        auto *content = new ui::View(QRectF(5, 6, 300, 60));
        auto *label = new ui::Label(QRectF(10, 10, 200, 20), content);
        label->setText(QStringLiteral("昵称"));
        if (owner)
            owner->nameLabel = label;
        return content;
    });
    QRVOwnerNib::registerNib<SampleOwnerCell>(QStringLiteral("SampleOwnerCell"), [](SampleOwnerCell *owner) {
        auto *content = new ui::View(QRectF(0, 0, 320, 44));
        auto *label = new ui::Label(QRectF(10, 10, 200, 20), content);
        if (owner)
            owner->nameLabel = label;
        return content;
    });
    return true;
}();

// Records each action report in order, with its view, code and data.
class ActionLog : public QObject, public QRVViewActionProtocol {
public:
    struct Entry {
        ui::View *view;
        qint64 code;
        QVariant data;
    };
    QList<Entry> entries;
    void viewDidAction(ui::View *view, qint64 code, const QVariant &data) override { entries.append({view, code, data}); }
};

// A table as far as its cells see it: rows are its direct subviews, or subviews of its wrapper.
class TestTable : public ui::ScrollView, public QRVTableViewContext {
public:
    // The wrapper covers the table, so cells may be direct subviews or children of the wrapper.
    explicit TestTable(ui::View *superview = nullptr) : ui::ScrollView(QRectF(0, 0, 320, 400), superview)
    {
        wrapper = new ui::View(QRectF(0, 0, 320, 400), this);
    }
    ui::View *wrapper;
    // QPointer turns null once the delegate is destroyed.
    QPointer<QObject> delegate;
    // The row is the cell's position among its siblings, in the wrapper or in the table itself,
    // and the section is always 0. A cell not found gives an empty index path.
    QRVIndexPath indexPathForCell(const ui::View *cell) const override
    {
        const QList<ui::View *> rows = cell->superview() == wrapper ? wrapper->subviews() : subviews();
        const qsizetype row = rows.indexOf(const_cast<ui::View *>(cell));
        return row < 0 ? QRVIndexPath{} : QRVIndexPath{0, row};
    }
    QObject *tableViewDelegate() const override { return delegate; }
};

class RowLog : public QObject, public QRVTableViewActionDelegate, public QRVTableViewColumnDelegate {
public:
    QStringList events;
    void tableViewRowAtIndexPathDidAction(ui::View *, const QRVIndexPath &p, qint64 code, const QVariant &data) override
    {
        // Missing data formats as empty text, which leaves a trailing space, as in "action 0.0 3
        // ".
        events << QStringLiteral("action %1.%2 %3 %4").arg(p.section).arg(p.row).arg(code).arg(data.toString());
    }
    void tableViewRowAtIndexPathDidSelectColumnAtIndex(ui::View *, const QRVIndexPath &p, qint64 column) override
    {
        events << QStringLiteral("column %1.%2 %3").arg(p.section).arg(p.row).arg(column);
    }
};

class UiFixture : public testing::Test {
protected:
    void TearDown() override
    {
        // Resets the shared application and deletes objects queued with deleteLater, so windows
        // and controllers from one test do not reach the next.
        ui::Application::shared().reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ui::View *showRoot()
    {
        auto *vc = new ui::ViewController;
        ui::Application::shared().setRootViewController(vc);
        ui::Application::shared().keyWindow()->makeKeyAndVisible();
        return vc->view();
    }
    // A null target converts to window coordinates; toPoint rounds to whole pixels.
    static QPoint windowPoint(ui::View *v, QPointF p) { return v->convertPoint(p, nullptr).toPoint(); }
    static QWidget *win() { return ui::Application::shared().keyWindow(); }
};

using UiViewBase = UiFixture;

TEST_F(UiViewBase, ATapReachesTheDelegateWithCodeAndData)
{
    ui::View *root = showRoot();
    auto *view = QRVNibView::loadFromNib<SampleActionView>();
    ASSERT_NE(view, nullptr);
    root->addSubview(view);
    view->setFrame(QRectF(20, 100, 200, 80));
    ActionLog log;
    view->setDelegate(&log);

    const QPoint p = windowPoint(view->button, QPointF(20, 10));
    // The press is found through the window. The release goes straight to the button, as a grab
    // would deliver it.
    press(win(), p);
    sendMouse(view->button, QEvent::MouseButtonRelease, p);
    ASSERT_EQ(log.entries.size(), 1);
    EXPECT_EQ(log.entries[0].view, view);
    EXPECT_EQ(log.entries[0].code, 5);
    EXPECT_EQ(log.entries[0].data.toString(), QStringLiteral("主播"));

    // Without data, then with no delegate, then with a delegate that went away.
    view->didAction(7);
    ASSERT_EQ(log.entries.size(), 2);
    EXPECT_EQ(log.entries[1].code, 7);
    EXPECT_FALSE(log.entries[1].data.isValid());
    // A null delegate drops the report.
    view->setDelegate(nullptr);
    view->didAction(5);
    EXPECT_EQ(log.entries.size(), 2);
    {
        ActionLog gone;
        view->setDelegate(&gone);
    }
    // The delegate is held weakly: once it is destroyed, delegate() answers null and reports are
    // dropped.
    view->didAction(5); // must not reach the destroyed delegate
    EXPECT_FALSE(view->delegate());
}

TEST_F(UiViewBase, CellActionsAreOfferedToTheTableDelegateOnly)
{
    TestTable table;
    auto *direct = new QRVTableViewCell(QStringLiteral("Row"));
    table.addSubview(direct);
    auto *wrapped0 = new QRVTableViewCell(QStringLiteral("Row"), table.wrapper);
    auto *wrapped1 = new QRVTableViewCell(QStringLiteral("Row"), table.wrapper);
    // The table is found both from a direct child and from a child of the wrapper.
    EXPECT_EQ(direct->getTableView(), &table);
    EXPECT_EQ(wrapped1->getTableView(), &table);

    RowLog log;
    table.delegate = &log;
    wrapped1->didSelectRowAction(98, QStringLiteral("anchor"));
    wrapped0->didSelectRowAction(3);
    wrapped1->didSelectRowColumn(2);
    // wrapped1 is row 1 and wrapped0 row 0 of the wrapper. A report without data formats as an
    // empty string.
    EXPECT_EQ(log.events, QStringList({"action 0.1 98 anchor", "action 0.0 3 ", "column 0.1 2"}));

    // A delegate that answers neither operation: the reports are dropped.
    QObject silent;
    // A plain QObject implements neither delegate interface, so both reports are dropped, as are
    // those made with no delegate; the log stays at 3.
    table.delegate = &silent;
    wrapped1->didSelectRowAction(98, QStringLiteral("anchor"));
    wrapped1->didSelectRowColumn(2);
    table.delegate = nullptr;
    direct->didSelectRowAction(1);
    EXPECT_EQ(log.events.size(), 3);

    // A cell outside any table has nobody to tell.
    QRVTableViewCell loose;
    EXPECT_EQ(loose.getTableView(), nullptr);
    loose.didSelectRowAction(1);
    loose.didSelectRowColumn(1);
    // A cell built without an identifier has a null reuse identifier.
    EXPECT_EQ(loose.reuseIdentifier(), QString());
}

TEST_F(UiViewBase, LayoutsLoadByClassNameAndUnknownNamesAnswerNull)
{
    // An empty name, an unknown name and an unregistered class each give null.
    EXPECT_EQ(QRVNibView::loadFromNib(QString()), nullptr);
    EXPECT_EQ(QRVNibView::loadFromNib(QStringLiteral("NoSuchView")), nullptr);
    EXPECT_EQ(QRVNibView::loadFromNib<UnregisteredView>(), nullptr);
    std::unique_ptr<ui::View> byName(QRVNibView::loadFromNib(QStringLiteral("SampleActionView")));
    EXPECT_NE(qobject_cast<SampleActionView *>(byName.get()), nullptr);
    // The layout of a page cell comes with the kit.
    std::unique_ptr<ui::View> image(QRVNibView::loadFromNib(QStringLiteral("QRVPageViewImageCell")));
    EXPECT_NE(image, nullptr);

    // An owner view: plain construction has no content; awakeFromNib connects the outlets, puts
    // the content at the bottom and takes its frame.
    SampleOwnerView plain;
    EXPECT_EQ(plain.contentView(), nullptr);
    EXPECT_EQ(plain.nameLabel, nullptr);
    // Loading runs awakeFromNib. It fills the outlet, puts the content first among the subviews
    // and gives the owner the content's frame.
    std::unique_ptr<SampleOwnerView> owner(QRVNibOwnerView::loadFromNib<SampleOwnerView>());
    ASSERT_NE(owner->contentView(), nullptr);
    ASSERT_NE(owner->nameLabel, nullptr);
    EXPECT_EQ(owner->nameLabel->text(), QStringLiteral("昵称"));
    EXPECT_TRUE(owner->nameLabel->isDescendantOfView(owner->contentView()));
    EXPECT_EQ(owner->frame(), QRectF(5, 6, 300, 60));
    // A subview added later goes above the content, which stays first.
    new ui::View(QRectF(0, 0, 10, 10), owner.get());
    EXPECT_EQ(owner->subviews().first(), owner->contentView());
    owner->setFrame(QRectF(0, 0, 375, 80));
    EXPECT_EQ(owner->contentView()->frame(), QRectF(0, 0, 375, 80));
    // A second awakeFromNib loads nothing more, so there are still two subviews.
    owner->awakeFromNib(); // loads once
    EXPECT_EQ(owner->subviews().size(), 2);

    std::unique_ptr<MissingLayoutOwner> missing(QRVNibOwnerView::loadFromNib<MissingLayoutOwner>());
    EXPECT_EQ(missing->contentView(), nullptr);

    // The table-cell form: the layout goes to the bottom of the content view.
    SampleOwnerCell cell(QStringLiteral("SampleOwnerCell"));
    new ui::View(cell.contentView());
    cell.awakeFromNib();
    ASSERT_NE(cell.nibView(), nullptr);
    EXPECT_NE(cell.nameLabel, nullptr);
    EXPECT_EQ(cell.contentView()->subviews().first(), cell.nibView());
    cell.setFrame(QRectF(0, 0, 375, 60));
    EXPECT_EQ(cell.nibView()->frame(), QRectF(0, 0, 375, 60));
}

TEST(UiColorCategory, ColoursFromHexadecimalText)
{
    using namespace QRVUIColorCategory;
    // The low three bytes give red, green and blue.
    EXPECT_EQ(colorWithRGBHex(0xff336699u), QColor(0x33, 0x66, 0x99));
    const QColor clear = ui::Color::clear();
    // Whitespace is trimmed and a "#" or "0x" prefix removed, "0x#" counting as both. Only six
    // remaining characters form a colour; other lengths give clear.
    const struct {
        const char *text;
        QColor expected;
    } cases[] = {
        {" #ff8800 ", QColor(0xff, 0x88, 0x00)},
        {"0x336699", QColor(0x33, 0x66, 0x99)},
        {"\n336699\t", QColor(0x33, 0x66, 0x99)},
        {"#abcdef", QColor(0xab, 0xcd, 0xef)},
        {"#fff", clear},
        {"", clear},
        {"#12345678", clear},
        {"0x#123456", QColor(0x12, 0x34, 0x56)},
        {"12G456", QColor(0, 0, 0x12)}, // read up to the first non-hex character
        {"GGGGGG", QColor()},           // nothing readable: no colour at all
    };
    for (const auto &c : cases) {
        // Both validity and rgba are compared, since an invalid colour and clear differ only in
        // validity.
        const QColor got = colorWithHexString(QString::fromUtf8(c.text));
        EXPECT_EQ(got.isValid(), c.expected.isValid()) << c.text;
        EXPECT_EQ(got.rgba(), c.expected.rgba()) << c.text;
    }
    EXPECT_EQ(colorWithHexString(QStringLiteral("#ff8800")).greenF(), float(0x88) / 255.0f);
}

TEST_F(UiViewBase, BadgeDotsOnTheTabBar)
{
    // The tag of a dot is 888 plus the item index, and the bar is 320 wide.
    ui::View bar(QRectF(0, 618, 320, 49));
    badge::showBadgeOnItemIndex(&bar, 1);
    // Showing the same badge twice adds one dot only.
    badge::showBadgeOnItemIndex(&bar, 1);
    ASSERT_EQ(bar.subviews().size(), 1);
    ui::View *dot = bar.viewWithTag(889);
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->frame(), QRectF(171, 5, 10, 10));
    EXPECT_EQ(dot->backgroundColor(), QColor(Qt::red));
    EXPECT_EQ(dot->cornerRadius(), 5);
    badge::showBadgeOnItemIndex(&bar, 0);
    EXPECT_EQ(bar.viewWithTag(888)->frame(), QRectF(64, 5, 10, 10));
    // Hiding removes only the dot of that index; the dot of item 0 stays.
    badge::hideBadgeOnItemIndex(&bar, 1);
    EXPECT_EQ(bar.viewWithTag(889), nullptr);
    EXPECT_EQ(bar.subviews().size(), 1);

    // Sets the bar's border colour to the given colour.
    CALayerCategory::setBorderColorFromUIColor(&bar, QColor(204, 204, 204));
    EXPECT_EQ(bar.borderColor(), QColor(204, 204, 204));
}

TEST_F(UiViewBase, NavigationPushesScenesByIdentifier)
{
    ui::Storyboard::registerScene<ui::ViewController>(ui::Storyboard::kMain, QStringLiteral("KitPushedScene"));
    auto *nav = new QRVNavigationViewController(new ui::ViewController);
    ui::Application::shared().setRootViewController(nav);
    // An unknown identifier pushes nothing and returns null, leaving one controller on the stack.
    EXPECT_EQ(nav->pushViewControllerWithIdentifier(QStringLiteral("NoSuchScene"), false), nullptr);
    EXPECT_EQ(nav->viewControllers().size(), 1);
    QString seen;
    // The callback receives the new controller, whose storyboard identifier is the requested one,
    // and the pushed controller becomes the top.
    ui::ViewController *pushed = nav->pushViewControllerWithIdentifier(
        QStringLiteral("KitPushedScene"), [&](ui::ViewController *vc) { seen = vc->storyboardIdentifier(); }, false);
    ASSERT_NE(pushed, nullptr);
    EXPECT_EQ(seen, QStringLiteral("KitPushedScene"));
    EXPECT_EQ(nav->topViewController(), pushed);
    // The free function with animation on pushes the same way, and its result becomes the top.
    ui::ViewController *plain = QRVNavigationControllerCategory::pushViewControllerWithIdentifier(
        nav, QStringLiteral("KitPushedScene"), true);
    EXPECT_EQ(nav->topViewController(), plain);
}

} // namespace

#include "ViewBaseTest.moc"
