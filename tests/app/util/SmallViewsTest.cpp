// The small shared views and extensions: formatting helpers as tables, the action sheet's indexes
// on both paths, the date panel's limits, cache file names, and web images from the local service.
#include "app/util/CacheHelper.h"
#include "app/util/CustomActionSheet.h"
#include "app/util/CustomTextField.h"
#include "app/util/DatePickerView.h"
#include "app/util/HeaderView.h"
#include "app/util/NSStringMD5.h"
#include "app/util/UIImageCategory.h"
#include "app/util/UILabelMoney.h"
#include "app/util/WebImageCategory.h"

#include "platform/core/Clock.h"
#include "platform/core/Scheduler.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/ServiceSuite.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The colour of the run that holds exactly `part` (invalid when none does).
QColor colorOf(const ui::StyledText &t, const QString &part)
{
    // The first run whose text equals the part wins; a matching run that carries no colour gives
    // an invalid QColor.
    for (const auto &r : t.runs()) {
        if (r.text == part)
            return r.color.value_or(QColor());
    }
    // No run holds exactly the part, as when the part was never coloured and stays inside a larger
    // run.
    return {};
}

TEST(StringExtensions, MD5StringIsUppercaseHexOfUtf8)
{
    // A null string is hashed like empty input, and the result is uppercase hex.
    EXPECT_EQ(NSStringMD5::MD5String(QString()), QStringLiteral("D41D8CD98F00B204E9800998ECF8427E"));
    EXPECT_EQ(NSStringMD5::MD5String(QStringLiteral("abc")), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
    // Comparing the hash with its own uppercase form shows that non-ASCII input also yields no
    // lowercase digits.
    EXPECT_EQ(NSStringMD5::MD5String(QStringLiteral("直播")), NSStringMD5::MD5String(QStringLiteral("直播")).toUpper());
    // 32 hex characters is the full 16-byte digest.
    EXPECT_EQ(NSStringMD5::MD5String(QStringLiteral("直播")).size(), 32);
}

// Only http and https addresses pass; a bare host, a missing colon, other schemes, a space or a
// quote make the text fail.
TEST(StringExtensions, IsURLTakesOnlyWebAddresses)
{
    const struct {
        const char *text;
        bool url;
    } cases[] = {
        {"http://www.velmora.tv/web/a.html?x=1&y=2", true},
        {"https://127.0.0.1:8080/a#top", true},
        {"http:\\\\host\\path", true},
        {"http://直播.tv/房间", true}, // letters of any script, as the platform's matcher reads \w
        {"ftp://files.example.com/a", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"velmora://room?id=1", false},
        {"www.velmora.tv", false},
        {"http//www.velmora.tv", false},
        {"http://a b", false},
        {"http://a\"onload=x", false},
        {"http://a<b", true},   // "<" falls in the pattern's own "+-=" range
        {"http://a<b>", false}, // ">" does not
        {"", false},
    };
    // Each case is checked on its own, so the case text in the message names the row that failed.
    for (const auto &c : cases)
        EXPECT_EQ(NSStringMD5::isURL(QString::fromUtf8(c.text)), c.url) << c.text;
}

TEST(LabelExtensions, ColouredParts)
{
    const QColor red(Qt::red), blue(Qt::blue), green(Qt::green);
    // One part.
    ui::StyledText t = UILabelMoney::withText(QStringLiteral("余额100虾米"), QStringLiteral("100"), blue);
    EXPECT_EQ(t.plainText(), QStringLiteral("余额100虾米"));
    EXPECT_EQ(colorOf(t, QStringLiteral("100")), blue);
    // With no colour given, the part is drawn black.
    EXPECT_EQ(colorOf(UILabelMoney::withText(QStringLiteral("a1b"), QStringLiteral("1"), std::nullopt), QStringLiteral("1")),
              QColor(Qt::black));
    // A part that is not there leaves the text plain.
    t = UILabelMoney::withText(QStringLiteral("abc"), QStringLiteral("x"), blue);
    EXPECT_EQ(t.plainText(), QStringLiteral("abc"));
    // The whole text stays in one uncoloured run, so the lookup finds no colour.
    EXPECT_FALSE(colorOf(t, QStringLiteral("abc")).isValid());

    // Colours pair with parts by position: an empty list colours every part red, and a shorter
    // list lends its last colour to the remaining parts.
    const struct {
        const char *what;
        QStringList parts;
        QList<QColor> colors;
        QList<QColor> expected; // per part; invalid: not coloured
    } cases[] = {
        {"one colour each", {"A", "B", "C"}, {red, blue, green}, {red, blue, green}},
        {"no colours: red", {"A", "B"}, {}, {red, red}},
        {"one colour serves all", {"A", "B", "C"}, {blue}, {blue, blue, blue}},
        {"fewer colours: the last serves the rest", {"A", "B", "C"}, {red, blue}, {red, blue, blue}},
        {"absent parts skipped", {"A", "Z", "C"}, {red, blue, green}, {red, QColor(), green}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Colouring never changes the text itself, only how it is split into runs.
        const ui::StyledText m = UILabelMoney::moreWithText(QStringLiteral("xAyBzC"), c.parts, c.colors);
        EXPECT_EQ(m.plainText(), QStringLiteral("xAyBzC"));
        for (int i = 0; i < c.parts.size(); ++i)
            EXPECT_EQ(colorOf(m, c.parts.at(i)), c.expected.at(i)) << c.parts.at(i).toStdString();
    }

    ui::Label label;
    // The label gets the styled text and is resized to fit, so its frame has a nonzero width.
    UILabelMoney::setMoreLableWithText(&label, QStringLiteral("共3件"), {QStringLiteral("3")}, {});
    EXPECT_EQ(label.styledText().plainText(), QStringLiteral("共3件"));
    EXPECT_GT(label.frame().width(), 0);
}

TEST(LabelExtensions, MoneyAndRepeats)
{
    // The value is repeated count times, so a count of 0 or below gives an empty list.
    EXPECT_EQ(UILabelMoney::arrayIsEmpty(QStringLiteral("x"), 3), (QVariantList{"x", "x", "x"}));
    EXPECT_TRUE(UILabelMoney::arrayIsEmpty(1, 0).isEmpty());
    EXPECT_TRUE(UILabelMoney::arrayIsEmpty(1, -2).isEmpty());

    // Both locales must give the same text, with comma grouping and a dot before the decimals.
    const QLocale zh(QLocale::Chinese, QLocale::China), us(QLocale::English, QLocale::UnitedStates);
    const struct {
        QLocale locale;
        const char *number, *symbol, *symbolOne;
    } cases[] = {
        {zh, "1234.5", "1,234.50", "1,234"},
        {us, "1234.5", "1,234.50", "1,234"},
        {zh, "0", "0.00", "0"},
        {zh, "12abc", "12.00", "12"},
        {zh, "abc", "0.00", "0"},
    };
    // The two-decimal form pads 1234.5 to 1,234.50; the whole-number form shows 1,234; leading
    // digits of 12abc read as 12 and letters alone read as 0.
    for (const auto &c : cases) {
        EXPECT_EQ(UILabelMoney::insterSymbol(QString::fromUtf8(c.number), c.locale), QString::fromUtf8(c.symbol))
            << c.number;
        EXPECT_EQ(UILabelMoney::insterSymbolOne(QString::fromUtf8(c.number), c.locale), QString::fromUtf8(c.symbolOne))
            << c.number;
    }
}

TEST(ImageExtensions, GrayscaleTypesAndScaling)
{
    QImage px(1, 1, QImage::Format_RGBA8888);
    px.setPixelColor(0, 0, QColor(100, 50, 200));
    // A 1×1 pixel of (100, 50, 200) shows each type's formula on one value.
    const struct {
        int type;
        QColor expected;
    } cases[] = {
        {1, QColor((77 * 100 + 28 * 50 + 151 * 200) >> 8, (77 * 100 + 28 * 50 + 151 * 200) >> 8,
                   (77 * 100 + 28 * 50 + 151 * 200) >> 8)},
        {2, QColor(100, 35, 80)},
        {3, QColor(155, 205, 55)},
    };
    for (const auto &c : cases) {
        const QImage out = GrayColorImage::grayscale(px, c.type);
        // The output keeps the input's pixel format.
        EXPECT_EQ(out.format(), px.format());
        EXPECT_EQ(out.pixelColor(0, 0), c.expected) << c.type;
    }
    // A null image comes back null instead of failing.
    EXPECT_TRUE(GrayColorImage::grayscale(QImage(), 1).isNull());

    const QImage wide(400, 100, QImage::Format_RGB32);
    // The image keeps its 4:1 shape and takes the smaller factor: min(200/400, 200/100) = 0.5
    // gives 200×50, and for 800×50 min(2, 0.5) = 0.5 gives the same size.
    EXPECT_EQ(UIImageCategory::imageByScalingToSize(wide, QSizeF(200, 200)).size(), QSize(200, 50));
    EXPECT_EQ(UIImageCategory::imageByScalingToSize(wide, QSizeF(800, 50)).size(), QSize(200, 50));
    EXPECT_EQ(UIImageCategory::imageByScalingToSize(wide, QSizeF(1000, 1000)).size(), QSize(400, 100)); // never enlarged
    // Left turns the image a quarter, swapping width and height; Down turns it half, so the size
    // stays.
    EXPECT_EQ(UIImageCategory::fixOrientation(wide, ImageOrientation::Left).size(), QSize(100, 400));
    EXPECT_EQ(UIImageCategory::fixOrientation(wide, ImageOrientation::Down).size(), QSize(400, 100));
}

// Each key becomes the lowercase hex MD5 of its UTF-8 bytes, so slashes and dots in a key never
// reach the path and every file stays in its own folder.
TEST(CacheFiles, KeysNeverLeaveTheirFolders)
{
    CacheHelper &c = CacheHelper::shared();
    for (const QString &key : {QStringLiteral("../../x"), QStringLiteral("/etc/passwd"), QStringLiteral("a/b"),
                               QStringLiteral("http://h/a.png")}) {
        for (const auto &[folder, path] :
             {std::pair{c.imageDirectory(), c.imagePathForKey(key)}, std::pair{c.soundDirectory(), c.soundPathForKey(key)},
              std::pair{c.tempDirectory(), c.tempPathForKey(key)}}) {
            const QFileInfo f(path);
            EXPECT_EQ(f.absolutePath(), QDir(folder).absolutePath());
            EXPECT_EQ(f.fileName(), QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Md5).toHex()));
        }
    }
    // Web addresses pass through as they are, absolute paths become file URLs, and anything else
    // is read as a key in the temp folder.
    EXPECT_EQ(c.imageNSURLWithStrUrl(QStringLiteral("http://h/a.png")), QUrl(QStringLiteral("http://h/a.png")));
    EXPECT_EQ(c.imageNSURLWithStrUrl(QStringLiteral("/tmp/a.png")), QUrl::fromLocalFile(QStringLiteral("/tmp/a.png")));
    EXPECT_EQ(c.imageNSURLWithStrUrl(QStringLiteral("../a")), QUrl::fromLocalFile(c.tempPathForKey(QStringLiteral("../a"))));

    // Moving in, finding, removing; clearing the loader's cache leaves the folders usable.
    QTemporaryDir tmp;
    const QString src = tmp.filePath(QStringLiteral("a.jpg"));
    QFile f(src);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("jpeg");
    f.close();
    // Moving takes the file away from its source path.
    ASSERT_TRUE(c.moveFileToImageCache(src, QStringLiteral("k")));
    EXPECT_FALSE(QFile::exists(src));
    EXPECT_TRUE(c.imageExists(QStringLiteral("k")));
    // With an age limit of a hundred years the fresh file is kept, and the call answers false.
    EXPECT_FALSE(c.removeImageIfOlderThan(QStringLiteral("k"), 3600 * 24 * 365 * 100.0));
    c.removeImage(QStringLiteral("k"));
    EXPECT_FALSE(c.imageExists(QStringLiteral("k")));
    // A source file that does not exist cannot be moved, and the call answers false.
    EXPECT_FALSE(c.moveFileToSoundCache(tmp.filePath(QStringLiteral("none")), QStringLiteral("s")));
}

TEST(UiSmallViews, TextFieldInsets)
{
    // Both rectangles move right by 10 and narrow by 45: x 5→15 with width 200→155, and x 0→10
    // with width 100→55; top and height stay.
    EXPECT_EQ(CustomTextField::textRectForBounds(QRectF(5, 6, 200, 40)), QRectF(15, 6, 155, 40));
    EXPECT_EQ(CustomTextField::placeholderRectForBounds(QRectF(0, 0, 100, 30)), QRectF(10, 0, 55, 30));
    CustomTextField field(QRectF(0, 0, 200, 40));
    // A layout pass on a real field must complete.
    field.layoutIfNeeded();
}

// Keeps every index the sheet reports, in order, so each press can be matched to its button.
class Chooser : public QObject, public CustomActionSheetClickDelegate {
public:
    QList<qint64> chosen;
    void customAtionSheetClickedButtonAtIndex(CustomActionSheet *, qint64 index) override { chosen << index; }
};

class UiActionSheet : public testing::Test {
protected:
    // Each test starts with a fresh application, a root view controller and a visible key window
    // for sheets to show in.
    void SetUp() override
    {
        ui::Application::shared().reset();
        ui::Application::shared().setRootViewController(new ui::ViewController);
        ui::Application::shared().keyWindow()->makeKeyAndVisible();
    }
    void TearDown() override
    {
        // Clears the forced system version so later tests take the default path.
        CustomActionSheet::setSystemVersion({});
        ui::Application::shared().reset();
        // Sheets removed with deferred deletion are destroyed here and do not outlive the test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(UiActionSheet, IndexesAreTheSameOnBothPaths)
{
    // The two version strings send the sheet down its two ways of showing; the indexes must match
    // on both.
    for (const char *version : {"9.3", "12"}) {
        SCOPED_TRACE(version);
        CustomActionSheet::setSystemVersion(QString::fromLatin1(version));
        for (int press = 0; press < 3; ++press) {
            Chooser chooser;
            QPointer<CustomActionSheet> sheet = new CustomActionSheet(
                QStringLiteral("头像"), &chooser, QStringLiteral("取消"), QStringLiteral("删除"),
                {QStringLiteral("拍照"), QStringLiteral("从相册选择")});
            // The other titles come first and cancel last; the destructive title is not in this
            // list.
            EXPECT_EQ(sheet->buttonTitles(),
                      (QStringList{QStringLiteral("拍照"), QStringLiteral("从相册选择"), QStringLiteral("取消")}));
            EXPECT_EQ(sheet->cancelButtonIndex(), 2);
            sheet->showInViewController(ui::Application::shared().rootViewController());
            ASSERT_EQ(ui::ActionSheet::visibleSheets().size(), 1);
            ui::ActionSheet *shown = ui::ActionSheet::visibleSheets().first();
            // Only the "12" path shows the title.
            EXPECT_EQ(shown->title(), QString::fromLatin1(version) == QLatin1String("12") ? QStringLiteral("头像") : QString());
            EXPECT_EQ(shown->buttonTitle(press), sheet->buttonTitles().at(press));
            EXPECT_EQ(shown->cancelButtonIndex(), 2);
            // Each of the three buttons is pressed once across the loop, and the delegate must get
            // the same index.
            ASSERT_TRUE(shown->pressButton(press));
            EXPECT_EQ(chooser.chosen, QList<qint64>{press});
            // Shown and forgotten: it goes by itself once dismissed.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // Once a button is pressed, the sheet deletes itself, so the guarded pointer turns
            // null.
            EXPECT_TRUE(sheet.isNull());
        }
    }
}

TEST_F(UiActionSheet, WithoutOtherTitlesOrDelegateItStillWorks)
{
    QPointer<CustomActionSheet> sheet =
        new CustomActionSheet(QStringLiteral("t"), nullptr, QStringLiteral("取消"), {}, {});
    // With no other titles, cancel is the only button, at index 0.
    EXPECT_EQ(sheet->buttonTitles(), QStringList{QStringLiteral("取消")});
    EXPECT_EQ(sheet->cancelButtonIndex(), 0);
    // Shown with no view controller, it still appears, and a press works with no delegate.
    sheet->showInViewController(nullptr);
    ASSERT_EQ(ui::ActionSheet::visibleSheets().size(), 1);
    EXPECT_TRUE(ui::ActionSheet::visibleSheets().first()->pressButton(0));

    CustomActionSheet noCancel(QStringLiteral("t"), nullptr, QString(), {}, {QStringLiteral("A")});
    EXPECT_EQ(noCancel.buttonTitles(), QStringList{QStringLiteral("A")});
    // A null cancel title leaves no cancel button, which reads as index -1.
    EXPECT_EQ(noCancel.cancelButtonIndex(), -1);
}

// Keeps each action code and payload the view sends to its delegate.
class Receiver : public QObject, public QRVViewActionProtocol {
public:
    QList<std::pair<qint64, QVariant>> actions;
    void viewDidAction(ui::View *, qint64 code, const QVariant &data) override { actions << std::make_pair(code, data); }
};

TEST_F(UiActionSheet, DatePanelLimitsAndDone)
{
    auto *panel = new DatePickerView(ui::Screen::main().bounds());
    Receiver r;
    panel->setDelegate(&r);
    // Showing adds the panel to the key window, with the picker on today's date.
    panel->showDataPicker();
    EXPECT_EQ(panel->superview(), ui::Application::shared().keyWindow());
    const QDate today = core::Clock::currentDateTime().toLocalTime().date();
    ui::DatePicker *picker = panel->datePicker();
    EXPECT_EQ(picker->date().date(), today);
    // No day before today ...
    picker->turnColumn(ui::DatePicker::Year, -1);
    EXPECT_EQ(picker->date().date(), today);
    picker->setDate(QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
    EXPECT_EQ(picker->date().date(), today);
    // ... and none after 2100-01-01.
    picker->turnColumn(ui::DatePicker::Year, 200);
    EXPECT_EQ(picker->date().date(), QDate(2100, 1, 1));
    picker->setDate(QDateTime(QDate(2031, 1, 31), QTime(12, 0)));
    // Moving a month from the 31st clamps to the last day of the shorter month; 2031 is not a leap
    // year, so that is the 28th.
    picker->turnColumn(ui::DatePicker::Month, 1); // 31 January -> 28 February
    EXPECT_EQ(picker->date().date(), QDate(2031, 2, 28));

    // Done sends code 100 with the date as yyyy-MM-dd and removes the panel.
    panel->doneButton()->sendActions(ui::ControlEvent::TouchUpInside);
    ASSERT_EQ(r.actions.size(), 1);
    EXPECT_EQ(r.actions.at(0).first, 100);
    EXPECT_EQ(r.actions.at(0).second.toString(), QStringLiteral("2031-02-28"));
    EXPECT_EQ(panel->superview(), nullptr);

    panel->showDataPicker();
    // The backdrop and cancel buttons only close the panel, so the action count stays at 1.
    panel->backdropButton()->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(panel->superview(), nullptr);
    panel->showDataPicker();
    panel->cancelButton()->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(panel->superview(), nullptr);
    EXPECT_EQ(r.actions.size(), 1);
    delete panel;
}

TEST(UiSmallViews, HeaderViewStates)
{
    // The header comes from its nib with the arrow at 180 degrees.
    std::unique_ptr<HeaderView> header(QRVNibView::loadFromNib<HeaderView>());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->img()->rotation(), 180);
    // Collapsed shows the first label with the arrow at 1 degree; expanded shows the other label
    // and 180 again.
    header->imageStateWith(false);
    EXPECT_EQ(header->an()->text(), QStringLiteral("展开"));
    EXPECT_EQ(header->img()->rotation(), 1);
    header->imageStateWith(true);
    EXPECT_EQ(header->an()->text(), QStringLiteral("收起"));
    EXPECT_EQ(header->img()->rotation(), 180);
    // The two offset calls set the constraints to 2 and 25; hidden() sets 8 and 15 and hides
    // arrow, label and button.
    header->constraintOffset();
    EXPECT_EQ(header->bottom(), 2);
    EXPECT_EQ(header->labConstraint(), 25);
    header->hidden();
    EXPECT_TRUE(header->img()->isHidden() && header->an()->isHidden() && header->touchBtn()->isHidden());
    EXPECT_EQ(header->bottom(), 8);
    EXPECT_EQ(header->labConstraint(), 15);

    Receiver r;
    header->setDelegate(&r);
    header->touchBtn()->setTag(7);
    // The button's tag goes out as the action code, with no payload.
    header->touchBtn()->sendActions(ui::ControlEvent::TouchUpInside);
    ASSERT_EQ(r.actions.size(), 1);
    EXPECT_EQ(r.actions.at(0).first, 7);
    EXPECT_FALSE(r.actions.at(0).second.isValid());
}

QImage swatch(Qt::GlobalColor c)
{
    // A 2×2 image of one colour, so images can be compared by value.
    QImage i(2, 2, QImage::Format_ARGB32_Premultiplied);
    i.fill(c);
    return i;
}

TEST(UiWebImages, EmptyAddressUsesThePlaceholderOrNothing)
{
    ui::ImageView view;
    const QImage before = swatch(Qt::green);
    view.setImage(before);
    int calls = 0;
    // An empty address with no placeholder keeps the image the view already has.
    UIImageViewWebCategory::setImageWithStrURL(&view, QString(), {}, [&](auto &&...) { ++calls; });
    EXPECT_EQ(view.image(), before);
    // A placeholder replaces the image at once; the completion is never called and nothing is
    // queued for loading.
    UIImageViewWebCategory::setImageWithStrURL(&view, QString(), swatch(Qt::red), [&](auto &&...) { ++calls; });
    EXPECT_EQ(view.image(), swatch(Qt::red));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(net::ImageCache::shared().pendingCount(), 0);
}

// Each test runs against the suite's service, reached through service->baseUrl().
class PeerWebImages : public testsupport::ServiceSuite<> {
protected:
};

TEST_F(PeerWebImages, ViewsAndButtonsGetTheirImages)
{
    // The memory cache is cleared, so the cover must come over the network.
    net::ImageCache::shared().clearMemory();
    ui::ImageView view;
    int calls = 0;
    QUrl reported;
    const QString cover = service->baseUrl() + QStringLiteral("/static/covers/room1.png");
    UIImageViewWebCategory::setImageWithStrURL(&view, cover, swatch(Qt::red),
                                               [&](const QImage &, const std::optional<net::Error> &e, const QUrl &u) {
                                                   ++calls;
                                                   reported = u;
                                                   EXPECT_FALSE(e.has_value());
                                               });
    // The placeholder shows until the fetch ends; the completion then reports the same URL with no
    // error.
    EXPECT_EQ(view.image(), swatch(Qt::red));
    ASSERT_TRUE(testsupport::waitUntil([&] { return calls == 1; }));
    EXPECT_EQ(view.image().size(), QSize(640, 360));
    EXPECT_EQ(reported, QUrl(cover));

    // A view reused for another row before its image came shows the later one.
    ui::ImageView reused;
    // The empty-address call replaces the pending fetch's target, so once every fetch has ended,
    // the later blue placeholder is still shown.
    UIImageViewWebCategory::setImageWithStrURL(&reused, service->baseUrl() + QStringLiteral("/static/covers/room2.png"));
    UIImageViewWebCategory::setImageWithStrURL(&reused, QString(), swatch(Qt::blue));
    ASSERT_TRUE(testsupport::waitUntil([] { return net::ImageCache::shared().pendingCount() == 0; }));
    EXPECT_EQ(reused.image(), swatch(Qt::blue));

    ui::Button button;
    const QUrl avatar(service->baseUrl() + QStringLiteral("/static/avatars/anchor1.png"));
    // The background image and the Selected image are set through separate calls and load
    // independently.
    UIButtonWebCategory::setWebBackgroundImageForState(&button, ui::ControlState::Normal, avatar, swatch(Qt::red));
    UIButtonWebCategory::setImageForState(&button, ui::ControlState::Selected, QUrl(cover), {});
    EXPECT_EQ(button.backgroundImage(), swatch(Qt::red));
    ASSERT_TRUE(testsupport::waitUntil([&] { return button.backgroundImage().size() == QSize(200, 200); }));
    EXPECT_EQ(button.image(ui::ControlState::Selected).size(), QSize(640, 360)); // from memory
    // Only the Selected state got an image, so Normal stays empty.
    EXPECT_TRUE(button.image(ui::ControlState::Normal).isNull());
}

} // namespace
