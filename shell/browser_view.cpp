#include "browser_view.h"

#include "browser_page.h"
#include "browser_profile.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>

#include <algorithm>
#include <array>

namespace kestrava {

namespace {

// What the context menu may offer, whenever the page's standard menu has it.
constexpr std::array kOffered = {
    QWebEnginePage::Back,     QWebEnginePage::Forward, QWebEnginePage::Reload,
    QWebEnginePage::Undo,     QWebEnginePage::Redo,    QWebEnginePage::Cut,
    QWebEnginePage::Copy,     QWebEnginePage::Paste,   QWebEnginePage::PasteAndMatchStyle,
    QWebEnginePage::SelectAll, QWebEnginePage::CopyLinkToClipboard, QWebEnginePage::ExitFullScreen,
};

bool offered(const QWebEnginePage& page, const QAction* action)
{
    return std::any_of(kOffered.begin(), kOffered.end(),
                       [&](QWebEnginePage::WebAction a) { return page.action(a) == action; });
}

// Separators only between groups: none first, last or twice in a row.
void tidySeparators(QMenu& menu)
{
    QAction* previous = nullptr;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator() && (!previous || previous->isSeparator()))
            menu.removeAction(action);
        else
            previous = action;
    }
    if (previous && previous->isSeparator())
        menu.removeAction(previous);
}

} // namespace

BrowserView::BrowserView(QWidget* parent) : QWebEngineView(parent), m_page(new BrowserPage(browserProfile(), this))
{
    setPage(m_page);
}

QMenu* BrowserView::createContextMenu()
{
    QMenu* menu = createStandardContextMenu();
    for (QAction* action : menu->actions())
        if (!action->isSeparator() && !offered(*m_page, action))
            menu->removeAction(action);
    tidySeparators(*menu);
    return menu;
}

void BrowserView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createContextMenu();
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(event->globalPos());
}

void BrowserView::dispose(BrowserView* view)
{
    if (!view)
        return;
    if (!view->m_page->dialogOpen()) {
        delete view;
        return;
    }
    // The dialog's call is still on the web engine's stack: the page must
    // outlive it. Until then the view is hidden, out of its window.
    view->hide();
    view->setParent(nullptr);
    QPointer<BrowserView> doomed(view);
    view->m_page->closeDialog([doomed] {
        if (doomed)
            doomed->deleteLater();
    });
}

} // namespace kestrava
