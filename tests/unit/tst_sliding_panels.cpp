// The two slides of the main window, driven tick by tick.

#include "main_window.h"
#include "site_root_for_tests.h"

#include <QTest>

#include <functional>

using namespace kestrava;

namespace {

// A copy of the fields the list-panel slide moves, so that whole states can be compared after a
// slide.
struct PanelPlace {
    double image10, list1, browserLeft, browserWidth;
    short state;
};

struct ToolbarPlace {
    double image7, image8, image9, image11, browserHeight;
    bool image11Visible, image12Visible;
    short state;
};

PanelPlace panelOf(const Form2& f)
{
    return {f.Image10.Left, f.List1.Left, f.WebBrowser1.Left, f.WebBrowser1.Width, f.PanelState};
}

ToolbarPlace toolbarOf(const Form2& f)
{
    return {f.Image7.Left, f.Image8.Left, f.Image9.Left, f.Image11.Left, f.WebBrowser1.Height,
            f.Image11.Visible, f.Image12.Visible, f.ToolbarState};
}

// The relations that hold after every tick of either slide.
QString brokenRelation(const Form2& f)
{
    // When shown, List1 at 25 puts the handle at 2430 and the page view at 2600, and its width of
    // 6135 ends it at 8735. When hidden, List1 at −2380 gives 25 and 195, and a width of 8540
    // still ends at 8735. The function returns the first broken relation, or an empty string.
    if (double(f.Image10.Left) != double(f.List1.Left) + 2405)
        return QStringLiteral("handle not beside the list");
    if (double(f.WebBrowser1.Left) != double(f.Image10.Left) + 170)
        return QStringLiteral("page view not beside the handle");
    if (double(f.WebBrowser1.Left) + double(f.WebBrowser1.Width) != 8735)
        return QStringLiteral("page view's right edge moved");
    // The toolbar moves as one block. Image8 and Image9 sit 1200 and 2400 right of Image7, and
    // Image11 sits 360 left of it; when hidden these are 9000, 10200, 11400 and 8640.
    if (double(f.Image8.Left) != double(f.Image7.Left) + 1200 || double(f.Image9.Left) != double(f.Image7.Left) + 2400
        || double(f.Image11.Left) != double(f.Image7.Left) - 360)
        return QStringLiteral("toolbar controls apart");
    return {};
}

} // namespace

class TestSlidingPanels : public QObject {
    Q_OBJECT

    std::unique_ptr<Form2> m_form;

    // Clicks a control as its handler sees it, then runs the timer's ticks
    // until it stops, checking the relations after each. Returns the count.
    int slide(Image& handle, Timer& timer, void (Form2::*tick)(), const std::function<void(int)>& afterTick = {})
    {
        // The click only starts the timer. Ticks run by hand here, so the count is exact. The cap
        // of 1000 ends a timer that never switches itself off.
        handle.onClick();
        int ticks = 0;
        while (timer.Enabled && ticks < 1000) {
            (m_form.get()->*tick)();
            ++ticks;
            const QString broken = brokenRelation(*m_form);
            if (!broken.isEmpty()) {
                // QFAIL cannot be used in a function that returns a value, so the failure is
                // recorded with qFail and the loop is left.
                QTest::qFail(qPrintable(QStringLiteral("after tick %1: %2").arg(ticks).arg(broken)), __FILE__, __LINE__);
                break;
            }
            // Runs only after the relations hold. It gets the count of ticks so far, starting at
            // 1.
            if (afterTick)
                afterTick(ticks);
        }
        return ticks;
    }
    int panelSlide(const std::function<void(int)>& afterTick = {})
    {
        return slide(m_form->Image10, m_form->Timer1, &Form2::Timer1_Timer, afterTick);
    }
    int toolbarSlide(Image& arrow, const std::function<void(int)>& afterTick = {})
    {
        return slide(arrow, m_form->Timer2, &Form2::Timer2_Timer, afterTick);
    }

private slots:
    void initTestCase() { setSiteRootForTesting(QStringLiteral("http://127.0.0.1:9")); }
    void init()
    {
        // Each test gets a fresh form on which onLoad has already run, so both states start at 1.
        m_form = std::make_unique<Form2>();
        m_form->onLoad();
    }
    void cleanup() { m_form.reset(); }

    void clicksOnlyStartTheTimer()
    {
        m_form->Image10.onClick();
        QVERIFY(m_form->Timer1.Enabled);
        // Right after the clicks nothing has moved yet; only the timers are on.
        QCOMPARE(panelOf(*m_form).image10, 2430.0);
        QCOMPARE(m_form->PanelState, short(1));
        m_form->Image11.onClick();
        QVERIFY(m_form->Timer2.Enabled);
        QCOMPARE(toolbarOf(*m_form).image7, 5040.0);
    }

    void listPanelHidesAndShowsRepeatedly()
    {
        for (int round = 0; round < 3; ++round) {
            // Hiding takes 38 ticks and showing takes 37. Three rounds prove the panel returns to
            // the same places each time.
            QCOMPARE(panelSlide(), 38);
            PanelPlace hidden = panelOf(*m_form);
            QCOMPARE(hidden.image10, 25.0); // one step inside the limit
            QCOMPARE(hidden.list1, -2380.0); // right edge on the window's left edge
            QCOMPARE(hidden.browserLeft, 195.0);
            QCOMPARE(hidden.browserWidth, 8540.0);
            QCOMPARE(hidden.state, short(3));

            QCOMPARE(panelSlide(), 37);
            PanelPlace shown = panelOf(*m_form);
            QCOMPARE(shown.image10, 2430.0);
            QCOMPARE(shown.list1, 25.0);
            QCOMPARE(shown.browserLeft, 2600.0);
            QCOMPARE(shown.browserWidth, 6135.0);
            QCOMPARE(shown.state, short(1));
        }
    }

    void toolbarHidesAndShowsRepeatedly()
    {
        // The browser grows only on a hide's last tick.
        int hideTicks = toolbarSlide(m_form->Image11, [&](int tick) {
            const ToolbarPlace now = toolbarOf(*m_form);
            if (m_form->Timer2.Enabled)
                QCOMPARE(now.browserHeight, 4095.0);
            else
                QCOMPARE(now.browserHeight, 4745.0);
            Q_UNUSED(tick);
        });
        QCOMPARE(hideTicks, 40);
        ToolbarPlace hidden = toolbarOf(*m_form);
        QCOMPARE(hidden.image7, 9000.0);
        QCOMPARE(hidden.image8, 10200.0);
        QCOMPARE(hidden.image9, 11400.0);
        QCOMPARE(hidden.image11, 8640.0);
        QVERIFY(!hidden.image11Visible);
        QVERIFY(hidden.image12Visible);
        QCOMPARE(hidden.state, short(3));

        for (int round = 0; round < 3; ++round) {
            // The browser shrinks back on a show's first tick, never below 4095.
            int showTicks = toolbarSlide(m_form->Image12, [&](int tick) {
                const ToolbarPlace now = toolbarOf(*m_form);
                QCOMPARE(now.browserHeight, 4095.0);
                QVERIFY(!now.image12Visible);
                if (m_form->Timer2.Enabled)
                    QVERIFY(!now.image11Visible);
                Q_UNUSED(tick);
            });
            QCOMPARE(showTicks, 40);
            ToolbarPlace shown = toolbarOf(*m_form);
            // The show stops at 5139, so the next hide covers 3861 and takes 39 ticks of 99.
            QCOMPARE(shown.image7, 5139.0); // one step right of the design place
            QCOMPARE(shown.image8, 6339.0);
            QCOMPARE(shown.image9, 7539.0);
            QCOMPARE(shown.image11, 4779.0);
            QVERIFY(shown.image11Visible);
            QVERIFY(!shown.image12Visible);
            QCOMPARE(shown.state, short(1));

            QCOMPARE(toolbarSlide(m_form->Image11), 39); // later hides start from 5139
            QCOMPARE(toolbarOf(*m_form).image7, 9000.0);
            QCOMPARE(toolbarOf(*m_form).browserHeight, 4745.0);
        }
    }

    // Either arrow only starts the timer; the direction comes from the state.
    void eitherArrowDrivesTheToolbarEitherWay()
    {
        // Starting shown, the show arrow still gives a full 40-tick hide to state 3. The hide
        // arrow then brings the toolbar back to 5139.
        QCOMPARE(toolbarSlide(m_form->Image12), 40);
        QCOMPARE(m_form->ToolbarState, short(3));
        QCOMPARE(toolbarSlide(m_form->Image11), 40);
        QCOMPARE(toolbarOf(*m_form).image7, 5139.0);
    }

    void showNeverMakesTheBrowserShorterThanItsFloor()
    {
        QCOMPARE(toolbarSlide(m_form->Image11), 40);
        // The height is set to the floor after the hide, so a show that simply subtracted 650
        // would go below it.
        m_form->WebBrowser1.Height = 4095; // already at the floor when the show starts
        toolbarSlide(m_form->Image12, [&](int) { QCOMPARE(double(m_form->WebBrowser1.Height), 4095.0); });
    }

    void clicksDuringASlideChangeNothing()
    {
        // Clicks that land mid-slide neither reverse nor restart it. The tick counts and end
        // places match an undisturbed slide.
        int panelTicks = panelSlide([&](int tick) {
            if (tick % 5 == 0)
                m_form->Image10.onClick();
        });
        QCOMPARE(panelTicks, 38);
        QCOMPARE(panelOf(*m_form).image10, 25.0);

        int toolbarTicks = toolbarSlide(m_form->Image11, [&](int tick) {
            if (tick % 3 == 0)
                m_form->Image11.onClick();
        });
        QCOMPARE(toolbarTicks, 40);
        QCOMPARE(toolbarOf(*m_form).image7, 9000.0);
    }

    void bothSlidesTogetherEndAsIfAlone()
    {
        m_form->Image10.onClick();
        m_form->Image11.onClick();
        int panelTicks = 0;
        int toolbarTicks = 0;
        // The two timers are ticked in turn while either one runs. Each ends after the same count
        // it takes alone. The page view ends with the hidden panel's left edge and width and the
        // hidden toolbar's height.
        while (m_form->Timer1.Enabled || m_form->Timer2.Enabled) {
            if (m_form->Timer1.Enabled) {
                m_form->Timer1_Timer();
                ++panelTicks;
            }
            if (m_form->Timer2.Enabled) {
                m_form->Timer2_Timer();
                ++toolbarTicks;
            }
            QCOMPARE(brokenRelation(*m_form), QString());
        }
        QCOMPARE(panelTicks, 38);
        QCOMPARE(toolbarTicks, 40);
        QCOMPARE(panelOf(*m_form).browserLeft, 195.0);
        QCOMPARE(panelOf(*m_form).browserWidth, 8540.0);
        QCOMPARE(toolbarOf(*m_form).browserHeight, 4745.0);
        QCOMPARE(toolbarOf(*m_form).image7, 9000.0);
    }

    // The same slide, run by the real timers rather than by hand.
    void timersRunASlideToItsEnd()
    {
        m_form->Image10.onClick();
        m_form->Image11.onClick();
        // QTRY_VERIFY_WITH_TIMEOUT keeps processing events, so the real timers can fire, until
        // both stop or 10 seconds pass.
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->Timer1.Enabled && !m_form->Timer2.Enabled, 10000);
        QCOMPARE(panelOf(*m_form).image10, 25.0);
        QCOMPARE(toolbarOf(*m_form).image7, 9000.0);
        // QRect::right() is left + width − 1, so −1 means the list's last column lies just left of
        // the window.
        QCOMPARE(m_form->List1.widget()->geometry().right(), -1); // out of view
    }
};

QTEST_MAIN(TestSlidingPanels)
#include "tst_sliding_panels.moc"
