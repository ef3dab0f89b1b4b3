// The splash window's own rules, without the web engine.

#include "site_root_for_tests.h"
#include "splash_window.h"

#include <QTest>

using namespace kestrava;

class TestSplash : public QObject {
    Q_OBJECT

private slots:
    // Every address the form requests is built on this root, so the expected browser address below
    // follows from it.
    void initTestCase() { setSiteRootForTesting(QStringLiteral("http://127.0.0.1:9")); }

    void loadShrinksTheWindowToItsPictureAndHidesTheBrowser()
    {
        Form1 form;
        QCOMPARE(double(form.Width), 5865.0);
        // Before onLoad the window keeps its designed width. onLoad shrinks it to 4785 by 2685
        // twips, which at 15 twips a pixel is the 319 by 179 pixels checked below.
        form.onLoad();
        QCOMPARE(double(form.Width), 4785.0);
        QCOMPARE(double(form.Height), 2685.0);
        QCOMPARE(form.window()->size(), QSize(319, 179));
        QVERIFY(double(form.WebBrowser1.Top) >= double(form.Height)); // wholly below the visible area
        QCOMPARE(form.WebBrowser1.requestedAddress(), QStringLiteral("http://127.0.0.1:9/tv/full.html"));
        QVERIFY(form.Timer1.Enabled);
        QCOMPARE(int(form.Timer1.Interval), 4000);
    }

    // The label shows whichever download event came last.
    void statusLabelFollowsTheDownloadEvents_data()
    {
        QTest::addColumn<QString>("events");
        QTest::addColumn<QString>("caption");
        QTest::newRow("none yet") << "" << "State";
        QTest::newRow("begun") << "b" << "正在导入数据...";
        QTest::newRow("complete") << "bc" << "数据导入完成";
        QTest::newRow("second download under way") << "bcb" << "正在导入数据...";
        QTest::newRow("several downloads, all done") << "bcbcbc" << "数据导入完成";
    }
    void statusLabelFollowsTheDownloadEvents()
    {
        QFETCH(QString, events);
        QFETCH(QString, caption);
        Form1 form;
        const double left = form.Label3.Left;
        // Each 'b' fires a download begin and any other character a completion, in string order.
        // An empty row fires nothing, so the label keeps its designed caption.
        for (QChar event : events)
            event == u'b' ? form.WebBrowser1.downloadBegin() : form.WebBrowser1.downloadComplete();
        QCOMPARE(form.Label3.Caption.value(), caption);
        // Changing the caption must not move the label's left edge.
        QCOMPARE(double(form.Label3.Left), left);
    }
};

QTEST_MAIN(TestSplash)
#include "tst_splash.moc"
