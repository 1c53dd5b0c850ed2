#pragma once
#include "app/frame/BaseTabScrollViewController.h"

// Stand-ins for the tab roots whose screens other parts of the program register later under the
// same scene identifiers: an empty pager for the home, live and games tabs, an empty page for "My".
class TabScenes {
public:
    // Registers a stand-in for each tab root nobody registered.
    static void registerStandIns();
    static ui::ViewController *makeStandIn(const QString &scene);
};

// An empty pager at the root of a tab whose pages come later.
class EmptyTabPager : public BaseTabScrollViewController {
    Q_OBJECT
public:
    explicit EmptyTabPager(const QString &title = {}, QObject *parent = nullptr);

protected:
    void viewDidLoad() override;
};

// An empty page at the root of the "My" tab until its screen is there.
class EmptyTabPage : public BaseViewController {
    Q_OBJECT
public:
    explicit EmptyTabPage(const QString &title = {}, QObject *parent = nullptr);

protected:
    void viewDidLoad() override;
};
