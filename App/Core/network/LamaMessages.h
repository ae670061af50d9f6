#pragma once

// How the network's code words its failures, shared by kestro_core and the
// network library (kestro_lama), which each carry a copy: a message ends as a
// sentence, a translated one is thrown as a LamaError, and failures of no
// known kind get one general message.

#include "network/Lama.h"

#include <QCoreApplication>
#include <QString>

namespace LamaMessages {

// `text` trimmed, ended with a full stop unless it ends in its own . ! or ?:
// the runtime and the system often leave it off, and callers write more
// sentences after it.
inline QString sentence(QString text)
{
    text = text.trimmed();
    if (!text.isEmpty() && !QStringLiteral(".!?").contains(text.back()))
        text += QLatin1Char('.');
    return text;
}

// Throws the translation of `message`, which is marked with QT_TRANSLATE_NOOP where it is written.
[[noreturn]] inline void fail(const char* message)
{
    throw LamaError { QCoreApplication::translate("Kestro", message) };
}

// For std::bad_alloc, whose own text ("std::bad_alloc") tells a user nothing.
inline QString outOfMemory()
{
    return QCoreApplication::translate("Kestro", "There isn't enough memory for the network.");
}

// For an exception that is no std::exception, which carries no text at all.
inline QString unknownFailure()
{
    return QCoreApplication::translate("Kestro", "The network's code failed with an error of an unknown kind.");
}

} // namespace LamaMessages
