#include "api/PageRoutes.h"

#include "api/Requests.h"

namespace varkel::hub {

void AddPageRoutes(HttpServer& s) {
  const auto page = [](const HttpRequest&, HttpResponse& res) {
    res.SetContent(kWebPage, "text/html; charset=utf-8");
    res.SetHeader("Content-Security-Policy",
                  "default-src 'self'; style-src 'self' 'unsafe-inline'; "
                  "script-src 'self' 'unsafe-inline'");
    res.SetHeader("X-Content-Type-Options", "nosniff");
  };
  s.Route("GET", "/", page);
  s.Route("GET", "/index.html", page);
  s.Route("GET", "/api/v1/openapi.json",
          [](const HttpRequest&, HttpResponse& res) { res.SetContent(kOpenApi, kJson); });
}

}  // namespace varkel::hub
