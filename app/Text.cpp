/*
 * Converts between the core's 8-bit strings and QString: text that decodes cleanly as UTF-8 is
 * kept that way, and any other text is read as Latin-1, one character per byte.
 */
#include "app/Text.h"

#include <QStringDecoder>

QString ToQt(const std::string& text)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    if (!utf8.hasError())
        return decoded;
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::string FromQt(const QString& text)
{
    return text.toStdString();
}
