#pragma once
#include "kit/QRVBaseView.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Label.h"

#include <QPointer>

namespace ui {
class ActivityIndicator;
class Label;
} // namespace ui

// The footer of a paged list: a spinner beside a text that tells whether a page is coming, came,
// failed or was the last. Loaded from the layout of its class name.
class LoadMoreView : public QRVNibView {
    Q_OBJECT
public:
    static constexpr double kHeight = 44;
    explicit LoadMoreView(ui::View *superview = nullptr);

    ui::ActivityIndicator *activity() const { return m_activity; }
    ui::Label *loadLabel() const { return m_loadLabel; }
    // Horizontal offset of the label's centre from the view's centre.
    double labelCenterX() const { return m_labelCenterX; }

    void startAnimating();
    void stopAnimating();
    void startLoadMore();
    void endLoadMore();
    void endLoadMoreNoText();
    void errorLoadMore();
    void notMore();

    void layoutSubviews() override;

private:
    QPointer<ui::ActivityIndicator> m_activity;
    QPointer<ui::Label> m_loadLabel;
    double m_labelCenterX = 0;
};
