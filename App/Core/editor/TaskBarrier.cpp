// Turning an exception that escapes a task into the words of its failure.

#include "editor/TaskBarrier.h"

#include <QCoreApplication>

#include <exception>
#include <new>

QString TaskBarrier::reasonOf(std::exception_ptr exception)
{
    try {
        std::rethrow_exception(std::move(exception));
    } catch (const std::bad_alloc&) {
        return QCoreApplication::translate("Kestro", "there isn't enough memory");
    } catch (const std::exception& error) {
        const QString what = QString::fromLocal8Bit(error.what()).trimmed();
        if (!what.isEmpty())
            return what;
    } catch (...) { }
    return QCoreApplication::translate("Kestro", "an unexpected error occurred");
}
