#pragma once
#include "kit/QRVHScrollView.h"

#include <QVariantList>

// A table row of columns over a list: the columns reload only when a different list arrives.
class BaseTableViewHScrollCell : public QRVTableViewHScrollCell {
    Q_OBJECT
public:
    using QRVTableViewHScrollCell::QRVTableViewHScrollCell;

    const QVariantList &datas() const { return m_datas; }
    void update(const QVariant &data) override;
    // The identifier of a column's cell; none by default.
    virtual QString hScrollViewCellIdentifierForColumnAtIndex(QRVHScrollView *hScrollView, qint64 column);

    qint64 numberColumnCountHScrollView(QRVHScrollView *hScrollView) override;
    QRVHScrollViewCell *hScrollViewCellForColumnAtIndex(QRVHScrollView *hScrollView, qint64 column) override;
    void hScrollViewDidSelectColumnAtIndex(QRVHScrollView *hScrollView, qint64 column) override;

private:
    QVariantList m_datas;
    bool m_hasDatas = false;
};
