/*
 * Derives the site's addresses. The base is the environment override when it is a valid http or
 * https URL with a host, and otherwise the built-in default.
 */
#include "update/Site.h"

namespace Site {
namespace {
const char kDefaultSite[] = "https://quillet.example.org";
const char kFeedback[] = "mailto:feedback@quillet.example.org";
} // namespace

QUrl baseUrl()
{
    const QUrl given(qEnvironmentVariable("QUILLET_SITE_URL"), QUrl::StrictMode);
    const QString scheme = given.scheme().toLower();
    if (given.isValid() && !given.host().isEmpty() &&
        (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        return given;
    return QUrl(QString::fromLatin1(kDefaultSite));
}

QUrl page(const QString& path)
{
    QUrl url = baseUrl();
    QString base = url.path();
    // Trailing slashes are dropped so that a base path of "/sub/" and the path "/a" join as
    // "/sub/a", not "/sub//a".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + path);
    return url;
}

QUrl feedbackAddress()
{
    return QUrl(QString::fromLatin1(kFeedback));
}
} // namespace Site
