#pragma once
#include <QString>

// The gift identifiers of the service and the countdown key of the Q-coin prize.
inline const QString kMarlinFoodGiftId = QStringLiteral("00000000000000000000000000000001"); // shrimp
inline const QString kFlowerGiftId = QStringLiteral("00000000000000000000000000000002");
inline const QString kDayTicketGiftId = QStringLiteral("00000000000000000000000000000004");
inline const QString kQBiTimerKey = QStringLiteral("QBi");
