#pragma once

#include "browser_notice.h"

#include <QString>
#include <QUrl>

#include <functional>

namespace kestrava::site_rules {

// The rules every engine's page view keeps: the page belongs to the channel
// site, the origin of the addresses the program sends it to, and shows that
// origin and nothing else.

bool isWeb(const QUrl& address);
// Whether two web addresses share an origin: scheme, host and port.
bool sameOrigin(const QUrl& a, const QUrl& b);
// Who speaks in a dialog: the page's host and port.
QString dialogSite(const QUrl& origin);

// What becomes of a navigation of the page's main frame to `target`.
enum class Verdict {
    Load,    // on the site (or the program's own address): the page shows it
    HandOut, // off the site, asked for by the user: see handOut()
    Refuse,  // anything else: the page stays where it is
};
enum class Cause { Program, Redirect, Link, Script };
// `userJustActed`: the user clicked or typed in the page a moment ago.
Verdict judge(const QUrl& site, const QUrl& target, Cause cause, bool userJustActed);

// A window the page asks to open loads in the page itself when the user
// asked for it and it is on the site; off the site it is handed out (a
// clicked link); otherwise it is not opened at all.
Verdict judgeNewWindow(const QUrl& site, const QUrl& target, bool userInitiated);

// Sends an address the page may not show where it belongs instead: the
// desktop's browser for a web address; the desktop's mail program for a
// mailto: one, after the user has said yes through `ask`. Nothing for any
// other scheme.
void handOut(const QUrl& address, const QUrl& pageAddress, const std::function<bool(const ScriptDialog&)>& ask);

// What the view says when a page asks the user for a file: none is given.
inline const QString kNoFileChoosers = QStringLiteral("本程序不向网页提供文件，未选择任何文件。");

// What the view says when a page asks to print: no print window is ever
// shown (it would hold up the program until it was answered).
inline const QString kNoPrinting = QStringLiteral("此网页想要打印，本程序不提供打印。");

// What the view says when the site answers the program's address with a
// redirect to another site (named by its host): the view shows the site
// and nothing else.
inline const QString kRedirectedOffSite = QStringLiteral("网站把此频道转到了其他网站（%1），已被阻止。");

// What the view says when the page's process has died again within
// kEndedAgainWithinMs of the page being loaded once more after it died.
inline const QString kEndedAgain = QStringLiteral("此网页的进程再次意外结束。");
constexpr int kEndedAgainWithinMs = 10000;

// A clicked link's user input counts for this long.
constexpr int kUserInputLastsMs = 1000;

} // namespace kestrava::site_rules
