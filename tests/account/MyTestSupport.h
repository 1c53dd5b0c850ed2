#pragma once
// A signed-in seed account on a fresh local service, a window with a navigation controller and
// the readers the My-tab, anchor and prize tests share.
#include "account/AccountScenes.h"
#include "account/ImagePicker.h"
#include "app/api/AppAPIHelper.h"
#include "app/models/UserModels.h"
#include "app/user/CurrentUserHelper.h"
#include "kit/QRVUIViewControllerCategory.h"
#include "platform/core/Bundle.h"
#include "platform/core/Scheduler.h"
#include "platform/core/Variant.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Hud.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "tests/support/ServiceSuite.h"
#include "tests/support/SignIn.h"
#include "tests/support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <gtest/gtest.h>

#include <memory>

namespace mytest {

inline QString u(const char *s) { return QString::fromUtf8(s); }

// Hands the next picked image in, in place of the file dialog.
class FakePicker : public ImagePickerController {
public:
    bool isSourceTypeAvailable(SourceType source) const override { return source == SourceType::PhotoLibrary || camera; }
    CameraAuthorization cameraAuthorizationStatus() const override { return authorization; }
    void present(ui::ViewController *, SourceType source, bool, Picked picked) override
    {
        sources << source;
        if (!image.isNull() && picked)
            picked(image);
    }
    QImage image;
    bool camera = false;
    CameraAuthorization authorization = CameraAuthorization::NotDetermined;
    QList<SourceType> sources;
};

inline QImage sampleImage(QColor color = QColor(200, 80, 40))
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

class SignedInTest : public testing::Test {
protected:
    // Each test gets a fresh service, as the screens change what it stores.
    void SetUp() override
    {
        account::registerScenes();
        CurrentUserHelper::resetForTests();
        ASSERT_NO_FATAL_FAILURE(testsupport::startService(service));
        picker = std::make_shared<FakePicker>();
        ImagePickerController::setShared(picker);
        root = new ui::ViewController;
        nav = new ui::NavigationController(root);
        ui::Application::shared().setRootViewController(nav);
        ui::Application::shared().keyWindow()->makeKeyAndVisible();
    }
    void TearDown() override
    {
        for (ui::ButtonPanel *panel : ui::ButtonPanel::visiblePanels())
            panel->dismiss();
        ImagePickerController::setShared(nullptr);
        CurrentUserHelper::shared().logout();
        ui::Application::shared().reset();
        service.reset();
    }

    // Signs the seed account in through the service, as the login screen would.
    bool signIn(const QString &phone, const QString &password) { return testsupport::signIn(phone, password); }
    bool signInFirst() { return testsupport::signInFirst(); }
    bool signInSecond() { return testsupport::signInSecond(); }

    // Pushes a screen on the test's navigation controller and loads it.
    template <typename T>
    T *push(T *vc)
    {
        nav->pushViewController(vc, false);
        vc->view();
        return vc;
    }
    // Lets the refresh header start (0.2 s) and waits for the request to finish.
    static bool settle(const std::function<bool()> &done)
    {
        core::Scheduler::shared().advance(0.3);
        const bool ok = testsupport::waitUntil(done);
        core::Scheduler::shared().advance(0.6);
        return ok;
    }
    // Waits for a tip or loader text other than `other`.
    static bool waitForHud(ui::ViewController *vc, const QString &text)
    {
        return testsupport::waitUntil([&] { return hudText(vc) == text; });
    }
    static QString hudText(ui::ViewController *vc)
    {
        ui::Hud *hud = QRVUIViewControllerCategory::getProgressHUD(vc);
        return hud && hud->isShowing() ? hud->labelText() : QString();
    }
    static ui::AlertView *lastAlert()
    {
        const auto alerts = ui::AlertView::visibleAlerts();
        return alerts.isEmpty() ? nullptr : alerts.last();
    }
    static ui::ActionSheet *lastSheet()
    {
        const auto sheets = ui::ActionSheet::visibleSheets();
        return sheets.isEmpty() ? nullptr : sheets.last();
    }
    // Requests the service received on `path`, oldest first.
    QList<QJsonObject> requests(const QString &path) const
    {
        QNetworkAccessManager nam;
        QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(service->baseUrl() + QStringLiteral("/test/requests"))));
        testsupport::waitUntil([reply] { return reply->isFinished(); });
        const QJsonArray all = QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("requests")).toArray();
        reply->deleteLater();
        QList<QJsonObject> out;
        for (const QJsonValue &v : all) {
            if (v.toObject().value(QStringLiteral("path")).toString() == path)
                out << v.toObject();
        }
        return out;
    }
    // Calls an endpoint directly and answers its model (or null).
    template <typename T, typename Call>
    static QSharedPointer<T> fetch(Call call)
    {
        QSharedPointer<T> result;
        bool done = false;
        call([&](const QVariant &data) { result = core::unwrap<T>(data); done = true; },
             [&](const AppError &) { done = true; });
        testsupport::waitUntil([&] { return done; });
        return result;
    }
    static MyAndUserAPI *api() { return AppAPIHelper::shared().getMyAndUserAPI(); }

    std::unique_ptr<testsupport::DevService> service;
    std::shared_ptr<FakePicker> picker;
    QPointer<ui::ViewController> root;
    QPointer<ui::NavigationController> nav;
};

} // namespace mytest
