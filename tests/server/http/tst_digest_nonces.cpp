// Digest nonces: signed and stateless until used, refused once used, and still refused
// after the memory of used nonces has given way under a flood.

#include "http/digest_auth.h"

#include <QTest>
#include <regex>

namespace {

using qs::DigestAlgorithm;
using qs::DigestAuth;

const char kTarget[] = "/summary/active_projects.xml";

std::string NonceOf(const std::string& challenge)
{
    std::smatch m;
    return std::regex_search(challenge, m, std::regex("nonce=\"([0-9a-f]+)\"")) ? m[1].str()
                                                                                : std::string();
}

DigestAuth::Verdict Use(DigestAuth& digest, const std::string& nonce, std::int64_t now,
                        const std::string& nc = "00000001")
{
    const std::string ha1 = qs::DigestHa1(DigestAlgorithm::Sha256, "ann", "Quorvel", "secret123");
    const std::string ha2 = qs::DigestHex(DigestAlgorithm::Sha256, std::string("GET:") + kTarget);
    const std::string response =
        qs::DigestHex(DigestAlgorithm::Sha256, ha1 + ":" + nonce + ":" + nc + ":c:auth:" + ha2);
    const auto answer =
        digest.Parse("username=\"ann\", realm=\"Quorvel\", nonce=\"" + nonce + "\", uri=\"" +
                     kTarget + "\", algorithm=SHA-256, qop=auth, nc=" + nc +
                     ", cnonce=\"c\", response=\"" + response + "\"");
    return answer ? digest.Verify(*answer, "GET", kTarget, ha1, now)
                  : DigestAuth::Verdict::Malformed;
}

} // namespace

class TestDigestNonces : public QObject
{
    Q_OBJECT

private slots:
    void lifeAndReplay()
    {
        std::int64_t now = 5000;
        DigestAuth digest("Quorvel", 10, std::string(32, 'k'), [&] { return now; });
        const std::string nonce = NonceOf(digest.Challenge(DigestAlgorithm::Sha256, false));
        QCOMPARE(Use(digest, nonce, now), DigestAuth::Verdict::Ok);
        QCOMPARE(Use(digest, nonce, now), DigestAuth::Verdict::Replayed);
        QCOMPARE(Use(digest, nonce, now, "00000002"), DigestAuth::Verdict::Ok);
        QCOMPARE(Use(digest, nonce, now + 11, "00000003"), DigestAuth::Verdict::Stale);
        // Another key's nonce, or one altered, was never ours.
        DigestAuth other("Quorvel", 10, std::string(32, 'o'), [&] { return now; });
        const std::string foreign = NonceOf(other.Challenge(DigestAlgorithm::Sha256, false));
        QCOMPARE(Use(digest, foreign, now), DigestAuth::Verdict::Stale);
        std::string altered = NonceOf(digest.Challenge(DigestAlgorithm::Sha256, false));
        altered[15] = altered[15] == '0' ? '1' : '0'; // the issue time
        QCOMPARE(Use(digest, altered, now), DigestAuth::Verdict::Stale);
        // A second process with the same key checks the same nonces.
        DigestAuth twin("Quorvel", 10, std::string(32, 'k'), [&] { return now; });
        QCOMPARE(Use(twin, NonceOf(digest.Challenge(DigestAlgorithm::Md5, false)), now),
                 DigestAuth::Verdict::Ok);
    }

    // A flood of challenges keeps nothing; a flood of used nonces pushes the first used
    // out, and those can still not be used again: they are stale from then on.
    void floodForgetsSafely()
    {
        std::int64_t now = 5000;
        DigestAuth digest(
            "Quorvel", 300, std::string(32, 'k'), [&] { return now; }, 32);
        for (int i = 0; i < 100000; ++i) {
            digest.Challenge(DigestAlgorithm::Sha256, false);
        }
        std::vector<std::string> used;
        for (int i = 0; i < 400; ++i) {
            used.push_back(NonceOf(digest.Challenge(DigestAlgorithm::Sha256, false)));
            QCOMPARE(Use(digest, used.back(), now), DigestAuth::Verdict::Ok);
        }
        for (const std::string& nonce : used) {
            const DigestAuth::Verdict again = Use(digest, nonce, now);
            QVERIFY(again == DigestAuth::Verdict::Replayed || again == DigestAuth::Verdict::Stale);
        }
        now += 1;
        QCOMPARE(Use(digest, NonceOf(digest.Challenge(DigestAlgorithm::Sha256, false)), now),
                 DigestAuth::Verdict::Ok);
    }
};

QTEST_GUILESS_MAIN(TestDigestNonces)
#include "tst_digest_nonces.moc"
