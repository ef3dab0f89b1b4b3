// Chinese typed into a page through the input methods Chinese users run,
// as they run them: each on a session bus of the test's own, with its
// pinyin engine, the viewer started with the desktop's usual variables for
// it (GTK_IM_MODULE, QT_IM_MODULE, XMODIFIERS), keys typed through X. The
// report typed into the feedback window's form is read back from the demo
// site's store: the Chinese typed, never the Latin keys.

#include "desktop.h"
#include "pictures.h"
#include "viewer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace kestrava::e2e;

namespace {

enum class Method { IBus, Fcitx5 };

// fcitx5's settings for a user whose only group holds the US keyboard and
// pinyin, pinyin active from the start in every field.
bool writeFcitx5Profile(const QString& home)
{
    const QString folder = home + QStringLiteral("/.config/fcitx5");
    if (!QDir().mkpath(folder))
        return false;
    QFile profile(folder + QStringLiteral("/profile"));
    QFile config(folder + QStringLiteral("/config"));
    if (!profile.open(QIODevice::WriteOnly) || !config.open(QIODevice::WriteOnly))
        return false;
    profile.write("[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=pinyin\n\n"
                  "[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n"
                  "[Groups/0/Items/1]\nName=pinyin\nLayout=\n\n"
                  "[GroupOrder]\n0=Default\n");
    config.write("[Behavior]\nActiveByDefault=True\nShareInputState=All\n");
    return true;
}

// Starts the input method on the desktop's bus and sets the variables a
// desktop sets for it; returns why not on failure.
QString startInputMethod(Desktop& desktop, Method method, const QString& home)
{
    const QString name = method == Method::IBus ? QStringLiteral("ibus") : QStringLiteral("fcitx");
    desktop.setVariable(QStringLiteral("GTK_IM_MODULE"), name);
    desktop.setVariable(QStringLiteral("QT_IM_MODULE"), name);
    desktop.setVariable(QStringLiteral("XMODIFIERS"), QStringLiteral("@im=") + name);
    if (method == Method::IBus) {
        // Its settings in memory: nothing of the test machine's user's.
        if (!desktop.startHelper(QStringLiteral("ibus-daemon"),
                                 {QStringLiteral("--xim"), QStringLiteral("--panel=disable"),
                                  QStringLiteral("--emoji-extension=disable"),
                                  QStringLiteral("--config=/usr/libexec/ibus-memconf")}))
            return desktop.error();
        // The daemon takes a moment to come up, and the engine to load.
        const bool ready = waitUntil([&] {
            desktop.run(QStringLiteral("ibus"), {QStringLiteral("engine"), QStringLiteral("libpinyin")});
            return desktop.run(QStringLiteral("ibus"), {QStringLiteral("engine")}).trimmed() == "libpinyin";
        }, 20000, 300);
        return ready ? QString() : QStringLiteral("ibus did not take its pinyin engine");
    }
    if (!writeFcitx5Profile(home))
        return QStringLiteral("could not write fcitx5's profile");
    if (!desktop.startHelper(QStringLiteral("fcitx5"), {}))
        return desktop.error();
    // Up once it answers on the bus.
    const bool ready = waitUntil([&] {
        bool ok = false;
        desktop.run(QStringLiteral("fcitx5-remote"), {}, &ok);
        return ok;
    }, 20000, 300);
    // Its pinyin engine loads its dictionaries after that.
    QTest::qWait(1500);
    return ready ? QString() : QStringLiteral("fcitx5 did not come up on the session bus");
}

} // namespace

class TestInputMethods : public QObject {
    Q_OBJECT

private slots:
    void chineseInTheFeedbackForm_data();
    void chineseInTheFeedbackForm();
};

void TestInputMethods::chineseInTheFeedbackForm_data()
{
    QTest::addColumn<Method>("method");
    QTest::addColumn<QString>("daemon");
    QTest::newRow("ibus with libpinyin") << Method::IBus << QStringLiteral("ibus-daemon");
    QTest::newRow("fcitx5 with its pinyin") << Method::Fcitx5 << QStringLiteral("fcitx5");
}

void TestInputMethods::chineseInTheFeedbackForm()
{
    QFETCH(Method, method);
    QFETCH(QString, daemon);
    QVERIFY2(!QStandardPaths::findExecutable(daemon).isEmpty(), qPrintable(daemon + QStringLiteral(" is not installed")));
    Desktop desktop;
    QVERIFY2(desktop.start(), qPrintable(desktop.error()));
    // The input method keeps its own files in the user's home: a home of
    // the test's own.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    desktop.setVariable(QStringLiteral("HOME"), home.path());
    // The session bus the input method and the viewer share.
    QVERIFY2(desktop.startSessionBus(), qPrintable(desktop.error()));
    const QString whyNot = startInputMethod(desktop, method, home.path());
    QVERIFY2(whyNot.isEmpty(), qPrintable(whyNot));

    DemoSite site;
    std::unique_ptr<Program> program;
    WindowId main = 0;
    KESTRAVA_START_VIEWER_ON(desktop, site, program, main);

    desktop.click(main, form2::Image9.centre());
    desktop.moveMouse(QPoint(5, 5));
    const WindowId feedback = desktop.waitForSteadyWindow(caption::feedback, 10000);
    QVERIFY(feedback);
    QVERIFY(site.waitForRequest(QStringLiteral("^/feedback/feedback\\.css$"), 10000));
    QVERIFY(desktop.makeActive(feedback));
    QTest::qWait(800); // the form drawn

    // A click on the page, then its fields from the keyboard: the
    // description (我们), back to the channel (你好), and Enter sends.
    desktop.click(feedback, QPointF(4 * 15, 4 * 15));
    QTest::qWait(300);
    desktop.keys({QStringLiteral("Tab"), QStringLiteral("Tab")});
    desktop.type(QStringLiteral("women"));
    QTest::qWait(300);
    desktop.keys({QStringLiteral("space")});
    QTest::qWait(300);
    desktop.keys({QStringLiteral("shift+Tab")});
    desktop.type(QStringLiteral("nihao"));
    QTest::qWait(300);
    const QImage composing = desktop.grab(feedback);
    desktop.keys({QStringLiteral("space")});
    QTest::qWait(300);
    const QImage typed = desktop.grab(feedback);
    desktop.keys({QStringLiteral("Return")});

    const bool stored = waitUntil([&] { return !site.reports().isEmpty(); }, 10000, 100);
    QVERIFY2(stored, qPrintable(QStringLiteral("no report was sent (screenshots %1, %2)")
                                    .arg(keepScreenshot(composing, QStringLiteral("input-method-composing")),
                                         keepScreenshot(typed, QStringLiteral("input-method-typed")))));
    const QJsonObject report = QJsonDocument::fromJson(site.reports().constFirst().toUtf8()).object();
    QCOMPARE(report.value(QStringLiteral("channel")).toString(), QStringLiteral("你好"));
    QCOMPARE(report.value(QStringLiteral("description")).toString(), QStringLiteral("我们"));
}

QTEST_GUILESS_MAIN(TestInputMethods)
#include "tst_input_methods.moc"
