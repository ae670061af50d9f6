#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <utility>

// Hands the result of background work to the GUI thread: runs `step(*object)`
// there, unless `object` is gone by then. Called from pool threads. At
// shutdown the application object may already be gone; then nothing runs.
template <typename Object, typename Step> void postToGuiThread(QPointer<Object> object, Step step)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    QMetaObject::invokeMethod(
        application,
        [object = std::move(object), step = std::move(step)]() mutable {
            if (object)
                step(*object);
        },
        Qt::QueuedConnection);
}
