// What the main window tells a screen reader: its picture buttons are push
// buttons with names and a Press action that clicks them, its labels are
// static text, its channel list lists the catalogue.

#include "about_window.h"
#include "channel_table.h"
#include "help_window.h"
#include "main_window.h"
#include "site_root_for_tests.h"

#include <QAccessible>
#include <QTest>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

using namespace kestrava;

namespace {

// Qt's accessibility interface for the control's widget. It can be null, which is why most tests
// QVERIFY it before use.
QAccessibleInterface* interfaceOf(const Control& control)
{
    return QAccessible::queryAccessibleInterface(control.widget());
}

using ControlOf = std::function<Control&(Form2&)>;
// Whether the control's click has happened, given the window and how many
// times the program asked to exit.
using Clicked = std::function<bool(Form2&, int exits)>;

} // namespace

// Registering these types lets them be QTest data columns.
Q_DECLARE_METATYPE(ControlOf)
Q_DECLARE_METATYPE(Clicked)

class TestAccessibility : public QObject {
    Q_OBJECT

    std::unique_ptr<Form2> m_form;
    // Counts calls to the exit callback given to Forms. init sets it back to zero.
    int m_exits = 0;
    // The windows' owner, made afresh for each test.
    std::optional<Forms> m_forms;

private slots:
    void initTestCase() { setSiteRootForTesting(QStringLiteral("http://127.0.0.1:9")); }
    // Forms is made before the window, and the window runs onLoad, so each test starts with a
    // freshly loaded window and a zero exit count.
    void init()
    {
        m_exits = 0;
        m_forms.emplace([this] { ++m_exits; });
        m_form = std::make_unique<Form2>();
        m_form->onLoad();
    }
    void cleanup()
    {
        // Destroys the window before its owner, the reverse of the order in init.
        m_form.reset();
        m_forms.reset();
    }

    void pictureButtonsArePushButtonsWithNames_data()
    {
        // Each row pairs an accessor for one control with the accessible name it must report.
        QTest::addColumn<ControlOf>("control");
        QTest::addColumn<QString>("name");
        // The two title bar buttons are named by their Tag.
        QTest::newRow("exit") << ControlOf([](Form2& f) -> Control& { return f.Image4; }) << "退出";
        QTest::newRow("minimise") << ControlOf([](Form2& f) -> Control& { return f.Image5; }) << "最小化";
        QTest::newRow("About") << ControlOf([](Form2& f) -> Control& { return f.Image7; }) << "关于";
        QTest::newRow("Help") << ControlOf([](Form2& f) -> Control& { return f.Image8; }) << "帮助";
        QTest::newRow("feedback") << ControlOf([](Form2& f) -> Control& { return f.Image9; }) << "Bug报告";
        QTest::newRow("list handle") << ControlOf([](Form2& f) -> Control& { return f.Image10; }) << "显示或隐藏频道列表";
        QTest::newRow("hide toolbar") << ControlOf([](Form2& f) -> Control& { return f.Image11; }) << "隐藏工具栏";
        QTest::newRow("show toolbar") << ControlOf([](Form2& f) -> Control& { return f.Image12; }) << "显示工具栏";
    }
    void pictureButtonsArePushButtonsWithNames()
    {
        QFETCH(ControlOf, control);
        QFETCH(QString, name);
        QAccessibleInterface* iface = interfaceOf(control(*m_form));
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::Button);
        QCOMPARE(iface->text(QAccessible::Name), name);
        QAccessibleActionInterface* actions = iface->actionInterface();
        QVERIFY(actions);
        // Press must be the only action offered, not just one among several.
        QCOMPARE(actions->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    }

    // The bars drag the window; they are pictures, not buttons, and offer
    // nothing to press.
    void barsArePicturesWithoutPress_data()
    {
        QTest::addColumn<ControlOf>("control");
        QTest::newRow("title strip") << ControlOf([](Form2& f) -> Control& { return f.Image1; });
        QTest::newRow("logo") << ControlOf([](Form2& f) -> Control& { return f.Image2; });
        QTest::newRow("bottom bar") << ControlOf([](Form2& f) -> Control& { return f.Image3; });
    }
    void barsArePicturesWithoutPress()
    {
        QFETCH(ControlOf, control);
        QAccessibleInterface* iface = interfaceOf(control(*m_form));
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::Graphic);
        // Passes when there is no action interface at all, or when its actions lack Press.
        QVERIFY(!iface->actionInterface()
                || !iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    }

    void labelsAreStaticTextNamedByTheirCaption()
    {
        QAccessibleInterface* edition = interfaceOf(m_form->Label1);
        QVERIFY(edition);
        QCOMPARE(edition->role(), QAccessible::StaticText);
        QCOMPARE(edition->text(QAccessible::Name), QStringLiteral("正式版"));

        QAccessibleInterface* notice = interfaceOf(m_form->Label2);
        QVERIFY(notice);
        QCOMPARE(notice->role(), QAccessible::StaticText);
        // Label2 is checked against its own Caption rather than against a fixed string.
        QCOMPARE(notice->text(QAccessible::Name), QString(m_form->Label2.Caption));

        // The name follows the caption; the splash window's status line changes.
        m_form->Label1.Caption = QStringLiteral("测试版");
        // The interface fetched before the caption changed is reused, so this shows the name is
        // read live and not fixed when the interface was made.
        QCOMPARE(edition->text(QAccessible::Name), QStringLiteral("测试版"));
    }

    void linesAreSeparators()
    {
        QAccessibleInterface* line = interfaceOf(m_form->Line1);
        QVERIFY(line);
        QCOMPARE(line->role(), QAccessible::Separator);
    }

    void windowIsAWindowNamedByItsCaption()
    {
        // Queries the top-level window, not one of its controls.
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(m_form->window());
        QVERIFY(window);
        QCOMPARE(window->role(), QAccessible::Window);
        QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Kestrava"));
    }

    void channelListListsTheCatalogue()
    {
        QAccessibleInterface* list = interfaceOf(m_form->List1);
        QVERIFY(list);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("频道列表"));
        QStringList items;
        for (int i = 0; i < list->childCount(); ++i) {
            QAccessibleInterface* child = list->child(i);
            QVERIFY(child);
            // Only ListItem children are collected; children with other roles are skipped.
            if (child->role() == QAccessible::ListItem)
                items << child->text(QAccessible::Name);
        }
        QStringList catalogue;
        // Builds the expected names, in catalogue order, from kChannels, read as Latin-1.
        for (const ChannelEntry& channel : kChannels)
            catalogue << QString::fromLatin1(channel.displayName);
        // Together with the next check, this also requires the catalogue itself to hold 26
        // entries.
        QCOMPARE(items.size(), 26);
        QCOMPARE(items, catalogue);
    }

    // Pressing through accessibility is the same click a mouse makes: the
    // window's own handler runs.
    void pressPerformsTheClick_data()
    {
        QTest::addColumn<ControlOf>("control");
        QTest::addColumn<Clicked>("clicked");
        QTest::newRow("exit ends the program")
            << ControlOf([](Form2& f) -> Control& { return f.Image4; })
            << Clicked([](Form2&, int exits) { return Forms::ended() && exits == 1; });
        QTest::newRow("About shows the About window")
            << ControlOf([](Form2& f) -> Control& { return f.Image7; })
            << Clicked([](Form2&, int) { return Forms::Loaded<Form3>() != nullptr; });
        QTest::newRow("Help shows the Help window")
            << ControlOf([](Form2& f) -> Control& { return f.Image8; })
            << Clicked([](Form2&, int) { return Forms::Loaded<Form4>() != nullptr; });
        QTest::newRow("list handle starts the list slide")
            << ControlOf([](Form2& f) -> Control& { return f.Image10; })
            << Clicked([](Form2& f, int) { return f.Timer1.Enabled && !f.Timer2.Enabled; });
        QTest::newRow("toolbar arrow starts the toolbar slide")
            << ControlOf([](Form2& f) -> Control& { return f.Image11; })
            << Clicked([](Form2& f, int) { return f.Timer2.Enabled && !f.Timer1.Enabled; });
    }
    void pressPerformsTheClick()
    {
        QFETCH(ControlOf, control);
        QFETCH(Clicked, clicked);
        QAccessibleInterface* iface = interfaceOf(control(*m_form));
        QVERIFY(iface && iface->actionInterface());
        // The state must be false before the press, so that the press, not init, is what makes it
        // true.
        QVERIFY(!clicked(*m_form, m_exits));
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // The same predicate, now expected to hold after the single Press action.
        QVERIFY(clicked(*m_form, m_exits));
    }

    // After End nothing of the program runs, also not through a screen reader.
    void pressAfterEndDoesNothing()
    {
        End();
        // Image7 is the About button, so a press that took effect would load Form3.
        interfaceOf(m_form->Image7)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(!Forms::Loaded<Form3>());
    }
};

// The tests make widgets, so QTEST_MAIN sets up a QApplication for them.
QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
