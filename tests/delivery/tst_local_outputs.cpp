/*
 * Checks what mailing, saving and printing pictures really leave behind, rather than only their
 * return codes. Each test builds pictures and a local target, passes them to a delivery function
 * with a context of recording messages and a scripted save dialog, then reads back the result: a
 * logged mailto: address, a file on disk or a job in a print spool. The helpers steer outside
 * programs through PATH and CUPS_SERVER, which belong to the whole process, so a changed value
 * must stay in place while the delivery call runs. Decoded PNGs are compared by pixels, JPEGs by
 * exact bytes.
 */
#include "delivery/local_outputs.h"
#include "delivery/save_file_dialog.h"
#include "delivery_fixture.h"
#include "platform/imagecodec/image_encoder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Puts a recording xdg-email-hook.sh first on PATH for the life of the object. The real
// xdg-email runs it in place of a mail client and passes it the message as a mailto:
// address; it records that address and ends with the status the test chose.
class MailHook
{
public:
    // Saves PATH in the initializer, before the body changes it. The status becomes the script's
    // exit code, so a non-zero value plays a mail client that fails.
    explicit MailHook(int status = 0) : m_oldPath(qgetenv("PATH"))
    {
        QFile script(m_dir.filePath(QStringLiteral("xdg-email-hook.sh")));
        script.open(QIODevice::WriteOnly);
        // Appending keeps one line for each call, which lets a test count sends as well as read
        // them.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" +
                     m_dir.filePath(QStringLiteral("calls.log")).toLocal8Bit() + "'\nexit " +
                     QByteArray::number(status) + "\n");
        // The script has to be closed before it is run: closing flushes the text, and Linux
        // refuses to execute a file that is still open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The old PATH stays behind the new directory, so the real xdg-email and the tools it
        // needs are still found.
        qputenv("PATH", m_dir.path().toLocal8Bit() + ':' + m_oldPath);
    }
    // Runs before the members are destroyed, so PATH no longer names the temporary directory when
    // that directory is removed.
    ~MailHook() { qputenv("PATH", m_oldPath); }
    MailHook(const MailHook&) = delete;
    MailHook& operator=(const MailHook&) = delete;

    // Gives one parsed query for each logged address, in call order. If the script never ran there
    // is no log, and the list is empty.
    QList<QUrlQuery> Calls() const
    {
        QFile log(m_dir.filePath(QStringLiteral("calls.log")));
        QList<QUrlQuery> calls;
        if (log.open(QIODevice::ReadOnly)) {
            for (const QString& line :
                 QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts)) {
                // The query is taken fully encoded so that a '&' inside a subject stays %26 and is
                // not read as the start of another item. The tests decode each value only after
                // the query has been split.
                calls.append(QUrlQuery(QUrl(line).query(QUrl::FullyEncoded)));
            }
        }
        return calls;
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};

// A file that can't be opened gives an empty string, the same as an empty file, so callers notice
// a missing file when the comparison of its contents fails.
std::string ReadAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Encodes the flattened picture, logo included, at the quality of 50 that MakeLocalTarget sets.
// Tests compare the result byte for byte with what was delivered, so any change to encoder,
// quality or logo on one side only makes them fail.
std::string Jpeg50(CPicture& picture)
{
    std::string bytes;
    imagecodec::EncodeImage(*picture.Flatten(true), imagecodec::EncoderId::Jpeg, {50}, bytes);
    return bytes;
}

// Works out the directory from the environment by itself, so the tests check the location as well
// as the contents of the attachments.
QString ImageDir()
{
    return QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath(QStringLiteral("quorvel-images"));
}

// A print scheduler of the test's own, with one file queue as the default destination,
// reached through CUPS_SERVER while the object lives.
class PrivateCups
{
public:
    // Brings the scheduler up in a fixed order: configuration files, process, socket, CUPS_SERVER,
    // then the queue. On failure it returns false with the reason in `why`, and the destructor
    // undoes whatever had been done by then.
    bool Start(QString& why)
    {
        const QString cupsd = QStringLiteral("/usr/sbin/cupsd");
        if (!QFileInfo::exists(cupsd) ||
            QStandardPaths::findExecutable(QStringLiteral("lpadmin")).isEmpty()) {
            why = QStringLiteral("cupsd or lpadmin is not installed (cups-daemon, cups-client)");
            return false;
        }
        if (::geteuid() != 0) {
            why = QStringLiteral("a private cupsd must start as root here: it runs its filters "
                                 "as the lp user");
            return false;
        }
        // QTemporaryDir creates its directory for the owner alone. The filters run as lp, so
        // others need permission to pass through it.
        const QString root = m_dir.path();
        ::chmod(QFile::encodeName(root).constData(), 0755);
        for (const char* sub : {"spool", "cache", "state", "log"}) {
            QDir(root).mkpath(QString::fromLatin1(sub));
        }
        m_socket = root + QStringLiteral("/cups.sock");
        // PreserveJobFiles keeps each job's data in the spool after printing; without it Jobs()
        // could find the files already gone.
        Write(QStringLiteral("cupsd.conf"), "Listen " + m_socket.toLocal8Bit() +
                                                "\nLogLevel warn\nPreserveJobFiles Yes\n"
                                                "<Location />\nOrder allow,deny\nAllow all\n"
                                                "</Location>\n");
        const QByteArray r = root.toLocal8Bit();
        // Every path points into the temporary directory, which keeps this scheduler apart from
        // one the system may be running. FileDevice has to be on for the file: queue made below to
        // be accepted.
        Write(QStringLiteral("cups-files.conf"),
              "ServerRoot " + r + "\nRequestRoot " + r + "/spool\nCacheDir " + r +
                  "/cache\nStateDir " + r + "/state\nErrorLog " + r + "/log/error_log\nAccessLog " +
                  r + "/log/access_log\nPageLog " + r +
                  "/log/page_log\nFileDevice Yes\n"
                  "User lp\nGroup lp\n");
        m_cupsd.setProgram(cupsd);
        // With -f the scheduler stays in the foreground, so m_cupsd remains the process that the
        // destructor has to stop.
        m_cupsd.setArguments({QStringLiteral("-f"), QStringLiteral("-c"), root + "/cupsd.conf",
                              QStringLiteral("-s"), root + "/cups-files.conf"});
        // Error output is merged in so that readAll() below can include it in the reason for a
        // failure.
        m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
        m_cupsd.start();
        if (!m_cupsd.waitForStarted(5000)) {
            why = QStringLiteral("cupsd did not start");
            return false;
        }
        // A started process is not yet listening, so this waits for the socket to appear, in up to
        // 200 steps of 50 ms. If it never appears the loop simply ends, and the lpadmin call that
        // follows fails and reports it.
        for (int waited = 0; !QFileInfo::exists(m_socket) && waited < 10000; waited += 50) {
            QTest::qWait(50);
        }
        // The variable is replaced only now, so the earlier failures leave it untouched. It has to
        // be set before lpadmin runs, because the child inherits it and would otherwise address
        // another scheduler.
        m_oldServer = qgetenv("CUPS_SERVER");
        qputenv("CUPS_SERVER", m_socket.toLocal8Bit());
        m_started = true;
        // After -p, the -E option enables the queue and lets it accept jobs. The second call, with
        // -d, makes it the default destination, which printing without a named queue depends on.
        if (!Run(QStringLiteral("lpadmin"),
                 {QStringLiteral("-p"), QStringLiteral("quorvel-test"), QStringLiteral("-E"),
                  QStringLiteral("-v"), QStringLiteral("file:///dev/null")}) ||
            !Run(QStringLiteral("lpadmin"),
                 {QStringLiteral("-d"), QStringLiteral("quorvel-test")})) {
            why = QStringLiteral("the private cupsd refused a file queue: ") +
                  QString::fromLocal8Bit(m_cupsd.readAll());
            return false;
        }
        return true;
    }

    // The scheduler must have ended before the members go, since its files live in m_dir. It is
    // asked to stop first and killed after five seconds; the last wait has no limit because a
    // killed process can't refuse.
    ~PrivateCups()
    {
        if (m_started) {
            qputenv("CUPS_SERVER", m_oldServer);
        }
        if (m_cupsd.state() != QProcess::NotRunning) {
            m_cupsd.terminate();
            if (!m_cupsd.waitForFinished(5000)) {
                m_cupsd.kill();
                m_cupsd.waitForFinished(-1);
            }
        }
    }

    // The data of every job the scheduler took, in job order.
    std::vector<std::string> Jobs() const
    {
        std::vector<std::string> jobs;
        const QDir spool(m_dir.filePath(QStringLiteral("spool")));
        // The spool names a data file after its job and document, such as d00002-001 for the first
        // document of job 2. The job number is padded with zeros, so sorting by name gives job
        // order.
        for (const QString& name :
             spool.entryList({QStringLiteral("d*-001")}, QDir::Files, QDir::Name)) {
            jobs.push_back(ReadAll(spool.filePath(name)));
        }
        return jobs;
    }

private:
    void Write(const QString& name, const QByteArray& text)
    {
        QFile file(m_dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(text);
    }
    // True only for a program that started, ended within 15 seconds without crashing and returned
    // 0.
    static bool Run(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.start(program, arguments);
        return process.waitForFinished(15000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    // Declared before m_cupsd and so destroyed after it: the directory outlives the process object
    // that uses it.
    QTemporaryDir m_dir;
    QString m_socket;
    QProcess m_cupsd;
    QByteArray m_oldServer;
    // Means that CUPS_SERVER has been replaced and must be restored, not that the scheduler is
    // running.
    bool m_started = false;
};

} // namespace

// Qt Test calls the private slots in turn. A slot ending in _data supplies the rows for the slot
// of the same name without that ending, which then runs once for each row.
class TestLocalOutputs : public QObject
{
    Q_OBJECT

    RecordingMessages m_messages;
    ScriptedSaveDialog m_saveDialog;

    // The context only points at the members, so it can be built anew for each call while messages
    // and dialog answers gather in one place.
    DeliveryContext Context()
    {
        DeliveryContext context;
        context.messages = &m_messages;
        context.saveDialog = &m_saveDialog;
        return context;
    }

private slots:
    // Runs before every test and every data row. A fresh dialog has an empty answer, so a save is
    // cancelled unless the test sets a path, and its count of questions starts at 0.
    void init()
    {
        m_messages.shown.clear();
        m_saveDialog = ScriptedSaveDialog();
    }

    // The second row holds what an address can garble: non-ASCII letters, the separators '&' and
    // '?', angle brackets and a line break.
    void emailOnePicture_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("description");
        QTest::newRow("the editor's subject") << QStringLiteral("Quorvel") << QString();
        QTest::newRow("a caption with a body")
            << QString::fromUtf8("Grüße & <ok>?") << QStringLiteral("two\nlines");
    }

    void emailOnePicture()
    {
        QFETCH(QString, subject);
        QFETCH(QString, description);
        // Must stay alive until the calls have been read, because its log is deleted along with
        // it.
        MailHook hook;
        PictureSet set;
        CPicture* picture = set.Add(QStringLiteral("a"));
        auto project = MakeLocalTarget(QStringLiteral("Email"));
        QCOMPARE(delivery::EmailPictures(Context(), &set.list, subject, description, project.get()),
                 0);

        const auto calls = hook.Calls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), subject);
        // A mailto: body ends its lines with CR LF.
        QCOMPARE(calls[0].queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
                 QString(description).replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
        const QStringList attached =
            calls[0].allQueryItemValues(QStringLiteral("attach"), QUrl::FullyDecoded);
        // A single picture goes out as PNG under the number 1; several become numbered JPEGs, as
        // the next test shows.
        const QString expectedPath = QDir(ImageDir()).filePath(QStringLiteral("zopple1.png"));
        QCOMPARE(attached, QStringList{expectedPath});
        // The picture with the logo, as PNG, in a directory of the user's own.
        QCOMPARE(Decode(ReadAll(expectedPath), "png").convertToFormat(QImage::Format_ARGB32),
                 Expected(*picture, true));
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(ImageDir()).constData(), &st), 0);
        // The mask drops the file type bits and leaves the permissions. 0700 means that no other
        // user can list or open the attachments.
        QCOMPARE(st.st_mode & 0777, 0700u);
        QVERIFY(m_messages.shown.isEmpty());
    }

    void emailSeveralPicturesAsJpeg()
    {
        MailHook hook;
        PictureSet set;
        // The widths and colours differ, so pictures sent in the wrong order would not match their
        // expected bytes.
        set.Add(QStringLiteral("a"), QSize(40, 30), 0xFF0000FF);
        set.Add(QStringLiteral("b"), QSize(50, 30), 0xFF00FF00);
        set.Add(QStringLiteral("c"), QSize(60, 30), 0xFFFF0000);
        auto project = MakeLocalTarget(QStringLiteral("Email"));
        QCOMPARE(delivery::EmailPictures(Context(), &set.list, QStringLiteral("Quorvel"), {},
                                         project.get()),
                 0);
        // value(0) gives an empty query if the hook never ran, so the size check below fails
        // instead of an index running past the end.
        const QStringList attached =
            hook.Calls().value(0).allQueryItemValues(QStringLiteral("attach"), QUrl::FullyDecoded);
        QCOMPARE(attached.size(), 3);
        for (int i = 0; i < 3; ++i) {
            // Numbering starts at 1: index 0 is zopple1.jpg and index 2 is zopple3.jpg.
            QCOMPARE(attached[i],
                     QDir(ImageDir()).filePath(QStringLiteral("zopple%1.jpg").arg(i + 1)));
            // JPEG at the local targets' quality of 50.
            QCOMPARE(ReadAll(attached[i]) == Jpeg50(*set.list[static_cast<std::size_t>(i)]), true);
        }
    }

    // Sends twice with a new picture each time. The second send has to replace the first one's
    // file, or the old colour would be read back.
    void emailReusesTheFileNames()
    {
        MailHook hook;
        auto project = MakeLocalTarget(QStringLiteral("Email"));
        const QString path = QDir(ImageDir()).filePath(QStringLiteral("zopple1.png"));
        for (const QRgb colour : {0xFF102030u, 0xFFA0B0C0u}) {
            PictureSet set;
            set.Add(QStringLiteral("a"), QSize(8, 8), colour);
            QCOMPARE(delivery::EmailPictures(Context(), &set.list, QStringLiteral("Quorvel"), {},
                                             project.get()),
                     0);
            // PictureSet::Add recolours the pixels on the diagonal, (0,0) to (7,7) in this size.
            // The pixel at (7,0) lies off it and keeps the fill colour.
            QCOMPARE(Decode(ReadAll(path), "png").pixel(7, 0), colour);
        }
        QCOMPARE(hook.Calls().size(), 2);
    }

    // No mail window opens without a picture, and nothing the mail side refuses is a success.
    void emailFailuresGiveThree_data()
    {
        QTest::addColumn<int>("pictures"); // -1: a null list
        QTest::addColumn<int>("hookStatus");
        QTest::addColumn<bool>("mailOnPath");
        QTest::addColumn<int>("calls");
        // With no picture to send, the mail program must not be started at all, hence 0 calls. In
        // the last row it is started once and its failure has to come back as the result.
        QTest::newRow("null list") << -1 << 0 << true << 0;
        QTest::newRow("empty list") << 0 << 0 << true << 0;
        QTest::newRow("the mail client fails") << 1 << 1 << true << 1;
    }

    void emailFailuresGiveThree()
    {
        QFETCH(int, pictures);
        QFETCH(int, hookStatus);
        QFETCH(bool, mailOnPath);
        QFETCH(int, calls);
        MailHook hook(hookStatus);
        const QByteArray path = qgetenv("PATH");
        QTemporaryDir empty;
        if (!mailOnPath) {
            qputenv("PATH", empty.path().toLocal8Bit());
        }
        PictureSet set;
        // Adds nothing for -1 or 0; the call below turns -1 into a null list.
        for (int i = 0; i < pictures; ++i) {
            set.Add(QStringLiteral("a"));
        }
        auto project = MakeLocalTarget(QStringLiteral("Email"));
        const int result = delivery::EmailPictures(Context(), pictures < 0 ? nullptr : &set.list,
                                                   QStringLiteral("Quorvel"), {}, project.get());
        // Restored before the checks, because a failing QCOMPARE returns from the function at once
        // and would leave the changed PATH to later tests.
        qputenv("PATH", path);
        QCOMPARE(result, 3);
        QCOMPARE(hook.Calls().size(), calls);
        // These failures are told by the result alone, unlike a missing mail program, which also
        // shows a message.
        QVERIFY(m_messages.shown.isEmpty());
    }

    // Without a mail program the user is told so (and why) instead of seeing the editor
    // come back without a word.
    void emailWithoutAMailProgramSaysSo_data()
    {
        QTest::addColumn<bool>("xdgEmailOnPath");
        QTest::addColumn<QString>("says");
        QTest::newRow("no xdg-email on PATH") << false << QStringLiteral("xdg-utils");
        QTest::newRow("xdg-email knows no mail client")
            << true << QStringLiteral("choose one for e-mail");
    }

    void emailWithoutAMailProgramSaysSo()
    {
        QFETCH(bool, xdgEmailOnPath);
        QFETCH(QString, says);
        const QByteArray path = qgetenv("PATH");
        QTemporaryDir bin;
        if (xdgEmailOnPath) {
            // What xdg-email does when no mail client is set up: exit with status 3.
            QFile script(bin.filePath(QStringLiteral("xdg-email")));
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\nexit 3\n");
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        }
        qputenv("PATH", bin.path().toLocal8Bit());
        PictureSet set;
        set.Add(QStringLiteral("a"));
        auto project = MakeLocalTarget(QStringLiteral("Email"));
        const int result = delivery::EmailPictures(Context(), &set.list, QStringLiteral("Quorvel"),
                                                   {}, project.get());
        qputenv("PATH", path);
        QCOMPARE(result, delivery::kOutputFailed);
        // Checked first, since front() below needs at least one message.
        QCOMPARE(m_messages.shown.size(), 1);
        QVERIFY2(m_messages.shown.front().text.startsWith(u"No mail program was found"),
                 qPrintable(m_messages.shown.front().text));
        QVERIFY(m_messages.shown.front().text.contains(says));
    }

    // init() left the answer empty, which the dialog treats as a cancel. Cancelling counts as
    // success: the result is 0, the user is asked once and no message appears.
    void saveCancelledWritesNothing()
    {
        PictureSet set;
        set.Add(QStringLiteral("a"));
        auto project = MakeLocalTarget(QStringLiteral("Save"));
        QCOMPARE(delivery::SavePictures(Context(), &set.list, project.get()), 0);
        QCOMPARE(m_saveDialog.asked, 1);
        QVERIFY(m_messages.shown.isEmpty());
    }

    void saveWritesThePng()
    {
        QTemporaryDir dir;
        PictureSet set;
        CPicture* picture = set.Add(QStringLiteral("a"), QSize(33, 17));
        auto project = MakeLocalTarget(QStringLiteral("Save"));
        m_saveDialog.answer = dir.filePath(QStringLiteral("shot.png"));
        QCOMPARE(delivery::SavePictures(Context(), &set.list, project.get()), 0);
        QCOMPARE(Decode(ReadAll(m_saveDialog.answer), "png").convertToFormat(QImage::Format_ARGB32),
                 Expected(*picture, true));

        // Several pictures: JPEG, numbered beside the chosen name.
        set.Add(QStringLiteral("b"));
        // The same answer, shot.png, now serves two pictures. Its extension is dropped and a
        // number added, giving shot1.jpg and shot2.jpg.
        QCOMPARE(delivery::SavePictures(Context(), &set.list, project.get()), 0);
        QCOMPARE(ReadAll(dir.filePath(QStringLiteral("shot2.jpg"))) == Jpeg50(*set.list[1]), true);
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("shot1.jpg"))));
    }

    // A write that fails keeps the editor open (a non-zero result) and says where and why.
    void saveFailureIsReported_data()
    {
        // Both cases fail for root as well, which a test based on missing write permission would
        // not.
        QTest::addColumn<QString>("name");
        QTest::newRow("missing directory") << QStringLiteral("missing/shot.png");
        QTest::newRow("a directory in the way") << QStringLiteral("taken");
    }

    void saveFailureIsReported()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        QDir(dir.path()).mkdir(QStringLiteral("taken"));
        PictureSet set;
        set.Add(QStringLiteral("a"));
        auto project = MakeLocalTarget(QStringLiteral("Save"));
        m_saveDialog.answer = dir.filePath(name);
        QCOMPARE(delivery::SavePictures(Context(), &set.list, project.get()),
                 delivery::kOutputFailed);
        QCOMPARE(m_messages.shown.size(), 1);
        const QString text = m_messages.shown[0].text;
        const QString prefix =
            QStringLiteral("The picture could not be saved to %1: ").arg(m_saveDialog.answer);
        // The text must be longer than the prefix, so a message that names the path but gives no
        // reason fails.
        QVERIFY2(text.startsWith(prefix) && text.size() > prefix.size(), qPrintable(text));
        QCOMPARE(m_messages.shown[0].title, QStringLiteral("Quorvel"));
    }

    // The real dialog: its settings, a name typed without an extension, and the prompt
    // before an existing file is replaced.
    void saveDialog()
    {
        QTemporaryDir dir;
        QtSaveFileDialog dialog;
        QString seenSuffix;
        QStringList seenFilters;
        QString seenName;
        bool confirms = false;
        // GetSavePath blocks in the dialog's own event loop, so the steps are queued beforehand
        // and run once the dialog is up. The captured locals are still alive then, because the
        // call has not returned.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(box);
            seenSuffix = box->defaultSuffix();
            seenFilters = box->nameFilters();
            seenName = box->selectedFiles().value(0);
            confirms = box->acceptMode() == QFileDialog::AcceptSave &&
                       !box->testOption(QFileDialog::DontConfirmOverwrite);
            // The name is given without an extension; the default suffix turns it into typed.png,
            // which is checked below.
            box->selectFile(dir.filePath(QStringLiteral("typed")));
            QMetaObject::invokeMethod(box, "accept"); // a protected slot
        });
        QString path;
        QVERIFY(dialog.GetSavePath(path));
        QCOMPARE(path, dir.filePath(QStringLiteral("typed.png")));
        QCOMPARE(seenSuffix, QStringLiteral("png"));
        QCOMPARE(seenFilters, QStringList{QStringLiteral("Image File (*.png)")});
        // The initial name, with the default suffix the dialog adds to it.
        QCOMPARE(QFileInfo(seenName).fileName(), QStringLiteral("zopple.png"));
        QVERIFY(confirms);

        // Only the file's existence matters for the prompt, so it is left empty.
        QFile existing(dir.filePath(QStringLiteral("old.png")));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.close();
        bool prompted = false;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(box);
            // Has to be queued before accept is invoked: accept opens the question and does not
            // return until it is answered, so this timer fires inside the question's own event
            // loop.
            QTimer::singleShot(0, [&] {
                // The overwrite question, answered No: the dialog stays; then cancelled.
                auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                prompted = question != nullptr;
                if (question) {
                    question->button(QMessageBox::No)->click();
                }
                // Runs whether or not the question appeared, so the dialog closes and GetSavePath
                // can return false.
                box->reject();
            });
            box->selectFile(existing.fileName());
            QMetaObject::invokeMethod(box, "accept"); // a protected slot
        });
        QVERIFY(!dialog.GetSavePath(path));
        QVERIFY(prompted);
    }

    void printRefusedIsReported_data()
    {
        QTest::addColumn<bool>("lpOnPath");
        QTest::newRow("no default destination") << true;
        QTest::newRow("no lp") << false;
    }

    void printRefusedIsReported()
    {
        QFETCH(bool, lpOnPath);
        // A scheduler that does not exist has no destinations.
        const QByteArray server = qgetenv("CUPS_SERVER");
        const QByteArray path = qgetenv("PATH");
        QTemporaryDir empty;
        // Nothing listens at this path inside an empty directory, so the result does not depend on
        // printers set up on the machine.
        qputenv("CUPS_SERVER", empty.filePath(QStringLiteral("no-cups.sock")).toLocal8Bit());
        if (!lpOnPath) {
            qputenv("PATH", empty.path().toLocal8Bit());
        } else if (QStandardPaths::findExecutable(QStringLiteral("lp")).isEmpty()) {
            QSKIP("lp is not installed (cups-client)");
        }
        PictureSet set;
        set.Add(QStringLiteral("a"));
        auto project = MakeLocalTarget(QStringLiteral("Print"));
        const int result = delivery::PrintPictures(Context(), &set.list, project.get());
        // Both variables are put back before the checks, which leave the function when they fail.
        qputenv("CUPS_SERVER", server);
        qputenv("PATH", path);
        QCOMPARE(result, delivery::kOutputFailed);
        QCOMPARE(m_messages.shown.size(), 1);
        // The fixed prefix is 34 characters long, so a text of more than 40 must carry at least 7
        // characters of reason.
        const QString text = m_messages.shown[0].text;
        QVERIFY2(text.startsWith(QStringLiteral("The picture could not be printed: ")) &&
                     text.size() > 40,
                 qPrintable(text));
    }

    // A null list and an empty one both count as failures, unlike a cancelled save.
    void printWithoutPictures()
    {
        PictureSet set;
        auto project = MakeLocalTarget(QStringLiteral("Print"));
        QCOMPARE(delivery::PrintPictures(Context(), nullptr, project.get()),
                 delivery::kOutputFailed);
        QCOMPARE(delivery::PrintPictures(Context(), &set.list, project.get()),
                 delivery::kOutputFailed);
    }

    // Every picture becomes a job on the default queue of a real scheduler.
    void printQueuesEveryPicture()
    {
        PrivateCups cups;
        QString why;
        // A machine without cupsd, or a run without root, skips the test with the reason instead
        // of failing it.
        if (!cups.Start(why)) {
            QSKIP(qPrintable(QStringLiteral("no private print scheduler: ") + why));
        }
        auto project = MakeLocalTarget(QStringLiteral("Print"));
        PictureSet one;
        CPicture* picture = one.Add(QStringLiteral("a"), QSize(21, 13));
        // One picture should arrive as a PNG job. The two sent next should arrive as JPEG jobs,
        // which makes three jobs in all.
        QCOMPARE(delivery::PrintPictures(Context(), &one.list, project.get()), 0);
        PictureSet two;
        two.Add(QStringLiteral("a"), QSize(30, 20), 0xFF00FFFF);
        two.Add(QStringLiteral("b"), QSize(40, 20), 0xFFFFFF00);
        QCOMPARE(delivery::PrintPictures(Context(), &two.list, project.get()), 0);
        QVERIFY2(m_messages.shown.isEmpty(), qPrintable(m_messages.shown.value(0).text));

        const std::vector<std::string> jobs = cups.Jobs();
        // The count is compared first because the checks below index jobs 0 to 2; a mismatch ends
        // the test here.
        QCOMPARE(jobs.size(), std::size_t(3));
        QCOMPARE(Decode(jobs[0], "png").convertToFormat(QImage::Format_ARGB32),
                 Expected(*picture, true));
        QCOMPARE(jobs[1] == Jpeg50(*two.list[0]), true);
        QCOMPARE(jobs[2] == Jpeg50(*two.list[1]), true);
    }
};

// Supplies main() and the application object that the file dialog test needs. The moc output is
// included below because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestLocalOutputs)
#include "tst_local_outputs.moc"
