#include "app/command_line.h"

#include "settings/profile_keys.h"

namespace command_line {

bool AsksForCredentialsReset(const QStringList& arguments)
{
    const QString rest = arguments.mid(1).join(QLatin1Char(' ')).toLower();
    return rest.contains(QStringLiteral("-resetcreds"));
}

void ResetStoredCredentials(Profile& profile)
{
    settings::WriteBinary(profile, settings::kUser, QByteArray());
    settings::WriteBinary(profile, settings::kPassword, QByteArray());
}

namespace {

int CaptureTypeNamed(const QString& name)
{
    if (name == QLatin1String("full")) {
        return 1;
    }
    if (name == QLatin1String("window")) {
        return 2;
    }
    if (name == QLatin1String("content")) {
        return 3;
    }
    return 0;
}

Options Mistake(const QString& error)
{
    Options options;
    options.action = Options::Action::Mistake;
    options.error = error;
    return options;
}

} // namespace

Options ParseOptions(const QStringList& arguments)
{
    Options options;
    bool capture = false;
    int type = 0;
    bool typeGiven = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        if (!word.startsWith(QLatin1String("--"))) {
            continue; // the start-up registration's words, or text we ignore
        }
        QString name = word;
        QString value;
        bool inlineValue = false;
        if (const qsizetype equals = word.indexOf(QLatin1Char('=')); equals > 0) {
            name = word.left(equals);
            value = word.mid(equals + 1);
            inlineValue = true;
        }
        if (name == QLatin1String("--help")) {
            options.action = Options::Action::Help;
            return options;
        }
        if (name == QLatin1String("--version")) {
            options.action = Options::Action::Version;
            return options;
        }
        if (name == QLatin1String("--capture")) {
            capture = true;
        } else if (name == QLatin1String("--type")) {
            if (!inlineValue) {
                if (i + 1 >= arguments.size()) {
                    return Mistake(QStringLiteral("--type needs full, window or content"));
                }
                value = arguments[++i];
            }
            type = CaptureTypeNamed(value);
            if (type == 0) {
                return Mistake(
                    QStringLiteral("--type needs full, window or content, not \"%1\"").arg(value));
            }
            typeGiven = true;
        } else {
            return Mistake(QStringLiteral("unknown option %1").arg(name));
        }
    }
    if (typeGiven && !capture) {
        return Mistake(QStringLiteral("--type goes with --capture"));
    }
    if (capture) {
        options.action = Options::Action::Capture;
        options.captureType = type;
    }
    return options;
}

QString UsageText()
{
    return QStringLiteral(
        "Usage: quorvel [--capture [--type full|window|content]] [-resetcreds]\n"
        "       quorvel --help | --version\n"
        "\n"
        "Without options, starts Quorvel in the notification area (or, when it runs already,\n"
        "opens a capture in the running program).\n"
        "\n"
        "  --capture          open a capture in the running program, starting it first when\n"
        "                     it is not running, and end once the editor is open: the command\n"
        "                     for a desktop's own shortcut settings and for scripts\n"
        "  --type TYPE        the crop preset of that capture: full (the whole desktop),\n"
        "                     window (the application window in front) or content (the\n"
        "                     window at its centre); without it, the one set in the menu\n"
        "  -resetcreds        forget the stored user name and password, then end\n"
        "  --help             this text\n"
        "  --version          the program's version\n");
}

QByteArray CaptureRequest(int captureType)
{
    return QByteArrayLiteral("capture ") + QByteArray::number(captureType);
}

int CaptureTypeOfRequest(const QByteArray& argument)
{
    if (!argument.startsWith("capture ")) {
        return -1;
    }
    bool ok = false;
    const int type = argument.mid(8).toInt(&ok);
    return (ok && type >= 0 && type <= 3) ? type : -1;
}

} // namespace command_line
