/*
 * Builds the player screen's overlays and its clarity table. Each static layout creates a content
 * view for the layout registry and, given an owner, stores the owner's controls and wires its
 * buttons, through weak pointers, to handlers that report the tapped tag with didAction.
 * awakeFromNib and layoutSubviews then add separators and place the controls for the real size.
 * The top bar's viewDidAction turns a reported code and title into the quality action and the
 * quality button's title. Callers drive the loading and brightness views through their start, stop
 * and percent methods, and registerPlayerNibs registers each layout by name only once.
 */
#include "player/PlayerViews.h"

#include "app/models/BaseModel.h"
#include "platform/core/Variant.h"
#include "platform/ui/Label.h"
#include "platform/ui/Style.h"
#include "player/PlayerTexts.h"

#include <QPainter>
#include <cmath>
#include <cstdio>
#include <limits>

using namespace player;

namespace {

// A hairline drawn over a bar, never taking touches.
ui::View *separator(const QRectF &frame, const QColor &color, ui::View *superview)
{
    auto *line = new ui::View(frame, superview);
    line->setBackgroundColor(color);
    line->setUserInteractionEnabled(false);
    return line;
}

ui::Button *barButton(const QRectF &frame, int tag, ui::View *superview)
{
    auto *button = new ui::Button(frame, superview);
    button->setTag(tag);
    button->setTitleFont(ui::Font::system(14));
    button->setTitleColor(Qt::white);
    return button;
}

// Whole-number reading of a text as the audience counts use it: leading blanks, a sign, digits;
// anything after the digits is ignored, and values beyond 64 bits saturate.
qint64 leadingInteger(const QString &text)
{
    int i = 0;
    const int n = text.size();
    while (i < n && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    for (; i < n && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i) {
        const int digit = text.at(i).unicode() - '0';
        // This is checked before multiplying, so the step is refused once value × 10 + digit would
        // pass the 64-bit maximum: "99999999999999999999" gives the maximum and
        // "-99999999999999999999" gives the minimum.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
        value = value * 10 + digit;
    }
    // For example, "  -12abc" gives -12, while an empty text or one without leading digits gives
    // 0.
    return negative ? -value : value;
}

// The top bar's translucent black.
const QColor kBarColor(0, 0, 0, 140);

} // namespace

// ---------------------------------------------------------------------------------------------
// Clarity table

QString PlayerClarity::streamUrl(const LiveRoomModel &room, int clarity)
{
    // Unknown codes fall to the default case with kClarityHigh, so they get rtmpHd.
    switch (clarity) {
    case kClaritySuper:
        return room.rtmpSd;
    case kClarityNormal:
        return room.rtmp;
    case kClarityHigh:
    default:
        return room.rtmpHd;
    }
}

// An unknown code gives an empty text, so the loading view then shows the switching text on its
// own.
QString PlayerClarity::text(int clarity)
{
    switch (clarity) {
    case kClaritySuper:
        return kClaritySuperText;
    case kClarityHigh:
        return kClarityHighText;
    case kClarityNormal:
        return kClarityNormalText;
    default:
        return {};
    }
}

// ---------------------------------------------------------------------------------------------
// PlayerToolbarTopLongView

PlayerToolbarTopLongView::PlayerToolbarTopLongView(ui::View *superview) : QRVNibOwnerView(superview) {}

// Built at a 667-point width; layoutSubviews re-places the controls for the bar's real width. The
// back, quality and subscribe buttons all go through halfScreenAction, so each of them simply
// reports its own tag.
ui::View *PlayerToolbarTopLongView::layout(PlayerToolbarTopLongView *owner)
{
    auto *content = new ui::View(QRectF(0, 0, 667, kTopBarHeight));
    content->setBackgroundColor(kBarColor);
    auto *half = barButton(QRectF(0, 0, 44, kTopBarHeight), kActionHalfScreen, content);
    half->setImage(ui::Image::named(kBackImage));
    auto *title = new ui::Label(QRectF(44, 0, 400, kTopBarHeight), content);
    title->setFont(ui::Font::system(15));
    title->setTextColor(Qt::white);
    title->setLineBreakMode(ui::LineBreak::TruncateTail);
    auto *hd = barButton(QRectF(667 - 120, 0, 60, kTopBarHeight), kActionQuality, content);
    hd->setTitle(kHighTitle);
    auto *praise = barButton(QRectF(667 - 60, 0, 60, kTopBarHeight), kActionPraise, content);
    praise->setImage(ui::Image::named(kSubscribeImage));
    if (owner) {
        owner->m_halfScreenButton = half;
        owner->m_roomTitleLabel = title;
        owner->m_hdButton = hd;
        owner->m_praiseButton = praise;
        QPointer<PlayerToolbarTopLongView> weak(owner);
        for (ui::Button *b : {half, hd, praise})
            b->addTarget(ui::ControlEvent::TouchUpInside, [weak](ui::Control *sender) {
                if (weak)
                    weak->halfScreenAction(sender);
            }, owner);
    }
    return content;
}

void PlayerToolbarTopLongView::awakeFromNib()
{
    QRVNibOwnerView::awakeFromNib();
    // The separator sits in the subscribe button's layer, 10 points left of its content (the
    // button's bounds start at x 10), so it divides it from the quality button.
    if (m_praiseButton && contentView())
        m_praiseSeparator = separator(QRectF(0, 9, 0.5, 22), separatorColor(), contentView());
}

// The title fills the space left by the 44-point back button and the 130 points on the right: at
// 667 wide it is 667 − 174 = 493. The separator moves to the subscribe button's left edge at w −
// 60.
void PlayerToolbarTopLongView::layoutSubviews()
{
    QRVNibOwnerView::layoutSubviews();
    if (!m_praiseButton)
        return;
    const double w = bounds().width();
    const double h = bounds().height();
    m_halfScreenButton->setFrame(QRectF(0, 0, 44, h));
    m_praiseButton->setFrame(QRectF(w - 60, 0, 60, h));
    m_hdButton->setFrame(QRectF(w - 120, 0, 60, h));
    m_roomTitleLabel->setFrame(QRectF(44, 0, std::max(0.0, w - 44 - 130), h));
    if (m_praiseSeparator)
        m_praiseSeparator->setFrame(QRectF(w - 60, (h - 22) / 2, 0.5, 22));
}

void PlayerToolbarTopLongView::halfScreenAction(ui::Control *sender)
{
    if (sender)
        didAction(sender->tag());
}

// Data that does not unwrap to a room is ignored; otherwise the bar shows the room's name and its
// subscription state.
void PlayerToolbarTopLongView::update(const QVariant &data)
{
    const auto room = core::unwrap<LiveRoomModel>(data);
    if (!room)
        return;
    if (m_roomTitleLabel)
        m_roomTitleLabel->setText(room->name);
    changePraise(room);
}

void PlayerToolbarTopLongView::changePraise(const QSharedPointer<LiveRoomModel> &room)
{
    if (!m_praiseButton || !room)
        return;
    m_praiseButton->setImage(ui::Image::named(BaseModel::boolValue(room->isRelation) ? kSubscribedImage
                                                                                      : kSubscribeImage));
}

// Any reported code becomes the quality action (101), with that code as its data, for example 150
// for super. The data's text, such as a menu title, then goes onto the quality button.
void PlayerToolbarTopLongView::viewDidAction(ui::View *, qint64 code, const QVariant &data)
{
    // didAction may end up destroying this bar, so the guard confirms it still exists before
    // touching the button.
    QPointer<PlayerToolbarTopLongView> self(this);
    didAction(kActionQuality, QVariant::fromValue<qint64>(code));
    if (self && m_hdButton)
        m_hdButton->setTitle(data.toString());
}

// ---------------------------------------------------------------------------------------------
// PlayerToolbarBottomShortView

PlayerToolbarBottomShortView::PlayerToolbarBottomShortView(ui::View *superview) : QRVNibOwnerView(superview) {}

// Built 375 wide with the full-screen button at the right end; layoutSubviews keeps that button 44
// wide at the right edge for any width.
ui::View *PlayerToolbarBottomShortView::layout(PlayerToolbarBottomShortView *owner)
{
    auto *content = new ui::View(QRectF(0, 0, 375, kShortBarHeight));
    content->setBackgroundColor(QColor(0, 0, 0, 90));
    auto *full = barButton(QRectF(375 - 44, 0, 44, kShortBarHeight), kActionFullScreen, content);
    full->setImage(ui::Image::named(kFullScreenImage));
    if (owner) {
        owner->m_fullScreenButton = full;
        QPointer<PlayerToolbarBottomShortView> weak(owner);
        full->addTarget(ui::ControlEvent::TouchUpInside, [weak](ui::Control *sender) {
            if (weak)
                weak->fullScreenAction(sender);
        }, owner);
    }
    return content;
}

void PlayerToolbarBottomShortView::layoutSubviews()
{
    QRVNibOwnerView::layoutSubviews();
    if (m_fullScreenButton)
        m_fullScreenButton->setFrame(QRectF(bounds().width() - 44, 0, 44, bounds().height()));
}

void PlayerToolbarBottomShortView::fullScreenAction(ui::Control *sender)
{
    if (sender)
        didAction(sender->tag());
}

QString PlayerToolbarBottomShortView::numberOfPeople(const QString &number)
{
    const qint64 value = leadingInteger(number);
    // Counts from −9999 to 9999 come back as the very text given, so leading blanks or trailing
    // letters stay. Text without leading digits reads as 0 and is likewise returned unchanged.
    if (value >= -9999 && value <= 9999)
        return number;
    // The quotient is taken in single precision, as the audience counts always were (15500
    // gives 1.5499999..., shown as 1.5W).
    const float tenThousands = float(value) / 10000.0f;
    char buffer[64];
    // One decimal and then "W": 123456 gives 12.3456, shown as 12.3W, and -20000 gives -2.0W.
    std::snprintf(buffer, sizeof buffer, "%.1fW", double(tenThousands));
    return QString::fromLatin1(buffer);
}

// ---------------------------------------------------------------------------------------------
// HDView

HDView::HDView(ui::View *superview) : QRVNibOwnerView(superview) {}

// Three 70×40 rows stacked at y 0, 40 and 80 in a 70×120 menu: super (150), high (151) and normal
// (152).
ui::View *HDView::layout(HDView *owner)
{
    auto *content = new ui::View(QRectF(0, 0, 70, 120));
    content->setBackgroundColor(QColor(0, 0, 0, 160));
    content->setCornerRadius(3);
    const struct {
        int tag;
        const QString &title;
    } rows[] = {{kClaritySuper, kSuperTitle}, {kClarityHigh, kHighTitle}, {kClarityNormal, kNormalTitle}};
    ui::Button *buttons[3] = {};
    for (int i = 0; i < 3; ++i) {
        buttons[i] = barButton(QRectF(0, 40 * i, 70, 40), rows[i].tag, content);
        buttons[i]->setTitle(rows[i].title);
    }
    if (owner) {
        owner->m_HDButton = buttons[0];
        owner->m_highButton = buttons[1];
        owner->m_lowButton = buttons[2];
        QPointer<HDView> weak(owner);
        for (ui::Button *b : buttons)
            b->addTarget(ui::ControlEvent::TouchUpInside, [weak](ui::Control *sender) {
                if (weak)
                    weak->buutonAction(sender);
            }, owner);
    }
    return content;
}

void HDView::awakeFromNib()
{
    QRVNibOwnerView::awakeFromNib();
    // The high row starts out highlighted, matching the default clarity.
    changeColorTag(kClarityHigh);
}

// A tap highlights the chosen row and hides the menu, and only then reports the row's clarity tag
// with its title as data.
void HDView::buutonAction(ui::Control *sender)
{
    auto *button = qobject_cast<ui::Button *>(sender);
    if (!button)
        return;
    changeColorTag(button->tag());
    setHidden(true);
    didAction(button->tag(), button->title());
}

// Each row is looked up by its tag, so only the row whose tag equals `tag` turns blue and the rest
// turn white; an unknown tag leaves all three white.
void HDView::changeColorTag(int tag)
{
    for (int t : {kClaritySuper, kClarityHigh, kClarityNormal}) {
        if (auto *button = qobject_cast<ui::Button *>(viewWithTag(t)))
            button->setTitleColor(t == tag ? selectedQualityColor() : QColor(Qt::white));
    }
}

// ---------------------------------------------------------------------------------------------
// OtherToolBarView

OtherToolBarView::OtherToolBarView(ui::View *superview) : QRVNibOwnerView(superview) {}

// A white two-entry menu with share (88) above report (89), split by the grey line that
// awakeFromNib adds at y 51.25.
ui::View *OtherToolBarView::layout(OtherToolBarView *owner)
{
    auto *content = new ui::View(QRectF(0, 0, 109, 102.5));
    content->setBackgroundColor(Qt::white);
    content->setCornerRadius(3);
    auto *share = new ui::Button(QRectF(0, 0, 109, 51.25), content);
    share->setTag(kActionShare);
    share->setTitle(kShareTitle);
    share->setTitleColor(QColor(51, 51, 51));
    share->setTitleFont(ui::Font::system(14));
    auto *report = new ui::Button(QRectF(0, 51.75, 109, 50.75), content);
    report->setTag(kActionReport);
    report->setTitle(kReportTitle);
    report->setTitleColor(QColor(51, 51, 51));
    report->setTitleFont(ui::Font::system(14));
    if (owner) {
        owner->m_shareButton = share;
        owner->m_reportButton = report;
        QPointer<OtherToolBarView> weak(owner);
        for (ui::Button *b : {share, report})
            b->addTarget(ui::ControlEvent::TouchUpInside, [weak](ui::Control *sender) {
                if (weak)
                    weak->buttonAction(sender);
            }, owner);
    }
    return content;
}

void OtherToolBarView::awakeFromNib()
{
    QRVNibOwnerView::awakeFromNib();
    QWidget::update();
    if (contentView())
        separator(QRectF(0, 51.25, 109, 0.5), ui::Color::rgb(204, 204, 204), contentView());
}

void OtherToolBarView::buttonAction(ui::Control *sender)
{
    if (!sender)
        return;
    QPointer<OtherToolBarView> self(this);
    didAction(sender->tag());
    // didAction may destroy this menu, so it hides itself only if it still exists.
    if (self)
        setHidden(true);
}

// ---------------------------------------------------------------------------------------------
// LoadingStatusView

LoadingStatusView::LoadingStatusView(ui::View *superview) : QRVNibOwnerView(superview) {}

// The whole view ignores touches, so taps and swipes underneath still reach the player.
ui::View *LoadingStatusView::layout(LoadingStatusView *owner)
{
    auto *content = new ui::View(QRectF(0, 0, 200, 70));
    content->setUserInteractionEnabled(false);
    auto *activity = new ui::ActivityIndicator(ui::ActivityStyle::WhiteLarge, content);
    activity->setFrame(QRectF(82, 0, 36, 36));
    auto *label = new ui::Label(QRectF(0, 44, 200, 20), content);
    label->setFont(ui::Font::system(13));
    label->setTextColor(Qt::white);
    label->setTextAlignment(Qt::AlignHCenter);
    if (owner) {
        owner->m_activity = activity;
        owner->m_titleLable = label;
    }
    return content;
}

void LoadingStatusView::setTitleText(const QString &text)
{
    if (m_titleLable)
        m_titleLable->setText(text);
}

// The loading text is filled in only when the label is empty, so a switching text set earlier
// stays while loading goes on.
void LoadingStatusView::setTitleText()
{
    if (m_titleLable && m_titleLable->text().isEmpty())
        m_titleLable->setText(kLoadingText);
}

void LoadingStatusView::setTitleTextAndStart(const QString &text)
{
    setTitleText(text);
    start();
}

void LoadingStatusView::setTitleTextAndStart()
{
    setTitleText();
    start();
}

// For example, 152 gives the switching text followed by the normal-quality text.
void LoadingStatusView::setTitleTextWithActionStart(int clarity)
{
    setTitleText(kSwitchingText + PlayerClarity::text(clarity));
    start();
}

// An indicator that is already animating means the view is already shown, so a second start
// changes nothing. stop clears the title, so the next start without a text shows the loading text.
void LoadingStatusView::start()
{
    if (!m_activity || m_activity->isAnimating())
        return;
    setHidden(false);
    m_activity->startAnimating();
}

void LoadingStatusView::stop()
{
    if (!m_activity || !m_activity->isAnimating())
        return;
    m_activity->stopAnimating();
    if (m_titleLable)
        m_titleLable->setText(QString());
    setHidden(true);
}

// ---------------------------------------------------------------------------------------------
// ABXVolumeView

ABXVolumeView::ABXVolumeView(ui::View *superview) : ui::View(superview) { setUserInteractionEnabled(false); }

// It only draws, and touches pass through it.
ABXVolumeView::ABXVolumeView(const QRectF &frame, ui::View *superview) : ui::View(frame, superview)
{
    setUserInteractionEnabled(false);
}

// Any value is stored, but only a non-negative one asks for a repaint.
void ABXVolumeView::drawRectInPercent(double percent)
{
    m_percent = percent;
    if (percent >= 0)
        update();
}

int ABXVolumeView::cellCount() const
{
    // Negative, zero and NaN percents draw no cells.
    if (!(m_percent > 0))
        return 0;
    // The cells stop at the row's end, whatever a caller passes.
    return int(std::min<double>(std::trunc(m_percent * kCells), kCells));
}

// Cells are 7×6 points at an 8-point pitch with a 1-point inset: cell 0 sits at x 1 and cell 2 at
// x 17.
QRectF ABXVolumeView::cellRect(int index) { return QRectF(1 + 8 * index, 1, 7, 6); }

void ABXVolumeView::draw(QPainter &painter)
{
    const int n = cellCount();
    for (int i = 0; i < n; ++i)
        painter.fillRect(cellRect(i), Qt::white);
}

// ---------------------------------------------------------------------------------------------
// ChangeVolumeView

ChangeVolumeView::ChangeVolumeView(ui::View *superview) : QRVNibOwnerView(superview) {}

// The title starts as the brightness text. The dark track and the cell row share one frame, so the
// cells fill in over the track.
ui::View *ChangeVolumeView::layout(ChangeVolumeView *owner)
{
    auto *content = new ui::View(QRectF(0, 0, 155, 80));
    content->setBackgroundColor(QColor(40, 40, 40));
    content->setCornerRadius(8);
    content->setUserInteractionEnabled(false);
    auto *title = new ui::Label(QRectF(0, 14, 155, 24), content);
    title->setText(kBrightnessTitle);
    title->setFont(ui::Font::bold(16));
    title->setTextColor(Qt::white);
    title->setTextAlignment(Qt::AlignHCenter);
    auto *track = new ui::View(QRectF(12, 52, 131, 8), content);
    track->setBackgroundColor(QColor(20, 20, 20));
    auto *cells = new ABXVolumeView(QRectF(12, 52, 131, 8), content);
    if (owner) {
        owner->m_volumeView = cells;
        owner->m_titleLabel = title;
    }
    return content;
}

void ChangeVolumeView::lightPercent(double percent)
{
    if (m_volumeView)
        m_volumeView->drawRectInPercent(percent);
}

void ChangeVolumeView::setTitle(const QString &title)
{
    if (m_titleLabel)
        m_titleLabel->setText(title);
}

// Returns an empty string when no title label was stored.
QString ChangeVolumeView::title() const { return m_titleLabel ? m_titleLabel->text() : QString(); }

// ---------------------------------------------------------------------------------------------

void registerPlayerNibs()
{
    // Later calls return at once, so the registry sees each layout once; the full-screen bottom
    // bar registers its own layout in its awakeFromNib.
    static bool done = false;
    if (done)
        return;
    done = true;
    QRVOwnerNib::registerNib<PlayerToolbarTopLongView>(QStringLiteral("PlayerToolbarTopLongView"),
                                                       &PlayerToolbarTopLongView::layout);
    QRVOwnerNib::registerNib<PlayerToolbarBottomShortView>(QStringLiteral("PlayerToolbarBottomShortView"),
                                                           &PlayerToolbarBottomShortView::layout);
    QRVOwnerNib::registerNib<HDView>(QStringLiteral("HDView"), &HDView::layout);
    QRVOwnerNib::registerNib<OtherToolBarView>(QStringLiteral("OtherToolBarView"), &OtherToolBarView::layout);
    QRVOwnerNib::registerNib<LoadingStatusView>(QStringLiteral("LoadingStatusView"), &LoadingStatusView::layout);
    QRVOwnerNib::registerNib<ChangeVolumeView>(QStringLiteral("ChangeVolumeView"), &ChangeVolumeView::layout);
}
