// The desktop picture dialog: where it opens.
#include "account/ImagePicker.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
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

} // namespace
