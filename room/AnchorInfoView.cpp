/*
 * Builds the room's anchor pane in code and fills it from a room record. The constructor lays out
 * an avatar, a nickname, a game line, share and report buttons, a separator and a wrapping
 * introduction on a white pane that is as wide as the application frame and 392 points high.
 * update takes the record out of a QVariant and writes it into those views. Each button tap is
 * handed to the delegate as an action code through didAction.
 */
#include "room/AnchorInfoView.h"

#include "app/models/LiveModels.h"
#include "app/util/WebImageCategory.h"
#include "platform/core/Variant.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "room/RoomTexts.h"

using namespace roomtext;

// Makes the class known under its own name, so that QRVNibView::loadFromNib<AnchorInfoView>() in
// the room controller can build it.
QRV_REGISTER_NIB(AnchorInfoView)

AnchorInfoView::AnchorInfoView(ui::View *superview) : QRVNibView(superview)
{
    // Every frame below is derived from this width. For example, w = 375 puts the nickname at 87
    // to 265, share at 271 to 315 and report at 319 to 363, leaving a 12-point right margin.
    const double w = ui::Screen::main().applicationFrame().width();
    setFrame(QRectF(0, 0, w, 392));
    setBackgroundColor(Qt::white);

    m_headImage = new ui::ImageView(QRectF(15, 14, 60, 60), this);
    // A radius of half the 60-point side, together with clipping, makes the avatar a circle.
    m_headImage->setCornerRadius(30);
    m_headImage->setClipsToBounds(true);
    m_headImage->setContentMode(ui::ContentMode::AspectFill);
    // The placeholder shows until update supplies the anchor's icon.
    m_headImage->setImageNamed(kHeadPlaceholder);

    m_nickNameLabel = new ui::Label(QRectF(87, 18, w - 87 - 110, 22), this);
    m_nickNameLabel->setFont(ui::Font::bold(16));
    m_nickNameLabel->setTextColor(ui::Color::rgb(51, 51, 51));

    m_gameNameLabel = new ui::Label(QRectF(87, 46, w - 87 - 110, 20), this);
    m_gameNameLabel->setFont(ui::Font::system(13));

    m_shareButton = new ui::Button(QRectF(w - 104, 27, 44, 32), this);
    m_shareButton->setTitle(kShareButton);
    m_shareButton->setTitleColor(roomstyle::blue());
    m_shareButton->setTitleFont(ui::Font::system(14));
    m_shareButton->addTarget(ui::ControlEvent::TouchUpInside, [this](ui::Control *) { shareButtonAction(); }, this);

    m_reportButton = new ui::Button(QRectF(w - 56, 27, 44, 32), this);
    m_reportButton->setTitle(kReportButton);
    m_reportButton->setTitleColor(roomstyle::grey());
    m_reportButton->setTitleFont(ui::Font::system(14));
    m_reportButton->addTarget(ui::ControlEvent::TouchUpInside, [this](ui::Control *) { reportAction(); }, this);

    auto *separator = new ui::View(QRectF(0, 87, w, roomstyle::kLineWidth), this);
    separator->setBackgroundColor(roomstyle::line());

    m_introTextView = new ui::Label(QRectF(15, 97, w - 30, 120), this);
    m_introTextView->setNumberOfLines(0);
    m_introTextView->setLineBreakMode(ui::LineBreak::WordWrap);
    m_introTextView->setFont(ui::Font::system(14));
    m_introTextView->setTextColor(ui::Color::rgb(102, 102, 102));
    m_introTextView->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void AnchorInfoView::update(const QVariant &data)
{
    // Data that does not carry a room record leaves every view as it was.
    const auto model = core::unwrap<LiveRoomModel>(data);
    if (!model)
        return;
    // The placeholder is passed along with the icon address, so a missing picture still has an
    // image to show.
    UIImageViewWebCategory::setImageWithStrURL(m_headImage, model->icon, ui::Image::named(kHeadPlaceholder));
    m_nickNameLabel->setText(model->nickName);
    // The prefix in grey, the game in blue.
    ui::StyledText game;
    game.append(kLivePlayingPrefix, roomstyle::grey());
    game.append(model->gameName, roomstyle::liveBlue());
    m_gameNameLabel->setStyledText(game);
    m_introTextView->setText(model->intro);
}

// Both taps only report action codes; what sharing or reporting does is decided by the delegate,
// here the room controller.
void AnchorInfoView::shareButtonAction() { didAction(kActionShare); }

void AnchorInfoView::reportAction() { didAction(kActionReport); }
