// The capture's pool of one spare MIT-SHM segment, against the fixture's X server: a
// segment given back is reused by the next copy, and freed once nobody took it for the
// pool's idle limit.

#include "platform/screen/shm_segment_pool.h"

#include <QFile>
#include <QTest>
#include <chrono>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

using namespace std::chrono_literals;

class TestShmSegmentPool : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QFile file(qEnvironmentVariable("QUORVEL_X11_SESSION") + "/display");
        QVERIFY2(file.open(QIODevice::ReadOnly), "no X session: run the x11 fixture");
        m_connection = xcb_connect(file.readAll().trimmed().constData(), nullptr);
        QVERIFY(m_connection && !xcb_connection_has_error(m_connection));
    }
    void cleanup()
    {
        if (m_connection) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
        }
    }

    void aSegmentGivenBackIsReusedThenFreedWhenIdle()
    {
        auto pool = std::make_shared<ShmSegmentPool>(m_connection, 200ms);
        auto first = pool->Acquire(1 << 20);
        QVERIFY(first);
        pool->Release(*first);
        QVERIFY(pool->HasIdle());
        // Within the limit the next copy gets the same segment, and a smaller one fits too.
        auto again = pool->Acquire(1 << 16);
        QVERIFY(again);
        QCOMPARE(again->id, first->id);
        QVERIFY(!pool->HasIdle());
        pool->Release(*again);
        // Nobody takes it: it goes, and the pool still serves a fresh one after that.
        QTRY_VERIFY_WITH_TIMEOUT(!pool->HasIdle(), 5000);
        auto fresh = pool->Acquire(1 << 20);
        QVERIFY(fresh);
        std::memset(fresh->address, 0x5a, fresh->size);
        pool->Release(*fresh);
        QVERIFY(pool->HasIdle());
    }

    void aLeasedSegmentIsNotFreedByTheTimer()
    {
        auto pool = std::make_shared<ShmSegmentPool>(m_connection, 100ms);
        auto a = pool->Acquire(4096);
        auto b = pool->Acquire(4096);
        QVERIFY(a && b);
        pool->Release(*a); // starts the timer; b stays out
        QTRY_VERIFY_WITH_TIMEOUT(!pool->HasIdle(), 5000);
        // b is still usable, and comes back to the pool as the spare.
        std::memset(b->address, 0x33, b->size);
        pool->Release(*b);
        QVERIFY(pool->HasIdle());
    }

private:
    xcb_connection_t* m_connection = nullptr;
};

QTEST_GUILESS_MAIN(TestShmSegmentPool)
#include "tst_shm_segment_pool.moc"
