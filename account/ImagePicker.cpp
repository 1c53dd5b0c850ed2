#include "account/ImagePicker.h"

#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QStandardPaths>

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

void FileDialogImagePicker::present(ui::ViewController *presenter, SourceType, bool, Picked picked)
{
    QWidget *parent = presenter && presenter->isViewLoaded() ? presenter->view()->window() : nullptr;
    auto *dialog = new QFileDialog(parent, QString(), startFolder(),
                                   QStringLiteral("Images (*.jpg *.jpeg *.png *.bmp *.gif *.webp)"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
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
