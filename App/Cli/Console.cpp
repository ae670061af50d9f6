/*
 * Prints text on a C stream in the locale's encoding, and turns errno values and file names into
 * text fit for a message line.
 */
#include "Console.h"

#include <algorithm>
#include <cstring>

namespace Console {

void put(std::FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

QString systemError(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

QString name(const QString& path)
{
    const auto isControl = [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; };
    if (std::none_of(path.cbegin(), path.cend(), isControl))
        return path;
    QString quoted = QStringLiteral("$'");
    for (const QChar c : path) {
        switch (c.unicode()) {
        case '\n':
            quoted += QLatin1String("\\n");
            break;
        case '\t':
            quoted += QLatin1String("\\t");
            break;
        case '\r':
            quoted += QLatin1String("\\r");
            break;
        // Escaped only inside quotes: a name with a backslash but no control character has already
        // been returned unchanged.
        case '\\':
            quoted += QLatin1String("\\\\");
            break;
        case '\'':
            quoted += QLatin1String("\\'");
            break;
        default:
            // Control characters without a short form become two hex digits: escape, 27, gives
            // \x1b.
            if (isControl(c))
                quoted += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                quoted += c;
        }
    }
    return quoted + QLatin1Char('\'');
}

} // namespace Console
