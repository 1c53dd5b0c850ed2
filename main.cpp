// Process entry of the client.
#include "platform/core/Bundle.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmora"));
    core::Bundle::applyOverrides(app.arguments().mid(1));
    QWidget window;
    window.setWindowTitle(QStringLiteral("velmora"));
    window.setFixedSize(375, 667);
    window.show();
    return app.exec();
}
