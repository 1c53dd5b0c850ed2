#include "app/util/NSStringMD5.h"

#include "app/util/UtilTexts.h"
#include "platform/core/Digest.h"

#include <QRegularExpression>

namespace NSStringMD5 {

QString MD5String(const QString &text) { return core::Digest::md5Upper(text.toUtf8()); }

bool isURL(const QString &text)
{
    // \w and \d as the platform's matcher reads them: any letter or digit, not only ASCII.
    static const QRegularExpression re(QStringLiteral("\\A(?:") + UtilTexts::kURLPattern + QStringLiteral(")\\z"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re.match(text).hasMatch();
}

} // namespace NSStringMD5
