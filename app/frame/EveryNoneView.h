#pragma once
#include "kit/QRVBaseView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <QPointer>

namespace ui {
class ImageView;
class Label;
} // namespace ui

// The footer of an empty list: a picture over the text that says why there is nothing.
class EveryNoneView : public QRVNibView {
    Q_OBJECT
public:
    explicit EveryNoneView(ui::View *superview = nullptr);

    // A view from its layout with `text`, as wide as the screen and as high as the text + 172.
    static EveryNoneView *everyNoneViewWith(const QString &text);

    ui::Label *titleLabel() const { return m_titleLabel; }
    // Set on the view that stands for a failed load rather than an empty reply.
    bool isFailure = false;
    void layoutSubviews() override;

private:
    QPointer<ui::Label> m_titleLabel;
    QPointer<ui::ImageView> m_image;
};
