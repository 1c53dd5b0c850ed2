// The desktop picture dialog: where it opens.
#include "account/ImagePicker.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeView>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A home of the test's own, put back afterwards.
class UiImagePicker : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        savedHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
    }
    void TearDown() override
    {
        qputenv("HOME", savedHome);
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QFileDialog *>(w))
                delete w;
        }
    }
    // Opens the dialog as the avatar row does and answers the folder it shows. The dialog is
    // closed again, so the next call finds only its own.
    static QString dialogFolder()
    {
        FileDialogImagePicker picker;
        picker.present(nullptr, ImagePickerController::SourceType::PhotoLibrary, true, [](const QImage &) {});
        QStringList folders;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<QFileDialog *>(w)) {
                folders << QDir(dialog->directory()).canonicalPath();
                delete dialog;
            }
        }
        return folders.size() == 1 ? folders.first() : QStringLiteral("dialogs: ") + folders.join(u',');
    }

    QTemporaryDir home;
    QByteArray savedHome;
};

TEST_F(UiImagePicker, OpensInPicturesElseHomeNeverTheStartFolder)
{
    const QString canonicalHome = QDir(home.path()).canonicalPath();
    ASSERT_NE(QDir::current().canonicalPath(), canonicalHome);
    EXPECT_EQ(dialogFolder(), canonicalHome) << "no Pictures folder: home";

    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("Pictures")));
    EXPECT_EQ(dialogFolder(), canonicalHome + QStringLiteral("/Pictures"));
}

// The dialog as the profile and the anchor application show it: in the client's language, over
// the window and within it, with the columns of its list inside its width.
TEST_F(UiImagePicker, TheDialogIsChineseAndWithinTheWindow)
{
    ui::Application::loadQtTranslations(); // as the client's start does
    ui::Application::shared().reset();
    auto *screen = new ui::ViewController;
    ui::Application::shared().setRootViewController(screen);
    ui::Window *window = ui::Application::shared().keyWindow();
    window->makeKeyAndVisible();
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("Pictures")));
    QFile photo(home.path() + QStringLiteral("/Pictures/a-photo-with-a-rather-long-name-2026.jpg"));
    ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
    photo.write(ImagePickerController::jpegData(QImage(64, 64, QImage::Format_RGB32), 0.8));
    photo.close();

    FileDialogImagePicker().present(screen, ImagePickerController::SourceType::PhotoLibrary, true, [](const QImage &) {});
    QFileDialog *dialog = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        dialog = dialog ? dialog : qobject_cast<QFileDialog *>(w);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(testsupport::waitUntil([dialog] { return dialog->isVisible(); }));

    // Every label and button in Chinese, none in the English Qt writes them in.
    const QRegularExpression latinWord(QStringLiteral("[A-Za-z]{2,}"));
    QStringList texts;
    for (QLabel *label : dialog->findChildren<QLabel *>())
        texts << label->text();
    for (QAbstractButton *button : dialog->findChildren<QPushButton *>())
        texts << button->text();
    ASSERT_GE(texts.size(), 5);
    for (const QString &text : texts) {
        EXPECT_FALSE(latinWord.match(text).hasMatch()) << text.toStdString();
    }

    EXPECT_TRUE(window->frameGeometry().contains(dialog->frameGeometry()))
        << dialog->frameGeometry().width() << "x" << dialog->frameGeometry().height() << " over "
        << window->frameGeometry().width() << "x" << window->frameGeometry().height();

    // The file list: its shown columns end inside its view, and the photo's date is written as
    // the client's language writes one (Qt's file model writes the desktop's: "8 Jan 2023").
    auto *list = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    ASSERT_TRUE(list);
    ASSERT_TRUE(testsupport::waitUntil([list] {
        return list->model() && list->model()->rowCount(list->rootIndex()) == 1 && list->isVisible();
    }));
    QHeaderView *header = list->header();
    int shown = 0, end = 0;
    for (int c = 0; c < header->count(); ++c) {
        if (header->isSectionHidden(c))
            continue;
        ++shown;
        end = std::max(end, header->sectionViewportPosition(c) + header->sectionSize(c));
    }
    EXPECT_GE(shown, 3) << "name, size and date";
    EXPECT_LE(end, list->viewport()->width());
    const int dateColumn = 3; // of Qt's file model
    ASSERT_FALSE(header->isSectionHidden(dateColumn));
    const QString date = list->model()->index(0, dateColumn, list->rootIndex()).data().toString();
    EXPECT_EQ(date, ui::Application::clientLocale().toString(QFileInfo(photo).lastModified(), QLocale::ShortFormat));
    ui::Application::shared().reset();
}

} // namespace
