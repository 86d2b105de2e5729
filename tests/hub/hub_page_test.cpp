// The hub's web page in a real browser: headless Chromium shows the
// registers, a price list as a table, a goods upload followed to its end, and
// an error in plain words. The last screen is kept as a test artefact.
#include <filesystem>
#include <fstream>

#include "HubFixture.h"
#include "WebDriver.h"

namespace varkel::testkit {
namespace {

using nlohmann::json;

class HubPageTest : public HubTest {
 protected:
  // The page in a fresh browser, once it has listed the hub's `registers`.
  void OpenPage(Browser& browser, int registers) {
    browser.Open("http://127.0.0.1:" + std::to_string(hub_->Port()) + "/");
    ASSERT_TRUE(browser.Until(
        "return document.querySelectorAll('#sync-register option').length === " + std::to_string(registers) + ";"));
  }
  // A table's rows, each as its cells' texts joined by "|".
  static json Rows(Browser& browser, const std::string& table) {
    return browser.Eval("return [...document.querySelectorAll('" + table +
                        " tbody tr')].map(r => [...r.cells].map(c => c.textContent).join('|'));");
  }
  static std::string Text(Browser& browser, const std::string& css) {
    return browser.Eval("return document.querySelector('" + css + "').textContent;");
  }
};

TEST_F(HubPageTest, RegistersPriceListUploadAndAnError) {
  if (!Browser::Available()) GTEST_SKIP() << "chromium and chromium-driver are not installed";
  const json shop = Register("shop");
  RunEmulatorCommand({"add-plu", "--db", Db("shop"), "--plu", "1", "--name", "Chleb żytni", "--price", "4.20"});
  RunEmulatorCommand({"add-plu", "--db", Db("shop"), "--plu", "2", "--name", "Masło", "--price", "7.99"});
  json other = Register("back");
  other["description"] = "Zaplecze <b>2</b>";
  StartHub(json::array({shop, other}));

  Browser browser(dir_.Path("profile"));
  browser.Open("http://127.0.0.1:" + std::to_string(hub_->Port()) + "/");
  ASSERT_TRUE(browser.Until("return document.querySelectorAll('#registers tbody tr').length === 2;"));
  EXPECT_EQ(browser.Eval("return document.querySelector('#registers tbody tr').cells[0].textContent;"), "shop");
  EXPECT_EQ(browser.Eval("return document.querySelectorAll('#registers tbody tr')[1].cells[1].textContent;"),
            "Zaplecze <b>2</b>");
  // The hub's text is put in the page as text, never as HTML.
  EXPECT_EQ(browser.Eval("return document.querySelectorAll('#registers b').length;"), 0);

  browser.Click("#prices-shop");
  ASSERT_TRUE(browser.Until("return document.querySelectorAll('#goods-table tbody tr').length === 2;"));
  EXPECT_EQ(browser.Eval("return [...document.querySelectorAll('#goods-table tbody tr')]"
                         ".map(r => r.cells[1].textContent + ' ' + r.cells[3].textContent);"),
            json({"Chleb żytni 4.20", "Masło 7.99"}));

  // A goods file as the tool takes it, uploaded from the page.
  browser.Type("#goods-file", std::string(VARKEL_SOURCE_DIR) + "/examples/towary.txt");
  browser.Click("#upload-button");
  ASSERT_TRUE(browser.Until("return document.querySelector('#job-state').textContent === 'succeeded';", 60));
  EXPECT_EQ(browser.Eval("return document.querySelector('#job-progress').textContent;"), "(8 lines)");
  browser.Click("#prices-shop");
  ASSERT_TRUE(browser.Until("return document.querySelectorAll('#goods-table tbody tr').length === 8;"));

  // A line the register refuses: the error in plain words.
  const std::string bad = dir_.Path("zle.txt");
  std::ofstream(bad, std::ios::binary)
      << "\"9\",\"Sok\",\"\",\"2.50\",\"\",\"\",\"1\",\"1\",\"1\",\"9\",\"0\",\"\"\r\n";
  browser.Type("#goods-file", bad);
  browser.Click("#upload-button");
  ASSERT_TRUE(browser.Until("return document.querySelector('#job-state').textContent === 'failed';", 60));
  const std::string error = browser.Eval("return document.querySelector('#job-error').textContent;");
  EXPECT_NE(error.find("The register refused a line."), std::string::npos) << error;
  EXPECT_NE(error.find("Numer stawki PTU spoza zakresu 0..6"), std::string::npos) << error;
  ASSERT_TRUE(browser.Until("return document.querySelector('#registers tbody tr').cells[7].textContent === 'failed';"));

  // The recent jobs: the failed upload first, its kind and the register's
  // own words; still there after a reload.
  for (int load = 0; load < 2; ++load) {
    if (load == 1) browser.Open("http://127.0.0.1:" + std::to_string(hub_->Port()) + "/");
    ASSERT_TRUE(browser.Until("return document.querySelectorAll('#jobs tbody tr').length === 4;"));
    EXPECT_EQ(
        browser.Eval("return [...document.querySelector('#jobs tbody tr').cells].slice(1, 6)"
                     ".map(c => c.textContent);"),
        json({"shop", "goods-upload", "failed", "register_refused", "1050: Numer stawki PTU spoza zakresu 0..6"}));
    EXPECT_EQ(browser.Eval("return [...document.querySelectorAll('#jobs tbody tr')].map(r => r.cells[3].textContent);"),
              json({"failed", "succeeded", "succeeded", "succeeded"}));
    EXPECT_NE(browser.Eval("return document.querySelector('#jobs tbody tr').cells[7].textContent;"), "");
  }
  // Both registers answer the hub's probe: reachable, with the time of the
  // check and of the change.
  EXPECT_EQ(browser.Eval("return [...document.querySelectorAll('#registers tbody tr')]"
                         ".map(r => r.cells[3].textContent.replace(/[0-9].*$/, ''));"),
            json({"reachablechecked ", "reachablechecked "}));

  const std::string artefacts = std::string(VARKEL_BINARY_DIR) + "/test-artefacts";
  std::filesystem::create_directories(artefacts);
  const std::string png = browser.Screenshot();
  EXPECT_EQ(png.substr(1, 3), "PNG");
  std::ofstream(artefacts + "/hub-page.png", std::ios::binary) << png;
}

// A long upload's progress on a bar while it runs, gone once it has ended.
TEST_F(HubPageTest, ARunningUploadShowsHowFarItHasCome) {
  if (!Browser::Available()) GTEST_SKIP() << "chromium and chromium-driver are not installed";
  StartHub(json::array({Slow("shop", 600)}));
  Browser browser(dir_.Path("profile"));
  OpenPage(browser, 1);
  const std::string file = dir_.Path("five.txt");
  std::ofstream out(file, std::ios::binary);
  for (int plu = 1; plu <= 5; ++plu) {
    out << "\"" << plu << "\",\"Item " << plu << "\",\"\",\"1.00\",\"\",\"\",\"1\",\"1\",\"1\",\"1\",\"0\",\"\"\r\n";
  }
  out.close();
  browser.Type("#goods-file", file);
  browser.Click("#upload-button");
  ASSERT_TRUE(
      browser.Until("const bar = document.querySelector('#job-bar');"
                    "return !bar.hidden && bar.max === 5 && bar.value >= 1;",
                    60))
      << Text(browser, "#job");
  const std::string told = Text(browser, "#job-bar");
  EXPECT_NE(told.find(" of 5 lines"), std::string::npos) << told;
  ASSERT_TRUE(browser.Until("return document.querySelector('#job-state').textContent === 'succeeded';", 60));
  EXPECT_EQ(browser.Eval("return document.querySelector('#job-bar').hidden;"), true);
}

// The sync panel's rendering of a job's result: one row per added, deleted
// or kept item and per changed field, the counts, the verify's outcome and a
// mismatch; and a rollout's registers; all as text.
TEST_F(HubPageTest, SyncDifferenceAndMismatchShownAsText) {
  if (!Browser::Available()) GTEST_SKIP() << "chromium and chromium-driver are not installed";
  StartHub(json::array({Register("shop")}));
  Browser browser(dir_.Path("profile"));
  OpenPage(browser, 1);

  const json job = {
      {"id", "j-1"},
      {"state", "failed"},
      {"failure", {{"kind", "verify_mismatch"}, {"status", 409}, {"message", "read back other values"}}},
      {"errors", json::array()},
      {"result",
       {{"mode", "apply"},
        {"difference",
         {{"add", {{{"plu", 4}, {"name", "Mleko <b>1l</b>"}, {"price", "3.20"}}}},
          {"change",
           {{{"plu", 1},
             {"fields",
              {{{"field", "price"}, {"old", "4.20"}, {"new", "4.50"}},
               {{"field", "whole_quantities"}, {"old", nullptr}, {"new", true}, {"read_back", false}}}}}}},
          {"delete", {{{"plu", 7}, {"name", "Sok"}, {"price", "2.50"}}}},
          {"kept", {{{"plu", 3}, {"name", "Bułka"}, {"price", "0.60"}}}},
          {"equal", {2}},
          {"uncompared", {"whole_quantities"}},
          {"counts", {{"add", 1}, {"change", 1}, {"delete", 1}, {"kept", 1}, {"equal", 1}}}}},
        {"lines_written", 3},
        {"snapshot", "s-9"},
        {"verified", false},
        {"mismatch",
         {{{"plu", 1}, {"fields", {{{"field", "price"}, {"old", "4.20"}, {"new", "4.50"}}}}},
          {{"plu", 4}, {"missing", true}}}}}}};
  browser.Eval("showSyncJob(" + job.dump() + ", 'Apply to shop'); return null;");

  EXPECT_EQ(Rows(browser, "#sync-table"),
            json({"add|4|||Mleko <b>1l</b> 3.20", "change|1|price|4.20|4.50",
                  "change|1|whole_quantities (not read back)||true", "delete|7||Sok 2.50|", "kept|3||Bułka 0.60|"}));
  EXPECT_EQ(browser.Eval("return document.querySelectorAll('#sync b').length;"), 0);
  EXPECT_EQ(Text(browser, "#sync-counts"), "add 1, change 1, delete 1, kept 1, equal 1");
  const std::string outcome = Text(browser, "#sync-outcome");
  for (const char* words : {"3 lines written.", "snapshot s-9", "Not verified", "does not hold what was written"}) {
    EXPECT_NE(outcome.find(words), std::string::npos) << words << " in " << outcome;
  }
  EXPECT_EQ(Rows(browser, "#mismatch-table"), json({"1|different|price|4.50|4.20", "4|missing"}));

  // Nothing to change: said in words, not an empty table.
  browser.Eval(
      "showSyncJob({id: 'j-2', state: 'succeeded', result: {mode: 'preview', difference: {add: [], change: [], "
      "delete: [], kept: [], equal: [1, 2], counts: {add: 0, change: 0, delete: 0, kept: 0, equal: 2}}}}, 'Preview');"
      "return null;");
  EXPECT_EQ(Text(browser, "#sync-difference p"), "Nothing differs: the register holds the desired list.");

  // A rollout's progress, register by register, the canary marked.
  const json rollout = {{"id", "r-1"},
                        {"state", "stopped"},
                        {"canary", "till-1"},
                        {"stop_on_failure", true},
                        {"registers",
                         {{{"register", "till-1"},
                           {"state", "succeeded"},
                           {"job", "j-5"},
                           {"difference_size", 2},
                           {"outcome", "succeeded"},
                           {"snapshot", "snap-j-5"}},
                          {{"register", "till-<i>2</i>"},
                           {"state", "failed"},
                           {"job", "j-6"},
                           {"difference_size", 2},
                           {"outcome", "verify_mismatch"},
                           {"snapshot", "snap-j-6"}},
                          {{"register", "till-3"},
                           {"state", "skipped"},
                           {"job", nullptr},
                           {"difference_size", nullptr},
                           {"outcome", nullptr},
                           {"snapshot", nullptr}}}}};
  browser.Eval("showRollout(" + rollout.dump() + "); return null;");
  EXPECT_EQ(Rows(browser, "#rollout-table"),
            json({"till-1 (canary)|succeeded|j-5|2|succeeded|snap-j-5",
                  "till-<i>2</i>|failed|j-6|2|verify_mismatch|snap-j-6", "till-3|skipped||||"}));
  EXPECT_EQ(browser.Eval("return document.querySelectorAll('#rollout i').length;"), 0);
  EXPECT_EQ(Text(browser, "#rollout-state"), "Rollout r-1: stopped, canary till-1, stops at the first failure");
}

// Apply stays off until a preview of the same request has succeeded, and
// turns off again when the desired list changes.
TEST_F(HubPageTest, SyncApplyOnlyAfterItsPreview) {
  if (!Browser::Available()) GTEST_SKIP() << "chromium and chromium-driver are not installed";
  StartHub(json::array({Register("shop")}));
  Browser browser(dir_.Path("profile"));
  OpenPage(browser, 1);
  EXPECT_EQ(browser.Eval("return document.querySelector('#sync-apply').disabled;"), true);

  // Not JSON and not a file: refused in the page, nothing sent.
  browser.Type("#sync-desired", "{\"goods\": [");
  browser.Click("#sync-preview");
  ASSERT_TRUE(browser.Until("return document.querySelector('#sync-outcome').textContent !== '';"));
  EXPECT_NE(Text(browser, "#sync-outcome").find("not valid JSON"), std::string::npos);
  EXPECT_EQ(browser.Eval("return document.querySelector('#sync-apply').disabled;"), true);
}

// From the page against an emulated register: a preview's table of changes,
// Apply only for what was previewed, the verify, then the snapshot the apply
// took restored (previewed, confirmed) and no drift left.
TEST_F(HubPageTest, SyncPreviewApplyAndRestoreEndToEnd) {
  if (!Browser::Available()) GTEST_SKIP() << "chromium and chromium-driver are not installed";
  StartHub(json::array({Register("shop")}));
  const json item1 = {{"plu", 1}, {"name", "Chleb"}, {"price", "4.20"}, {"vat", 1}, {"whole_quantities", false}};
  const json item2 = {{"plu", 2}, {"name", "Maslo"}, {"price", "7.99"}, {"vat", 1}, {"whole_quantities", false}};
  const json seeded =
      Run("POST", "/api/v1/registers/shop/goods/sync?mode=apply", json{{"goods", {item1, item2}}}.dump());
  ASSERT_EQ(seeded["state"], "succeeded") << seeded.dump();

  Browser browser(dir_.Path("profile"));
  OpenPage(browser, 1);
  json desired = {{"goods",
                   {{{"plu", 1}, {"name", "Chleb"}, {"price", "4.5"}, {"vat", 1}, {"whole_quantities", false}},
                    item2,
                    {{"plu", 3}, {"name", "Mleko"}, {"price", "3.20"}, {"vat", 1}, {"whole_quantities", false}}}}};
  browser.Type("#sync-desired", desired.dump());
  browser.Click("#sync-preview");
  ASSERT_TRUE(browser.Until("return !document.querySelector('#sync-apply').disabled;", 60))
      << Text(browser, "#sync-outcome");
  EXPECT_EQ(Rows(browser, "#sync-table"), json({"add|3|||Mleko 3.20", "change|1|price|4.20|4.5"}));
  EXPECT_EQ(Text(browser, "#sync-counts"), "add 1, change 1, delete 0, kept 0, equal 1");

  // Another list than the one previewed: Apply is off until its own preview.
  browser.Eval(
      "const t = document.querySelector('#sync-desired'); t.value += ' ';"
      "t.dispatchEvent(new Event('input')); return null;");
  EXPECT_EQ(browser.Eval("return document.querySelector('#sync-apply').disabled;"), true);
  browser.Click("#sync-preview");
  ASSERT_TRUE(browser.Until("return !document.querySelector('#sync-apply').disabled;", 60));

  browser.Click("#sync-apply");
  ASSERT_TRUE(browser.Until("return document.querySelector('#sync-outcome').className === 'succeeded';", 60))
      << Text(browser, "#sync-outcome");
  const std::string applied = Text(browser, "#sync-outcome");
  EXPECT_NE(applied.find("2 lines written."), std::string::npos) << applied;
  EXPECT_NE(applied.find("Verified"), std::string::npos) << applied;
  EXPECT_EQ(browser.Eval("return document.querySelector('#sync-apply').disabled;"), true);
  const json prices = Run("GET", "/api/v1/registers/shop/goods");
  ASSERT_EQ(prices["result"]["goods"].size(), 3u) << prices.dump();
  EXPECT_EQ(prices["result"]["goods"][0]["price"], "4.50");

  // The newest snapshot is what the page's apply found; restoring it is
  // previewed behind a confirmation, then applied behind another.
  browser.Click("#sync-snapshots");
  ASSERT_TRUE(browser.Until("return document.querySelectorAll('#snapshots-table tbody tr').length === 2;"));
  EXPECT_EQ(browser.Eval("return [...document.querySelectorAll('#snapshots-table tbody tr')]"
                         ".map(r => r.cells[3].textContent);"),
            json({"2", "0"}));
  browser.Eval("window.asked = []; window.confirm = q => { asked.push(q); return true; }; return null;");
  browser.Click("#snapshots-table tbody tr .restore");
  ASSERT_TRUE(browser.Until("return !document.querySelector('#sync-apply').disabled;", 60))
      << Text(browser, "#sync-outcome");
  EXPECT_EQ(Text(browser, "#sync-apply"), "Apply restore");
  EXPECT_EQ(Rows(browser, "#sync-table"), json({"change|1|price|4.50|4.20", "delete|3||Mleko 3.20|"}));
  EXPECT_EQ(Run("GET", "/api/v1/registers/shop/goods")["result"]["goods"].size(), 3u);
  browser.Click("#sync-apply");
  ASSERT_TRUE(browser.Until("return document.querySelector('#sync-outcome').className === 'succeeded';", 60))
      << Text(browser, "#sync-outcome");
  EXPECT_NE(Text(browser, "#sync-outcome").find("Back to snapshot"), std::string::npos);
  EXPECT_EQ(browser.Eval("return asked.length;"), 2);
  const json restored = Run("GET", "/api/v1/registers/shop/goods");
  ASSERT_EQ(restored["result"]["goods"].size(), 2u) << restored.dump();
  EXPECT_EQ(restored["result"]["goods"][0]["price"], "4.20");

  browser.Click("#sync-drift");
  ASSERT_TRUE(
      browser.Until("return document.querySelector('#sync-outcome').textContent.startsWith('Drift of shop: job') && "
                    "document.querySelector('#sync-outcome').textContent.includes('succeeded');",
                    60))
      << Text(browser, "#sync-outcome");
  EXPECT_EQ(Text(browser, "#sync-difference p"), "Nothing differs: the register holds the desired list.");
}

// A rollout started by the back office, followed from the page to its end.
TEST_F(HubPageTest, RolloutFollowedToItsEnd) {
  if (!Browser::Available()) GTEST_SKIP() << "chromium and chromium-driver are not installed";
  StartHub(json::array({Register("till-1"), Register("till-2")}));
  const json body = {{"goods", {{{"plu", 1}, {"name", "Chleb"}, {"price", "4.50"}, {"vat", 1}}}},
                     {"registers", {"till-1", "till-2"}},
                     {"canary", "till-1"}};
  const Answer started = Client().Post("/api/v1/rollouts", body.dump());
  ASSERT_EQ(started.status, 201) << started.raw;
  const std::string id = started.body["rollout"]["id"];

  Browser browser(dir_.Path("profile"));
  OpenPage(browser, 2);
  browser.Click("#rollouts-list");
  ASSERT_TRUE(browser.Until("return document.querySelectorAll('#rollouts-table tbody tr').length === 1;"));
  browser.Click("#rollouts-table tbody tr button");
  ASSERT_TRUE(browser.Until("return document.querySelector('#rollout-state').textContent.includes(': succeeded');", 60))
      << Text(browser, "#rollout-state");
  EXPECT_EQ(Text(browser, "#rollout-state").rfind("Rollout " + id, 0), 0u);
  EXPECT_EQ(browser.Eval("return [...document.querySelectorAll('#rollout-table tbody tr')]"
                         ".map(r => r.cells[0].textContent + ' ' + r.cells[1].textContent + ' ' + "
                         "r.cells[4].textContent);"),
            json({"till-1 (canary) succeeded verified", "till-2 succeeded verified"}));
}

}  // namespace
}  // namespace varkel::testkit
