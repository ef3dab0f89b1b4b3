/*
 * Applies the page's navigation rules as plain functions over URLs. Two addresses share an origin
 * when the first is http or https, the schemes match, the hosts match ignoring case, and the ports
 * match once each default port is filled in. judge and judgeNewWindow build their verdicts on that
 * test, and handOut carries a HandOut verdict out to the desktop.
 */
#include "site_rules.h"

#include "browser_platform.h"

namespace kestrava::site_rules {

namespace {

int portOf(const QUrl& url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

} // namespace

bool isWeb(const QUrl& address)
{
    return address.scheme() == QLatin1String("http") || address.scheme() == QLatin1String("https");
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return isWeb(a) && a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && portOf(a) == portOf(b);
}

QString dialogSite(const QUrl& origin)
{
    const QString site = origin.authority();
    return site.isEmpty() ? origin.toDisplayString() : site;
}

Verdict judge(const QUrl& site, const QUrl& target, Cause cause, bool userJustActed)
{
    switch (cause) {
    case Cause::Program:
        return Verdict::Load;
    case Cause::Redirect:
        // A redirect to any http or https address loads here, whatever its origin; any other
        // scheme is refused.
        return isWeb(target) ? Verdict::Load : Verdict::Refuse;
    case Cause::Link:
    case Cause::Script:
        break;
    }
    if (sameOrigin(target, site))
        return Verdict::Load;
    // Another scheme reaches here only from a click; a web address off the
    // site is handed out only if the user clicked just now.
    if (cause == Cause::Link && (!isWeb(target) || userJustActed))
        return Verdict::HandOut;
    return Verdict::Refuse;
}

Verdict judgeNewWindow(const QUrl& site, const QUrl& target, bool userInitiated)
{
    if (!userInitiated || !target.isValid() || target.isEmpty())
        return Verdict::Refuse;
    return sameOrigin(target, site) ? Verdict::Load : Verdict::HandOut;
}

void handOut(const QUrl& address, const QUrl& pageAddress, const std::function<bool(const ScriptDialog&)>& ask)
{
    if (isWeb(address)) {
        platform::openExternally(address);
        return;
    }
    if (address.scheme() != QLatin1String("mailto") || !ask)
        return;
    ask({ScriptDialog::Kind::Ask, QStringLiteral("%1 想要打开电子邮件程序").arg(dialogSite(pageAddress)),
         address.toDisplayString(), QStringLiteral("打开"), [address] { platform::openExternally(address); }});
}

} // namespace kestrava::site_rules
