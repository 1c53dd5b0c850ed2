#pragma once
#include "app/frame/BaseViewController.h"
#include "kit/QRVBaseView.h"

#include <QList>

namespace ui {
class Button;
class ImageView;
class Label;
class ScrollView;
} // namespace ui

// The first-run guide: the window's root on the first launch of a version, until the user leaves
// the third page. Portrait only.
class BaseGuldePageViewController : public BaseViewController {
    Q_OBJECT
public:
    explicit BaseGuldePageViewController(QObject *parent = nullptr);

protected:
    void viewDidLoad() override;
};

// Lengths of the guide's layouts are given for a 750-point-wide design and scaled to the screen.
namespace guide {
constexpr double kDesignWidth = 750;
inline double scaled(double designValue, double width) { return width / kDesignWidth * designValue; }

// What a length of a page places.
enum class Length { PageBottom, TextTop, ContentTop, ContentHeight, ContentWidth, ButtonBottom };

// One named length of a page's layout, at its design value.
struct Constraint {
    const char *name;
    Length role;
    double designValue;
};

// One page of the guide: the layout's name it is loaded by, what it shows, and its lengths. A page
// with a ButtonBottom length carries the button that leaves the guide.
struct PageContent {
    const char *nib;
    const char *image;
    const char *title;
    const char *text;
    QList<Constraint> constraints;
};

// The three pages, in order.
const QList<PageContent> &pages();
} // namespace guide

// One guide page, built from its row of guide::pages(): a picture, a title, a line of text, the
// three page dots (this page's own marked) and, on the last page, the button that leaves the guide.
class GuidePanelView : public QRVNibView {
    Q_OBJECT
public:
    explicit GuidePanelView(int page);

    int page() const { return m_page; }
    ui::ImageView *contentImage() const { return m_image; }
    ui::Label *titleLabel() const { return m_title; }
    ui::Label *textLabel() const { return m_text; }
    // The three page dots, this page's own marked.
    ui::View *pageDots() const { return m_dots; }
    // The button that leaves the guide; null on a page without one.
    ui::Button *button() const { return m_button; }

    // Sets the lengths for an application frame of that width.
    void applyScale(double width);
    // The current constant of the named length (0 for a name the page does not have).
    double constant(const QString &name) const;
    void layoutSubviews() override;

    bool isOnce() const { return m_isOnce; }
    void setIsOnce(bool once) { m_isOnce = once; }
    // The button's action: fades the guide out, then stopAnimation.
    void skip();
    // Takes the guide away and, when isOnce, gives the window to the tab bar.
    void stopAnimation();

    static constexpr double kFadeDuration = 0.3;

private:
    bool has(guide::Length role) const;
    double length(guide::Length role) const;

    int m_page;
    QList<double> m_constants; // one a constraint of the page's row, in its order
    ui::ImageView *m_image = nullptr;
    ui::Label *m_title = nullptr;
    ui::Label *m_text = nullptr;
    ui::View *m_dots = nullptr;
    ui::Button *m_button = nullptr;
    bool m_isOnce = false;
};

// The guide's paging scroller over the three pages.
class GuidePage : public QRVNibView {
    Q_OBJECT
public:
    GuidePage();
    ui::ScrollView *scrollView() const { return m_scrollView; }
    // The third page.
    GuidePanelView *three() const { return m_three; }
    void customGuidePage();
    QList<GuidePanelView *> imageViews();
    void isMyFirstPlay();

private:
    ui::ScrollView *m_scrollView = nullptr;
    GuidePanelView *m_three = nullptr;
};
