/*
 * Builds and lays out the full-screen bottom bar. layout creates the tool buttons, chat field,
 * gift and send buttons and hands them to an owner. awakeFromNib, on the call that first loads
 * that content, wires the buttons to buutonAction and adds two separators. layoutSubviews then
 * places everything for the bar's real width, and buutonAction reports each tapped button's tag
 * through didAction.
 */
#include "player/PlayerToolbarBottomLongView.h"

#include "app/util/CustomTextField.h"
#include "platform/ui/Control.h"
#include "platform/ui/Style.h"
#include "player/PlayerTexts.h"

using namespace player;

namespace {
// kWidth is only the width the layout is built at, since layoutSubviews re-places every control
// for the bar's actual width.
constexpr double kButtonWidth = 47;
constexpr double kFoodWidth = 60;
constexpr double kSendWidth = 56;
constexpr double kWidth = 667;

ui::Button *toolButton(int tag, const QString &image, ui::View *superview)
{
    auto *button = new ui::Button(QRectF(0, 0, kButtonWidth, kBottomBarHeight), superview);
    button->setTag(tag);
    button->setImage(ui::Image::named(image));
    return button;
}
} // namespace

PlayerToolbarBottomLongView::PlayerToolbarBottomLongView(ui::View *superview) : BaseInputBar(superview) {}

QString PlayerToolbarBottomLongView::nibOwnerName() const { return QStringLiteral("PlayerToolbarBottomLongView"); }

ui::View *PlayerToolbarBottomLongView::layout(PlayerToolbarBottomLongView *owner)
{
    auto *content = new ui::View(QRectF(0, 0, kWidth, kBottomBarHeight));
    content->setBackgroundColor(QColor(0, 0, 0, 140));
    auto *play = toolButton(kActionPlayPause, kPlayerStartImage, content);
    auto *bullet = toolButton(kActionBullet, kBulletClosingImage, content);
    auto *replay = toolButton(kActionReplay, kReplayImage, content);
    auto *field = new CustomTextField(QRectF(0, 7, 200, 30), content);
    field->setBackgroundColor(QColor(255, 255, 255, 40));
    field->setCornerRadius(4);
    field->setTextColor(Qt::white);
    field->setPlaceholderColor(QColor(255, 255, 255, 150));
    field->setFont(ui::Font::system(14));
    field->setReturnKeyType(ui::ReturnKey::Send);
    auto *food = new ui::Button(QRectF(0, 0, kFoodWidth, kBottomBarHeight), content);
    food->setTag(kActionMarlinFood);
    food->setImage(ui::Image::named(kShrimpImage));
    auto *send = new ui::Button(QRectF(0, 0, kSendWidth, kBottomBarHeight), content);
    send->setTitle(kSendTitle);
    send->setTitleFont(ui::Font::system(15));
    send->setTitleColor(Qt::white);
    if (owner) {
        owner->m_playOrStopButton = play;
        owner->m_bulletScreenButton = bullet;
        owner->m_replayButton = replay;
        owner->setOutlets(field, send, food);
    }
    return content;
}

void PlayerToolbarBottomLongView::awakeFromNib()
{
    // The layout is registered under this class's name once per program, on the first awakeFromNib
    // of any instance, before BaseInputBar::awakeFromNib runs.
    static const bool registered = [] {
        QRVOwnerNib::registerNib<PlayerToolbarBottomLongView>(QStringLiteral("PlayerToolbarBottomLongView"),
                                                              &PlayerToolbarBottomLongView::layout);
        return true;
    }();
    Q_UNUSED(registered);
    // Only the call that creates the content view goes on to wire targets and add separators; any
    // later call returns early, so no button gets a second handler.
    const bool first = !contentView();
    BaseInputBar::awakeFromNib();
    if (!first || !contentView())
        return;

    QPointer<PlayerToolbarBottomLongView> weak(this);
    auto report = [weak](ui::Control *sender) {
        if (weak)
            weak->buutonAction(sender);
    };
    for (ui::Button *b : {m_playOrStopButton.data(), m_bulletScreenButton.data(), m_replayButton.data()})
        if (b)
            b->addTarget(ui::ControlEvent::TouchUpInside, report, this);
    // In full screen the free-currency button gives the gift straight away (203) instead of the
    // chat bar's own report.
    if (ui::Button *food = marlinFoodButton()) {
        // Dropping the gift button's targets owned by this bar before adding report leaves report
        // as this bar's only handler on it.
        food->removeTargets(this);
        food->addTarget(ui::ControlEvent::TouchUpInside, report, this);
    }

    // The separators are 22 points tall and centred vertically: in a 44-point bar, y is (44 − 22)
    // / 2 = 11.
    const double y = (frame().height() - 22) / 2;
    m_separator = new ui::View(QRectF(kButtonWidth, y, 0.5, 22), contentView());
    m_separator->setBackgroundColor(separatorColor());
    m_separator->setUserInteractionEnabled(false);
    if (ui::Button *food = marlinFoodButton()) {
        // Added as a child of the gift button at its x 0, so it marks the gift button's left edge
        // and moves with it.
        m_foodSeparator = new ui::View(QRectF(0, y, 0.5, 22), food);
        m_foodSeparator->setBackgroundColor(separatorColor());
        m_foodSeparator->setUserInteractionEnabled(false);
    }
}

void PlayerToolbarBottomLongView::layoutSubviews()
{
    BaseInputBar::layoutSubviews();
    if (!m_playOrStopButton)
        return;
    const double w = bounds().width();
    const double h = bounds().height();
    m_playOrStopButton->setFrame(QRectF(0, 0, kButtonWidth, h));
    // The buttons are 47 wide, with a 1-point gap after the first: play spans 0–47, bullet 48–95
    // and replay 95–142.
    m_bulletScreenButton->setFrame(QRectF(kButtonWidth + 1, 0, kButtonWidth, h));
    m_replayButton->setFrame(QRectF(2 * kButtonWidth + 1, 0, kButtonWidth, h));
    if (m_separator)
        m_separator->setFrame(QRectF(kButtonWidth, (h - 22) / 2, 0.5, 22));
    // For a 667-wide bar the field starts at 151, the gift button at 667 − 56 − 60 = 551 and send
    // at 611, and the field is 667 − 151 − 116 − 8 = 392 wide; any bar narrower than 275 gives a
    // zero-width field.
    const double fieldX = 3 * kButtonWidth + 10;
    if (ui::Button *send = sendMessigeButton())
        send->setFrame(QRectF(w - kSendWidth, 0, kSendWidth, h));
    if (ui::Button *food = marlinFoodButton())
        food->setFrame(QRectF(w - kSendWidth - kFoodWidth, 0, kFoodWidth, h));
    if (m_foodSeparator)
        m_foodSeparator->setFrame(QRectF(0, (h - 22) / 2, 0.5, 22));
    if (CustomTextField *field = messigeTextField())
        field->setFrame(QRectF(fieldX, 7, std::max(0.0, w - fieldX - kSendWidth - kFoodWidth - 8), h - 14));
}

// A null sender is ignored; otherwise the tag goes out with no data, for example 200 for play or
// pause and 203 for the gift.
void PlayerToolbarBottomLongView::buutonAction(ui::Control *sender)
{
    if (sender)
        didAction(sender->tag());
}

void PlayerToolbarBottomLongView::changePlayButton(bool playing)
{
    if (m_playOrStopButton)
        m_playOrStopButton->setImage(ui::Image::named(playing ? kPlayerStartImage : kPlayerStopImage));
}

void PlayerToolbarBottomLongView::changeBulletScreen(bool on)
{
    if (m_bulletScreenButton)
        m_bulletScreenButton->setImage(ui::Image::named(on ? kBulletClosingImage : kBulletOpeningImage));
}
