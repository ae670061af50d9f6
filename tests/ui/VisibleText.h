#pragma once

#include <QString>

namespace ShellTest {

// A text as the user reads it: the '&' that marks its Alt letter is not
// shown, and "&&" shows one '&'.
inline QString visibleText(QString text)
{
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] == QLatin1Char('&'))
            text.remove(i, 1);
    return text;
}

} // namespace ShellTest
