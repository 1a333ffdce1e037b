/*
 * Turns the words of the command line into one Options value, and a capture or reopen wish into a
 * short byte string that can be read back later. ParseOptions stops at the first mistake and
 * returns it as an action with its text, so a caller has one result to look at. CaptureRequest
 * writes the form that CaptureTypeOfRequest and CaptureDelayOfRequest parse, so the three must
 * change together. The credentials reset stands apart: it has its own search of the arguments and
 * wipes what the profile stores.
 */
#include "app/command_line.h"

#include "service/project_list_cache.h"
#include "settings/profile_keys.h"

namespace command_line {

// Searches the joined, lower-cased words after the program name for a substring, so "-ResetCreds"
// counts too. ParseOptions skips words with a single dash, which is why this option has to be
// found here.
bool AsksForCredentialsReset(const QStringList& arguments)
{
    const QString rest = arguments.mid(1).join(QLatin1Char(' ')).toLower();
    return rest.contains(QStringLiteral("-resetcreds"));
}

void ResetStoredCredentials(Profile& profile)
{
    settings::WriteBinary(profile, settings::kUser, QByteArray());
    settings::WriteBinary(profile, settings::kPassword, QByteArray());
    // The cache is located from the profile's own place, so this must be the same profile whose
    // user name and password were just emptied.
    ProjectListCache(ProjectListCache::PathBeside(profile)).Forget();
}

namespace {

// Matches exactly, case included. 0 means no such name; ParseOptions must refuse it, because in a
// request 0 is a valid type that stands for the profile's preset.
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
    bool reopen = false;
    int type = 0;
    bool typeGiven = false;
    int delay = 0;
    bool delayGiven = false;
    // Index 0 is the program's own name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        if (!word.startsWith(QLatin1String("--"))) {
            continue; // the start-up registration's words, or text we ignore
        }
        QString name = word;
        QString value;
        bool inlineValue = false;
        // Splits at the first equals sign: "--delay=5" becomes "--delay" and "5". The flag is kept
        // apart from the value so that "--type=" is refused as empty and doesn't swallow the next
        // word.
        if (const qsizetype equals = word.indexOf(QLatin1Char('=')); equals > 0) {
            name = word.left(equals);
            value = word.mid(equals + 1);
            inlineValue = true;
        }
        // Help and version return at once, so later words go unchecked, but a mistake earlier in
        // the line has already won.
        if (name == QLatin1String("--help")) {
            options.action = Options::Action::Help;
            return options;
        }
        if (name == QLatin1String("--version")) {
            options.action = Options::Action::Version;
            return options;
        }
        if (name == QLatin1String("--reopen")) {
            reopen = true;
        } else if (name == QLatin1String("--capture")) {
            capture = true;
        } else if (name == QLatin1String("--type")) {
            if (!inlineValue) {
                if (i + 1 >= arguments.size()) {
                    return Mistake(QStringLiteral("--type needs full, window or content"));
                }
                // Advancing i consumes the value, so the loop doesn't read it again as an option.
                value = arguments[++i];
            }
            type = CaptureTypeNamed(value);
            if (type == 0) {
                return Mistake(
                    QStringLiteral("--type needs full, window or content, not \"%1\"").arg(value));
            }
            typeGiven = true;
        } else if (name == QLatin1String("--delay")) {
            if (!inlineValue) {
                if (i + 1 >= arguments.size()) {
                    return Mistake(QStringLiteral("--delay needs a number of seconds"));
                }
                value = arguments[++i];
            }
            bool ok = false;
            delay = value.toInt(&ok);
            // toInt clears ok for empty text, non-numbers and values too large for an int. 0
            // passes and means no wait.
            if (!ok || delay < 0 || delay > kMaxDelaySeconds) {
                return Mistake(QStringLiteral("--delay needs seconds from 0 to %1, not \"%2\"")
                                   .arg(kMaxDelaySeconds)
                                   .arg(value));
            }
            delayGiven = true;
        } else {
            return Mistake(QStringLiteral("unknown option %1").arg(name));
        }
    }
    // Combinations are checked only after the loop, so "--delay 5 --capture" is as good as the
    // reverse order.
    if (typeGiven && !capture) {
        return Mistake(QStringLiteral("--type goes with --capture"));
    }
    if (delayGiven && !capture) {
        return Mistake(QStringLiteral("--delay goes with --capture"));
    }
    if (reopen && capture) {
        return Mistake(QStringLiteral("--reopen and --capture go one at a time"));
    }
    if (reopen) {
        options.action = Options::Action::Reopen;
    }
    // Without --type or --delay both values are still 0: the profile's preset, at once.
    if (capture) {
        options.action = Options::Action::Capture;
        options.captureType = type;
        options.delaySeconds = delay;
    }
    return options;
}

// The limit of 60 seconds is plain text here, while ParseOptions tests kMaxDelaySeconds; a change
// to one needs the other.
QString UsageText()
{
    return QStringLiteral(
        "Usage: quorvel [--capture [--type full|window|content] [--delay N]] [-resetcreds]\n"
        "       quorvel --reopen | --help | --version\n"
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
        "  --delay N          start that capture after N seconds (0 to 60), counting down\n"
        "                     in the icon's tooltip, so that menus can be captured open;\n"
        "                     the command then ends once the countdown has begun\n"
        "  --reopen           open the last capture again in the running program (starting\n"
        "                     it first when it is not running) as it was left, markups and\n"
        "                     all, and end once the editor is open\n"
        "  -resetcreds        forget the stored user name and password, then end\n"
        "  --help             this text\n"
        "  --version          the program's version\n");
}

// Type 2 with 5 seconds gives "capture 2 5"; a delay of 0 is left out, giving "capture 2".
QByteArray CaptureRequest(int captureType, int delaySeconds)
{
    QByteArray request = QByteArrayLiteral("capture ") + QByteArray::number(captureType);
    if (delaySeconds > 0) {
        request += ' ' + QByteArray::number(delaySeconds);
    }
    return request;
}

QByteArray ReopenRequest()
{
    return QByteArrayLiteral("reopen");
}

namespace {

// The words after "capture", or none when the argument is no capture request.
QList<QByteArray> CaptureWords(const QByteArray& argument)
{
    // The trailing space is part of the match, so a bare "capture" yields no words.
    if (!argument.startsWith("capture ")) {
        return {};
    }
    // 8 is the length of "capture " with its space.
    return argument.mid(8).split(' ');
}

} // namespace

// Returns -1 for anything that isn't a well-formed capture request, "reopen" included, since 0 is
// a valid type. One or two words are accepted; the second isn't checked here.
int CaptureTypeOfRequest(const QByteArray& argument)
{
    const QList<QByteArray> words = CaptureWords(argument);
    if (words.isEmpty() || words.size() > 2) {
        return -1;
    }
    bool ok = false;
    const int type = words[0].toInt(&ok);
    return (ok && type >= 0 && type <= 3) ? type : -1;
}

// An unusable delay counts as none: "capture 2 x" keeps type 2 and gives 0 here.
int CaptureDelayOfRequest(const QByteArray& argument)
{
    const QList<QByteArray> words = CaptureWords(argument);
    if (words.size() != 2 || CaptureTypeOfRequest(argument) < 0) {
        return 0;
    }
    bool ok = false;
    const int delay = words[1].toInt(&ok);
    return (ok && delay >= 0 && delay <= kMaxDelaySeconds) ? delay : 0;
}

} // namespace command_line
