#pragma once
#include <QByteArray>
#include <QImage>
#include <QString>
#include <functional>
#include <memory>

namespace ui {
class ViewController;
}

// The camera and photo-library picker of the profile and anchor screens. A desktop has neither:
// the shared picker opens a file dialog for the library and reports the camera as absent. Tests
// put their own picker in place to hand an image in.
class ImagePickerController {
public:
    enum class SourceType { PhotoLibrary, Camera };
    // The camera's authorisation for video, numbered as the phone numbers it (2 = denied).
    enum class CameraAuthorization { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };
    // Gets the chosen image; not called when the user cancels.
    using Picked = std::function<void(const QImage &image)>;

    virtual ~ImagePickerController() = default;
    virtual bool isSourceTypeAvailable(SourceType source) const = 0;
    virtual CameraAuthorization cameraAuthorizationStatus() const = 0;
    // Shows the picker over `presenter` and dismisses it once an image is chosen or cancelled.
    virtual void present(ui::ViewController *presenter, SourceType source, bool allowsEditing, Picked picked) = 0;

    static ImagePickerController &shared();
    // Null puts the file-dialog picker back.
    static void setShared(std::shared_ptr<ImagePickerController> picker);

    // The JPEG form of an image at a compression quality from 0 to 1; empty for a null image.
    static QByteArray jpegData(const QImage &image, double quality);
};

// The desktop picker: a file dialog over image files; no camera.
class FileDialogImagePicker : public ImagePickerController {
public:
    bool isSourceTypeAvailable(SourceType source) const override { return source == SourceType::PhotoLibrary; }
    CameraAuthorization cameraAuthorizationStatus() const override { return CameraAuthorization::NotDetermined; }
    void present(ui::ViewController *presenter, SourceType source, bool allowsEditing, Picked picked) override;
    // Where the dialog opens: the user's Pictures folder when there is one, else home.
    static QString startFolder();
};

namespace account::my {
// Equal texts where a missing value on either side never counts as equal.
inline bool sameText(const QString &a, const QString &b) { return !a.isNull() && !b.isNull() && a == b; }
} // namespace account::my
