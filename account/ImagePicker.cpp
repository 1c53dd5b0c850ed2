#include "account/ImagePicker.h"

#include "account/MyTexts.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QStandardPaths>
#include <QTreeView>

namespace {
std::shared_ptr<ImagePickerController> &current()
{
    static std::shared_ptr<ImagePickerController> picker;
    return picker;
}
} // namespace

ImagePickerController &ImagePickerController::shared()
{
    if (!current())
        current() = std::make_shared<FileDialogImagePicker>();
    return *current();
}

void ImagePickerController::setShared(std::shared_ptr<ImagePickerController> picker) { current() = std::move(picker); }

QByteArray ImagePickerController::jpegData(const QImage &image, double quality)
{
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // JPEG has no alpha: flatten onto white so transparent parts do not turn black.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter p(&flat);
        p.drawImage(0, 0, image);
    }
    if (!flat.save(&buffer, "JPEG", qBound(0, int(quality * 100), 100)))
        return {};
    return bytes;
}

QString FileDialogImagePicker::startFolder()
{
    // The user's pictures, else home: never the folder the client happened to start in.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return pictures;
    return QDir::homePath();
}

namespace {

// Sizes and dates of the file list in the client's language: Qt's file model writes them in the
// desktop's.
class ClientLocaleFiles : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex &index, int role) const override
    {
        auto *files = qobject_cast<QFileSystemModel *>(sourceModel());
        if (role != Qt::DisplayRole || !files || (index.column() != kSize && index.column() != kDate))
            return QIdentityProxyModel::data(index, role);
        const QFileInfo info = files->fileInfo(mapToSource(index));
        const QLocale locale = ui::Application::clientLocale();
        if (index.column() == kDate)
            return locale.toString(info.lastModified(), QLocale::ShortFormat);
        return info.isDir() ? QIdentityProxyModel::data(index, role) : QVariant(locale.formattedDataSize(info.size()));
    }
    // The columns of Qt's file model.
    static constexpr int kName = 0, kSize = 1, kType = 2, kDate = 3;
};

// The dialog over the whole window, as a screen of the phone: the places beside the list and the
// type column do not fit its width, the name takes what the size and date leave.
void fitToWindow(QFileDialog *dialog, QWidget *window)
{
    if (auto *places = dialog->findChild<QWidget *>(QStringLiteral("sidebar")))
        places->hide();
    if (auto *details = dialog->findChild<QTreeView *>(QStringLiteral("treeView"))) {
        QHeaderView *header = details->header();
        header->setStretchLastSection(false);
        header->setSectionHidden(ClientLocaleFiles::kType, true);
        header->setSectionResizeMode(ClientLocaleFiles::kName, QHeaderView::Stretch);
        header->setSectionResizeMode(ClientLocaleFiles::kSize, QHeaderView::ResizeToContents);
        header->setSectionResizeMode(ClientLocaleFiles::kDate, QHeaderView::ResizeToContents);
    }
    // Same decorations as the window: the same client rectangle puts the frame on its frame.
    if (window)
        dialog->setGeometry(window->geometry());
}

} // namespace

void FileDialogImagePicker::present(ui::ViewController *presenter, SourceType, bool, Picked picked)
{
    QWidget *parent = presenter && presenter->isViewLoaded() ? presenter->view()->window() : nullptr;
    if (!parent && ui::Application::shared().hasKeyWindow())
        parent = ui::Application::shared().keyWindow();
    auto *dialog = new QFileDialog(parent, QString(), startFolder(), account::my::kImageFileFilter);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Qt's own dialog, never the desktop's: it is sized to the window and speaks the client's language.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setLocale(ui::Application::clientLocale());
    dialog->setProxyModel(new ClientLocaleFiles(dialog));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setViewMode(QFileDialog::Detail);
    fitToWindow(dialog, parent);
    QPointer<ui::ViewController> weak(presenter);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [weak, picked](const QString &path) {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        // An unreadable file is treated as a cancelled pick.
        if (weak && !image.isNull() && picked)
            picked(image);
    });
    dialog->open();
}
