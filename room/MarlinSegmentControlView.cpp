/*
 * Builds the room's segment bar in code: a two-section segmented control across the left two
 * thirds, and a subscribe button over the last third with a count label laid on top of it. Every
 * width comes from the main screen's application frame at construction, so the bar is not
 * re-laid-out later. update() unwraps the room record, sets the subscriber count, colour and icon,
 * then rewrites the chat title with the audience count. Section changes and subscribe taps both go
 * out through didAction, as the section index or kActionSubscribe.
 */
#include "room/MarlinSegmentControlView.h"

#include "app/models/LiveModels.h"
#include "platform/core/Variant.h"
#include "platform/ui/Control.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "room/RoomTexts.h"

#include <cstdio>

using namespace roomtext;

QRV_REGISTER_NIB(MarlinSegmentControlView)

MarlinSegmentControlView::MarlinSegmentControlView(ui::View *superview) : QRVNibView(superview)
{
    const double w = ui::Screen::main().applicationFrame().width();
    setFrame(QRectF(0, 0, w, roomstyle::kSegmentHeight));
    setBackgroundColor(Qt::white);
    settingSegmentControl();

    // The subscribe button fills the last third; the count sits under its icon's right.
    const double x = w * 2.0 / 3.0;
    m_praiseButton = new ui::Button(QRectF(x, 0, w - x, roomstyle::kSegmentHeight), this);
    m_praiseButton->setImage(ui::Image::named(kSubscribeImage));
    // The 40-point right inset pushes the icon left, leaving the button's right half clear for the
    // count label.
    m_praiseButton->setImageEdgeInsets(0, 0, 0, 40);
    m_praiseButton->addTarget(ui::ControlEvent::TouchUpInside, [this](ui::Control *) { anchorAttention(); }, this);
    auto *separator = new ui::View(QRectF(0, 43.5, m_praiseButton->frame().width(), roomstyle::kLineWidth), m_praiseButton);
    separator->setBackgroundColor(roomstyle::line());
    separator->setUserInteractionEnabled(false);

    // The label starts at the middle of the last third and is 8 points narrower than that half:
    // with w = 360, x = 240, so the label sits at 300 and is 52 wide.
    m_praiseNumberLabel = new ui::Label(QRectF(x + (w - x) / 2, 0, (w - x) / 2 - 8, roomstyle::kSegmentHeight), this);
    m_praiseNumberLabel->setFont(ui::Font::system(13));
    m_praiseNumberLabel->setTextColor(roomstyle::orange());
    // With interaction off, taps on the count fall through to the subscribe button below it.
    m_praiseNumberLabel->setUserInteractionEnabled(false);
}

void MarlinSegmentControlView::settingSegmentControl()
{
    const double w = ui::Screen::main().applicationFrame().width();
    m_segmentControl = new ui::SegmentedControl({kChatTitle, kAnchorTitle}, this);
    m_segmentControl->setFrame(QRectF(0, 0, w * 2.0 / 3.0, roomstyle::kSegmentHeight));
    m_segmentControl->setSelectionIndicatorColor(roomstyle::blue());
    m_segmentControl->setSelectionIndicatorHeight(2);
    m_segmentControl->setSelectedTitleColor(roomstyle::blue());
    m_segmentControl->setSelectedTitleFont(ui::Font::bold(14));
    m_segmentControl->setTitleColor(roomstyle::grey());
    m_segmentControl->setTitleFont(ui::Font::bold(14));
    m_segmentControl->setSelectedIndex(0);
    // Only the bottom edge has a border.
    auto *border = new ui::View(QRectF(0, roomstyle::kSegmentHeight - roomstyle::kLineWidth, w * 2.0 / 3.0,
                                       roomstyle::kLineWidth), this);
    border->setBackgroundColor(roomstyle::line());
    border->setUserInteractionEnabled(false);
    // Registered last, after the initial selection of index 0 is set.
    m_segmentControl->setIndexChangeBlock([this](int index) { didAction(index); });
}

void MarlinSegmentControlView::update(const QVariant &data)
{
    const auto model = core::unwrap<LiveRoomModel>(data);
    if (!model)
        return;
    changeFocusPeopleCount(model);
    changePeopleNumber(model->numberString());
}

void MarlinSegmentControlView::changeFocusPeopleCount(const QSharedPointer<LiveRoomModel> &model)
{
    if (!model)
        return;
    // The flag picks blue text and the subscribed icon; otherwise orange text and the subscribe
    // icon.
    const bool related = BaseModel::boolValue(model->isRelation);
    m_praiseNumberLabel->setText(model->relation);
    m_praiseNumberLabel->setTextColor(related ? roomstyle::blue() : roomstyle::orange());
    m_praiseButton->setImage(ui::Image::named(related ? kSubscribedImage : kSubscribeImage));
}

void MarlinSegmentControlView::changePeopleNumber(const QString &number)
{
    // Both titles are set again, so the anchor title is restored with each count change.
    m_segmentControl->setTitles({numberOfPeople(number), kAnchorTitle});
    m_segmentControl->update();
}

QString MarlinSegmentControlView::numberOfPeople(const QString &number)
{
    const qint64 value = BaseModel::integerValue(number);
    // For example, 25000 passes 2.5 to the format, and so does -25000 with its sign. Below the
    // threshold, the original text is used unparsed, so non-numeric text shows as given.
    if (value >= 10000 || value <= -10000) {
        char buffer[64];
        // The 64-byte buffer bounds the output, and snprintf truncates anything longer.
        std::snprintf(buffer, sizeof buffer, kChatCountWanFormat, double(value) / 10000.0);
        return QString::fromUtf8(buffer);
    }
    return kChatCountFormat.arg(number);
}

void MarlinSegmentControlView::changeSegmentIndex(int index) { m_segmentControl->setSelectedIndex(index); }

void MarlinSegmentControlView::anchorAttention() { didAction(kActionSubscribe); }
