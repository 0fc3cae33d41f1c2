// A stand-in for the login manager on the test's bus: it answers Inhibit with one end of a
// pipe and tells on its output what was asked and when the caller let the lock go.
//   ready
//   inhibit <what>|<who>|<why>|<mode>
//   released
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QSocketNotifier>

#include <cstdio>

#include <unistd.h>

namespace {

class Manager final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override
    {
        return QStringLiteral("<interface name=\"org.freedesktop.login1.Manager\"><method name=\"Inhibit\">"
                              "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
                              "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
                              "<arg type=\"h\" direction=\"out\"/></method></interface>");
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // False tells QtDBus that the message was not handled here.
        if (message.member() != QLatin1String("Inhibit") || message.arguments().size() != 4)
            return false;
        QStringList words;
        for (const QVariant& argument : message.arguments())
            words << argument.toString();
        std::printf("inhibit %s\n", words.join(u'|').toUtf8().constData());
        // Output into a pipe is buffered in blocks, so without the flush a test waiting for this
        // line would not get it.
        std::fflush(stdout);
        int ends[2];
        if (::pipe(ends) != 0)
            return false;
        // QDBusUnixFileDescriptor duplicates the descriptor. Once the own copy is closed below,
        // the caller holds the only write end, and closing that ends the pipe.
        connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]))));
        ::close(ends[1]);
        auto* notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, this);
        QObject::connect(notifier, &QSocketNotifier::activated, [notifier, fd = ends[0]] {
            char byte;
            // Bytes that arrive are ignored. A read of 0 means that the last write end is closed,
            // which is how the lock is let go.
            if (::read(fd, &byte, 1) > 0)
                return;
            std::printf("released\n");
            std::fflush(stdout);
            // Switched off before the descriptor is closed, so that it does not watch a closed or
            // reused number.
            notifier->setEnabled(false);
            ::close(fd);
        });
        return true;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    Manager manager;
    // The object is registered before the name, so a caller that sees the name also finds the
    // object. If either fails the process ends without printing "ready".
    if (!bus.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &manager) ||
        !bus.registerService(QStringLiteral("org.freedesktop.login1")))
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    return application.exec();
}
