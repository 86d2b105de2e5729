// The routes of what the hub shows of itself: the web page (at / and
// /index.html, with a content security policy) and the OpenAPI document,
// both built into the program.
#pragma once

#include "http/HttpServer.h"

namespace varkel::hub {

void AddPageRoutes(HttpServer& server);

// The web page and the OpenAPI document, built into the program.
extern const char* const kWebPage;
extern const char* const kOpenApi;

}  // namespace varkel::hub
