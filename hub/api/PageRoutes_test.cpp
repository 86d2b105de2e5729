#include "api/PageRoutes.h"

#include "api/RouteFixture.h"

namespace varkel::hub {
namespace {

class PageRoutesTest : public RouteFixture {
 protected:
  void SetUp() override {
    RouteFixture::SetUp();
    Serve([](HttpServer& s, Hub&, const Gate&, const Submitter&) { AddPageRoutes(s); });
  }
};

TEST_F(PageRoutesTest, ThePageAndTheDocumentAreServedAsBuiltIn) {
  struct Case {
    const char* path;
    const char* content;
    const char* type;
    bool page;
  };
  for (const Case& c : {Case{"/", kWebPage, "text/html; charset=utf-8", true},
                        Case{"/index.html", kWebPage, "text/html; charset=utf-8", true},
                        Case{"/api/v1/openapi.json", kOpenApi, "application/json; charset=utf-8", false}}) {
    SCOPED_TRACE(c.path);
    const Answer a = Ask("GET", c.path, "");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, c.content);
    EXPECT_EQ(a.Header("Content-Type"), c.type);
    // The page runs only its own script and styles; the document needs no policy.
    EXPECT_EQ(a.Header("Content-Security-Policy").empty(), !c.page);
    EXPECT_EQ(a.Header("X-Content-Type-Options"), c.page ? "nosniff" : "");
  }
  EXPECT_TRUE(Ask("GET", "/api/v1/openapi.json", "").Json().contains("paths"));
  EXPECT_EQ(Ask("GET", "/", "").Header("Content-Security-Policy"),
            "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' 'unsafe-inline'");
}

TEST_F(PageRoutesTest, NoOtherPathNorMethodIsServed) {
  EXPECT_EQ(Ask("GET", "/index.htm", "").status, 404);
  EXPECT_EQ(Ask("POST", "/", "").status, 405);
}

}  // namespace
}  // namespace varkel::hub
