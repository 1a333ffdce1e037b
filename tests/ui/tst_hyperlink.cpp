/*
 * Puts a link on a shown page, moves and clicks the mouse over it, and reads back its text,
 * tooltip, cursor, colours, underline and geometry. MakeLink builds the page and the link, and the
 * test then calls Bind, which fills in a missing text or address and fits the link to its text.
 * Hover and Leave move the pointer between the link and an empty corner of the page. The last test
 * uses the command variant of the link, which must emit a signal and open nothing.
 */
#include "support/fake_xdg_open.h"
#include "support/recording_messages.h"
#include "ui/hyper_link.h"
#include "ui/hyper_link_command.h"

#include <QFontMetrics>
#include <QSignalSpy>
#include <QTest>

namespace {

const QColor kLinkColour(0, 0, 150);
const QColor kHoverColour(100, 100, 200);

QColor TextColour(const QWidget& widget)
{
    // The colour is read from the palette instead of from painted pixels, so antialiased glyph
    // edges do not matter.
    return widget.palette().color(QPalette::WindowText);
}

} // namespace

// Look and behaviour of a link under the mouse; opening is covered by tst_hyperlink_open.
class TestHyperLink : public QObject
{
    Q_OBJECT

private:
    // Declared before m_page and therefore destroyed after it, so a link on the last page is gone
    // before the recorder it was given.
    RecordingMessages m_messages;
    std::unique_ptr<QWidget> m_page;

    // A shown page with one link placed like a template's static control.
    template <class Link = CHyperLink>
    Link* MakeLink(const QString& text, const QRect& rect = {10, 10, 150, 20},
                   Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop)
    {
        // Assigning a new page deletes the previous one together with its link, so a pointer from
        // an earlier call must not be used after this one.
        m_page = std::make_unique<QWidget>();
        m_page->resize(400, 200);
        // The page is the link's parent and deletes it; callers get a plain pointer they do not
        // own.
        auto* link = new Link(m_messages, text, m_page.get());
        link->setAlignment(alignment);
        // Alignment and rectangle are in place before the caller runs Bind, which fits the link
        // from both.
        link->setGeometry(rect);
        m_page->show();
        // Only a warning, because QVERIFY returns without a value and cannot be used in a function
        // that returns a pointer.
        if (!QTest::qWaitForWindowExposed(m_page.get())) {
            qWarning("page not exposed");
        }
        return link;
    }

    void Hover(QWidget* link) { QTest::mouseMove(link, link->rect().center()); }
    // This point lies in the bottom right corner of the 400 by 200 page, far below a link placed
    // at y = 10.
    void Leave() { QTest::mouseMove(m_page.get(), {390, 190}); }

private slots:
    void bindingFillsTheEmptyUrlOrText()
    {
        CHyperLink* named = MakeLink(QStringLiteral("Help"));
        // No address was set, so Bind takes the text "Help" as the address, and the tooltip shows
        // the address.
        named->Bind();
        QCOMPARE(named->GetLinkUrl(), QStringLiteral("Help"));
        QCOMPARE(named->toolTip(), QStringLiteral("Help"));
        QCOMPARE(named->text(), QStringLiteral("Help"));
        // A new address after binding is the new tooltip; the text stays.
        named->SetLinkUrl(QStringLiteral("https://www.quorvel.example/"));
        QCOMPARE(named->toolTip(), QStringLiteral("https://www.quorvel.example/"));
        QCOMPARE(named->text(), QStringLiteral("Help"));

        // The opposite case: the address is set and the text is empty, so Bind copies the address
        // into the text. The page behind `named` is deleted here.
        CHyperLink* bare = MakeLink(QString());
        bare->SetLinkUrl(QStringLiteral("https://forum.quorvel.example/"));
        bare->Bind();
        QCOMPARE(bare->text(), QStringLiteral("https://forum.quorvel.example/"));
        QCOMPARE(bare->toolTip(), QStringLiteral("https://forum.quorvel.example/"));
    }

    void handCursor()
    {
        CHyperLink* link = MakeLink(QStringLiteral("Help"));
        link->Bind();
        QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
    }

    void underlineModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("atRest");
        QTest::addColumn<bool>("hovered");
        // This is the one mode in which the underline differs between rest and hover; the other
        // two rows expect the same value twice.
        QTest::newRow("while hovering") << int(CHyperLink::kUnderlineHover) << false << true;
        QTest::newRow("never") << int(CHyperLink::kUnderlineNever) << false << false;
        QTest::newRow("always") << int(CHyperLink::kUnderlineAlways) << true << true;
    }

    void underlineModes()
    {
        QFETCH(int, mode);
        QFETCH(bool, atRest);
        QFETCH(bool, hovered);
        CHyperLink* link = MakeLink(QStringLiteral("Forgot your password?"));
        link->Bind();
        link->SetUnderlineMode(mode);
        QCOMPARE(link->font().underline(), atRest);
        // The colour does not depend on the underline mode: each row expects the same change to
        // the hover colour and back.
        QCOMPARE(TextColour(*link), kLinkColour);

        Hover(link);
        // QVERIFY does not retry, so the link must already know that it is hovered when mouseMove
        // returns.
        QVERIFY(link->IsOver());
        QCOMPARE(link->font().underline(), hovered);
        QCOMPARE(TextColour(*link), kHoverColour);

        Leave();
        QVERIFY(!link->IsOver());
        QCOMPARE(link->font().underline(), atRest);
        QCOMPARE(TextColour(*link), kLinkColour);
    }

    void fitsToItsText_data()
    {
        QTest::addColumn<int>("alignment");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QString>("expected"); // which edges stay: the rest follow the text
        QTest::newRow("left, top")
            << int(Qt::AlignLeft | Qt::AlignTop) << QRect(20, 30, 200, 40) << "left top";
        // With a text 180 pixels wide, the right edge stays at 200 + 10 = 210 and the left edge
        // moves to 30.
        QTest::newRow("right grows to the left")
            << int(Qt::AlignRight | Qt::AlignTop) << QRect(200, 30, 10, 40) << "right top";
        QTest::newRow("centred both ways")
            << int(Qt::AlignHCenter | Qt::AlignVCenter) << QRect(20, 30, 301, 41) << "centre";
    }

    void fitsToItsText()
    {
        QFETCH(int, alignment);
        QFETCH(QRect, rect);
        QFETCH(QString, expected);
        const QString text = QStringLiteral("Don't have a Quorvel account?");
        CHyperLink* link = MakeLink(text, rect, Qt::Alignment(alignment));
        // The expected size is measured with the underline switched on, whatever the link's font
        // shows at rest.
        QFont underlined = link->font();
        underlined.setUnderline(true);
        const QFontMetrics metrics(underlined);
        const int width = metrics.horizontalAdvance(text);
        const int height = metrics.height();
        link->Bind();

        const QRect fitted = link->geometry();
        QCOMPARE(fitted.width(), width);
        if (expected == QLatin1String("left top")) {
            QCOMPARE(fitted, QRect(rect.left(), rect.top(), width, height));
        } else if (expected == QLatin1String("right top")) {
            // Makes sure that the text really is wider than the 10 pixel rectangle; otherwise this
            // row would not test growth to the left. Below, x() + width() gives the true edge, as
            // QRect::right() is one less.
            QVERIFY(width > rect.width());
            QCOMPARE(fitted, QRect(rect.x() + rect.width() - width, rect.top(), width, height));
        } else {
            // Each side moves by half the difference, rounded toward zero.
            const int dx = (rect.width() - width) / 2;
            const int dy = (rect.height() - height) / 2;
            QCOMPARE(fitted.left(), rect.left() + dx);
            QCOMPARE(fitted.top(), rect.top() + dy);
            QCOMPARE(fitted.x() + fitted.width(), rect.x() + rect.width() - dx);
            QCOMPARE(fitted.y() + fitted.height(), rect.y() + rect.height() - dy);
        }
    }

    void commandLinkOnlyNotifies()
    {
        auto* link = MakeLink<CHyperLinkCommand>(QStringLiteral("Don't have a Quorvel account?"));
        link->SetLinkUrl(QStringLiteral("https://www.quorvel.example/"));
        link->Bind();
        // In place before the click, so an attempt to open the address would be recorded and make
        // the last check fail.
        FakeXdgOpen opener;
        QSignalSpy clicked(link, &CHyperLinkCommand::linkClicked);
        QTest::mouseClick(link, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        // The signal carries the link itself, so one receiver can tell several links apart.
        QCOMPARE(clicked.first().first().value<CHyperLinkCommand*>(), link);
        QVERIFY(!link->IsVisited());
        QVERIFY(m_messages.shown.isEmpty());
        QVERIFY(opener.Opened().isEmpty());

        // A press that ends outside the link is no click.
        QTest::mousePress(link, Qt::LeftButton);
        QTest::mouseRelease(m_page.get(), Qt::LeftButton, {}, {390, 190});
        QCOMPARE(clicked.count(), 1);
    }
};

// The Q_OBJECT class is defined in a .cpp file, so its generated .moc has to be included after it.
QTEST_MAIN(TestHyperLink)
#include "tst_hyperlink.moc"
