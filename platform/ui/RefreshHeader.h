#pragma once
#include "platform/core/Weak.h"
#include "platform/ui/View.h"

#include <QPointer>
#include <optional>

namespace ui {

class ActivityIndicator;
class ImageView;
class Label;
class RefreshHeader;
class ScrollView;

// Told when a refresh header starts refreshing (pulled past the threshold and let go, or started
// by the program).
class RefreshHeaderDelegate {
public:
    virtual ~RefreshHeaderDelegate() = default;
    virtual void refreshHeaderDidBeginRefreshing(RefreshHeader *header) = 0;
};

// The pull-to-refresh header above a table: a status line ("使劲啊~~", "放手吧,大神...",
// "正在刷新...") and the time of the last refresh, with an arrow that turns past the threshold and
// a spinner while refreshing. While refreshing it widens the top inset so it stays in view.
// The last refresh time is one value for every header of the app, kept in the user defaults.
class RefreshHeader : public View {
    Q_OBJECT
public:
    enum class State { Idle, Pulling, Refreshing };

    static constexpr double kHeight = 60;
    // How far the content must be pulled down before letting go refreshes.
    static constexpr double kThreshold = kHeight;
    static inline const QString kLastRefreshKey = QStringLiteral("RefreshHeaderLastRefreshTime");
    static inline const QString kIdleText = QStringLiteral("使劲啊~~");
    static inline const QString kPullingText = QStringLiteral("放手吧,大神...");
    static inline const QString kRefreshingText = QStringLiteral("正在刷新...");
    static inline const QString kNeverText = QStringLiteral("从未刷新");
    static inline const QString kJustNowText = QStringLiteral("刚刚刷新");

    RefreshHeader();
    ~RefreshHeader() override;

    // Places the header above the content of `scrollView` (as its subview) and follows its drags.
    void attachToScrollView(ScrollView *scrollView);
    ScrollView *scrollView() const { return m_scrollView; }
    // Leaves the scroll view, giving back the inset it took.
    void detach();

    core::Weak<RefreshHeaderDelegate> delegate() const { return m_delegate; }
    void setDelegate(core::Weak<RefreshHeaderDelegate> delegate) { m_delegate = delegate; }

    // White texts and spinner, no arrow (over dark backgrounds).
    void setWhiteMode(bool white);
    bool isWhiteMode() const { return m_white; }

    State state() const { return m_state; }
    bool isRefreshing() const { return m_state == State::Refreshing; }
    // Shows the refreshing state, scrolls it into view and tells the delegate.
    void beginRefreshing();
    // Back to idle: the inset shrinks back and the time is kept as the last refresh.
    void endRefreshing();

    QString statusText() const;
    QString lastRefreshText() const;
    Label *statusLabel() const { return m_status; }
    Label *lastRefreshLabel() const { return m_last; }
    ImageView *arrowView() const { return m_arrow; }
    ActivityIndicator *spinner() const { return m_spinner; }

    // The last-refresh line for a refresh that ended at `last` (none: never), seen at `now`.
    static QString lastRefreshTextFor(double now, std::optional<double> last);
    static std::optional<double> lastRefreshTime();
    // A stored time that can be shown: finite, not before 1970 and not after the year 9999.
    static bool isPlausibleTime(double seconds);

    void layoutSubviews() override;

private:
    void setState(State state);
    void scrolled();
    void dragEnding();
    void refreshTexts();
    double pullDistance() const;

    QPointer<ScrollView> m_scrollView;
    core::Weak<RefreshHeaderDelegate> m_delegate;
    State m_state = State::Idle;
    bool m_white = false;
    double m_baseInsetTop = 0;
    Label *m_status = nullptr;
    Label *m_last = nullptr;
    ImageView *m_arrow = nullptr;
    ActivityIndicator *m_spinner = nullptr;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace ui
