/*
 * Lets a test replace the site address: SiteRoot returns whatever setSiteRootForTesting last
 * stored.
 */
#include "site_root_for_tests.h"

#include "site_root.h"

namespace kestrava {

namespace {
QString g_siteRoot = QStringLiteral("http://127.0.0.1:9");
}

void setSiteRootForTesting(const QString& root)
{
    g_siteRoot = root;
}

QString SiteRoot()
{
    return g_siteRoot;
}

} // namespace kestrava
