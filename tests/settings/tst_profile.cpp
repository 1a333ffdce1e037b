/*
 * Tests Profile and the typed settings functions on top of it against a real INI file: defaults,
 * round trips, mistyped and damaged content, failed writes, changes made by others, and how little
 * of the file a write alters. Each test but the first starts with Fresh(), which empties the one
 * folder they all share; without it a test would meet the file of the test before. From there a
 * test may plant raw text with WriteFile, act through the settings functions, and check the bytes
 * with ReadFile or the values through a second Profile on the same folder.
 */
#include "platform/profile/profile.h"
#include "settings/profile_keys.h"
#include "settings/write_failure.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <tuple>

using settings::ValueType;

class TestProfile : public QObject
{
    Q_OBJECT

private:
    // One folder for the whole run: Qt Test uses the same object for all test functions and data
    // rows, so what a test leaves on disk stays there until the next Fresh().
    QTemporaryDir m_dir;

    // Removes the folder and makes it again under the same path, so m_dir.path() stays right. A
    // Profile from an earlier call then refers to a file that is gone.
    Profile Fresh()
    {
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
        return Profile(m_dir.path());
    }

    // Puts raw bytes into the file without going through the Profile, for content its own writes
    // would not produce. A failing QVERIFY returns from this helper only: the calling test is
    // marked as failed but runs on.
    void WriteFile(const Profile& profile, const QByteArray& text)
    {
        // The folder of the file may not exist yet after Fresh(), and QFile::open makes no
        // folders.
        QDir().mkpath(QFileInfo(profile.FilePath()).absolutePath());
        QFile file(profile.FilePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The bytes reach the disk when file is destroyed at the end of the function, so the
        // caller can read them straight away.
        file.write(text);
    }

    // Gives an empty array when the file cannot be opened, so a missing file and an empty one look
    // the same to the caller.
    QByteArray ReadFile(const Profile& profile)
    {
        QFile file(profile.FilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void defaultLocationFollowsXdgConfigHome()
    {
        // Must be set before Profile() is constructed below. It stays set for the rest of the
        // process; the other tests hand Profile a folder instead.
        qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit());
        QCOMPARE(Profile().FilePath(), m_dir.path() + "/Ornat Software/Quorvel.ini");
    }

    // Spells the expected defaults out as numbers, so a changed table entry is noticed here.
    // everyTableEntryReadsItsDefault takes its expectations from the table itself and would still
    // pass.
    void freshProfileReadsTheTableDefaults()
    {
        const Profile profile = Fresh();
        QCOMPARE(settings::ReadInt(profile, settings::kCaptureType), 3);
        QCOMPARE(settings::ReadInt(profile, settings::kHotKey), 1);
        QCOMPARE(settings::ReadInt(profile, settings::kHighlightColour), 360);
        // The same entry on the same empty profile, but with a default handed in by the caller: 0
        // takes the place of the table's 360.
        QCOMPARE(
            settings::ReadInt(profile, settings::kHighlightColour, settings::kFirstRunHighDefault),
            0);
        QCOMPARE(settings::ReadInt(profile, settings::kBoxColour), 356);
        QCOMPARE(settings::ReadInt(profile, settings::kTool), 1);
        QCOMPARE(settings::ReadInt(profile, settings::kToolbarLeft), -1);
        QCOMPARE(settings::ReadInt(profile, settings::kToolbarTop), -1);
        QCOMPARE(settings::ReadInt(profile, settings::kServerPort), 80);
        QCOMPARE(settings::ReadString(profile, settings::kServerName),
                 QString::fromUtf8(settings::kServerName.stringDefault));
        QVERIFY(!settings::ReadString(profile, settings::kUpdateHost).isEmpty());
        QCOMPARE(settings::ReadString(profile, settings::kUpdateLocation),
                 QStringLiteral("personal/update.txt"));
        // Starts with a byte in it, to show that a read which finds nothing empties the caller's
        // array and does not leave the old content there.
        QByteArray bytes("x");
        QVERIFY(!profile.GetProfileBinary("Capture", "User", bytes));
        QCOMPARE(bytes.size(), 0);
        // Reading created nothing on disk.
        QVERIFY(!QFile::exists(profile.FilePath()));
    }

    // Walks the whole table, so a new entry is covered without a change here. Binary entries have
    // no default in the table and must read as no bytes.
    void everyTableEntryReadsItsDefault()
    {
        const Profile profile = Fresh();
        for (const settings::ProfileValue& v : settings::AllProfileValues()) {
            switch (v.type) {
            case ValueType::Integer:
                QCOMPARE(settings::ReadInt(profile, v), v.intDefault);
                break;
            case ValueType::String:
                QCOMPARE(settings::ReadString(profile, v), QString::fromUtf8(v.stringDefault));
                break;
            case ValueType::Binary:
                QCOMPARE(settings::ReadBinary(profile, v).size(), 0);
                break;
            }
        }
    }

    // The texts are ones the INI format would take for something else if they were written as they
    // are: a comma separates the items of a list, and a leading @ marks a typed value. They are
    // read back through a second Profile, so the answers have to come from the file.
    void valuesRoundTrip()
    {
        Profile profile = Fresh();
        QVERIFY(settings::WriteInt(profile, settings::kCaptureType, 1));
        QVERIFY(settings::WriteInt(profile, settings::kToolbarLeft, -5));
        QVERIFY(settings::WriteString(profile, settings::kServerName, "host, with comma"));
        QVERIFY(settings::WriteString(profile, settings::kUpdateLocation, "@at/start"));
        // The length is given because the first byte is zero, where the constructor without a
        // length would stop. The eight bytes include an equals sign, a line end and a section
        // header, which must not break up the file.
        const QByteArray secret("\x00\x01\xff=\n[x]", 8);
        QVERIFY(settings::WriteBinary(profile, settings::kUser, secret));

        const Profile again(m_dir.path());
        QCOMPARE(settings::ReadInt(again, settings::kCaptureType), 1);
        QCOMPARE(settings::ReadInt(again, settings::kToolbarLeft), -5);
        QCOMPARE(settings::ReadString(again, settings::kServerName), QString("host, with comma"));
        QCOMPARE(settings::ReadString(again, settings::kUpdateLocation), QString("@at/start"));
        QCOMPARE(settings::ReadBinary(again, settings::kUser), secret);
    }

    // QString() and QString("") both count as empty, yet they mean different things here: the null
    // one removes the entry, so the caller's default is read again, while "" is stored and hides
    // that default.
    void nullStringDeletesEmptyStringStays()
    {
        Profile profile = Fresh();
        QVERIFY(profile.WriteProfileString("Server", "name", "example.test"));
        QVERIFY(profile.WriteProfileString("Server", "name", QString("")));
        QCOMPARE(profile.GetProfileString("Server", "name", "default"), QString(""));
        QVERIFY(profile.WriteProfileString("Server", "name", QString()));
        QCOMPARE(profile.GetProfileString("Server", "name", "default"), QString("default"));
    }

    // For bytes, unlike for strings, a null value deletes nothing. The entry stays with no bytes,
    // and GetProfileBinary returns true for it, where it returns false for an absent entry; the
    // size alone would not tell the two apart.
    void emptyBinaryIsPresentWithNoBytes()
    {
        Profile profile = Fresh();
        QVERIFY(profile.WriteProfileBinary("Capture", "Pwd", QByteArray("abc")));
        QVERIFY(profile.WriteProfileBinary("Capture", "Pwd", QByteArray()));
        QByteArray bytes("stale");
        QVERIFY(profile.GetProfileBinary("Capture", "Pwd", bytes));
        QCOMPARE(bytes.size(), 0);
        QVERIFY(ReadFile(profile).contains("Pwd=@ByteArray()"));
    }

    void fileIsReadableByItsOwnerOnly()
    {
        // It holds the stored credentials, which other users of the computer must not read.
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ReadOther | QFileDevice::WriteOther;
        Profile profile = Fresh();
        QVERIFY(settings::WriteBinary(profile, settings::kUser, "encrypted-user"));
        // The mask leaves just the bits that must be clear; what the owner may do is not checked.
        QCOMPARE(QFile::permissions(profile.FilePath()) & others, QFileDevice::Permissions());

        // A profile written before with a wider mode is narrowed at the next write.
        QVERIFY(QFile::setPermissions(profile.FilePath(),
                                      QFile::permissions(profile.FilePath()) | others));
        // A write to a different entry is enough to narrow the mode, and the bytes stored earlier
        // must survive it.
        QVERIFY(settings::WriteInt(profile, settings::kCaptureType, 1));
        QCOMPARE(QFile::permissions(profile.FilePath()) & others, QFileDevice::Permissions());
        QCOMPARE(settings::ReadBinary(profile, settings::kUser), QByteArray("encrypted-user"));
    }

    // Each row is a whole file with a single entry, but all three types are checked every time, so
    // the entries the file lacks must give their defaults too. 3 is the default of kCaptureType, a
    // null name stands for the table's default and 0 for no bytes. The last two rows hold usable
    // numbers: blanks around the 2 are ignored, and -7 is not cut to some range.
    void wrongTypesReadAsDefault_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("expectedType");
        QTest::addColumn<QString>("expectedName");
        QTest::addColumn<int>("expectedUserBytes");

        QTest::newRow("text for an integer")
            << QByteArray("[Capture]\nType=content\n") << 3 << QString() << 0;
        QTest::newRow("fraction for an integer")
            << QByteArray("[Capture]\nType=2.5\n") << 3 << QString() << 0;
        // 99999999999 does not fit into a 32-bit int; the default must come back, not the remains
        // of an overflow.
        QTest::newRow("too large for an integer")
            << QByteArray("[Capture]\nType=99999999999\n") << 3 << QString() << 0;
        // @ByteArray(...) is how QSettings spells bytes, so the value has the wrong type although
        // its content looks like a number.
        QTest::newRow("bytes for an integer")
            << QByteArray("[Capture]\nType=@ByteArray(2)\n") << 3 << QString() << 0;
        QTest::newRow("bytes for a string")
            << QByteArray("[Server]\nname=@ByteArray(h)\n") << 3 << QString() << 0;
        // Without quotes the comma makes QSettings read a list of two texts. The similar text in
        // valuesRoundTrip comes back whole because it went through WriteString.
        QTest::newRow("list for a string")
            << QByteArray("[Server]\nname=a, b\n") << 3 << QString() << 0;
        QTest::newRow("text for binary")
            << QByteArray("[Capture]\nUser=plain\n") << 3 << QString() << 0;
        QTest::newRow("number with blanks")
            << QByteArray("[Capture]\nType= 2 \n") << 2 << QString() << 0;
        QTest::newRow("negative number")
            << QByteArray("[Capture]\nType=-7\n") << -7 << QString() << 0;
    }

    void wrongTypesReadAsDefault()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, expectedType);
        QFETCH(QString, expectedName);
        QFETCH(int, expectedUserBytes);

        const Profile profile = Fresh();
        WriteFile(profile, line);
        QCOMPARE(settings::ReadInt(profile, settings::kCaptureType), expectedType);
        const QString name = settings::ReadString(profile, settings::kServerName);
        // Tests for null and not for empty, so a row could still expect an empty name as such.
        QCOMPARE(name, expectedName.isNull()
                           ? QString::fromUtf8(settings::kServerName.stringDefault)
                           : expectedName);
        QCOMPARE(settings::ReadBinary(profile, settings::kUser).size(), expectedUserBytes);
        // A read never rewrites the file.
        QCOMPARE(ReadFile(profile), line);
    }

    // The damage lies between two good sections, so values on both sides of it have to survive: a
    // parser that gave up at the bad line would lose the name and port that follow.
    void damagedFileKeepsEveryReadableValue_data()
    {
        QTest::addColumn<QByteArray>("damaged");
        const QByteArray before("[Capture]\nUser=@ByteArray(old)\nType=2\n");
        const QByteArray after("[Server]\nname=example.test\nport=443\n");
        QTest::newRow("line without =") << before + "Left 5\n" + after;
        QTest::newRow("section header without ]") << before + "[Toolbar\nLeft=5\n" + after;
        // The length of 12 is needed because a zero byte stands in the middle. The word in it is
        // what the end of the test looks for in the rewritten file.
        QTest::newRow("binary noise") << before + QByteArray("\xff\xfe\x00noise[[[\n", 12) + after;
    }

    void damagedFileKeepsEveryReadableValue()
    {
        QFETCH(QByteArray, damaged);
        Profile profile = Fresh();
        QStringList said;
        // Each text the profile reports is added to the list, so the size of said counts the
        // reports.
        profile.SetReport([&](const QString& text) { said << text; });
        WriteFile(profile, damaged);

        // Reads give what can be read, and change nothing on disk.
        const auto readable = [&](const Profile& p) {
            return settings::ReadBinary(p, settings::kUser) == "old" &&
                   settings::ReadInt(p, settings::kCaptureType) == 2 &&
                   settings::ReadString(p, settings::kServerName) == "example.test" &&
                   settings::ReadInt(p, settings::kServerPort) == 443;
        };
        QVERIFY(readable(profile));
        QCOMPARE(ReadFile(profile), damaged);
        QVERIFY(said.isEmpty());

        // The first write keeps the damaged file aside and says where, once.
        QVERIFY(settings::WriteBinary(profile, settings::kPassword, "password"));
        const QFileInfo info(profile.FilePath());
        const QStringList backups =
            info.dir().entryList({info.fileName() + ".damaged-*"}, QDir::Files);
        // The suffix is chosen by Profile, hence the pattern. A mismatch ends the test here, so
        // front() below is never called on an empty list.
        QCOMPARE(backups.size(), 1);
        const QString backup = info.dir().filePath(backups.front());
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.front().contains(backup), qPrintable(said.front()));
        QFile kept(backup);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), damaged);
        // The copy holds the same stored credentials as the profile did, so it must be closed to
        // others as well.
        QCOMPARE(QFile::permissions(backup) &
                     (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
                 QFileDevice::Permissions());

        // The new file holds every readable value and the new one, and parses whole: the
        // next writes move nothing aside and say nothing.
        QVERIFY(readable(profile));
        QCOMPARE(settings::ReadBinary(profile, settings::kPassword), QByteArray("password"));
        QVERIFY(settings::WriteInt(profile, settings::kTool, 7));
        // A new Profile has to take the values from the file, so this shows that they were saved
        // and are not just remembered by the first one.
        QVERIFY(readable(Profile(m_dir.path())));
        QCOMPARE(settings::ReadInt(Profile(m_dir.path()), settings::kTool), 7);
        QCOMPARE(info.dir().entryList({info.fileName() + ".damaged-*"}, QDir::Files).size(), 1);
        QCOMPARE(said.size(), 1);
        // This has meaning in the row with binary noise; the other rows do not contain the word.
        QVERIFY(!ReadFile(profile).contains("noise"));
    }

    void failedWritesKeepTheStoredValues_data()
    {
        QTest::addColumn<QString>("cause");
        // Each text is both the name of the row and the cause handed to WriteFailure.
        for (const char* cause : {"little room", "no room", "read-only folder", "read-only file"}) {
            QTest::newRow(cause) << QString(cause);
        }
    }

    // Stores three values, brings on the cause with Begin(), expects writes to return false while
    // reads stay as they were, and lifts the cause with End(). The cycle then runs a second time
    // to check the reports: one after the first run of failures, still one after good writes, two
    // after the second run.
    void failedWritesKeepTheStoredValues()
    {
        QFETCH(QString, cause);
        Profile profile = Fresh();
        QStringList said;
        profile.SetReport([&](const QString& text) { said << text; });
        QVERIFY(settings::WriteString(profile, settings::kServerName, "example.test"));
        QVERIFY(settings::WriteBinary(profile, settings::kUser, "user"));
        QVERIFY(settings::WriteInt(profile, settings::kCaptureType, 2));
        const QByteArray stored = ReadFile(profile);
        const auto unchanged = [&](const Profile& p) {
            return settings::ReadString(p, settings::kServerName) == "example.test" &&
                   settings::ReadBinary(p, settings::kUser) == "user" &&
                   settings::ReadInt(p, settings::kCaptureType) == 2;
        };
        // The values that could not be saved are not the ones read back, and reads stay
        // right however many writes failed, in this profile and in a fresh one.
        const auto writesFail = [&] {
            // One write would replace a stored entry and the other would add one; both values are
            // far larger than the stored file. The writes stand first in the chain, so the reads
            // after them see what two failures have left behind.
            return !settings::WriteBinary(profile, settings::kUser, QByteArray(4000, 'x')) &&
                   !settings::WriteBinary(profile, settings::kPassword, QByteArray(4000, 'y')) &&
                   unchanged(profile) && unchanged(Profile(m_dir.path()));
        };

        // Made only after the three writes, because it is given the size the file has with them in
        // it.
        WriteFailure failure(cause, profile.FilePath(), stored.size());
        // File modes do not stop a process run as root, for example. Where the cause cannot be
        // brought about, the row is skipped and does not count as failed.
        if (!failure.Begin()) {
            QSKIP("this process writes into read-only files and folders");
        }
        QVERIFY(writesFail());
        failure.End();
        QVERIFY(unchanged(profile));
        QCOMPARE(ReadFile(profile), stored);
        // Said once for the run of failures, with the file it concerns.
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.front().contains(profile.FilePath()), qPrintable(said.front()));

        // Writes work again once the cause is gone; a later failure is said again.
        QVERIFY(settings::WriteInt(profile, settings::kCaptureType, 1));
        QCOMPARE(settings::ReadInt(profile, settings::kCaptureType), 1);
        // Puts the 2 back, which unchanged() expects: with 1 still stored, the second writesFail()
        // would be false although the writes did fail.
        QVERIFY(settings::WriteInt(profile, settings::kCaptureType, 2));
        QCOMPARE(said.size(), 1);
        QVERIFY(failure.Begin());
        QVERIFY(writesFail());
        failure.End();
        QCOMPARE(said.size(), 2);
    }

    void changesFromOutsideAreSeenAtOnce()
    {
        Profile profile = Fresh();
        QVERIFY(settings::WriteInt(profile, settings::kCaptureType, 1));
        QCOMPARE(settings::ReadInt(profile, settings::kCaptureType), 1);
        // An edit by hand (same size as before): QSettings notices it by its
        // modification time, which a person's edit always moves on.
        WriteFile(profile, "[Capture]\nType=2\n");
        QFile edited(profile.FilePath());
        // setFileTime needs an open file, and ReadWrite, unlike WriteOnly, does not empty it.
        QVERIFY(edited.open(QIODevice::ReadWrite));
        // Two seconds ahead, so the time differs from that of the profile's own write even where
        // the file system keeps coarse time stamps.
        QVERIFY(edited.setFileTime(QDateTime::currentDateTime().addSecs(2),
                                   QFileDevice::FileModificationTime));
        edited.close();
        QCOMPARE(settings::ReadInt(profile, settings::kCaptureType), 2);
    }

    void unchangedValuesAreNotWritten()
    {
        Profile profile = Fresh();
        QVERIFY(settings::WriteInt(profile, settings::kToolbarLeft, 10));
        QVERIFY(settings::WriteString(profile, settings::kServerName, "example.test"));
        QVERIFY(settings::WriteBinary(profile, settings::kUser, "user"));
        // A file replaced by a new one gets another inode, and one rewritten in place gets other
        // times, so equal tuples mean that the file was left alone.
        const auto state = [&] {
            struct stat info
            {
            };
            stat(QFile::encodeName(profile.FilePath()).constData(), &info);
            return std::tuple(info.st_ino, info.st_mtim.tv_sec, info.st_mtim.tv_nsec,
                              info.st_ctim.tv_nsec);
        };
        const auto before = state();
        // As the toolbar does at every open and close: the values the file holds already.
        QVERIFY(settings::WriteInt(profile, settings::kToolbarLeft, 10));
        QVERIFY(settings::WriteString(profile, settings::kServerName, "example.test"));
        QVERIFY(settings::WriteBinary(profile, settings::kUser, "user"));
        // Removing an entry that does not exist is no change either and must not touch the file.
        QVERIFY(profile.WriteProfileString("Server", "absent", QString()));
        QVERIFY(state() == before);

        // A changed value among them is written, and only its line changes.
        const QByteArray old = ReadFile(profile);
        QVERIFY(settings::WriteInt(profile, settings::kToolbarLeft, 11));
        QVERIFY(state() != before);
        // The expected file is the old one with this single text exchanged, so a line moved or
        // respelled elsewhere fails the test too.
        QCOMPARE(ReadFile(profile), QByteArray(old).replace("Left=10", "Left=11"));
        QCOMPARE(settings::ReadInt(Profile(m_dir.path()), settings::kToolbarLeft), 11);
    }

    void aChangedLineIsSpelledAsQSettingsSpellsIt_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("number") << "Toolbar" << QVariant(QString("-15"));
        QTest::newRow("plain text") << "Server" << QVariant(QString("host.example_1"));
        QTest::newRow("blanks and comma") << "Server" << QVariant(QString(" a, b "));
        // QSettings puts a second @ in front of text that begins with one, so it is not read back
        // as bytes.
        QTest::newRow("at sign") << "Server" << QVariant(QString("@ByteArray(x)"));
        QTest::newRow("not ASCII") << "Server" << QVariant(QString::fromUtf8("h\xc3\xa9te"));
        QTest::newRow("empty") << "Server" << QVariant(QString(""));
        QTest::newRow("bytes") << "Capture" << QVariant(QByteArray("\x00\x01=;\n", 5));
        // QSettings keeps [General] for keys without a section, so a section really called General
        // gets the header [%General].
        QTest::newRow("section General") << "General" << QVariant(QString("7"));
        // A blank in a section name is escaped, which gives the header [My%20Tools].
        QTest::newRow("section with a blank") << "My Tools" << QVariant(QString("7"));
    }

    // Makes the same three entries twice, through Profile and through QSettings, and compares the
    // files byte for byte. The order is the same on both sides: Another, the section under test,
    // Zebra.
    void aChangedLineIsSpelledAsQSettingsSpellsIt()
    {
        QFETCH(QString, section);
        QFETCH(QVariant, value);
        Profile profile = Fresh();
        const auto write = [&](const QVariant& v) {
            return v.typeId() == QMetaType::QByteArray
                       ? profile.WriteProfileBinary(section, "Key", v.toByteArray())
                       : profile.WriteProfileString(section, "Key", v.toString());
        };
        QVERIFY(profile.WriteProfileString("Another", "Key", "1"));
        // An old value of the same type goes in first, so the write under test changes a line that
        // exists, between two neighbours; without it the write would merely add one.
        QVERIFY(write(value.typeId() == QMetaType::QByteArray ? QVariant(QByteArray("old"))
                                                              : QVariant(QString("old"))));
        QVERIFY(profile.WriteProfileString("Zebra", "Key", "2"));
        QVERIFY(write(value));

        QTemporaryDir other;
        {
            // The block around this object matters: its destructor writes the file out, which must
            // have happened before whole is opened.
            QSettings settings(other.filePath("whole.ini"), QSettings::IniFormat);
            settings.setValue("Another/Key", QString("1"));
            settings.setValue(section + "/Key", value);
            settings.setValue("Zebra/Key", QString("2"));
        }
        QFile whole(other.filePath("whole.ini"));
        QVERIFY(whole.open(QIODevice::ReadOnly));
        QCOMPARE(ReadFile(profile), whole.readAll());
    }

    // onlyTheLine is true where the entry stands as a plain Left=10 and can be changed alone. In
    // the other rows the name is spelled differently or something comes twice, and just the values
    // read afterwards are checked.
    void aChangeToAFileFromElsewhereKeepsItsOtherLines_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("onlyTheLine");
        const QByteArray rest("[Server]\nname=example.test\n");
        QTest::newRow("comments and blanks")
            << "; by hand\n[Toolbar]\nTop = 5\nLeft=10\n\n" + rest << true;
        QTest::newRow("name with blanks") << "[Toolbar]\nLeft = 10\n" + rest << false;
        // %74 is the escape for the letter t, so this name also reads as Left.
        QTest::newRow("name with an escape") << "[Toolbar]\nLef%74=10\n" + rest << false;
        // After the write a reader must get 11, whichever of the two lines it goes by.
        QTest::newRow("name twice") << "[Toolbar]\nLeft=9\nLeft=10\n" + rest << false;
        QTest::newRow("section twice") << "[Toolbar]\nLeft=10\n[Toolbar]\nTop=5\n" + rest << false;
    }

    void aChangeToAFileFromElsewhereKeepsItsOtherLines()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, onlyTheLine);
        Profile profile = Fresh();
        WriteFile(profile, text);
        QVERIFY(settings::WriteInt(profile, settings::kToolbarLeft, 11));
        // In the other rows the layout of the file may change, but the values may not.
        if (onlyTheLine) {
            QCOMPARE(ReadFile(profile), QByteArray(text).replace("Left=10", "Left=11"));
        }
        const Profile fresh(m_dir.path());
        QCOMPARE(settings::ReadInt(fresh, settings::kToolbarLeft), 11);
        QCOMPARE(settings::ReadString(fresh, settings::kServerName), QString("example.test"));
        QCOMPARE(settings::ReadInt(profile, settings::kToolbarLeft), 11);
    }

    // Shows where a write puts what the file does not have yet: a new name goes directly under its
    // section's header, so Top=5 lands above Left=10, and a new section goes to the end after a
    // blank line. Removing the last entry of a section leaves its header, so [Server] stays with
    // nothing in it. The comment written by hand is kept.
    void addingAndRemovingKeepTheOtherLines()
    {
        Profile profile = Fresh();
        const QByteArray text("; by hand\n[Toolbar]\nLeft=10\n\n[Server]\nname=example.test\n");
        WriteFile(profile, text);
        QVERIFY(settings::WriteInt(profile, settings::kToolbarTop, 5));     // new in its section
        QVERIFY(settings::WriteInt(profile, settings::kCaptureType, 2));    // a new section
        // The braces make a null QString, which deletes the entry; "" would have been stored as an
        // empty value.
        QVERIFY(settings::WriteString(profile, settings::kServerName, {})); // removed
        QCOMPARE(ReadFile(profile), QByteArray("; by hand\n[Toolbar]\nTop=5\nLeft=10\n\n"
                                               "[Server]\n\n[Capture]\nType=2\n"));
        const Profile fresh(m_dir.path());
        QCOMPARE(settings::ReadInt(fresh, settings::kToolbarLeft), 10);
        QCOMPARE(settings::ReadInt(fresh, settings::kToolbarTop), 5);
        QCOMPARE(settings::ReadInt(fresh, settings::kCaptureType), 2);
        QCOMPARE(settings::ReadString(fresh, settings::kServerName),
                 QString::fromUtf8(settings::kServerName.stringDefault));
    }

    void changesByAnotherProcessAreSeen_data()
    {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("replaced by rename") << false;
        // This is the harder case: neither the inode nor the size gives the change away.
        QTest::newRow("rewritten in place, same size") << true;
    }

    void changesByAnotherProcessAreSeen()
    {
        QFETCH(bool, inPlace);
        Profile profile = Fresh();
        QVERIFY(settings::WriteInt(profile, settings::kToolbarLeft, 10));
        QCOMPARE(settings::ReadInt(profile, settings::kToolbarLeft), 10);

        // Another process, straight after our write and read: QSettings of its own, or an
        // edit in place that keeps the inode and the size within the same clock tick.
        QProcess other;
        const QString path = profile.FilePath();
        if (inPlace) {
            const QByteArray text = ReadFile(profile).replace("Left=10", "Left=42");
            // The redirection 1<> opens the file without emptying it, so printf writes over the
            // old bytes. Left=42 is as long as Left=10, so nothing of the old text is left at the
            // end and the size stays the same.
            other.start("sh", {"-c", "printf '%s' \"$1\" 1<> \"$2\"", "sh", text, path});
        } else {
            // sed writes a second file and mv renames it over the first, so the path leads to
            // another inode. If sed fails, mv does not run and the exit code checked below is not
            // 0.
            other.start("sh", {"-c",
                               "sed 's/Left=10/Left=42/' \"$1\" > \"$1.new\" && "
                               "mv \"$1.new\" \"$1\"",
                               "sh", path});
        }
        QVERIFY(other.waitForFinished());
        QCOMPARE(other.exitCode(), 0);
        QCOMPARE(settings::ReadInt(profile, settings::kToolbarLeft), 42);

        // A write of the value the other process left is no write; the old value is one.
        const QByteArray seen = ReadFile(profile);
        QVERIFY(settings::WriteInt(profile, settings::kToolbarLeft, 42));
        QCOMPARE(ReadFile(profile), seen);
        // 10 is also what this profile wrote last itself. Compared with that and not with the
        // file, the write would look needless and 42 would stay.
        QVERIFY(settings::WriteInt(profile, settings::kToolbarLeft, 10));
        QCOMPARE(settings::ReadInt(Profile(m_dir.path()), settings::kToolbarLeft), 10);
    }
};

// This main creates a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestProfile)
#include "tst_profile.moc"
