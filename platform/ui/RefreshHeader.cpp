/*
 * Implements a pull-to-refresh header that sits in a scroll view just above its content, at y =
 * -kHeight, and reacts to that scroll view's signals. attachToScrollView records the scroll view's
 * current top inset as the base and connects the didScroll, willBeginDragging, willEndDragging and
 * frameChanged signals. During a drag, scrolled moves between Idle and Pulling; dragEnding or
 * beginRefreshing enter Refreshing, and endRefreshing returns to Idle. setState alone widens or
 * restores the top inset, swaps arrow and spinner, refreshes the labels and tells the delegate.
 * The last-refresh time lives under one user-defaults key, so every header shows the same time.
 */
#include "platform/ui/RefreshHeader.h"

#include "platform/core/Clock.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Style.h"
#include "platform/ui/Window.h"

#include <QDateTime>
#include <cmath>
#include <cstdio>

namespace ui {

namespace {

// Prints one double through a printf-style format into a QString; snprintf truncates anything past
// the 64-byte buffer, which the short integer formats below never reach.
QString formatted(const char *format, double value)
{
    // The system's own printf format: halves round to even, unlike QString::number.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return QString::fromUtf8(buffer);
}

} // namespace

// Starts at y = -kHeight, so once attached the header lies just above the content's top edge and
// shows only when the content is pulled down. The labels are created before refreshTexts and
// layoutSubviews run, because both dereference them.
RefreshHeader::RefreshHeader() : View(QRectF(0, -kHeight, Screen::kWidth, kHeight))
{
    setBackgroundColor(Color::clear());
    const QColor grey(150, 150, 150);
    m_status = new Label(this);
    m_status->setFont(Font::bold(13));
    m_status->setTextColor(grey);
    m_status->setTextAlignment(Qt::AlignHCenter);
    m_last = new Label(this);
    m_last->setFont(Font::bold(12));
    m_last->setTextColor(grey);
    m_last->setTextAlignment(Qt::AlignHCenter);
    m_arrow = new ImageView(this);
    m_arrow->setImageNamed(QStringLiteral("refresh_arrow"));
    m_arrow->setContentMode(ContentMode::AspectFit);
    m_spinner = new ActivityIndicator(ActivityStyle::Gray, this);
    m_spinner->setHidesWhenStopped(true);
    refreshTexts();
    layoutSubviews();
}

// Cancels tasks scheduled with this header as owner and cuts the scroll view connections, so no
// lambda capturing this runs after destruction.
RefreshHeader::~RefreshHeader()
{
    core::Scheduler::shared().cancelAll(this);
    for (const auto &c : m_connections)
        disconnect(c);
}

// Attaching to the current scroll view again does nothing. Any other call detaches first, so
// passing null just detaches.
void RefreshHeader::attachToScrollView(ScrollView *scrollView)
{
    if (m_scrollView == scrollView)
        return;
    detach();
    m_scrollView = scrollView;
    if (!scrollView)
        return;
    // Captured before the header ever widens the inset; pull distance and inset restoring are both
    // measured against this base.
    m_baseInsetTop = scrollView->contentInset().top;
    scrollView->addSubview(this);
    // The width follows the scroll view rather than the screen constant, and the frameChanged
    // connection keeps it in step.
    setFrame(QRectF(0, -kHeight, scrollView->frame().width(), kHeight));
    // Connections are stored so that detach and the destructor disconnect exactly these.
    m_connections << connect(scrollView, &ScrollView::didScroll, this, [this] { scrolled(); });
    m_connections << connect(scrollView, &ScrollView::willBeginDragging, this, [this] { refreshTexts(); });
    m_connections << connect(scrollView, &ScrollView::willEndDragging, this, [this] { dragEnding(); });
    m_connections << connect(scrollView, &View::frameChanged, this, [this] {
        // m_scrollView is a QPointer, so this also skips a scroll view that has been destroyed.
        if (m_scrollView)
            setFrame(QRectF(0, -kHeight, m_scrollView->frame().width(), kHeight));
    });
    refreshTexts();
}

// Disconnects first so no scroll view signal reaches the header while it is taken off. Only a
// refreshing header has widened the inset, so only then is the top set back to the base. The state
// is forced to Idle directly rather than through setState, so the delegate is not called and the
// labels are not redrawn.
void RefreshHeader::detach()
{
    for (const auto &c : m_connections)
        disconnect(c);
    m_connections.clear();
    if (m_scrollView && m_state == State::Refreshing) {
        EdgeInsets inset = m_scrollView->contentInset();
        inset.top = m_baseInsetTop;
        m_scrollView->setContentInset(inset);
    }
    m_state = State::Idle;
    m_spinner->stopAnimating();
    // Removes itself only while still the scroll view's subview.
    if (m_scrollView && superview() == m_scrollView)
        removeFromSuperview();
    m_scrollView = nullptr;
}

// Turning white on deletes the arrow for good; turning it off restores the grey colours and
// spinner but not the arrow, and every later use of m_arrow checks it for null.
void RefreshHeader::setWhiteMode(bool white)
{
    m_white = white;
    const QColor color = white ? QColor(Qt::white) : QColor(150, 150, 150);
    m_status->setTextColor(color);
    m_last->setTextColor(color);
    m_spinner->setStyle(white ? ActivityStyle::White : ActivityStyle::Gray);
    if (white && m_arrow) {
        m_arrow->removeFromSuperview();
        m_arrow->deleteLater();
        m_arrow = nullptr;
    }
}

// Positive when the content is pulled down past its resting top. Example: base inset 64 and offset
// y -130 give -(-130 + 64) = 66, just past a kThreshold of 60.
double RefreshHeader::pullDistance() const
{
    if (!m_scrollView)
        return 0;
    return -(m_scrollView->contentOffset().y() + m_baseInsetTop);
}

// Only live drags switch between Idle and Pulling; scrolling while refreshing, decelerating or
// animating is ignored. Falling back under the threshold before release returns to Idle, so that
// release does not refresh.
void RefreshHeader::scrolled()
{
    if (!m_scrollView || m_state == State::Refreshing || !m_scrollView->isDragging())
        return;
    const double pulled = pullDistance();
    if (m_state == State::Idle && pulled > kThreshold)
        setState(State::Pulling);
    else if (m_state == State::Pulling && pulled <= kThreshold)
        setState(State::Idle);
}

// Runs on willEndDragging; only a release in Pulling starts a refresh.
void RefreshHeader::dragEnding()
{
    if (m_state != State::Pulling)
        return;
    // The inset grows before the scroll view picks the resting place, so it settles on us.
    setState(State::Refreshing);
}

// Needs an attached scroll view and is ignored while already refreshing, so the delegate hears
// once per refresh.
void RefreshHeader::beginRefreshing()
{
    if (m_state == State::Refreshing || !m_scrollView)
        return;
    setState(State::Refreshing);
}

// The time is stored only when leaving Refreshing, so a call while idle records nothing.
void RefreshHeader::endRefreshing()
{
    if (m_state != State::Refreshing)
        return;
    core::UserDefaults::standard().setValue(kLastRefreshKey, core::Clock::now());
    setState(State::Idle);
}

// m_state changes before the scroll view is touched, so handlers reached from the offset change
// see the new state; scrolled returns early while refreshing.
void RefreshHeader::setState(State state)
{
    const State old = m_state;
    m_state = state;
    // Checked after the scroll view calls, in case they led to this header's deletion.
    QPointer<RefreshHeader> self(this);
    if (state == State::Refreshing && m_scrollView) {
        EdgeInsets inset = m_scrollView->contentInset();
        // Example: a base of 64 becomes 124, letting the content rest 60 points lower with the
        // header in view.
        inset.top = m_baseInsetTop + kHeight;
        m_scrollView->setContentInset(inset);
        // When not dragging and the content sits above the widened top (offset y above -124 in the
        // example), it animates down to show the header. During a drag the release settles there,
        // because the inset already counts.
        if (!m_scrollView->isDragging() && m_scrollView->contentOffset().y() > -inset.top)
            m_scrollView->setContentOffset(QPointF(m_scrollView->contentOffset().x(), -inset.top), true);
    } else if (old == State::Refreshing && m_scrollView) {
        // Gives back exactly the kHeight added, back to the base captured at attach.
        EdgeInsets inset = m_scrollView->contentInset();
        inset.top = m_baseInsetTop;
        m_scrollView->setContentInset(inset);
        // Content still pulled below the base top animates back up, unless the finger is holding
        // it.
        if (!m_scrollView->isDragging() && m_scrollView->contentOffset().y() < -m_baseInsetTop)
            m_scrollView->setContentOffset(QPointF(m_scrollView->contentOffset().x(), -m_baseInsetTop), true);
    }
    if (!self)
        return;
    if (state == State::Refreshing) {
        m_spinner->startAnimating();
        if (m_arrow)
            m_arrow->setHidden(true);
    } else {
        m_spinner->stopAnimating();
        if (m_arrow) {
            m_arrow->setHidden(false);
            // Turned 180 degrees while Pulling to signal that letting go now refreshes.
            m_arrow->setRotation(state == State::Pulling ? 180 : 0);
        }
    }
    refreshTexts();
    // The delegate hears only on entering Refreshing, after spinner and labels are updated;
    // m_delegate is weak, so a delegate that is gone is skipped.
    if (state == State::Refreshing && old != State::Refreshing) {
        if (auto *d = m_delegate.get())
            d->refreshHeaderDidBeginRefreshing(this);
    }
}

QString RefreshHeader::statusText() const
{
    switch (m_state) {
    case State::Idle:
        return kIdleText;
    case State::Pulling:
        return kPullingText;
    case State::Refreshing:
        return kRefreshingText;
    }
    // Unreached for the three enum values; it gives the function a return after the switch.
    return {};
}

// Reads the clock and the stored time on each call, so the line ages whenever refreshTexts runs,
// for example at each drag start.
QString RefreshHeader::lastRefreshText() const { return lastRefreshTextFor(core::Clock::now(), lastRefreshTime()); }

// Missing, non-numeric or implausible stored values all answer no time, so the label shows never
// refreshed instead of a bogus date.
std::optional<double> RefreshHeader::lastRefreshTime()
{
    const QVariant v = core::UserDefaults::standard().value(kLastRefreshKey);
    bool ok = false;
    const double t = v.toDouble(&ok);
    if (!v.isValid() || !ok || !isPlausibleTime(t))
        return std::nullopt;
    return t;
}

// The upper bound also keeps the later multiplication by 1000 well inside qint64.
bool RefreshHeader::isPlausibleTime(double seconds)
{
    // The file is outside input: "nan", "-1e300" and the like read as never refreshed, since
    // turning them into milliseconds or a date would be undefined.
    constexpr double kLatest = 253402300799.0; // 9999-12-31 23:59:59 UTC
    return std::isfinite(seconds) && seconds >= 0 && seconds <= kLatest;
}

// Takes now explicitly so it can be checked with fixed times. Up to 60 seconds reads as just now,
// and so does a last time in the future. Under an hour the text counts minutes and under a day
// hours, rounded by %0.f; anything older shows the local date. Example: 150 seconds is 2.5 minutes
// and prints 2, 5400 seconds is 1.5 hours and prints 2, and 3599 seconds prints 60 minutes.
QString RefreshHeader::lastRefreshTextFor(double now, std::optional<double> last)
{
    if (!last || !isPlausibleTime(*last) || !std::isfinite(now))
        return kNeverText;
    const double seconds = now - *last;
    if (seconds <= 60)
        return kJustNowText;
    if (seconds < 3600)
        return formatted("%0.f", seconds / 60) + QStringLiteral("分钟前刷新");
    if (seconds < 86400)
        return formatted("%0.f", seconds / 3600) + QStringLiteral("小时前刷新");
    // Only reached with a plausible last time, so the millisecond count fits in qint64.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(qint64(*last * 1000.0)).toLocalTime();
    return when.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 刷新");
}

void RefreshHeader::refreshTexts()
{
    m_status->setText(statusText());
    m_last->setText(lastRefreshText());
}

// The labels span the full width at y 12 and 32. The arrow box is 16 by 40, its left edge 110
// points left of centre, and it is vertically centred as (60 - 40) / 2 = 10. The 20-point spinner
// is centred on the arrow's column at y 20, so it takes the arrow's place.
void RefreshHeader::layoutSubviews()
{
    const double w = frame().width();
    m_status->setFrame(QRectF(0, 12, w, 18));
    m_last->setFrame(QRectF(0, 32, w, 16));
    const QRectF side(w / 2 - 110, (kHeight - 40) / 2, 16, 40);
    if (m_arrow)
        m_arrow->setFrame(side);
    m_spinner->setFrame(QRectF(side.center().x() - 10, kHeight / 2 - 10, 20, 20));
}

} // namespace ui
