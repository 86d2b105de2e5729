// Every command through the hub against an emulated register: JSON in,
// JSON out, exchange files in and out, and the result identical to the
// tool's own run.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "HubFixture.h"

namespace varkel::testkit {
namespace {

using nlohmann::json;

// Drives a hub over HTTP against an emulated register and compares the answers with literal JSON
// or with other output. The first test is one long chain: its read-outs show what earlier uploads,
// sales and deletions left in the register, so its steps cannot be reordered. The exchange-file
// test sends a repository file in, then fetches the read-out twice, through the hub and by running
// the tool directly. The remaining tests cover waiting, unknown targets and the API document.
std::string ReadSource(const std::string& name) {
  std::ifstream in(std::string(VARKEL_SOURCE_DIR) + "/" + name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class HubApiTest : public HubTest {};

TEST_F(HubApiTest, EveryCommandWithJsonItems) {
  StartHub(json::array({Register("shop")}));
  const std::string base = "/api/v1/registers/shop";

  // Goods 9 were never uploaded, so this also shows that deleting absent goods succeeds. The
  // deletion counts as a line: two goods and one deletion give 3.
  json job = Run("POST", base + "/goods", R"({"goods": [
      {"plu": 1, "name": "Chleb żytni", "barcode": "5900000000017", "price": "4.20", "fixed_price": true,
       "whole_quantities": true, "group": 1, "vat": 1},
      {"plu": 2, "name": "Masło", "price": "7.99", "vat": 2, "packaging": 1},
      {"plu": 9, "delete": true}]})");
  EXPECT_EQ(job["state"], "succeeded") << job;
  EXPECT_EQ(job["result"], json({{"lines", 3}}));
  EXPECT_EQ(job["command"], 1);

  job = Run("GET", base + "/goods");
  ASSERT_EQ(job["state"], "succeeded") << job;
  // The whole array is compared, so omitted fields must come back with defaults: an empty barcode,
  // group 0, packaging 0 and fixed_price false. The uploaded whole_quantities is not part of the
  // read-out.
  EXPECT_EQ(job["result"]["goods"], json::parse(R"([
      {"plu": 1, "name": "Chleb żytni", "barcode": "5900000000017", "price": "4.20", "fixed_price": true,
       "group": 1, "vat": 1, "packaging": 0},
      {"plu": 2, "name": "Masło", "barcode": "", "price": "7.99", "fixed_price": false, "group": 0, "vat": 2,
       "packaging": 1}])"));

  // The sale is made in the emulator's database and not through the hub: 3 pieces at 7.99 give
  // 23.97.
  RunEmulatorCommand({"sell", "--db", Db("shop"), "--plu", "2", "--quantity", "3", "--value", "23.97"});
  job = Run("GET", base + "/sales");
  EXPECT_EQ(job["result"]["sales"], json::parse(R"([{"plu": 2, "quantity": "3", "value": "23.97"}])")) << job;

  job = Run("POST", base + "/packaging", R"({"packaging": [
      {"number": 1, "name": "Butelka zwrotna", "price": "0.50", "fixed_price": true}, {"number": 7, "delete": true}]})");
  EXPECT_EQ(job["state"], "succeeded") << job;
  // At 0.50 each, 24 sold give 12.00 and 10 returned give 5.00. The read-out must keep the two
  // apart and not net them to 14.
  RunEmulatorCommand({"pack-sale", "--db", Db("shop"), "--number", "1", "--quantity", "24", "--value", "12.00"});
  RunEmulatorCommand({"pack-return", "--db", Db("shop"), "--number", "1", "--quantity", "10", "--value", "5.00"});
  job = Run("GET", base + "/packaging/sales");
  EXPECT_EQ(job["result"]["packaging"], json::parse(R"([{"number": 1, "sold_quantity": "24", "sold_value": "12.00",
      "returned_quantity": "10", "returned_value": "5.00"}])"))
      << job;

  // Goods 1 appear twice, and order matters: the first entry adds 111 and 222, the third takes
  // away only 222, so 111 remains.
  job = Run("POST", base + "/barcodes", R"({"barcodes": [
      {"plu": 1, "barcodes": ["111", "222"]}, {"plu": 2, "barcodes": ["333"]}, {"plu": 1, "barcodes": ["222"],
       "delete": true}]})");
  EXPECT_EQ(job["state"], "succeeded") << job;
  job = Run("GET", base + "/barcodes");
  EXPECT_EQ(job["result"]["barcodes"], json::parse(R"([{"plu": 1, "barcodes": ["111"]},
      {"plu": 2, "barcodes": ["333"]}])"))
      << job;

  // With goods named in the path only their barcodes go; those of goods 1 must survive. The
  // command number tells this deletion from the one for all goods below.
  job = Run("DELETE", base + "/goods/2/barcodes");
  EXPECT_EQ(job["state"], "succeeded") << job;
  EXPECT_EQ(job["command"], 14);
  EXPECT_EQ(Run("GET", base + "/barcodes")["result"]["barcodes"], json::parse(R"([{"plu": 1, "barcodes": ["111"]}])"));

  job = Run("DELETE", base + "/barcodes");
  EXPECT_EQ(job["state"], "succeeded") << job;
  EXPECT_EQ(job["command"], 15);
  job = Run("GET", base + "/barcodes");
  EXPECT_EQ(job["result"]["barcodes"], json::array());
  EXPECT_TRUE(job["exchange_file"].is_null());  // the tool wrote no file: nothing to read

  const Answer registers = Client().Get("/api/v1/registers");
  ASSERT_EQ(registers.status, 200);
  const json& shop = registers.body["registers"][0];
  EXPECT_EQ(shop["state"], "idle");
  EXPECT_EQ(shop["queue_length"], 0);
  // The job is the barcode read-out just above, so `last` must have moved on from the deletion
  // before it.
  EXPECT_EQ(shop["last"]["job"], job["id"]);
  EXPECT_EQ(shop["last"]["outcome"], "succeeded");
}

// The exchange file goes in as the body, and the read-out's file comes back
// byte for byte as the tool writes it when run directly.
TEST_F(HubApiTest, ExchangeFilesInAndOutAreTheTools) {
  StartHub(json::array({Register("shop")}));
  const std::string goods = ReadSource("examples/towary.txt");
  json job = Run("POST", "/api/v1/registers/shop/goods", goods, "text/plain");
  ASSERT_EQ(job["state"], "succeeded") << job;
  EXPECT_EQ(job["lines"], 8);

  job = Run("GET", "/api/v1/registers/shop/goods");
  ASSERT_EQ(job["state"], "succeeded") << job;
  const Answer file = Client().Get(job["exchange_file"].get<std::string>());
  ASSERT_EQ(file.status, 200);

  const std::string direct = dir_.Path("direct");
  std::filesystem::create_directories(direct);
  std::filesystem::copy_file(std::string(VARKEL_SOURCE_DIR) + "/data/posnet_pl.lng", direct + "/posnet_pl.lng");
  // Both read-outs ask the same emulator with no upload in between, so any difference in the files
  // comes from the path taken, not from the goods.
  RunVarkelBinary({"neo", "LAN", "127.0.0.1", std::to_string(emulators_["shop"]->Port()), "3000", "3", "cennik.txt"},
                  direct);
  std::ifstream in(direct + "/cennik.txt", std::ios::binary);
  std::ostringstream tool;
  tool << in.rdbuf();
  EXPECT_EQ(file.raw, tool.str());

  // And the JSON holds the same: the file's goods, names in UTF-8.
  ASSERT_EQ(job["result"]["goods"].size(), 8u);
  // This name has Polish letters in both cases, which would show a wrong character conversion.
  EXPECT_EQ(job["result"]["goods"][6]["name"], "Ręcznik papierowy ŁÓDŹ");
  EXPECT_EQ(job["result"]["goods"][4], json::parse(R"({"plu": 5, "name": "Woda źródlana 1,5l",
      "barcode": "5900000000031", "price": "1.99", "fixed_price": true, "group": 3, "vat": 1, "packaging": 2})"));
}

TEST_F(HubApiTest, WaitingAnswersWithTheFinishedJob) {
  StartHub(json::array({Register("shop")}));
  // With `wait` the POST itself answers 200 and the finished job, so no polling is needed. Goods
  // with just a number and a name are accepted.
  const Answer a = Client().Post("/api/v1/registers/shop/goods?wait=30", R"({"goods": [{"plu": 4, "name": "Sól"}]})");
  EXPECT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.body["state"], "succeeded");
  EXPECT_EQ(a.location, "/api/v1/jobs/" + a.body["id"].get<std::string>());
  const Answer again = Client().Get(a.location);
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body["id"], a.body["id"]);
}

TEST_F(HubApiTest, UnknownThingsAreNotFound) {
  StartHub(json::array({Register("shop")}));
  struct Case {
    const char* target;
    const char* code;
  };
  // An unknown job gives a different code when its exchange file is asked for, though the status
  // is 404 both times.
  for (const Case& c :
       {Case{"/api/v1/registers/nope", "unknown_register"}, Case{"/api/v1/registers/nope/goods", "unknown_register"},
        Case{"/api/v1/jobs/nope", "unknown_job"}, Case{"/api/v1/jobs/nope/exchange-file", "no_exchange_file"}}) {
    const Answer a = Client().Get(c.target);
    EXPECT_EQ(a.status, 404) << c.target;
    EXPECT_EQ(a.body["error"]["code"], c.code) << c.target;
  }
}

// The hub runs with no registers here, so the document must be served without any being
// configured.
TEST_F(HubApiTest, TheDocumentItselfIsServed) {
  StartHub(json::array());
  const Answer a = Client().Get("/api/v1/openapi.json");
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.body, OpenApi().Document());
}

}  // namespace
}  // namespace varkel::testkit
