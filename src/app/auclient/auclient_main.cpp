// The update client. The program starts it when the service announces a newer version:
//   AUClient /Code                    asks whether to install it; exit 0 yes, 1 no
//   AUClient /TimerIntro /TimerFinal  opens the download page in the browser
#include "platform/shell/open_url.h"

#include <QApplication>
#include <QMessageBox>
#include <QStringList>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments().mid(1);
    if (arguments == QStringList{QStringLiteral("/Code")}) {
        const auto answer = QMessageBox::question(
            nullptr, QStringLiteral("Quorvel Update"),
            QStringLiteral("A newer version of Quorvel is available. Install it now?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        return answer == QMessageBox::Yes ? 0 : 1;
    }
    if (arguments.contains(QStringLiteral("/TimerIntro")) &&
        arguments.contains(QStringLiteral("/TimerFinal"))) {
        const int result = shell::OpenUrl(QStringLiteral(QUORVEL_DOWNLOAD_URL));
        return result > 32 ? 0 : 1;
    }
    return 2;
}
