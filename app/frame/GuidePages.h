#pragma once
#include "app/frame/BaseViewController.h"
#include "kit/QRVBaseView.h"

namespace ui {
class Button;
class ImageView;
class Label;
class ScrollView;
} // namespace ui

class ThreePageView;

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
} // namespace guide

// One guide page: a picture, a title and a line of text, laid out from scaled design lengths.
class GuidePageBase : public QRVNibView {
    Q_OBJECT
public:
    ui::ImageView *contentImage() const { return m_image; }
    ui::Label *titleLabel() const { return m_title; }
    ui::Label *textLabel() const { return m_text; }
    // The three page dots, this page's own marked.
    ui::View *pageDots() const { return m_dots; }
    // Sets the lengths for an application frame of that width.
    virtual void applyScale(double width) = 0;

protected:
    GuidePageBase(const QString &image, const QString &title, const QString &text, int page);
    void layoutPage(double textTop, double contentTop, double contentWidth, double contentHeight, double dotsBottom);

private:
    ui::ImageView *m_image = nullptr;
    ui::Label *m_title = nullptr;
    ui::Label *m_text = nullptr;
    ui::View *m_dots = nullptr;
};

class FirstPageView : public GuidePageBase {
    Q_OBJECT
public:
    FirstPageView();
    void applyScale(double width) override;
    void layoutSubviews() override;
    double pageBottomConstraints = 0, textTopConstraint = 0, contentTopConstraints = 0, contentHeightConstraints = 0;
};

class SecondPageView : public GuidePageBase {
    Q_OBJECT
public:
    SecondPageView();
    void applyScale(double width) override;
    void layoutSubviews() override;
    double pageBottomContraints = 0, textTopConstraints = 0, contentTopConstraints = 0, contentHeightConstraints = 0;
};

class ThreePageView : public GuidePageBase {
    Q_OBJECT
public:
    ThreePageView();
    void applyScale(double width) override;
    void layoutSubviews() override;
    double textTopConstraints = 0, btnButtomConstraints = 0, contentHeightConstraints = 0, contentWidthConstraints = 0;

    bool isOnce() const { return m_isOnce; }
    void setIsOnce(bool once) { m_isOnce = once; }
    ui::Button *button() const { return m_button; }
    // The button's action: fades the guide out, then stopAnimation.
    void skip();
    // Takes the guide away and, when isOnce, gives the window to the tab bar.
    void stopAnimation();

    static constexpr double kFadeDuration = 0.3;

private:
    ui::Button *m_button = nullptr;
    bool m_isOnce = false;
};

// The guide's paging scroller over the three pages.
class GuidePage : public QRVNibView {
    Q_OBJECT
public:
    GuidePage();
    ui::ScrollView *scrollView() const { return m_scrollView; }
    ThreePageView *three() const { return m_three; }
    void customGuidePage();
    QList<GuidePageBase *> imageViews();
    void isMyFirstPlay();

private:
    ui::ScrollView *m_scrollView = nullptr;
    ThreePageView *m_three = nullptr;
};
