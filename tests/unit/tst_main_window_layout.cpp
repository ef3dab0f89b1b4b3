// The main window's load sequence lays its chrome out from its own size.

#include "channel_table.h"
#include "main_window.h"
#include "site_root_for_tests.h"

#include <QTest>

using namespace kestrava;

class TestMainWindowLayout : public QObject {
    Q_OBJECT

private slots:
    // The landing page address checked below is built from this root.
    void initTestCase() { setSiteRootForTesting(QStringLiteral("http://127.0.0.1:9")); }

    void loadSequence_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<double>("expected");
        // At the design size these rows follow the formulas that layoutFollowsTheLiveWindowSize
        // spells out: 8835 − 255 − 40 = 8540, 8835 / 2 − 2000 = 2417.5, 5565 − 330 = 5235, 5565 −
        // 165 = 5400 and 8835 − 20 = 8815.
        QTest::newRow("Image4.Left") << "Image4.Left" << 8540.0;
        QTest::newRow("Image5.Left") << "Image5.Left" << 8225.0;
        QTest::newRow("Image2.Left") << "Image2.Left" << 2417.5;
        QTest::newRow("Image3.Top") << "Image3.Top" << 5235.0;
        QTest::newRow("Line1.X1") << "Line1.X1" << 4.0;
        QTest::newRow("Line1.Y1") << "Line1.Y1" << 202.5;
        QTest::newRow("Line1.X2") << "Line1.X2" << 4.0;
        QTest::newRow("Line1.Y2") << "Line1.Y2" << 5400.0;
        QTest::newRow("Line2.X1") << "Line2.X1" << 8815.0;
        QTest::newRow("Line2.Y1") << "Line2.Y1" << 202.5;
        QTest::newRow("Line2.X2") << "Line2.X2" << 8815.0;
        QTest::newRow("Line2.Y2") << "Line2.Y2" << 5400.0;
        // Untouched by the load sequence.
        QTest::newRow("Image1.Top") << "Image1.Top" << 0.0;
        QTest::newRow("Image3.Left") << "Image3.Left" << 0.0;
        QTest::newRow("Image7.Left") << "Image7.Left" << 5040.0;
        QTest::newRow("Image10.Left") << "Image10.Left" << 2430.0;
        QTest::newRow("Image11.Left") << "Image11.Left" << 4680.0;
        QTest::newRow("Image12.Left") << "Image12.Left" << 8520.0;
        QTest::newRow("List1.Left") << "List1.Left" << 25.0;
        QTest::newRow("WebBrowser1.Left") << "WebBrowser1.Left" << 2600.0;
        QTest::newRow("WebBrowser1.Width") << "WebBrowser1.Width" << 6135.0;
        QTest::newRow("WebBrowser1.Height") << "WebBrowser1.Height" << 4095.0;
        QTest::newRow("Label1.Left") << "Label1.Left" << 8160.0;
        QTest::newRow("Label2.Left") << "Label2.Left" << 2640.0;
    }
    void loadSequence()
    {
        QFETCH(QString, setting);
        QFETCH(double, expected);
        Form2 form;
        form.onLoad();
        const QHash<QString, double> values = {
            {"Image4.Left", form.Image4.Left}, {"Image5.Left", form.Image5.Left},
            {"Image2.Left", form.Image2.Left}, {"Image3.Top", form.Image3.Top},
            {"Line1.X1", form.Line1.X1}, {"Line1.Y1", form.Line1.Y1},
            {"Line1.X2", form.Line1.X2}, {"Line1.Y2", form.Line1.Y2},
            {"Line2.X1", form.Line2.X1}, {"Line2.Y1", form.Line2.Y1},
            {"Line2.X2", form.Line2.X2}, {"Line2.Y2", form.Line2.Y2},
            {"Image1.Top", form.Image1.Top}, {"Image3.Left", form.Image3.Left},
            {"Image7.Left", form.Image7.Left}, {"Image10.Left", form.Image10.Left},
            {"Image11.Left", form.Image11.Left}, {"Image12.Left", form.Image12.Left},
            {"List1.Left", form.List1.Left}, {"WebBrowser1.Left", form.WebBrowser1.Left},
            {"WebBrowser1.Width", form.WebBrowser1.Width}, {"WebBrowser1.Height", form.WebBrowser1.Height},
            {"Label1.Left", form.Label1.Left}, {"Label2.Left", form.Label2.Left},
        };
        // QHash::value returns 0 for a misspelt key, which would pass the rows that expect 0.0. So
        // the row's name must be present first.
        QVERIFY(values.contains(setting));
        QCOMPARE(values.value(setting), expected);
    }

    void loadSetsBothPanelsShownAndAsksForTheLandingPage()
    {
        Form2 form;
        // Before onLoad both states are 0 and the page view has asked for nothing. onLoad alone
        // sets both states to 1 and requests the landing page.
        QCOMPARE(form.PanelState, short(0));
        QVERIFY(form.WebBrowser1.requestedAddress().isEmpty());
        form.onLoad();
        QCOMPARE(form.PanelState, short(1));
        QCOMPARE(form.ToolbarState, short(1));
        QCOMPARE(form.WebBrowser1.requestedAddress(), QStringLiteral("http://127.0.0.1:9/tv/full.html"));
    }

    // The layout reads the live sizes rather than assuming the design ones.
    void layoutFollowsTheLiveWindowSize()
    {
        Form2 form;
        form.Width = 9000;
        form.Height = 6000;
        // Setting Width and Height before onLoad must move the chrome. Image4 sits 295 in from the
        // right edge, Image2 sits 2000 left of centre (4500 − 2000 = 2500), Image3 and the end of
        // Line1 sit 330 and 165 above the bottom, and Line2 sits 20 in from the right.
        form.onLoad();
        QCOMPARE(double(form.Image4.Left), 9000.0 - 255 - 40);
        QCOMPARE(double(form.Image2.Left), 4500.0 - 1800 - 200);
        QCOMPARE(double(form.Image3.Top), 6000.0 - 330);
        QCOMPARE(double(form.Line2.X2), 8980.0);
        QCOMPARE(double(form.Line1.Y2), 6000.0 - 165);
    }

    void windowIsBorderlessAtItsDesignSize()
    {
        Form2 form;
        // Width and Height count fifteen units per pixel: 8835 / 15 = 589 and 5565 / 15 = 371 give
        // the window's pixel size.
        QCOMPARE(double(form.Width), 8835.0);
        QCOMPARE(double(form.Height), 5565.0);
        QCOMPARE(form.window()->size(), QSize(589, 371));
        QVERIFY(form.window()->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(form.Caption(), QStringLiteral("Kestrava"));
        // tag() hands back UTF-16 data, so it is read with fromUtf16 before it is compared.
        QCOMPARE(QString::fromUtf16(form.Image4.tag()), QStringLiteral("退出"));
        QCOMPARE(QString::fromUtf16(form.Image5.tag()), QStringLiteral("最小化"));
        // Image12, the arrow that brings the toolbar back, starts hidden, and neither slide timer
        // runs until a click.
        QVERIFY(!form.Image12.Visible);
        QVERIFY(!form.Timer1.Enabled && !form.Timer2.Enabled);
    }

    void channelListHoldsTheCatalogueInOrder()
    {
        Form2 form;
        // Each catalogue entry's position is its index in the list. A ListIndex of −1 means
        // nothing is selected yet.
        QCOMPARE(form.List1.ListCount(), kChannelCount);
        for (const ChannelEntry& channel : kChannels)
            QCOMPARE(form.List1.List(channel.position), QString::fromLatin1(channel.displayName));
        QCOMPARE(form.List1.ListIndex(), qint16(-1));
    }

    void channelAddressIsFoundByPositionAlone_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("address");
        // The address is the root, then "/tv/station/", the page code and ".html". Positions 8 and
        // 13 share the digits 80002 and differ only in the letter. Two entries named All Music, at
        // 7 and 24, carry different codes. So the lookup must go by position, never by name or
        // digits. Positions outside 0..25 give no address.
        QTest::newRow("first") << 0 << "R/tv/station/00001n.html";
        QTest::newRow("NASA TV") << 6 << "R/tv/station/00005a.html";
        QTest::newRow("first All Music") << 7 << "R/tv/station/10001m.html";
        QTest::newRow("C3TV, digits shared with Shop Channel") << 8 << "R/tv/station/80002n.html";
        QTest::newRow("Shop Channel") << 13 << "R/tv/station/80002a.html";
        QTest::newRow("second All Music") << 24 << "R/tv/station/40009m.html";
        QTest::newRow("last") << 25 << "R/tv/station/10011m.html";
        QTest::newRow("no row selected") << -1 << "";
        QTest::newRow("past the end") << 26 << "";
        QTest::newRow("far past the end") << 32767 << "";
        QTest::newRow("far before the start") << -32768 << "";
    }
    void channelAddressIsFoundByPositionAlone()
    {
        QFETCH(int, position);
        QFETCH(QString, address);
        const auto built = channelAddress(QStringLiteral("R"), position);
        // An empty optional becomes an empty string, which is what the out-of-range rows expect.
        QCOMPARE(built.value_or(QString()), address);
    }

    void pageCodesAreUniqueWhileNamesNeedNotBe()
    {
        QSet<QString> codes;
        for (const ChannelEntry& channel : kChannels) {
            const QString code = QString::fromLatin1(channel.pageCode);
            // Each code is five digits and one lowercase letter. The set's size equals
            // kChannelCount only when no two entries share a code, while display names may repeat.
            QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]{5}[a-z]$")).match(code).hasMatch(), channel.pageCode);
            codes.insert(code);
        }
        QCOMPARE(codes.size(), kChannelCount);
    }
};

QTEST_MAIN(TestMainWindowLayout)
#include "tst_main_window_layout.moc"
