/*
 * Builds a TPoster that queues each call into the event loop of the receiver's thread; the
 * QPointer turns null when the receiver dies, so later posts are skipped.
 */
#include "app/QtPoster.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

namespace kavori {

TPoster MakeQtPoster(QObject* receiver) {
    QPointer<QObject> target = receiver ? receiver : QCoreApplication::instance();
    return [target](std::function<void()> call) {
        QObject* object = target.data();
        if (!object) return;
        QMetaObject::invokeMethod(object, std::move(call), Qt::QueuedConnection);
    };
}

} // namespace kavori
