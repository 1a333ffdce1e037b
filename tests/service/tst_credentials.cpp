/*
 * Checks the credential cipher at three levels: CCrypto's encryption against pinned bytes, the
 * length-prefixed plain form inside it, and the pair StoreCredentials and ReadCredentials working
 * on a profile. Text goes through the plain form, is padded and encrypted, and lands as binary
 * under the user and password keys; reading runs the same way back. A value that cannot be decoded
 * has to read as absent and must not spoil the other one. The profiles are opened on one shared
 * temporary directory, so a test writes the values it depends on before it looks at them.
 */
#include "platform/profile/profile.h"
#include "service/credentials.h"
#include "service/crypto.h"
#include "service/service_config.h"
#include "settings/profile_keys.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QTest>

class TestCredentials : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Goes through EncryptObject with a serializer of its own instead of EncryptString, so the
    // usual length prefix is not added and a row can carry a broken one. An empty result means
    // that key derivation or encryption failed; it cannot be mistaken for success, because even
    // empty input encrypts to one block of padding.
    static QByteArray Encrypted(const QString& passphrase, const QByteArray& plain)
    {
        // Encrypts raw plain bytes, as a damaged or foreign writer might have.
        struct Raw : ICryptoSerializable
        {
            QByteArray bytes;
            bool Serialize(QByteArray& out) const override
            {
                // Hands the bytes over untouched. Whatever prefix they hold, right or wrong, is
                // what the decrypting side will find.
                out = bytes;
                return true;
            }
            bool Deserialize(const QByteArray& in) override
            {
                bytes = in;
                return true;
            }
        } raw;
        raw.bytes = plain;
        CCrypto crypto;
        QByteArray out;
        // The key has to be in place before EncryptObject, and the && also keeps a failed
        // derivation from reaching it.
        return crypto.DeriveKey(passphrase) && crypto.EncryptObject(raw, out) ? out : QByteArray();
    }

private slots:
    // Every stored "User" and "Pwd" of every existing user was written with exactly this
    // cipher: RC2-CBC, the MD5 digest of the pass phrase as a 128-bit key with 128
    // effective bits, a zero IV, PKCS#5 padding, the one-byte length prefix. The bytes were
    // checked with the openssl command line (enc -rc2-cbc -K <md5> -iv 0, legacy provider).
    void fixedVectors_data()
    {
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("cipherHex");
        const QString user = QStringLiteral("pelrvum;twe");
        const QString password = QStringLiteral("qoz1ay6zdbmgxnhru");
        // The lengths can be checked by hand: one prefix byte and three letters make 4 bytes,
        // padded to a single block of 8, which is 16 hex digits.
        QTest::newRow("user name")
            << user << QStringLiteral("ann") << QByteArray("7668cff2feb3abc8");
        QTest::newRow("longer user name")
            << user << QStringLiteral("anne.example@mail.test")
            << QByteArray("32629b83e9a6a2f1ad251c97c4bc738117028bc494e7d13a");
        // An empty text still has its prefix byte, so the block holds that byte and 7 bytes of
        // padding.
        QTest::newRow("empty user name") << user << QString() << QByteArray("61fabed173800441");
        QTest::newRow("password") << password << QStringLiteral("ann")
                                  << QByteArray("33f80a42bc9d30ca");
        QTest::newRow("non-ASCII password") << password << QStringLiteral("p\u00e4ssw\u00f6rd")
                                            << QByteArray("8ff773077de0c2162d5ca60d34f8d1cf");
    }

    // Uses the pass phrases of the data rows, not those of the build, so the vectors hold whatever
    // the program was configured with. Both directions are compared with the pinned bytes; a round
    // trip alone would also pass if writer and reader had changed together.
    void fixedVectors()
    {
        QFETCH(QString, passphrase);
        QFETCH(QString, text);
        QFETCH(QByteArray, cipherHex);
        CCrypto crypto;
        QVERIFY(crypto.DeriveKey(passphrase));
        QByteArray encrypted;
        QVERIFY(crypto.EncryptString(text, encrypted));
        QCOMPARE(encrypted.toHex(), cipherHex);
        // The start value matters for the empty row: had the string begun empty, a DecryptString
        // that wrote nothing would pass.
        QString decrypted = QStringLiteral("unchanged");
        QVERIFY(crypto.DecryptString(QByteArray::fromHex(cipherHex), decrypted));
        QCOMPARE(decrypted, text);
    }

    void fixedVectorWithTheThreeBytePrefix()
    {
        // 300 bytes: prefix 255, 44, 1, then 304 bytes of ciphertext (SHA-256 pinned).
        CCrypto crypto;
        QVERIFY(crypto.DeriveKey(QStringLiteral("qoz1ay6zdbmgxnhru")));
        QByteArray encrypted;
        QVERIFY(crypto.EncryptString(QString(300, QLatin1Char('x')), encrypted));
        // 3 prefix bytes and 300 characters are 303, so a single byte of padding fills the 38th
        // block. The prefix bytes 44 and 1 are the low and high half of the length: 44 + 256 =
        // 300.
        QCOMPARE(encrypted.size(), 304);
        QCOMPARE(QCryptographicHash::hash(encrypted, QCryptographicHash::Sha256).toHex(),
                 QByteArray("e783a1c142c6a2f7e318c6033a3ca5dade3fe45c78a7d5e461e2c067ad37960d"));
    }

    // Puts known cipher bytes straight into the profile, bypassing StoreCredentials, and reads
    // them as a user's existing settings would be read. It depends on the pass phrases compiled
    // in, hence the skip when a build has others.
    void storedValuesOfEarlierVersionsStillRead()
    {
        if (qstrcmp(service_config::kUserPassphrase, "pelrvum;twe") != 0 ||
            qstrcmp(service_config::kPasswordPassphrase, "qoz1ay6zdbmgxnhru") != 0) {
            QSKIP("built with pass phrases of its own");
        }
        Profile profile(m_dir.path());
        QVERIFY(settings::WriteBinary(profile, settings::kUser,
                                      QByteArray::fromHex("7668cff2feb3abc8")));
        QVERIFY(settings::WriteBinary(profile, settings::kPassword,
                                      QByteArray::fromHex("8ff773077de0c2162d5ca60d34f8d1cf")));
        QString user;
        QString password;
        ReadCredentials(profile, user, password);
        QCOMPARE(user, QStringLiteral("ann"));
        QCOMPARE(password, QStringLiteral("p\u00e4ssw\u00f6rd"));
        // With a fixed IV the same text under the same key gives the same bytes, so storing what
        // was just read must reproduce the value exactly.
        QCOMPARE(StoreCredentials(profile, user, password), StoreResult::Stored);
        QCOMPARE(settings::ReadBinary(profile, settings::kUser).toHex(),
                 QByteArray("7668cff2feb3abc8"));
    }

    // Points OpenSSL's module search at an empty directory so that the legacy provider, the home
    // of RC2, cannot be loaded. Earlier tests of the same run have already used the cipher, so
    // this only works if the provider is looked up again for the call.
    void withoutTheLegacyProviderNothingIsStoredAndTheCauseIsNamed()
    {
        Profile profile(m_dir.path());
        // Clears what an earlier test may have left in the shared directory; otherwise the check
        // for an empty value below would say nothing about this call.
        QVERIFY(settings::WriteBinary(profile, settings::kUser, QByteArray()));
        QTemporaryDir noModules;
        const QByteArray before = qgetenv("OPENSSL_MODULES");
        qputenv("OPENSSL_MODULES", noModules.path().toLocal8Bit());
        const StoreResult result =
            StoreCredentials(profile, QStringLiteral("ann"), QStringLiteral("secret"));
        // The variable is put back before the first check, because a failing QCOMPARE leaves the
        // function at once and the later tests would then run without the provider. A null array
        // means it was not set at all, which differs from set but empty.
        if (before.isNull()) {
            qunsetenv("OPENSSL_MODULES");
        } else {
            qputenv("OPENSSL_MODULES", before);
        }
        QCOMPARE(result, StoreResult::CipherUnavailable);
        QVERIFY(settings::ReadBinary(profile, settings::kUser).isEmpty());
        QVERIFY(StoreFailureText(result, profile).contains(QStringLiteral("legacy provider")));
        // With the provider back, storing works again.
        QCOMPARE(StoreCredentials(profile, QStringLiteral("ann"), QStringLiteral("secret")),
                 StoreResult::Stored);
    }

    void roundTripsEveryLength_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("one byte") << QStringLiteral("a");
        QTest::newRow("two bytes") << QStringLiteral("ab");
        // 7 characters and the prefix fill a block exactly, so padding must add a whole second
        // one: (8 / 8 + 1) * 8 = 16.
        QTest::newRow("block minus prefix") << QStringLiteral("1234567");
        QTest::newRow("non-ASCII") << QStringLiteral("p\u00e4ss\u20ac");
        QTest::newRow("254") << QString(254, QLatin1Char('x'));
        // The step from 254 to 255 is where the prefix grows from one byte to three, and 65534 is
        // where it grows to seven.
        QTest::newRow("255") << QString(255, QLatin1Char('x'));
        QTest::newRow("65534") << QString(65534, QLatin1Char('x'));
    }

    void roundTripsEveryLength()
    {
        QFETCH(QString, text);
        CCrypto crypto;
        QVERIFY(crypto.DeriveKey(QStringLiteral("pelrvum;twe")));
        QByteArray encrypted;
        QVERIFY(crypto.EncryptString(text, encrypted));
        // CBC with PKCS#5 padding: always whole blocks, at least one byte of padding.
        const qsizetype plainSize = CCrypto::PlainForm(text).size();
        QCOMPARE(encrypted.size(), (plainSize / 8 + 1) * 8);
        QString back = QStringLiteral("unchanged");
        // A second object with its own derived key does the decryption, so nothing left in the
        // first one can help.
        CCrypto other;
        QVERIFY(other.DeriveKey(QStringLiteral("pelrvum;twe")));
        QVERIFY(other.DecryptString(encrypted, back));
        QCOMPARE(back, text);
    }

    void plainFormPrefixes_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("prefix");
        QTest::newRow("254") << 254 << QByteArray("\xfe", 1);
        QTest::newRow("255") << 255 << QByteArray("\xff\xff\x00", 3);
        QTest::newRow("300") << 300 << QByteArray("\xff\x2c\x01", 3);
        // 65533 is 0xfffd, the largest length the 16-bit field can take. 65534 would be 0xfffe,
        // which marks the wide form, so it moves to the 32-bit field: byte 255, 0xffff, then fe ff
        // 00 00, low byte first.
        QTest::newRow("65533") << 65533 << QByteArray("\xff\xfd\xff", 3);
        QTest::newRow("65534") << 65534 << QByteArray("\xff\xff\xff\xfe\xff\x00\x00", 7);
    }

    void plainFormPrefixes()
    {
        QFETCH(int, length);
        QFETCH(QByteArray, prefix);
        const QByteArray plain = CCrypto::PlainForm(QString(length, QLatin1Char('z')));
        QCOMPARE(plain.left(prefix.size()), prefix);
        QCOMPARE(plain.size(), prefix.size() + length);
    }

    void readsTheWideForm()
    {
        // Byte 255 and 16-bit 0xfffe mark UTF-16 characters; the length counts characters.
        QByteArray plain("\xff\xfe\xff\x02", 4);
        plain.append("h\x00\xe9\x00", 4);
        QString text;
        qsizetype pos = 0;
        QVERIFY(CCrypto::ReadPlainForm(plain, pos, text));
        QCOMPARE(text, QStringLiteral("h\u00e9"));
        QCOMPARE(pos, plain.size());
    }

    void damagedValuesReadAsAbsent_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("encrypt");
        QTest::newRow("random bytes") << QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08", 8) << false;
        QTest::newRow("not a whole block") << QByteArray("\x01\x02\x03", 3) << false;
        // Promises 9 bytes and has 3. The literal is split because a, b and c are hex digits and
        // would otherwise be taken into the escape.
        QTest::newRow("prefix promises more") << QByteArray("\x09"
                                                            "abc",
                                                            4)
                                              << true;
        QTest::newRow("long prefix cut off") << QByteArray("\xff\x2c", 2) << true;
        // The length reads as 0x7fffffff with no text behind it, so it must be compared with what
        // is left before anything is reserved or added to a position.
        QTest::newRow("32-bit prefix, huge")
            << QByteArray("\xff\xff\xff\xff\xff\xff\x7f", 7) << true;
        // Claims 3 wide characters, 6 bytes, while only 2 bytes follow.
        QTest::newRow("wide, odd bytes") << QByteArray("\xff\xfe\xff\x03"
                                                       "a\x00",
                                                       6)
                                         << true;
        // Not even a prefix byte. Encrypted, it is one block made of padding alone, so decryption
        // succeeds and only the plain form can refuse it.
        QTest::newRow("nothing") << QByteArray("", 0) << true;
    }

    void damagedValuesReadAsAbsent()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, encrypt);
        Profile profile(m_dir.path());
        // Stores a good pair first; then only the user is overwritten, and the password must still
        // come through.
        StoreCredentials(profile, QStringLiteral("kept"), QStringLiteral("kept too"));
        const QByteArray value =
            encrypt ? Encrypted(QStringLiteral("pelrvum;twe"), stored) : stored;
        QVERIFY(!value.isEmpty());
        settings::WriteBinary(profile, settings::kUser, value);
        QString user;
        QString password;
        ReadCredentials(profile, user, password);
        QCOMPARE(user, QString());
        QCOMPARE(password, QStringLiteral("kept too"));
    }

    void storedValuesAreEncryptedUnderTheirOwnKeys()
    {
        Profile profile(m_dir.path());
        StoreCredentials(profile, QStringLiteral("same"), QStringLiteral("same"));
        const QByteArray user = settings::ReadBinary(profile, settings::kUser);
        const QByteArray pwd = settings::ReadBinary(profile, settings::kPassword);
        QVERIFY(!user.isEmpty());
        // Both texts are equal and the IV is fixed, so one shared key would give identical bytes.
        // A difference can only come from the keys.
        QVERIFY(user != pwd);
        QVERIFY(!user.contains("same"));
        QString u;
        QString p;
        ReadCredentials(profile, u, p);
        QCOMPARE(u, QStringLiteral("same"));
        QCOMPARE(p, QStringLiteral("same"));

        // Empty strings are stored too (the cipher has room for the padding).
        StoreCredentials(profile, QString(), QStringLiteral("x"));
        QCOMPARE(settings::ReadBinary(profile, settings::kUser).size(), 8);
    }

    void zeroByteValueReadsAsAbsent()
    {
        Profile profile(m_dir.path());
        StoreCredentials(profile, QStringLiteral("u"), QStringLiteral("p"));
        settings::WriteBinary(profile, settings::kUser, QByteArray());
        settings::WriteBinary(profile, settings::kPassword, QByteArray());
        // A zero-byte value leaves the caller's string alone rather than clearing it, which the
        // preset text makes visible.
        QString user = QStringLiteral("given");
        QString password;
        ReadCredentials(profile, user, password);
        QCOMPARE(user, QStringLiteral("given"));
        QCOMPARE(password, QString());
    }

    void wrongPassphraseFailsWithoutTouchingTheText()
    {
        CCrypto crypto;
        QByteArray encrypted;
        QVERIFY(crypto.DeriveKey(QStringLiteral("one")));
        QVERIFY(crypto.EncryptString(QStringLiteral("secret value"), encrypted));
        // The same object is keyed anew. Had the first key stayed in effect, the original text
        // would come back and the last check would fail.
        QVERIFY(crypto.DeriveKey(QStringLiteral("two")));
        QString text = QStringLiteral("unchanged");
        // A wrong key nearly always breaks the padding; if it happens to pass, the plain
        // form will not, so the text stays as it was either way.
        crypto.DecryptString(encrypted, text);
        QVERIFY(text != QStringLiteral("secret value"));
    }

    void operationsFailWithoutAKey()
    {
        CCrypto crypto;
        QByteArray out;
        QString text;
        QVERIFY(!crypto.EncryptString(QStringLiteral("x"), out));
        // Eight bytes are one whole block, so the refusal cannot be put down to a bad size.
        QVERIFY(!crypto.DecryptString(QByteArray(8, 'a'), text));
    }
};

QTEST_APPLESS_MAIN(TestCredentials)
#include "tst_credentials.moc"
