#pragma once
#include <QString>
#include <QUrl>

// The maker's web site: one base address for its pages and the update server. QUILLET_SITE_URL replaces it
// when it holds an http or https address (tests point it at 127.0.0.1); any other value is ignored.
namespace Site {
QUrl baseUrl();
QUrl page(const QString& path); // the base address with this path ("/quillet.php")
QUrl feedbackAddress();         // a new mail message to the maker
} // namespace Site
