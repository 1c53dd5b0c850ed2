/*
 * Derives display values of a live room from its text fields, clamping the count arithmetic to the
 * qint64 range.
 */
#include "app/models/LiveModels.h"

#include <limits>

QString LiveRoomModel::roomName() const { return imRoom + QLatin1Char('@') + imConference; }

qint64 LiveRoomModel::numberInteger() const
{
    const qint64 n = integerValue(number);
    const qint64 m = integerValue(multipleNumber);
    const qint64 b = integerValue(baseNumber);
    // Outside counts are untrusted: saturate instead of overflowing.
    qint64 product = 0;
    if (__builtin_mul_overflow(n, m, &product))
        product = (n < 0) != (m < 0) ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    qint64 total = 0;
    if (__builtin_add_overflow(product, b, &total))
        total = b < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    // For example, number "12", multipleNumber "3" and baseNumber "5" give 12 x 3 + 5 = 41; any
    // total of 0 or less reads 0.
    return total < 1 ? 0 : total;
}

QString LiveRoomModel::numberString() const { return QString::number(numberInteger()); }
