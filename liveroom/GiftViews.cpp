/*
 * Builds the room's gift views in code: layouts are registered once under nib names, and each
 * view's awakeFromNib keeps the outlets those layouts hand back. GiftView is the gift bar; it
 * holds a GiftPlayerView treasure box plus the flower and day-ticket buttons. update(QVariant)
 * feeds LiveRoomModel or DayTacketsModel values in, and taps go out through didAction with the
 * gifttext action codes and the GiftIds identifiers. Outlets are QPointer, so a subview deleted
 * elsewhere reads as null and is skipped. The notice pop-up and the closed ticket strip free
 * themselves with deleteLater.
 */
#include "liveroom/GiftViews.h"

#include "app/models/AccountModels.h"
#include "app/models/BaseModel.h"
#include "app/models/LiveModels.h"
#include "app/util/UILabelMoney.h"
#include "liveroom/GiftIds.h"
#include "liveroom/GiftTexts.h"
#include "platform/core/Clock.h"
#include "platform/core/Scheduler.h"
#include "platform/core/Variant.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Style.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <cstdio>

namespace {

// The strip is 40 high; its bottom line sits at y 39.5 with a height of 0.5, so it fills the
// strip's last half point.
constexpr double kStripHeight = 40;
constexpr double kBarHeight = 54;
const QString kOpeningKey = QStringLiteral("opening");

// Frames are sized from the main screen's application frame when the view is built, not from the
// superview.
double screenWidth() { return ui::Screen::main().applicationFrame().width(); }
double screenHeight() { return ui::Screen::main().applicationFrame().height(); }

// A text of the service read as an integer as the room reads it ("3", " 3", "3.0", "3 W" -> 3).
qint64 integerValue(const QString &text) { return BaseModel::integerValue(text.trimmed()); }

// Shared look of the flower and ticket counts: 12-pt system font, left-aligned, in the grey of a
// first part.
ui::Label *numberLabel(const QRectF &frame, ui::View *superview)
{
    auto *label = new ui::Label(frame, superview);
    label->setFont(ui::Font::system(12));
    label->setTextColor(gifttext::firstPartColor());
    label->setTextAlignment(Qt::AlignLeft);
    return label;
}

} // namespace

void registerGiftViews()
{
    // The static local's initializer runs the lambda once; later calls only read the flag. Each
    // loader and awakeFromNib calls this, so the layouts exist before the first load.
    static const bool once = [] {
        QRVOwnerNib::registerNib<GiftPlayerView>(QStringLiteral("GiftPlayerView"), &GiftPlayerView::layout);
        QRVOwnerNib::registerNib<GiftView>(QStringLiteral("GiftView"), &GiftView::layout);
        QRVNibView::registerNib<DayTicketsView>();
        QRVNibView::registerNib<AnchorNoticePopView>();
        return true;
    }();
    Q_UNUSED(once);
}

// ---- GiftPlayerView

GiftPlayerView::GiftPlayerView(ui::View *superview) : QRVNibOwnerView(superview) {}

// Cancels every scheduled task keyed to this view, so the fade's repeating step never runs on a
// deleted view.
GiftPlayerView::~GiftPlayerView() { core::Scheduler::shared().cancelAll(this); }

// A 44×54 content with a 40-pt button on top and a 14-pt clock label below it at y 40. A null
// owner yields the layout without setting any outlets.
ui::View *GiftPlayerView::layout(GiftPlayerView *owner)
{
    auto *content = new ui::View(QRectF(0, 0, 44, 54));
    auto *button = new ui::Button(QRectF(2, 0, 40, 40), content);
    button->setImage(ui::Image::named(gifttext::kPreciousLocked));
    auto *label = new ui::Label(QRectF(0, 40, 44, 14), content);
    label->setFont(ui::Font::system(10));
    label->setTextColor(gifttext::highlightColor());
    label->setTextAlignment(Qt::AlignHCenter);
    label->setUserInteractionEnabled(false);
    if (owner) {
        owner->m_giftButton = button;
        owner->m_timeLabel = label;
    }
    return content;
}

void GiftPlayerView::awakeFromNib()
{
    registerGiftViews();
    // The content view is null only before the base class loads the layout, so a repeated awake
    // returns early and never adds the tap target twice.
    const bool first = contentView() == nullptr;
    QRVNibOwnerView::awakeFromNib();
    if (!first || !m_giftButton)
        return;
    // The box stays disabled until canGift(true) or unloginGift() enables it.
    m_giftButton->setEnabled(false);
    m_giftButton->addTarget(ui::ControlEvent::TouchUpInside, [this](ui::Control *) { buttonAction(); }, this);
}

// Example: "125" gives 125 s, which is 2 min 5 s and shows as "02:05"; "6005" shows as "100:05".
QString GiftPlayerView::clockText(const QString &seconds)
{
    // 32-bit arithmetic as the clock always had; "%02d" keeps minutes past 99 whole.
    const qint32 s = static_cast<qint32>(integerValue(seconds));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d", s / 60, s % 60);
    return QString::fromLatin1(buf);
}

void GiftPlayerView::update(const QVariant &data)
{
    // Any data that is not a LiveRoomModel leaves the clock as it is.
    if (auto room = core::unwrap<LiveRoomModel>(data))
        itIsTimeClock(room->time);
}

void GiftPlayerView::itIsTimeClock(const QString &seconds)
{
    if (m_timeLabel)
        m_timeLabel->setText(clockText(seconds));
}

// Open means enabled, the open image, a hidden and emptied clock and the fade. Locked means
// disabled, the locked image and a visible clock.
void GiftPlayerView::canGift(bool can)
{
    if (!m_giftButton)
        return;
    m_giftButton->setEnabled(can);
    m_giftButton->setImage(ui::Image::named(can ? gifttext::kPreciousOpen : gifttext::kPreciousLocked));
    if (m_timeLabel)
        m_timeLabel->setHidden(can);
    if (can) {
        statAnimation();
        if (m_timeLabel)
            m_timeLabel->setText(QString());
    }
}

void GiftPlayerView::unloginGift()
{
    if (!m_giftButton)
        return;
    // Enabled even though it shows as locked, so a logged-out tap still reports kBoxAction.
    m_giftButton->setEnabled(true);
    m_giftButton->setImage(ui::Image::named(gifttext::kPreciousLocked));
    if (m_timeLabel)
        m_timeLabel->setHidden(true);
}

void GiftPlayerView::buttonAction() { didAction(gifttext::kBoxAction, kMarlinFoodGiftId); }

// When the view is hidden, nothing changes. Otherwise alpha jumps to 0.22 and a timer repeats
// every 1/30 s. Example: after 0.39 s, t is 0.5 and alpha is 0.22 + 0.78 × 0.5 = 0.61.
void GiftPlayerView::statAnimation()
{
    if (isHidden() || !m_giftButton)
        return;
    m_giftButton->setAlpha(gifttext::kOpeningStartAlpha);
    m_animationStart = core::Clock::now();
    // Steps at 30 frames a second on the scheduler; a new opening restarts the fade.
    core::Scheduler::shared().every(
        1.0 / 30,
        [this] {
            // t is clamped at 1 so the alpha never goes past 1.0 when a tick arrives late.
            const double t = std::min(1.0, (core::Clock::now() - m_animationStart) / gifttext::kOpeningDuration);
            if (m_giftButton)
                m_giftButton->setAlpha(gifttext::kOpeningStartAlpha + (1.0 - gifttext::kOpeningStartAlpha) * t);
            // Ends the repeat once the fade is complete, or once the button is gone and the
            // QPointer reads null.
            if (t >= 1.0 || !m_giftButton)
                core::Scheduler::shared().cancel(this, kOpeningKey);
        },
        this, kOpeningKey);
}

// True while the keyed repeat is still pending, that is, from statAnimation until the tick that
// reaches t = 1.
bool GiftPlayerView::isAnimating() const { return core::Scheduler::shared().isPending(this, kOpeningKey); }

// ---- GiftView

GiftView::GiftView(ui::View *superview) : QRVNibOwnerView(superview) {}

// The right-hand parts are placed from the screen width. With w = 375, the flower spans 225–265
// and its count 265–299; the ticket spans 299–339 and its count 339–373.
ui::View *GiftView::layout(GiftView *owner)
{
    const double w = screenWidth();
    auto *content = new ui::View(QRectF(0, 0, w, kBarHeight));
    content->setBackgroundColor(Qt::white);
    // The box is loaded through its own registered layout, then given the bar's left slot at x 12.
    auto *box = QRVNibOwnerView::loadFromNib<GiftPlayerView>();
    box->setFrame(QRectF(12, 0, 44, kBarHeight));
    content->addSubview(box);

    auto *flower = new ui::Button(QRectF(w - 150, 7, 40, 40), content);
    flower->setTag(gifttext::kFlowerTag);
    flower->setImage(ui::Image::named(gifttext::kFlowerImage));
    auto *flowerNumber = numberLabel(QRectF(w - 110, 7, 34, 40), content);
    auto *ticket = new ui::Button(QRectF(w - 76, 7, 40, 40), content);
    ticket->setTag(gifttext::kDayTicketsTag);
    ticket->setImage(ui::Image::named(gifttext::kDayTicketsBig));
    auto *ticketNumber = numberLabel(QRectF(w - 36, 7, 34, 40), content);
    if (owner) {
        owner->m_giftPlayerView = box;
        owner->m_giftButton = flower;
        owner->m_flowerNumber = flowerNumber;
        owner->m_dayTicketsButton = ticket;
        owner->m_dayTicketsNumber = ticketNumber;
    }
    return content;
}

void GiftView::awakeFromNib()
{
    registerGiftViews();
    const bool first = contentView() == nullptr;
    QRVNibOwnerView::awakeFromNib();
    if (!first)
        return;
    // Both buttons share one handler, which tells them apart by tag; a null outlet is skipped.
    for (ui::Button *b : {m_giftButton.data(), m_dayTicketsButton.data()}) {
        if (b)
            b->addTarget(ui::ControlEvent::TouchUpInside, [this](ui::Control *sender) { buttonAction(sender); }, this);
    }
}

void GiftView::update(const QVariant &data)
{
    auto room = core::unwrap<LiveRoomModel>(data);
    if (!room)
        return;
    // A flower time of 0 or less hides both the flower button and its count.
    const bool noFlowers = integerValue(room->flowerTime) <= 0;
    if (m_giftButton)
        m_giftButton->setHidden(noFlowers);
    if (m_flowerNumber) {
        m_flowerNumber->setHidden(noFlowers);
        // The count is written even while hidden, so it is current when flowers come back.
        m_flowerNumber->setText(room->flowerStock);
    }
    if (m_dayTicketsNumber)
        m_dayTicketsNumber->setText(room->ticketNum);
    // A ticket count of 0 or less shows the dark image: "0" gives dark, "3" gives bright.
    if (m_dayTicketsButton)
        m_dayTicketsButton->setImage(ui::Image::named(integerValue(room->ticketNum) <= 0 ? gifttext::kDayTicketsBigDark
                                                                                          : gifttext::kDayTicketsBig));
}

void GiftView::myFlowerNumber(const QString &number)
{
    if (m_flowerNumber)
        m_flowerNumber->setText(number);
}

// Only the counts and the ticket image change here; the flower button keeps its visibility.
void GiftView::didLogoutGift()
{
    if (m_flowerNumber)
        m_flowerNumber->setText(gifttext::kLoggedOutNumber);
    if (m_dayTicketsNumber)
        m_dayTicketsNumber->setText(gifttext::kLoggedOutNumber);
    if (m_dayTicketsButton)
        m_dayTicketsButton->setImage(ui::Image::named(gifttext::kDayTicketsBig));
}

// Affects only the ticket button; the flower button keeps taking taps.
void GiftView::clickGift(bool enabled)
{
    if (m_dayTicketsButton)
        m_dayTicketsButton->setUserInteractionEnabled(enabled);
}

void GiftView::changeTicketNumber(const QString &) {}

// A null sender, or any tag other than the two gift tags, reports nothing.
void GiftView::buttonAction(ui::Control *sender)
{
    if (!sender)
        return;
    if (sender->tag() == gifttext::kFlowerTag)
        didAction(gifttext::kGiveGiftAction, kFlowerGiftId);
    else if (sender->tag() == gifttext::kDayTicketsTag)
        didAction(gifttext::kGiveGiftAction, kDayTicketGiftId);
}

// ---- QBGetView

QBGetView::QBGetView(const QRectF &frame, ui::View *superview) : QRVNibView(frame, superview)
{
    // The button fills the bounds when built; layoutSubviews keeps it matched after frame changes.
    m_button = new ui::Button(bounds(), this);
    m_button->setImage(ui::Image::named(gifttext::kQBget));
    m_button->addTarget(ui::ControlEvent::TouchUpInside, [this](ui::Control *) { buttonAction(); }, this);
}

void QBGetView::buttonAction() { didAction(gifttext::kQBiAction); }

void QBGetView::layoutSubviews() { m_button->setFrame(bounds()); }

// ---- DayTicketsView

DayTicketsView::DayTicketsView() : QRVNibView(QRectF(0, 0, screenWidth(), kStripHeight))
{
    const double w = screenWidth();
    setBackgroundColor(Qt::white);
    // From the left: the ticket button at 10–120 holding its title, rank at 125–215, the gap from
    // 215 to w − 40, and close at w − 36. With w = 375, the gap label is 120 wide.
    auto *ticket = new ui::Button(QRectF(10, 0, 110, kStripHeight), this);
    auto *title = new ui::Label(QRectF(0, 0, 110, kStripHeight), ticket);
    title->setFont(ui::Font::system(13));
    // The title ignores touches so taps fall through to the ticket button beneath it.
    title->setUserInteractionEnabled(false);
    auto *rank = new ui::Label(QRectF(125, 0, 90, kStripHeight), this);
    rank->setFont(ui::Font::system(13));
    auto *gap = new ui::Label(QRectF(215, 0, w - 215 - 40, kStripHeight), this);
    gap->setFont(ui::Font::system(13));
    auto *closed = new ui::Button(QRectF(w - 36, 4, 32, 32), this);
    closed->setImage(ui::Image::named(QStringLiteral("login_close")));
    closed->addTarget(ui::ControlEvent::TouchUpInside, [this](ui::Control *) { closedButtonAction(); }, this);
    m_dayTicketButton = ticket;
    m_dayTicketTitle = title;
    m_topPlacingLabel = rank;
    m_topGapLabel = gap;
    m_closedButton = closed;
    // The bottom line.
    auto *line = new ui::View(QRectF(0, 39.5, w, 0.5), this);
    line->setBackgroundColor(gifttext::stripLineColor());
    line->setUserInteractionEnabled(false);
}

// Registers before loading; a failed load returns null and sets no frame.
DayTicketsView *DayTicketsView::loadFromNibWithFrameHeight(double y)
{
    registerGiftViews();
    auto *view = QRVNibView::loadFromNib<DayTicketsView>();
    if (view)
        view->setFrame(QRectF(0, y, screenWidth(), kStripHeight));
    return view;
}

ui::StyledText DayTicketsView::attributedStringWithFirst(const QString &first, const QString &second)
{
    ui::StyledText text;
    text.append(first, gifttext::firstPartColor());
    text.append(second, gifttext::highlightColor());
    return text;
}

void DayTicketsView::update(const QVariant &data)
{
    // Any other model type leaves all three labels unchanged.
    auto model = core::unwrap<DayTacketsModel>(data);
    if (!model)
        return;
    if (m_dayTicketTitle)
        m_dayTicketTitle->setStyledText(attributedStringWithFirst(gifttext::kTicketPrefix, model->ticketNum));
    if (m_topPlacingLabel)
        m_topPlacingLabel->setStyledText(attributedStringWithFirst(gifttext::kRankPrefix, model->rank));
    if (m_topGapLabel)
        m_topGapLabel->setStyledText(attributedStringWithFirst(gifttext::kGapPrefix, model->balance));
}

void DayTicketsView::closedButtonAction()
{
    // The guard is needed because the kBoxAction handler may delete the strip. Removing it first
    // means that handler already sees hasTop() as false.
    QPointer<DayTicketsView> self(this);
    removeFromSuperview();
    didAction(gifttext::kBoxAction);
    // Nobody holds a strip that left its superview: free it once the tap is over.
    if (self && !superview())
        deleteLater();
}

// ---- AnchorNoticePopView

AnchorNoticePopView::AnchorNoticePopView() : QRVNibView(ui::Screen::main().applicationFrame())
{
    const double w = screenWidth();
    const double h = screenHeight();
    // The dimmed layer covers the whole screen, and a tap on it closes the pop-up just like the
    // close button.
    auto *dim = new ui::View(QRectF(0, 0, w, h), this);
    dim->setBackgroundColor(ui::Color::rgb(0, 0, 0, 0.4));
    dim->addTapGesture([this] { didActionCancel(); });
    // The card is 300 wide, or the screen width less 40 when narrower (w = 320 gives 280). It is
    // 140 high and centred on both axes.
    const double popWidth = std::min(300.0, w - 40);
    auto *pop = new ui::View(QRectF((w - popWidth) / 2, (h - 140) / 2, popWidth, 140), this);
    pop->setBackgroundColor(Qt::white);
    pop->setCornerRadius(6);
    auto *box = new ui::ImageView(QRectF((popWidth - 40) / 2, 16, 40, 40), pop);
    box->setImageNamed(gifttext::kPreciousOpen);
    auto *word = new ui::Label(QRectF(15, 70, popWidth - 30, 50), pop);
    word->setFont(ui::Font::system(14));
    word->setTextColor(gifttext::firstPartColor());
    word->setNumberOfLines(0);
    word->setTextAlignment(Qt::AlignHCenter);
    auto *cancel = new ui::Button(QRectF(popWidth - 32, 4, 28, 28), pop);
    cancel->setImage(ui::Image::named(QStringLiteral("login_close")));
    cancel->addTarget(ui::ControlEvent::TouchUpInside, [this](ui::Control *) { didActionCancel(); }, this);
    m_view = dim;
    m_popView = pop;
    m_wordL = word;
    m_cancelButton = cancel;

    // Starts below the screen; show() slides it in.
    dim->setFrame(dim->frame().translated(0, h));
    pop->setFrame(pop->frame().translated(0, h));
    // The label's frame is kept before colouring so the call below can be undone.
    const QRectF wordFrame = word->frame();
    UILabelMoney::setLableWithText(word, gifttext::kBoxNotice, gifttext::kBoxNoticeColored,
                                   gifttext::highlightColor());
    word->setFrame(wordFrame); // keep the centred box rather than the fitted size
}

// The window is that of the root view's superview, else the root view's own window, else the
// application's key window.
AnchorNoticePopView *AnchorNoticePopView::anchorNoticeWithFrame(const QRectF &frame, ui::ViewController *control)
{
    if (!control)
        return nullptr;
    registerGiftViews();
    auto *pop = QRVNibView::loadFromNib<AnchorNoticePopView>();
    if (!pop)
        return nullptr;
    pop->setFrame(frame);
    ui::View *root = control->view();
    ui::Window *window = root && root->superview() ? root->superview()->window() : nullptr;
    if (!window && root)
        window = root->window();
    if (!window)
        window = ui::Application::shared().keyWindow();
    window->addSubview(pop);
    return pop;
}

void AnchorNoticePopView::show()
{
    // Ignored once shown or while closing, so repeated calls never slide the parts up past their
    // place.
    if (m_closing || m_shown)
        return;
    m_shown = true;
    const double h = screenHeight();
    // Moves the dimmed layer and the card up by the screen height, back to where the constructor
    // laid them out.
    ui::View::animate(gifttext::kNoticeSlideDuration, [this, h] {
        for (ui::View *v : {m_view.data(), m_popView.data()}) {
            if (v)
                v->setFrame(v->frame().translated(0, -h));
        }
    });
}

// The dimmed layer and the cancel button both call this, so m_closing lets only the first call
// act. The completion checks the QPointer in case the view was deleted during the slide.
void AnchorNoticePopView::didActionCancel()
{
    if (m_closing)
        return;
    m_closing = true;
    const double h = screenHeight();
    QPointer<AnchorNoticePopView> self(this);
    ui::View::animate(
        gifttext::kNoticeSlideDuration,
        [this, h] {
            for (ui::View *v : {m_view.data(), m_popView.data()}) {
                if (v)
                    v->setFrame(v->frame().translated(0, h));
            }
            // Settles any pending layout inside the same animation block as the slide.
            layoutIfNeeded();
        },
        [self](bool) {
            if (!self)
                return;
            self->removeFromSuperview();
            self->deleteLater();
        });
}
