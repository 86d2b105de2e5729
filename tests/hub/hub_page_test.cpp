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
    // The hub must be running already, since its port goes into the address.
    browser.Open("http://127.0.0.1:" + std::to_string(hub_->Port()) + "/");
    // The options are filled in by the page's script after loading, so the count is waited for. A
    // failed assertion here leaves only this helper, not the test that called it.
    ASSERT_TRUE(browser.Until(
        "return document.querySelectorAll('#sync-register option').length === " + std::to_string(registers) + ";"));
  }
  // A table's rows, each as its cells' texts joined by "|".
  static json Rows(Browser& browser, const std::string& table) {
    // The selector is placed inside a single-quoted script string, so it must not contain a single
    // quote. An empty cell shows as two bars in a row: "add|3|||Mleko 3.20" has nothing in its
    // third and fourth cells.
    return browser.Eval("return [...document.querySelectorAll('" + table +
                        " tbody tr')].map(r => [...r.cells].map(c => c.textContent).join('|'));");
  }
  // Reads the first match only, and the element must exist: on a missing one the script fails
  // instead of giving an empty string.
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
  // A failure is named by its kind wherever a job's outcome is shown.
  ASSERT_TRUE(
      browser.Until("return document.querySelector('#job-state').textContent === 'failed: register_refused';", 60));
  const std::string error = browser.Eval("return document.querySelector('#job-error').textContent;");
  EXPECT_NE(error.find("The register refused a line."), std::string::npos) << error;
  EXPECT_NE(error.find("Numer stawki PTU spoza zakresu 0..6"), std::string::npos) << error;
  ASSERT_TRUE(browser.Until(
      "return document.querySelector('#registers tbody tr').cells[7].textContent === 'failed: register_refused';"))
      << Rows(browser, "#registers");

  // The recent jobs: the failed upload first, its kind and the register's
  // own words; still there after a reload.
  for (int load = 0; load < 2; ++load) {
    if (load == 1) browser.Open("http://127.0.0.1:" + std::to_string(hub_->Port()) + "/");
    ASSERT_TRUE(browser.Until("return document.querySelectorAll('#jobs tbody tr').length === 4;"));
    EXPECT_EQ(
        browser.Eval("return [...document.querySelector('#jobs tbody tr').cells].slice(1, 6)"
                     ".map(c => c.textContent);"),
        json({"shop", "goods-upload", "failed", "register_refused", "1050: Numer stawki PTU spoza zakresu 0..6"}));
    // State, then what it came to: the upload's lines, a read-out's nothing
    // more (never its state twice).
    EXPECT_EQ(browser.Eval("return [...document.querySelectorAll('#jobs tbody tr')]"
                           ".map(r => r.cells[3].textContent + '|' + r.cells[4].textContent);"),
              json({"failed|register_refused", "succeeded|", "succeeded|8 lines", "succeeded|"}));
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

// A hub with a token: the page asks for it once, in its box, and no other
// place says it again; once given, the registers come.
TEST_F(HubPageTest, TokenAskedForOnce) {
  if (!Browser::Available()) GTEST_SKIP() << "chromium and chromium-driver are not installed";
  StartHub(json::array({Register("shop")}), {{"token", "a-token-of-sixteen-characters"}});
  Browser browser(dir_.Path("profile"));
  browser.Open("http://127.0.0.1:" + std::to_string(hub_->Port()) + "/");
  ASSERT_TRUE(browser.Until("return !document.querySelector('#token-box').hidden;"));
  // Another request refused the same way says nothing more.
  browser.Eval("document.querySelector('#rollouts').textContent = 'asked'; return null;");
  browser.Click("#rollouts-list");
  ASSERT_TRUE(browser.Until("return document.querySelector('#rollouts').textContent !== 'asked';"));
  EXPECT_EQ(browser.Eval("return document.body.innerText.split('needs its token').length - 1;"), 1)
      << browser.Eval("return document.body.innerText;");
  browser.Type("#token", "a-token-of-sixteen-characters");
  browser.Click("#token-save");
  ASSERT_TRUE(browser.Until("return document.querySelectorAll('#registers tbody tr').length === 1;"));
  EXPECT_EQ(browser.Eval("return document.querySelector('#token-box').hidden;"), true);
}

// A price list asked for at the top of the page is shown there, in view,
// not below the recent jobs.
TEST_F(HubPageTest, ReadOutShownWhereItWasAsked) {
  if (!Browser::Available()) GTEST_SKIP() << "chromium and chromium-driver are not installed";
  StartHub(json::array({Register("shop")}));
  RunEmulatorCommand({"add-plu", "--db", Db("shop"), "--plu", "1", "--name", "Chleb", "--price", "4.20"});
  for (int i = 0; i < 30; ++i) ASSERT_EQ(Run("GET", "/api/v1/registers/shop/sales")["state"], "succeeded");
  Browser browser(dir_.Path("profile"));
  OpenPage(browser, 1);
  ASSERT_TRUE(browser.Until("return document.querySelectorAll('#jobs tbody tr').length === 30;"));
  browser.Eval("window.scrollTo(0, 0); return null;");
  browser.Click("#prices-shop");
  ASSERT_TRUE(browser.Until("return document.querySelectorAll('#goods-table tbody tr').length === 1;", 60));
  EXPECT_EQ(browser.Eval("const r = document.querySelector('#goods-table').getBoundingClientRect();"
                         "return r.top >= 0 && r.top < window.innerHeight;"),
            true)
      << browser.Eval(
             "return [document.querySelector('#goods-table').getBoundingClientRect().top, "
             "window.innerHeight];");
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
  // The job is handed straight to the page's own function, so a result with each kind of
  // difference can be shown without a register that produces it. The dumped JSON is read as a
  // script literal, and the null gives Eval something simple to return.
  browser.Eval("showSyncJob(" + job.dump() + ", 'Apply to shop'); return null;");

  // The change of PLU 1 has two fields and so takes two rows. An added item fills the last column
  // and a deleted or kept one the column before it. The null old value becomes an empty cell, and
  // PLU 2, which is equal, gets no row.
  EXPECT_EQ(Rows(browser, "#sync-table"),
            json({"add|4|||Mleko <b>1l</b> 3.20", "change|1|price|4.20|4.50",
                  "change|1|whole_quantities (not read back)||true", "delete|7||Sok 2.50|", "kept|3||Bułka 0.60|"}));
  // The added item's name contains a b tag; the count of 0 shows that it was not turned into an
  // element.
  EXPECT_EQ(browser.Eval("return document.querySelectorAll('#sync b').length;"), 0);
  EXPECT_EQ(Text(browser, "#sync-counts"), "add 1, change 1, delete 1, kept 1, equal 1");
  const std::string outcome = Text(browser, "#sync-outcome");
  // The outcome gathers several parts of the result in one text, so each is looked for separately:
  // the lines written, the snapshot and the failed verify with its reason.
  for (const char* words : {"3 lines written.", "snapshot s-9", "Not verified", "does not hold what was written"}) {
    EXPECT_NE(outcome.find(words), std::string::npos) << words << " in " << outcome;
  }
  // Here the written value comes first and the one read back second, 4.50 and then 4.20, the
  // reverse of the difference table. A missing item has a row of two cells only.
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
  // The rollout covers a register that succeeded, one that failed and one that was skipped because
  // of it. The skipped one's null values must appear as empty cells, not as the word null.
  browser.Eval("showRollout(" + rollout.dump() + "); return null;");
  EXPECT_EQ(Rows(browser, "#rollout-table"),
            json({"till-1 (canary)|succeeded|j-5|2|succeeded|snap-j-5",
                  "till-<i>2</i>|failed|j-6|2|verify_mismatch|snap-j-6", "till-3|skipped||||"}));
  // A register's name is shown as text too, so the i tag in the second name must not become an
  // element.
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
  // With no preview made yet, Apply must be off from the moment the page has loaded.
  EXPECT_EQ(browser.Eval("return document.querySelector('#sync-apply').disabled;"), true);

  // Not JSON and not a file: refused in the page, nothing sent.
  browser.Type("#sync-desired", "{\"goods\": [");
  browser.Click("#sync-preview");
  // The outcome is empty until the page has answered the click, so any text at all ends the wait
  // and the words are checked after it.
  ASSERT_TRUE(browser.Until("return document.querySelector('#sync-outcome').textContent !== '';"));
  EXPECT_NE(Text(browser, "#sync-outcome").find("not valid JSON"), std::string::npos);
  // A preview that was refused must not switch Apply on.
  EXPECT_EQ(browser.Eval("return document.querySelector('#sync-apply').disabled;"), true);
}

// "Delete what the list does not hold" has one source, the box: a pasted
// list that says otherwise is refused before anything is sent, and the
// outcome says which way it went.
TEST_F(HubPageTest, SyncDeleteMissingIsTheBoxAlone) {
  if (!Browser::Available()) GTEST_SKIP() << "chromium and chromium-driver are not installed";
  StartHub(json::array({Register("shop")}));
  for (int plu = 1; plu <= 3; ++plu) {
    RunEmulatorCommand({"add-plu", "--db", Db("shop"), "--plu", std::to_string(plu), "--name",
                        "Item " + std::to_string(plu), "--price", "1.00", "--vat", "1"});
  }
  Browser browser(dir_.Path("profile"));
  OpenPage(browser, 1);
  const std::string item = R"({"plu": 1, "name": "Item 1", "price": "1.00", "vat": 1})";
  browser.Type("#sync-desired", R"({"delete_missing": true, "goods": [)" + item + "]}");
  browser.Click("#sync-preview");
  ASSERT_TRUE(browser.Until("return document.querySelector('#sync-outcome').textContent.includes('agree');"))
      << Text(browser, "#sync-outcome");
  EXPECT_EQ(browser.Eval("return document.querySelector('#sync-apply').disabled;"), true);
  EXPECT_EQ(Client().Get("/api/v1/jobs").body["jobs"].size(), 0u);

  // The box checked: the two items the list leaves out are deleted.
  browser.Click("#sync-delete-missing");
  browser.Click("#sync-preview");
  ASSERT_TRUE(browser.Until("return !document.querySelector('#sync-apply').disabled;", 60))
      << Text(browser, "#sync-outcome");
  EXPECT_EQ(Rows(browser, "#sync-table"), json({"delete|2||Item 2 1.00|", "delete|3||Item 3 1.00|"}));
  EXPECT_NE(Text(browser, "#sync-outcome").find("is deleted (the box is checked)"), std::string::npos);

  // Unchecked, a list that names nothing: they are kept, and it says so.
  browser.Click("#sync-delete-missing");
  browser.Eval("document.querySelector('#sync-desired').value = ''; return null;");
  browser.Type("#sync-desired", "[" + item + "]");
  browser.Click("#sync-preview");
  ASSERT_TRUE(browser.Until("return !document.querySelector('#sync-apply').disabled;", 60))
      << Text(browser, "#sync-outcome");
  EXPECT_EQ(Rows(browser, "#sync-table"), json({"kept|2||Item 2 1.00|", "kept|3||Item 3 1.00|"}));
  EXPECT_NE(Text(browser, "#sync-outcome").find("is kept (the box is unchecked)"), std::string::npos);
}

// From the page against an emulated register: a preview's table of changes,
// Apply only for what was previewed, the verify, then the snapshot the apply
// took restored (previewed, confirmed) and no drift left.
TEST_F(HubPageTest, SyncPreviewApplyAndRestoreEndToEnd) {
  if (!Browser::Available()) GTEST_SKIP() << "chromium and chromium-driver are not installed";
  StartHub(json::array({Register("shop")}));
  const json item1 = {{"plu", 1}, {"name", "Chleb"}, {"price", "4.20"}, {"vat", 1}, {"whole_quantities", false}};
  const json item2 = {{"plu", 2}, {"name", "Maslo"}, {"price", "7.99"}, {"vat", 1}, {"whole_quantities", false}};
  // The goods are seeded through the hub's own sync, not the emulator's command. That apply takes
  // a snapshot of the still empty register, the one with 0 goods in the list further down.
  const json seeded =
      Run("POST", "/api/v1/registers/shop/goods/sync?mode=apply", json{{"goods", {item1, item2}}}.dump());
  ASSERT_EQ(seeded["state"], "succeeded") << seeded.dump();

  Browser browser(dir_.Path("profile"));
  OpenPage(browser, 1);
  // Against the seeded goods PLU 1 changes its price, PLU 2 stays the same and PLU 3 is new, which
  // gives one change, one equal and one added item. The price is written as 4.5 to see how a short
  // form is treated.
  json desired = {{"goods",
                   {{{"plu", 1}, {"name", "Chleb"}, {"price", "4.5"}, {"vat", 1}, {"whole_quantities", false}},
                    item2,
                    {{"plu", 3}, {"name", "Mleko"}, {"price", "3.20"}, {"vat", 1}, {"whole_quantities", false}}}}};
  browser.Type("#sync-desired", desired.dump());
  browser.Click("#sync-preview");
  // Apply being switched on is the sign that the preview has succeeded. If it does not happen in
  // time, the outcome's text explains the failure.
  ASSERT_TRUE(browser.Until("return !document.querySelector('#sync-apply').disabled;", 60))
      << Text(browser, "#sync-outcome");
  // The preview shows the price as it was typed, 4.5; once written, it is read back as 4.50.
  EXPECT_EQ(Rows(browser, "#sync-table"), json({"add|3|||Mleko 3.20", "change|1|price|4.20|4.5"}));
  EXPECT_EQ(Text(browser, "#sync-counts"), "add 1, change 1, delete 0, kept 0, equal 1");

  // Another list than the one previewed: Apply is off until its own preview.
  browser.Eval(
      "const t = document.querySelector('#sync-desired'); t.value += ' ';"
      "t.dispatchEvent(new Event('input')); return null;");
  // The added space leaves the JSON's meaning unchanged, yet Apply still goes off, so an edit
  // counts whatever it does to the goods. Setting the value from a script raises no input event,
  // which is why one is dispatched by hand.
  EXPECT_EQ(browser.Eval("return document.querySelector('#sync-apply').disabled;"), true);
  browser.Click("#sync-preview");
  // Apply has just been seen switched off, so finding it on again can only come from this second
  // preview.
  ASSERT_TRUE(browser.Until("return !document.querySelector('#sync-apply').disabled;", 60));

  browser.Click("#sync-apply");
  ASSERT_TRUE(browser.Until("return document.querySelector('#sync-outcome').className === 'succeeded';", 60))
      << Text(browser, "#sync-outcome");
  const std::string applied = Text(browser, "#sync-outcome");
  // Two lines, one for the added PLU 3 and one for the changed PLU 1; the equal PLU 2 is not
  // written again.
  EXPECT_NE(applied.find("2 lines written."), std::string::npos) << applied;
  EXPECT_NE(applied.find("Verified"), std::string::npos) << applied;
  // An apply uses up its preview, so a second click cannot send the same change again.
  EXPECT_EQ(browser.Eval("return document.querySelector('#sync-apply').disabled;"), true);
  // The register is read through the API here, so the check does not rest on what the page claims.
  const json prices = Run("GET", "/api/v1/registers/shop/goods");
  ASSERT_EQ(prices["result"]["goods"].size(), 3u) << prices.dump();
  EXPECT_EQ(prices["result"]["goods"][0]["price"], "4.50");

  // The newest snapshot is what the page's apply found; restoring it is
  // previewed behind a confirmation, then applied behind another.
  browser.Click("#sync-snapshots");
  ASSERT_TRUE(browser.Until("return document.querySelectorAll('#snapshots-table tbody tr').length === 2;"));
  // Cell 3 is the number of goods in the snapshot. The newest was taken before the page's apply
  // and holds 2, the older one before the seeding and holds 0.
  EXPECT_EQ(browser.Eval("return [...document.querySelectorAll('#snapshots-table tbody tr')]"
                         ".map(r => r.cells[3].textContent);"),
            json({"2", "0"}));
  // A real confirm dialog would hold up the browser's script. This replacement agrees at once and
  // records each question in a global that later scripts can count; loading the page again would
  // lose it.
  browser.Eval("window.asked = []; window.confirm = q => { asked.push(q); return true; }; return null;");
  // The selector matches a button in each row and the first match is clicked, which is the newest
  // snapshot.
  browser.Click("#snapshots-table tbody tr .restore");
  ASSERT_TRUE(browser.Until("return !document.querySelector('#sync-apply').disabled;", 60))
      << Text(browser, "#sync-outcome");
  EXPECT_EQ(Text(browser, "#sync-apply"), "Apply restore");
  // The restore undoes the apply: the price goes back from 4.50 to 4.20 and PLU 3, which the
  // snapshot does not have, is deleted.
  EXPECT_EQ(Rows(browser, "#sync-table"), json({"change|1|price|4.50|4.20", "delete|3||Mleko 3.20|"}));
  // Still three goods, so previewing the restore has written nothing to the register.
  EXPECT_EQ(Run("GET", "/api/v1/registers/shop/goods")["result"]["goods"].size(), 3u);
  browser.Click("#sync-apply");
  ASSERT_TRUE(browser.Until("return document.querySelector('#sync-outcome').className === 'succeeded';", 60))
      << Text(browser, "#sync-outcome");
  EXPECT_NE(Text(browser, "#sync-outcome").find("Back to snapshot"), std::string::npos);
  // One question before the preview of the restore and one before its apply.
  EXPECT_EQ(browser.Eval("return asked.length;"), 2);
  const json restored = Run("GET", "/api/v1/registers/shop/goods");
  ASSERT_EQ(restored["result"]["goods"].size(), 2u) << restored.dump();
  EXPECT_EQ(restored["result"]["goods"][0]["price"], "4.20");

  browser.Click("#sync-drift");
  // The job's id stands between the two parts and is not known beforehand, so the start and the
  // state are matched separately.
  ASSERT_TRUE(
      browser.Until("return document.querySelector('#sync-outcome').textContent.startsWith('Drift of shop: job') && "
                    "document.querySelector('#sync-outcome').textContent.includes('succeeded');",
                    60))
      << Text(browser, "#sync-outcome");
  // The restored register differs from the list applied earlier in PLU 1 and PLU 3. Finding no
  // drift therefore means that the restore also changed what the register is compared with.
  EXPECT_EQ(Text(browser, "#sync-difference p"), "Nothing differs: the register holds the desired list.");
}

// A rollout listed while it ran is listed again as it ended, without a click.
TEST_F(HubPageTest, RolloutListShowsItsEnd) {
  if (!Browser::Available()) GTEST_SKIP() << "chromium and chromium-driver are not installed";
  // The register holds its first read until the test lets it go (it is
  // stopped once the page has listed the rollout running), so the
  // rollout runs as long as the page takes to list it, and then fails.
  json till = Register("till-1", {"--fault", "PLURead:1:delay=120000"});
  till["timeout"] = 180000;
  StartHub(json::array({till}));
  const json body = {{"goods", {{{"plu", 1}, {"name", "Chleb"}, {"price", "4.50"}, {"vat", 1}}}},
                     {"registers", {"till-1"}}};
  const Answer started = Client().Post("/api/v1/rollouts", body.dump());
  ASSERT_EQ(started.status, 201) << started.raw;

  Browser browser(dir_.Path("profile"));
  OpenPage(browser, 1);
  browser.Click("#rollouts-list");
  ASSERT_TRUE(browser.Until("return document.querySelectorAll('#rollouts-table tbody tr').length === 1;"));
  const std::string listed = Rows(browser, "#rollouts-table")[0];
  ASSERT_NE(listed.find("|running|"), std::string::npos) << listed;
  emulators_.at("till-1")->Kill();
  ASSERT_TRUE(
      browser.Until("return document.querySelector('#rollouts-table tbody tr').cells[3].textContent === 'failed';", 60))
      << Rows(browser, "#rollouts-table");
}

// A rollout started by the back office, followed from the page to its end.
TEST_F(HubPageTest, RolloutFollowedToItsEnd) {
  if (!Browser::Available()) GTEST_SKIP() << "chromium and chromium-driver are not installed";
  StartHub(json::array({Register("till-1"), Register("till-2")}));
  // The canary is one of the registers listed, not an extra one, so two rows are expected in the
  // end.
  const json body = {{"goods", {{{"plu", 1}, {"name", "Chleb"}, {"price", "4.50"}, {"vat", 1}}}},
                     {"registers", {"till-1", "till-2"}},
                     {"canary", "till-1"}};
  // The rollout is started through the API before the browser opens, so the page has to find it in
  // the hub's list.
  const Answer started = Client().Post("/api/v1/rollouts", body.dump());
  ASSERT_EQ(started.status, 201) << started.raw;
  // The id is kept so that the page can be shown to follow this very rollout.
  const std::string id = started.body["rollout"]["id"];

  Browser browser(dir_.Path("profile"));
  OpenPage(browser, 2);
  browser.Click("#rollouts-list");
  ASSERT_TRUE(browser.Until("return document.querySelectorAll('#rollouts-table tbody tr').length === 1;"));
  browser.Click("#rollouts-table tbody tr button");
  // The colon ties the match to the state of the rollout as a whole, which follows its id in the
  // text.
  ASSERT_TRUE(browser.Until("return document.querySelector('#rollout-state').textContent.includes(': succeeded');", 60))
      << Text(browser, "#rollout-state");
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(Text(browser, "#rollout-state").rfind("Rollout " + id, 0), 0u);
  // Cells 0, 1 and 4 are the name, the state and the outcome. The job and snapshot ids are left
  // out because they are not known beforehand. Only the canary carries the mark, and both
  // registers must end as verified.
  EXPECT_EQ(browser.Eval("return [...document.querySelectorAll('#rollout-table tbody tr')]"
                         ".map(r => r.cells[0].textContent + ' ' + r.cells[1].textContent + ' ' + "
                         "r.cells[4].textContent);"),
            json({"till-1 (canary) succeeded verified", "till-2 succeeded verified"}));
}

// The desired states as the page shows them, its own requests for them
// answered in the page (the real hub's answers are another test's): a hub
// without the route shows nothing of them and no error; one with them, a
// row for each, its text as text; Retry and Discard (behind a
// confirmation) ask for that state alone.
TEST_F(HubPageTest, DesiredStatesListedWithRetryAndDiscard) {
  if (!Browser::Available()) GTEST_SKIP() << "chromium and chromium-driver are not installed";
  StartHub(json::array({Register("till-1")}));
  Browser browser(dir_.Path("profile"));
  OpenPage(browser, 1);
  // Whatever this hub answers, the page lists the registers and says no error.
  ASSERT_TRUE(browser.Until("return !!document.querySelector('#desired-section').dataset.shown;"));
  EXPECT_EQ(Text(browser, "#message"), "");
  EXPECT_EQ(Text(browser, "#desired-message"), "");

  // Every request for a desired state is answered here, as `answers` says.
  browser.Eval(R"(
      window.sent = [];
      window.answers = {"GET /api/v1/desired": [404, {"error": {"code": "not_found", "message": "no such resource"}}]};
      const real = window.fetch;
      window.fetch = (path, init) => {
        if (!String(path).includes("/desired")) return real(path, init);
        const asked = ((init && init.method) || "GET") + " " + path;
        sent.push(asked);
        const [status, body] = answers[asked] || [500, {"error": {"code": "internal", "message": "unexpected"}}];
        return Promise.resolve(new Response(status === 204 ? null : JSON.stringify(body),
                                            {status, headers: {"Content-Type": "application/json"}}));
      };
      return null;)");
  const auto shown_again = [&browser](const std::string& shown) {
    browser.Eval("document.querySelector('#desired-section').dataset.shown = ''; showRegisters(); return null;");
    return browser.Until("return document.querySelector('#desired-section').dataset.shown === '" + shown + "';");
  };
  ASSERT_TRUE(shown_again("absent"));
  EXPECT_EQ(browser.Eval("return document.querySelector('#desired-section').hidden;"), true);
  EXPECT_EQ(Text(browser, "#message"), "");
  EXPECT_EQ(Text(browser, "#desired-message"), "");

  const json failed = {{"register", "till-1"},
                       {"kind", "goods"},
                       {"version", 3},
                       {"state", "failed"},
                       {"reason", "register_refused"},
                       {"since", "2026-12-15T10:00:00.000Z"},
                       {"attempts", 1},
                       {"next_attempt", nullptr},
                       {"last_verified", nullptr},
                       {"pending", {{"add", 1}, {"change", 2}, {"delete", 0}}},
                       {"job", "5f0c21aa-000051"},
                       {"drift", "report"},
                       {"failure",
                        {{"kind", "register_refused"},
                         {"status", 422},
                         {"message", "the register refused a line"},
                         {"errors",
                          {{{"code", 1050},
                            {"site", "PLUIns"},
                            {"description", "<b>Numer stawki PTU</b> spoza zakresu 0..6"},
                            {"details", json::array()}}}}}},
                       {"set_by", "it"},
                       {"set_at", "2026-12-15T09:59:59.000Z"}};
  json converged = failed;
  converged.erase("failure");
  converged.update({{"kind", "barcodes"},
                    {"version", 1},
                    {"state", "converged"},
                    {"reason", nullptr},
                    {"last_verified", "2026-12-15T10:00:01.000Z"},
                    {"pending", {{"add", 0}, {"change", 0}, {"delete", 0}}}});
  const std::string path = "/api/v1/registers/till-1/goods/desired";
  const json answers = {{"GET /api/v1/desired", {200, {{"desired", {failed, converged}}}}},
                        {"POST " + path + "/retry", {200, failed}},
                        {"DELETE " + path, {204, nullptr}}};
  browser.Eval("window.answers = " + answers.dump() + "; return null;");
  ASSERT_TRUE(shown_again("listed"));
  EXPECT_EQ(browser.Eval("return document.querySelector('#desired-section').hidden;"), false);
  EXPECT_EQ(browser.Eval("return document.querySelector('#desired-none').hidden;"), true);
  const json rows = Rows(browser, "#desired");
  ASSERT_EQ(rows.size(), 2u) << rows.dump();
  const std::string first = rows[0];
  EXPECT_EQ(first.rfind("till-1|goods|3|failed: register_refusedThe register refused a line.\nError 1050 at PLUIns: "
                        "<b>Numer stawki PTU</b> spoza zakresu 0..6|",
                        0),
            0u)
      << first;
  EXPECT_NE(first.find("|add 1, change 2, delete 0|never||RetryDiscard"), std::string::npos) << first;
  const std::string second = rows[1];
  EXPECT_EQ(second.rfind("till-1|barcodes|1|converged|", 0), 0u) << second;
  EXPECT_NE(second.find("|add 0, change 0, delete 0|"), std::string::npos) << second;
  EXPECT_EQ(second.find("|never|"), std::string::npos) << second;
  EXPECT_EQ(browser.Eval("return document.querySelectorAll('#desired b').length;"), 0);

  browser.Eval("sent.length = 0; return null;");
  browser.Click("#desired-retry-till-1-goods");
  ASSERT_TRUE(browser.Until("return sent.includes('POST " + path + "/retry');"));
  // Discard asks first; declined, nothing is sent.
  browser.Eval("window.asked = []; window.confirm = q => { asked.push(q); return false; }; return null;");
  browser.Click("#desired-discard-till-1-goods");
  ASSERT_TRUE(browser.Until("return asked.length === 1;"));
  const std::string question = browser.Eval("return asked[0];");
  EXPECT_NE(question.find("desired goods of till-1"), std::string::npos) << question;
  EXPECT_EQ(browser.Eval("return sent.filter(s => s.startsWith('DELETE')).length;"), 0);
  browser.Eval("window.confirm = q => { asked.push(q); return true; }; return null;");
  browser.Click("#desired-discard-till-1-goods");
  ASSERT_TRUE(browser.Until("return sent.includes('DELETE " + path + "');"));
  EXPECT_EQ(Text(browser, "#desired-message"), "");
  // A refusal is said in the panel's own words place.
  browser.Eval("answers['DELETE " + path +
               "'] = [404, {'error': {'code': 'no_desired_state', 'message': 'no desired goods'}}]; return null;");
  browser.Click("#desired-discard-till-1-goods");
  ASSERT_TRUE(browser.Until("return document.querySelector('#desired-message').textContent === 'no desired goods';"))
      << Text(browser, "#desired-message");
  EXPECT_EQ(Text(browser, "#message"), "");
}

// Against the hub's own routes: a desired state set through the API is
// listed converged, and the page's Discard ends it at the hub.
TEST_F(HubPageTest, ADesiredStateListedAndDiscardedAtTheHub) {
  if (!Browser::Available()) GTEST_SKIP() << "chromium and chromium-driver are not installed";
  StartHub(json::array({Register("till-1")}));
  const json goods = {{{"plu", 1}, {"name", "Chleb"}, {"price", "4.50"}, {"vat", 1}}};
  ASSERT_EQ(Client().Put("/api/v1/registers/till-1/goods/desired", json({{"goods", goods}}).dump()).status, 200);
  json state = Client().Get("/api/v1/registers/till-1/goods/desired").body;
  for (int i = 0; i < 100 && state["state"] != "converged"; ++i) {
    state = Client().Get("/api/v1/registers/till-1/goods/desired?wait=5").body;
  }
  ASSERT_EQ(state["state"], "converged") << state;

  Browser browser(dir_.Path("profile"));
  OpenPage(browser, 1);
  ASSERT_TRUE(browser.Until("return document.querySelector('#desired-section').dataset.shown === 'listed';"));
  const json rows = Rows(browser, "#desired");
  ASSERT_EQ(rows.size(), 1u) << rows.dump();
  EXPECT_EQ(rows[0].get<std::string>().rfind("till-1|goods|1|converged|", 0), 0u) << rows[0];
  EXPECT_NE(rows[0].get<std::string>().find("|add 0, change 0, delete 0|"), std::string::npos) << rows[0];

  browser.Eval("window.confirm = () => true; return null;");
  browser.Click("#desired-discard-till-1-goods");
  ASSERT_TRUE(browser.Until("return document.querySelector('#desired-none').hidden === false;"))
      << Text(browser, "#desired-message");
  EXPECT_EQ(Client().Get("/api/v1/registers/till-1/goods/desired").status, 404);
  EXPECT_EQ(Text(browser, "#message"), "");
}

}  // namespace
}  // namespace varkel::testkit
