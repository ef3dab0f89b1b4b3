// The toolkit layer's rules: how positions are stored, how windows come and
// go, how timers run, and which control takes the mouse.

#include "test_form.h"

#include <QElapsedTimer>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <optional>

using namespace kestrava;
using kestrava::testing::TestForm;

// A second window class, for the lifecycle rules.
class OtherForm final : public Form {
public:
    // It has no controls and is a framed tool window rather than a borderless one, so it gives
    // Forms a second kind of window and exercises the frame rules.
    OtherForm() : Form(kDescription, {}) {}
    static constexpr FormDescription kDescription = {
        .caption = u"Other window",
        .borderStyle = BorderStyle::FixedToolWindow,
        .controlBox = true,
        .maxButton = false,
        .minButton = false,
        .showInTaskbar = false,
        .backColor = {0x00000000},
        .startUpPosition = StartUpPosition::CenterScreen,
        .clientWidth = 3000,
        .clientHeight = 1500,
    };
};

// A window loaded from another window's handler; its load moves its picture.
class LoadedForm final : public Form {
public:
    LoadedForm() : Form(kForm, kControls)
    {
        // Set in the constructor, this runs when the window loads. It moves Pic from 150 to 1500
        // twips and doubles its width, so a test can tell whether the window was shown before or
        // after its load ran.
        onLoad = [this] {
            Pic.Left = 1500;
            Pic.Width = 600;
        };
    }
    static constexpr FormDescription kForm = {
        .caption = u"Loaded window",
        .borderStyle = BorderStyle::None,
        .controlBox = false,
        .maxButton = false,
        .minButton = false,
        .showInTaskbar = true,
        .backColor = {0x00FFFFFF},
        .startUpPosition = StartUpPosition::CenterScreen,
        .clientWidth = 3000,
        .clientHeight = 1500,
    };
    static constexpr ControlDescription kControls[] = {
        image("Pic", {150, 150, 300, 300}, {.stretch = true}),
    };
    KESTRAVA_CONTROL(Image, Pic);
};

// The geometry a widget had each time it was moved or resized.
class PlacementLog final : public QObject {
public:
    // Installs itself on the widget at once, so only placements made after construction are
    // logged.
    explicit PlacementLog(QWidget* widget) : m_widget(widget) { widget->installEventFilter(this); }
    QList<QRect> moves;
    QList<QRect> resizes;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_widget && event->type() == QEvent::Move)
            moves << m_widget->geometry();
        if (watched == m_widget && event->type() == QEvent::Resize)
            resizes << m_widget->geometry();
        // Returning false lets every event reach the widget unchanged; the log only watches.
        return false;
    }

private:
    QWidget* m_widget;
};

class TestToolkit : public QObject {
    Q_OBJECT

private:
    int m_exits = 0;
    // The windows' owner, made afresh for each test.
    std::optional<Forms> m_forms;

    // Converts a position in twips to a pixel point with the same rounding the controls use, so
    // data rows can be written in the form's own units.
    static QPoint pixelPoint(double leftTwips, double topTwips)
    {
        return {toPixels(leftTwips), toPixels(topTwips)};
    }

private slots:
    void init()
    {
        m_exits = 0;
        // The callback counts each time Forms calls its exit callback; the lifecycle tests check
        // that count.
        m_forms.emplace([this] { ++m_exits; });
    }
    // Drops the owner after each test, so the next test starts from a fresh Forms.
    void cleanup() { m_forms.reset(); }

    void pixelsFromTwips_data()
    {
        QTest::addColumn<double>("twips");
        QTest::addColumn<int>("pixels");
        // These rows pin 15 twips to a pixel: 8540 / 15 is 569.33, rounded to 569; 202.5 is
        // exactly 13.5 pixels and rounds up to 14; 2417.5 gives 161.17, hence 161.
        QTest::newRow("whole pixel") << 8540.0 << 569;
        QTest::newRow("half rounds up") << 202.5 << 14;
        QTest::newRow("below half") << 2417.5 << 161;
        QTest::newRow("left line at 4 twips") << 4.0 << 0;
        // Halves round away from zero on both sides: -7.5 twips is -0.5 pixels and becomes -1, and
        // -2380 is -158.67, so -159.
        QTest::newRow("negative half away from zero") << -7.5 << -1;
        QTest::newRow("list slid out") << -2380.0 << -159;
    }
    void pixelsFromTwips()
    {
        QFETCH(double, twips);
        QFETCH(int, pixels);
        QCOMPARE(toPixels(twips), pixels);
    }

    // Values are worked out in double precision and stored in single
    // precision; what is read back is exactly the stored value.
    void positionsAreStoredInSinglePrecision()
    {
        TestForm form;
        // 0.1 has no exact float. The property reads back 0.1f, which differs from the double 0.1,
        // so it keeps a float rather than the double assigned.
        form.Front.Left = 0.1;
        QCOMPARE(double(form.Front.Left), double(0.1f));
        QVERIFY(double(form.Front.Left) != 0.1);

        form.Front.Left = 16777217.0; // not representable as a float
        QCOMPARE(form.Front.Left.value(), 16777216.0f);
        form.Front.Left += 1; // 16777217 again rounds back down
        QCOMPARE(form.Front.Left.value(), 16777216.0f);

        // 2417.5 - 65 = 2352.5 is exact in a float, so the compound assignment loses nothing here.
        form.Front.Left = 2417.5;
        form.Front.Left -= 65;
        QCOMPARE(form.Front.Left.value(), 2352.5f);
    }

    void controlsFollowTheirTwips()
    {
        TestForm form;
        form.Front.Left = 1500;
        form.Front.Top = 202.5;
        // Width and height come from the rounded edges, not from the rounded size. With the
        // 900-twip size these imply, the left edge is 100 and the right toPixels(2400) = 160, so
        // 60 wide. The top 202.5 rounds to 14 and the bottom 1102.5 to 74, so 60 high.
        const QRect expected(100, 14, toPixels(1500 + 900) - 100, toPixels(202.5 + 900) - 14);
        QCOMPARE(form.Front.widget()->geometry(), expected);
        form.Front.Visible = false;
        QVERIFY(form.Front.widget()->isHidden());
    }

    // Whatever event runs a handler, a control it moves and resizes is placed
    // once, when the handler returns, and never on the way (the left edge
    // moved with the width not yet changed).
    void handlerPlacesAControlOnceWhereItEnds_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("click") << "click";
        QTest::newRow("mouse down") << "mouse down";
        QTest::newRow("timer tick") << "timer";
        QTest::newRow("double-click on the list") << "double-click";
        QTest::newRow("Enter on the list") << "enter";
    }
    void handlerPlacesAControlOnceWhereItEnds()
    {
        QFETCH(QString, entry);
        // Shown and exposed, so the events below go through real widgets with real geometry.
        TestForm& form = Show<TestForm>();
        QVERIFY(QTest::qWaitForWindowExposed(form.window()));
        QWidget* front = form.Front.widget();
        auto* list = static_cast<QListWidget*>(form.List1.widget());
        PlacementLog log(front);
        int runs = 0;
        // The guard lets only the first run move the control. A handler fired more than once, such
        // as a timer ticking again before it is disabled, cannot shift it further and spoil the
        // expected geometry.
        const auto step = [&] {
            if (runs++ > 0)
                return;
            form.Front.Left -= 150;
            form.Front.Width += 150;
            form.Front.Top += 300;
        };
        // The centre of the second row. The single click sent before the double-click or Enter
        // selects it, so those act on a selected entry.
        const QPoint row = list->visualItemRect(list->item(1)).center();
        if (entry == "click") {
            form.Front.onClick = step;
            QTest::mouseClick(front, Qt::LeftButton);
        } else if (entry == "mouse down") {
            form.Front.onMouseDown = [&](int, int, float, float) { step(); };
            QTest::mouseClick(front, Qt::LeftButton);
        } else if (entry == "timer") {
            form.Timer2.onTimer = [&] {
                step();
                form.Timer2.Enabled = false;
            };
            form.Timer2.Enabled = true;
        } else if (entry == "double-click") {
            form.List1.onDblClick = step;
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row);
        } else {
            form.List1.onDblClick = step;
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row);
            QTest::keyClick(list, Qt::Key_Return);
        }
        // QTRY_ spins the event loop, which the timer row needs before its tick can run.
        QTRY_COMPARE(runs, 1);
        // Front starts at 300, 300 twips, 900 by 900. Afterwards the left is 150 (10 px) and the
        // top 600 (40 px). The width is 1050, so the right edge 1200 is 80 px and the widget 70
        // wide; the height stays 60.
        const QRect placed(10, 40, 70, 60);
        QCOMPARE(front->geometry(), placed);
        // One entry in each log shows that no intermediate placement, such as the new left with
        // the old width, ever reached the widget.
        QCOMPARE(log.moves, QList<QRect>{placed});
        QCOMPARE(log.resizes, QList<QRect>{placed});
    }

    // Inside a handler the properties read back as assigned, the size of a
    // label that fits its caption included, and a control's widget, asked
    // for, is where its properties say; the label is placed once.
    void handlerReadsBackWhatItAssigned()
    {
        TestForm& form = Show<TestForm>();
        QVERIFY(QTest::qWaitForWindowExposed(form.window()));
        QWidget* label = form.Label1.widget();
        PlacementLog labelLog(label);
        const QString caption = QStringLiteral("正在导入数据...");
        // The label's own font gives the pixel width it must fit, so the expectation does not
        // depend on which fonts the platform has.
        const int captionPx = label->fontMetrics().horizontalAdvance(caption);
        double widthInside = 0, heightInside = 0;
        QRect frontInside;
        form.Back.onClick = [&] {
            form.Label1.Caption = caption;
            widthInside = form.Label1.Width;
            heightInside = form.Label1.Height;
            form.Front.Left -= 150;
            // Asking for the widget mid-handler brings it to the current properties: the left at
            // 150 twips is 10 px with the width still 900, so 60 wide.
            frontInside = form.Front.widget()->geometry();
            form.Front.Width += 150;
        };
        QTest::mouseClick(form.Back.widget(), Qt::LeftButton, {}, QPoint(5, 5));
        // The width read inside the handler is already fitted to the new caption, its pixel
        // advance at 15 twips a pixel. The height is the 12-pixel line, 180 twips.
        QCOMPARE(widthInside, toTwips(captionPx));
        QCOMPARE(heightInside, 180.0);
        QCOMPARE(frontInside, QRect(10, 20, 60, 60));
        // After the handler the width change lands as well: 1050 twips ending at 1200, which is 80
        // px, so 70 wide.
        QCOMPARE(form.Front.widget()->geometry(), QRect(10, 20, 70, 60));
        const QRect labelPlaced(200, 18, captionPx, 16); // its line, and 2 pixels above and below
        QCOMPARE(label->geometry(), labelPlaced);
        // Reading the label's size inside the handler must not place it early; it is moved and
        // resized once.
        QCOMPARE(labelLog.moves, QList<QRect>{labelPlaced});
        QCOMPARE(labelLog.resizes, QList<QRect>{labelPlaced});
    }

    // A window loaded from another window's handler is shown with its
    // controls where its load put them, before that handler returns.
    void windowLoadedFromAHandlerIsShownPlaced()
    {
        TestForm& form = Show<TestForm>();
        QRect picInside;
        bool shownInside = false;
        form.Front.onClick = [&] {
            // Show from inside a handler must load, place and show the new window before control
            // comes back here.
            LoadedForm& loaded = Show<LoadedForm>();
            shownInside = loaded.window()->isVisible();
            // Straight from the window, not through the control.
            if (auto* pic = loaded.window()->findChild<QWidget*>(QStringLiteral("Pic")))
                picInside = pic->geometry();
        };
        form.Front.click();
        QVERIFY(shownInside);
        // Pic as its load left it: 1500, 150, 600 and 300 twips give 100, 10, 40 and 20 pixels.
        // Its designed left of 150 twips would show as 10.
        QCOMPARE(picInside, QRect(100, 10, 40, 20));
    }

    // A list slides by copying what is drawn (it is opaque to Qt), so it has
    // to cover its whole rectangle: no pixel of it may be left to whatever
    // was there before.
    void listCoversItsWholeRectangle()
    {
        TestForm& form = Show<TestForm>();
        QVERIFY(QTest::qWaitForWindowExposed(form.window()));
        QWidget* list = form.List1.widget();
        // The image starts fully transparent, so any pixel the list does not paint keeps alpha 0
        // and is counted below.
        QImage drawn(list->size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        list->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
        int uncovered = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                uncovered += qAlpha(drawn.pixel(x, y)) < 255;
        QCOMPARE(uncovered, 0);
    }

    void borderlessWindowOuterSizeIsClientSize()
    {
        TestForm form;
        QCOMPARE(double(form.Width), 6000.0);
        QCOMPARE(double(form.Height), 4500.0);
        form.Width = 4785;
        form.Height = 2685;
        QCOMPARE(double(form.Width), 4785.0);
        QCOMPARE(form.ScaleWidth(), 4785.0);
        // 4785 by 2685 twips at 15 a pixel is 319 by 179, so the window widget takes exactly the
        // set size, with no frame added.
        QCOMPARE(form.window()->size(), QSize(319, 179));
    }

    // A framed window's frame is known only once a window manager has
    // mapped it; until then a Width set reads back as it was set.
    void framedWindowKeepsTheOuterWidthSetBeforeItsFrameIsKnown()
    {
        OtherForm form;
        form.Width = 6195;
        // Height 1500 is the client height with no frame added. The set width is kept as assigned
        // rather than worked out from a frame not yet known.
        QCOMPARE(double(form.Width), 6195.0);
        QCOMPARE(double(form.Height), 1500.0);
    }

    void showLoadsOnceAndOnlyRaisesAfterwards()
    {
        TestForm& first = Show<TestForm>();
        // loads counts the runs of TestForm's load; Show loads the window on first use.
        QCOMPARE(first.loads, 1);
        QVERIFY(first.window()->isVisible());
        TestForm& again = Show<TestForm>();
        // A second Show returns the same instance without loading it again, and Forms still holds
        // one window.
        QCOMPARE(&again, &first);
        QCOMPARE(again.loads, 1);
        QCOMPARE(Forms::count(), 1);
    }

    void unloadFromOwnHandlerDestroysTheWindowAndShowLoadsAfresh()
    {
        TestForm& form = Show<TestForm>();
        // A QPointer turns null once the window widget is destroyed, which shows that Unload
        // deleted it rather than hid it.
        QPointer<QWidget> window = form.window();
        int ticks = 0;
        form.Timer2.onTimer = [&] {
            ++ticks;
            form.Unload();
        };
        form.Timer2.Enabled = true;
        QTRY_VERIFY(window.isNull());
        // Although Unload ran inside the tick, the timer must stop with the window: a single tick.
        QCOMPARE(ticks, 1);
        QCOMPARE(Forms::Loaded<TestForm>(), nullptr);
        QCOMPARE(m_exits, 1); // it was the last window
        QTest::qWait(60); // many of the timer's periods: time for a tick that must not come
        QCOMPARE(ticks, 1);

        // After the unload, Show builds a new instance, whose load runs once.
        TestForm& fresh = Show<TestForm>();
        QCOMPARE(fresh.loads, 1);
        QVERIFY(fresh.window() != nullptr);
    }

    void closingAWindowUnloadsIt()
    {
        Show<TestForm>();
        OtherForm& other = Show<OtherForm>();
        // close() returning true means the close was accepted. It unloads OtherForm while TestForm
        // stays loaded, so the exit callback is not called.
        QVERIFY(other.window()->close());
        QCOMPARE(Forms::Loaded<OtherForm>(), nullptr);
        QVERIFY(Forms::Loaded<TestForm>() != nullptr);
        QCOMPARE(m_exits, 0);
    }

    void endStopsEveryHandlerAndEveryWindow()
    {
        TestForm& form = Show<TestForm>();
        Show<OtherForm>();
        int ticks = 0;
        int clicks = 0;
        form.Timer2.onTimer = [&] { ++ticks; };
        form.Front.onClick = [&] { ++clicks; };
        form.Timer2.Enabled = true;
        QTRY_VERIFY(ticks > 0);
        QWidget* window = form.window();
        // End calls the exit callback once and hides every window. OtherForm is still Loaded
        // afterwards, since its window is dereferenced below.
        End();
        QCOMPARE(m_exits, 1);
        QVERIFY(!window->isVisible());
        QVERIFY(!Forms::Loaded<OtherForm>()->window()->isVisible());
        const int ticksAtEnd = ticks;
        // After End, a programmatic click must not reach the handler, and the timer must not tick
        // again.
        form.Front.click();
        QTest::qWait(60); // many of the timer's periods: time for a tick that must not come
        QCOMPARE(ticks, ticksAtEnd);
        QCOMPARE(clicks, 0);
    }

    // Enabling a running timer leaves its countdown alone.
    void enablingARunningTimerDoesNotRestartIt()
    {
        TestForm form;
        QElapsedTimer clock;
        qint64 tickedAt = -1;
        form.Timer1.onTimer = [&] {
            if (tickedAt < 0)
                tickedAt = clock.elapsed();
        };
        clock.start();
        form.Timer1.Enabled = true;
        QTest::qWait(600); // well into the first period
        // Enabling again partway through. The 1400 ms bound checks that the first tick is timed
        // from the first enable, at 0, and not from this one.
        form.Timer1.Enabled = true;
        QTRY_VERIFY_WITH_TIMEOUT(tickedAt >= 0, 3000);
        QVERIFY2(tickedAt < 1400, qPrintable(QStringLiteral("first tick after %1 ms").arg(tickedAt)));
    }

    void shortIntervalsTickNoFasterThanFifteenMilliseconds()
    {
        TestForm form;
        // Timer2's period is held at the 15 ms floor, while an interval of 40 lies above the floor
        // and is kept.
        QCOMPARE(form.Timer2.period(), 15);
        form.Timer1.Interval = 40;
        QCOMPARE(form.Timer1.period(), 40);
        int ticks = 0;
        QElapsedTimer clock;
        form.Timer2.onTimer = [&] {
            if (++ticks == 20)
                form.Timer2.Enabled = false;
        };
        clock.start();
        form.Timer2.Enabled = true;
        QTRY_COMPARE_WITH_TIMEOUT(ticks, 20, 5000);
        // Twenty ticks of at least 15 ms each take 300 ms. The 280 ms bound leaves slack for
        // timing jitter and still fails on faster ticking.
        QVERIFY2(clock.elapsed() >= 280, qPrintable(QString::number(clock.elapsed())));
    }

    // The front picture takes the mouse where two overlap; a line never
    // does; a label takes it and does nothing.
    void frontmostControlTakesTheMouse_data()
    {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<QString>("taker");
        QTest::newRow("front only") << pixelPoint(400, 400) << "Front";
        QTest::newRow("overlap") << pixelPoint(1000, 1000) << "Front";
        QTest::newRow("back only") << pixelPoint(1500, 1500) << "Back";
        // A pixel point on the line: the line lets the click through to the back picture beneath
        // it.
        QTest::newRow("on the line, over the back picture") << QPoint(60, 120) << "Back";
        // The label takes the mouse but runs neither picture's handlers, so nothing is recorded.
        // The same holds for bare background and for the list, which lies above Back at that
        // point.
        QTest::newRow("label") << pixelPoint(3050, 350) << "";
        QTest::newRow("bare background") << pixelPoint(5000, 4000) << "";
        QTest::newRow("list above the back picture") << pixelPoint(2000, 2000) << "";
    }
    void frontmostControlTakesTheMouse()
    {
        QFETCH(QPoint, point);
        QFETCH(QString, taker);
        TestForm& form = Show<TestForm>();
        QVERIFY(QTest::qWaitForWindowExposed(form.window()));
        QStringList clicks;
        QStringList downs;
        form.Front.onClick = [&] { clicks << "Front"; };
        form.Back.onClick = [&] { clicks << "Back"; };
        form.Front.onMouseDown = [&](int button, int, float, float) { downs << QStringLiteral("Front %1").arg(button); };
        form.Back.onMouseDown = [&](int button, int, float, float) { downs << QStringLiteral("Back %1").arg(button); };

        // Through the window, so that Qt's own routing picks the control.
        QTest::mouseClick(form.window()->windowHandle(), Qt::LeftButton, {}, point);
        // The taker gets exactly one click and one mouse-down, reported as button 1 for the left
        // button. Nothing is recorded when no picture takes the point.
        QCOMPARE(clicks, taker.isEmpty() ? QStringList() : QStringList{taker});
        QCOMPARE(downs, taker.isEmpty() ? QStringList() : QStringList{taker + " 1"});
    }

    void mouseDownReportsButtonShiftAndPlaceInTwips()
    {
        TestForm& form = Show<TestForm>();
        QVERIFY(QTest::qWaitForWindowExposed(form.window()));
        QList<QList<int>> seen;
        int clicks = 0;
        form.Back.onMouseDown = [&](int button, int shift, float x, float y) {
            seen.append({button, shift, int(x), int(y)});
        };
        form.Back.onClick = [&] { ++clicks; };
        QWidget* back = form.Back.widget();
        // The press carries the modifiers and the release sends none, so the reported shift state
        // must come from the press.
        QTest::mousePress(back, Qt::RightButton, Qt::ShiftModifier | Qt::ControlModifier, QPoint(10, 20));
        QTest::mouseRelease(back, Qt::RightButton, {}, QPoint(10, 20));
        QTest::mousePress(back, Qt::MiddleButton, Qt::AltModifier, QPoint(1, 2));
        QTest::mouseRelease(back, Qt::MiddleButton, {}, QPoint(1, 2));
        // Positions are reported in twips at 15 a pixel: (10, 20) becomes (150, 300) and (1, 2)
        // becomes (15, 30). Shift with Control maps to ShiftMask | CtrlMask, and Alt to AltMask.
        QCOMPARE(seen, (QList<QList<int>>{{RightButton, ShiftMask | CtrlMask, 150, 300}, {MiddleButton, AltMask, 15, 30}}));
        QCOMPARE(clicks, 0); // only the left button clicks
    }

    void stackingPutsWindowedControlsInFront()
    {
        TestForm form;
        QWidget* window = form.window();
        const QObjectList children = window->children();
        // A control's stacking position is its widget's index among the window's children.
        auto z = [&](const Control& c) { return children.indexOf(c.widget()); };
        // Later children are drawn above earlier ones.
        QVERIFY(z(form.Front) > z(form.Back));
        QVERIFY(z(form.Line1) > z(form.Front));
        QVERIFY(z(form.List1) > z(form.Line1));
    }

    void dblClickSeesTheEntryAlreadySelected()
    {
        TestForm& form = Show<TestForm>();
        QVERIFY(QTest::qWaitForWindowExposed(form.window()));
        // -1 means no entry is selected.
        QCOMPARE(form.List1.ListIndex(), qint16(-1));
        QList<int> seen;
        form.List1.onDblClick = [&] { seen << form.List1.ListIndex(); };
        auto* list = static_cast<QListWidget*>(form.List1.widget());
        const QPoint third = list->visualItemRect(list->item(2)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, third);
        QCOMPARE(form.List1.ListIndex(), qint16(2));
        QVERIFY(seen.isEmpty()); // a single click only selects
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(form.List1.ListIndex(), qint16(3));
        const QPoint second = list->visualItemRect(list->item(1)).center();
        // The selection stood at 3 before this double-click on the second row. The handler sees 1,
        // so the selection moves before onDblClick runs.
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second);
        QCOMPARE(seen, QList<int>{1});
    }

    // A single-selection list box ignores Ctrl, and Enter opens the selected
    // entry just as a double-click does; moving the selection opens nothing.
    void listOpensTheSelectedEntry_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<int>("selectedFirst"); // -1: nothing selected before the gesture
        QTest::addColumn<QList<int>>("opened");
        QTest::newRow("Ctrl + double-click on the selected row") << "ctrl-dblclick" << 2 << QList<int>{2};
        QTest::newRow("Ctrl + double-click on another row") << "ctrl-dblclick" << 4 << QList<int>{2};
        // A Ctrl click on the selected row leaves it selected at 2 and opens nothing.
        QTest::newRow("Ctrl + click on the selected row keeps it") << "ctrl-click" << 2 << QList<int>{};
        QTest::newRow("Enter") << "Return" << 3 << QList<int>{3};
        QTest::newRow("keypad Enter") << "Enter" << 3 << QList<int>{3};
        // Enter with no selection still opens, and the handler sees ListIndex -1.
        QTest::newRow("Enter with nothing selected") << "Return" << -1 << QList<int>{-1};
        QTest::newRow("Shift + Enter") << "shift-Return" << 3 << QList<int>{};
        QTest::newRow("arrows") << "arrows" << 1 << QList<int>{};
    }

    void listOpensTheSelectedEntry()
    {
        QFETCH(QString, gesture);
        QFETCH(int, selectedFirst);
        QFETCH(QList<int>, opened);
        TestForm& form = Show<TestForm>();
        QVERIFY(QTest::qWaitForWindowExposed(form.window()));
        auto* list = static_cast<QListWidget*>(form.List1.widget());
        list->setFocus();
        // ClearAndSelect leaves exactly the seeded row selected; a value of -1 clears the
        // selection altogether.
        if (selectedFirst >= 0 && selectedFirst < list->count()) {
            list->setCurrentRow(selectedFirst, QItemSelectionModel::ClearAndSelect);
        } else {
            list->clearSelection();
            list->setCurrentRow(-1);
        }
        QList<int> seen;
        form.List1.onDblClick = [&] { seen << form.List1.ListIndex(); };
        const QPoint third = list->visualItemRect(list->item(2)).center();
        if (gesture == QLatin1String("ctrl-dblclick")) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, third);
            // Whatever row was selected before, the Ctrl click selects the third row, so the
            // double-click opens 2.
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, third);
        } else if (gesture == QLatin1String("ctrl-click")) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, third);
            QCOMPARE(form.List1.ListIndex(), qint16(2));
        } else if (gesture == QLatin1String("Return")) {
            QTest::keyClick(list, Qt::Key_Return);
        } else if (gesture == QLatin1String("Enter")) {
            QTest::keyClick(list, Qt::Key_Enter, Qt::KeypadModifier);
        } else if (gesture == QLatin1String("shift-Return")) {
            QTest::keyClick(list, Qt::Key_Return, Qt::ShiftModifier);
        } else if (gesture == QLatin1String("arrows")) {
            // From row 1 these keys go to 2, 1, 0 and back to 1. Each step moves by exactly one,
            // and none opens the entry.
            for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Up, Qt::Key_Down}) {
                const qint16 before = form.List1.ListIndex();
                QTest::keyClick(list, key);
                QCOMPARE(form.List1.ListIndex(), qint16(before + (key == Qt::Key_Down ? 1 : -1)));
            }
        }
        QCOMPARE(seen, opened);
    }

    // A caption is set on its 12-pixel line and drawn whole: no glyph
    // reaches the edge of the label's widget, and none of its ink lies more
    // than a faint row outside the line the layout gives it.
    void labelGlyphsShowWhole_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::newRow("feedback instructions") << QStringLiteral("电视频道号为 播放页面上显示的频道号码 或者 直接输入电视频道名称(例如 FOX NEws)...");
        QTest::newRow("edition") << QStringLiteral("正式版");
        QTest::newRow("descenders and brackets") << QStringLiteral("gjpqy()[]{}|_国");
    }

    void labelGlyphsShowWhole()
    {
        QFETCH(QString, caption);
        TestForm form;
        form.Label1.Caption = caption;
        QCOMPARE(double(form.Label1.Height), 180.0);
        QWidget* label = form.Label1.widget();
        // The label is rendered at device pixel ratios of 1 and 2, as on ordinary and high-density
        // screens.
        for (qreal ratio : {1.0, 2.0}) {
            QImage ink(label->size() * ratio, QImage::Format_ARGB32_Premultiplied);
            ink.setDevicePixelRatio(ratio);
            ink.fill(Qt::transparent);
            label->render(&ink, QPoint(), QRegion(), QWidget::DrawChildren);
            // top and bottom are the first and last image rows holding any ink, in any column.
            int top = -1, bottom = -1;
            for (int y = 0; y < ink.height(); ++y)
                for (int x = 0; x < ink.width(); ++x)
                    if (qAlpha(ink.pixel(x, y)) > 0) {
                        top = top < 0 ? y : top;
                        bottom = y;
                    }
            QVERIFY2(top >= 0, "nothing drawn");
            // The widget reaches 2 pixels beyond the line each way.
            const int lineTop = int(2 * ratio);
            // At 2x the widget is 32 rows high and its line spans rows 4 to 27. At 1x it is 16
            // rows high and the line spans rows 2 to 13.
            const int lineBottom = int((2 + 12) * ratio) - 1;
            QVERIFY2(top > 0 && bottom < ink.height() - 1,
                     qPrintable(QStringLiteral("at %1x the ink reaches the widget's edge: rows %2..%3 of %4").arg(ratio).arg(top).arg(bottom).arg(ink.height())));
            // The ink may rise one pixel above the line and fall two below it. At 1x, together
            // with the edge check, that allows rows 1 to 14.
            QVERIFY2(top >= lineTop - ratio && bottom <= lineBottom + 2 * ratio,
                     qPrintable(QStringLiteral("at %1x the ink spans rows %2..%3, the line %4..%5").arg(ratio).arg(top).arg(bottom).arg(lineTop).arg(lineBottom)));
        }
    }

    void autoSizedLabelFitsItsCaptionFromAFixedTopLeft()
    {
        TestForm form;
        // The designed caption is shorter than the one set here, so the fitted width must grow.
        const double shortWidth = form.Label1.Width;
        form.Label1.Caption = QStringLiteral("正在导入数据...");
        QVERIFY(double(form.Label1.Width) > shortWidth);
        QCOMPARE(double(form.Label1.Left), 3000.0);
        // Fitting changes only the size; the top-left corner stays at 3000, 300 twips.
        QCOMPARE(double(form.Label1.Top), 300.0);
        const QFontMetrics metrics = form.Label1.widget()->fontMetrics();
        // The widget is exactly as wide as the caption's advance in the label's own font, with no
        // padding.
        QCOMPARE(form.Label1.widget()->width(), metrics.horizontalAdvance(form.Label1.Caption));
    }
};

QTEST_MAIN(TestToolkit)
#include "tst_toolkit.moc"
