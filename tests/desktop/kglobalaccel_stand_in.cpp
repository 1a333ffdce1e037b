// A stand-in for KDE's global shortcut service (kglobalaccel of KDE Frameworks 5) on a private
// session bus: the same service name, object path, interface and method signatures, with
// Spectacle's action holding PrintScreen and Meta+Shift+S. Each change of a shortcut is
// written to standard output as "set COMPONENT ACTION KEY,KEY...", so a test sees exactly
// what reached the service.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <cstdio>

class StandInGlobalAccel : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.KGlobalAccel")

public:
    StandInGlobalAccel()
    {
        m_keys[kSpectacle.mid(0, 2)] = {0x01000009, 0x12000053}; // Print, Meta+Shift+S
    }

public slots:
    Q_SCRIPTABLE QStringList action(int key) const
    {
        for (auto it = m_keys.cbegin(); it != m_keys.cend(); ++it) {
            if (it.value().contains(key)) {
                return kSpectacle;
            }
        }
        return {};
    }
    Q_SCRIPTABLE QList<int> shortcut(const QStringList& actionId) const
    {
        return m_keys.value(actionId.mid(0, 2));
    }
    Q_SCRIPTABLE void setForeignShortcut(const QStringList& actionId, const QList<int>& keys)
    {
        m_keys[actionId.mid(0, 2)] = keys;
        QStringList codes;
        for (int key : keys) {
            codes << QString::number(key, 16);
        }
        std::printf("set %s %s %s\n", qPrintable(actionId.value(0)), qPrintable(actionId.value(1)),
                    qPrintable(codes.join(QLatin1Char(','))));
        std::fflush(stdout);
    }

private:
    const QStringList kSpectacle{QStringLiteral("org.kde.spectacle.desktop"),
                                 QStringLiteral("_launch"), QStringLiteral("Spectacle"),
                                 QStringLiteral("Launch")};
    QMap<QStringList, QList<int>> m_keys;
};

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    StandInGlobalAccel service;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/kglobalaccel"), &service,
                            QDBusConnection::ExportScriptableSlots) ||
        !bus.registerService(QStringLiteral("org.kde.kglobalaccel"))) {
        std::fprintf(stderr, "cannot register: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
#include "kglobalaccel_stand_in.moc"
