// The libraries against varkel-emulator over TCP: each request kind with
// its answer, the walks and their end statuses, a register refusal, and
// the data surviving a restart.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "support/Emulator.h"
#include "device_helpers.h"
#include "wire/LibraryStatus.h"

namespace varkel::testkit {
namespace {

namespace status = wire::status;

// Runs the register functions of the libraries against a running emulator and checks both the
// statuses and the data that come back. A test starts the emulator on the fixture's database,
// connects a TcpDevice to its port and sends requests through RunRequest, whose outcome holds the
// start result, the wait result, the final status and the request handle. Once the status is 0, a
// separate POSG call fetches the answer from that handle. Sales and returns are put into the same
// database by emulator commands, from outside the connection.
struct Goods {
  uint16_t plu = 0;
  std::string name, barcode, price, min_quantity;
  // In the order POSG_PLURead gives them, which is not the order POSS_PLUIns takes them: the group
  // is the fourth number after the texts when written, but b[8] when read.
  uint8_t b[9] = {};
};

// Fetches the answer of a finished goods read into `out`; the fetch's result.
uint32_t FetchGoods(void* request, Goods& out) {
  // The buffers start as zeros, so a fetch that writes nothing leaves empty strings.
  std::array<char, 49> name{}, price{}, min_quantity{};
  std::array<char, 17> barcode{};
  std::array<char, 64> rest{};
  uint8_t* b = out.b;
  const uint32_t fetched =
      POSG_PLURead(request, &out.plu, name.data(), barcode.data(), price.data(), min_quantity.data(), &b[0], &b[1],
                   &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &b[8], rest.data());
  // Copied whatever the result was, so that a refused fetch also clears the texts `out` held
  // before.
  out.name = name.data();
  out.barcode = barcode.data();
  out.price = price.data();
  out.min_quantity = min_quantity.data();
  return fetched;
}

// Reads goods item `plu` (0: the next of the walk); the request's status.
uint32_t ReadGoods(void* device, uint32_t plu, Goods& out) {
  const Outcome o = RunRequest([&](void** r) { return POSS_PLURead(device, r, plu, 1, 49); });
  // Without an answer there is nothing to fetch, and `out` keeps what it held.
  if (o.status != 0) return o.status;
  EXPECT_EQ(FetchGoods(o.request, out), 0u);
  return o.status;
}

// For requests that must run to their end: a failed start or wait is reported here, so the
// returned status is the outcome of a finished request, good or bad.
uint32_t Status(const std::function<uint32_t(void**)>& start) {
  const Outcome o = RunRequest(start);
  EXPECT_EQ(o.start, 0u);
  EXPECT_EQ(o.wait, 0u);
  return o.status;
}

class DeviceRegisterTest : public ::testing::Test {
 protected:
  // Declared before db_, whose path is made from it. googletest builds a new fixture for each
  // test.
  TestTempDir dir_{"device"};
  std::string db_ = dir_.Path("register.db");
};

TEST_F(DeviceRegisterTest, WritesReadsWalksAndDeletesGoods) {
  EmulatorProcess emulator(db_);
  TcpDevice device(emulator.Port());
  ASSERT_EQ(device.open_error(), 0u);
  void* d = device.handle();
  // Item 9 is written before item 2, so that the walk below shows number order and not the order
  // of writing. The price goes in as "2,5" and has to come back as "2.50".
  EXPECT_EQ(Status([&](void** r) {
              return POSS_PLUIns(d, r, 9, "Mleko \xB3", "5901234", "2,5", "0", 4, 0, 0, 12, 3, 3, 1, 0, 0, 1, 1, 0);
            }),
            0u);
  EXPECT_EQ(Status([&](void** r) {
              return POSS_PLUIns(d, r, 2, "Chleb", "", "3.20", "0", 0, 0, 0, 1, 2, 0, 0, 0, 0, 1, 1, 0);
            }),
            0u);

  Goods milk;
  ASSERT_EQ(ReadGoods(d, 9, milk), 0u);
  EXPECT_EQ(milk.plu, 9);
  EXPECT_EQ(milk.name, "Mleko \xB3");
  EXPECT_EQ(milk.barcode, "5901234");
  EXPECT_EQ(milk.price, "2.50");
  EXPECT_EQ(milk.b[1], 4);   // packaging
  EXPECT_EQ(milk.b[3], 3);   // VAT
  EXPECT_EQ(milk.b[4], 3);   // quantity format
  EXPECT_EQ(milk.b[5], 1);   // fixed price
  EXPECT_EQ(milk.b[8], 12);  // group

  // The walk gives the goods in number order, then its end status.
  EXPECT_EQ(Status([&](void** r) { return POSS_CntxPLUInit(d, r, 0, 0, 49); }), 0u);
  Goods walked;
  // Number 0 asks for the item after the last one given: the first read gives 2, the second 9, and
  // the third finds nothing left.
  ASSERT_EQ(ReadGoods(d, 0, walked), 0u);
  EXPECT_EQ(walked.plu, 2);
  ASSERT_EQ(ReadGoods(d, 0, walked), 0u);
  EXPECT_EQ(walked.plu, 9);
  EXPECT_EQ(ReadGoods(d, 0, walked), HLAPI_END_975);

  EXPECT_EQ(Status([&](void** r) { return POSS_PLUDel(d, r, 9, 1, 1, 0); }), 0u);
  // 1011 is the register's status for an item that does not exist.
  EXPECT_EQ(ReadGoods(d, 9, walked), 1011u);
}

TEST_F(DeviceRegisterTest, ARefusalComesBackAsAStatusWithAPolishText) {
  EmulatorProcess emulator(db_);
  TcpDevice device(emulator.Port());
  // The name has 41 characters. Status still expects start and wait to give 0, so the refusal has
  // to arrive as the status of a finished request and not as a failed start.
  const uint32_t code = Status([&](void** r) {
    return POSS_PLUIns(device.handle(), r, 1, std::string(41, 'x').c_str(), "", "1", "0", 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,
                       1, 0);
  });
  EXPECT_EQ(code, 1021u);
  EXPECT_NE(POS_GetErrorString(code, "pl"), nullptr);
}

TEST_F(DeviceRegisterTest, WalksTheGoodsSalesTotals) {
  // The item has to exist first, as sell refuses a number it does not know.
  RunEmulatorCommand({"add-plu", "--db", db_, "--plu", "5", "--name", "Kawa"});
  RunEmulatorCommand({"sell", "--db", db_, "--plu", "5", "--quantity", "2.5", "--value", "30"});
  EmulatorProcess emulator(db_);
  TcpDevice device(emulator.Port());
  void* d = device.handle();
  // Opens the totals walk with 2, 2 where the goods walk has 0, 0; POSS_PLUStatRead with number 0
  // then takes the next record.
  EXPECT_EQ(Status([&](void** r) { return POSS_CntxPLUInit(d, r, 2, 2, 49); }), 0u);
  const Outcome sale = RunRequest([&](void** r) { return POSS_PLUStatRead(d, r, 0, 0, 49); });
  ASSERT_EQ(sale.status, 0u);
  uint16_t plu = 0;
  std::array<char, 48> value{}, quantity{}, t5{}, t6{};
  EXPECT_EQ(POSG_PLUStatRead(sale.request, &plu, value.data(), quantity.data(), t5.data(), t6.data()), 0u);
  EXPECT_EQ(plu, 5);
  // Values come back with two decimals, so 30 reads 30.00, while the quantity 2.5 gets no padding.
  EXPECT_STREQ(value.data(), "30.00");
  EXPECT_STREQ(quantity.data(), "2.5");
  // Only one item was sold, so the second read ends the walk. The totals walk has an end status of
  // its own, not the HLAPI_END_975 of the goods walk.
  EXPECT_EQ(Status([&](void** r) { return POSS_PLUStatRead(d, r, 0, 0, 49); }), HLAPI_NO_MORE_RECORDS);
}

TEST_F(DeviceRegisterTest, WritesReadsWalksAndDeletesPackaging) {
  EmulatorProcess emulator(db_);
  TcpDevice device(emulator.Port());
  void* d = device.handle();
  EXPECT_EQ(Status([&](void** r) { return POSS_PackIns(d, r, 3, "Butelka", "", "0.50", "0", 1, 1, 1, 0); }), 0u);
  const Outcome read = RunRequest([&](void** r) { return POSS_PackRead(d, r, 3, 49); });
  ASSERT_EQ(read.status, 0u);
  uint16_t number = 0;
  uint8_t fixed = 0;
  std::array<char, 48> name{}, price{}, min_quantity{};
  std::array<char, 16> barcode{};
  EXPECT_EQ(
      POSG_PackRead(read.request, &number, name.data(), barcode.data(), price.data(), min_quantity.data(), &fixed), 0u);
  EXPECT_EQ(number, 3);
  EXPECT_STREQ(name.data(), "Butelka");
  EXPECT_STREQ(price.data(), "0.50");
  EXPECT_EQ(fixed, 1);

  // These commands write to the database while the emulator is running on it, and the walk opened
  // next must already count them.
  RunEmulatorCommand({"pack-sale", "--db", db_, "--number", "3", "--quantity", "4", "--value", "2"});
  RunEmulatorCommand({"pack-return", "--db", db_, "--number", "3", "--quantity", "1", "--value", "0.5"});
  EXPECT_EQ(Status([&](void** r) { return POSS_CntxPackInit(d, r, 2, 2, 49); }), 0u);
  const Outcome totals = RunRequest([&](void** r) { return POSS_PackStatRead(d, r, 0, 0, 49); });
  ASSERT_EQ(totals.status, 0u);
  std::array<char, 48> sold_q{}, returned_q{}, sold_v{}, returned_v{}, t7{};
  // The fetch gives both quantities first and then both values, sold before returned: 4 sold for 2
  // and 1 returned for 0.5 read 4/1/2.00/0.50.
  EXPECT_EQ(POSG_PackStatRead(totals.request, &number, sold_q.data(), returned_q.data(), sold_v.data(),
                              returned_v.data(), t7.data()),
            0u);
  EXPECT_EQ(std::string(sold_q.data()) + "/" + returned_q.data() + "/" + sold_v.data() + "/" + returned_v.data(),
            "4/1/2.00/0.50");
  EXPECT_EQ(Status([&](void** r) { return POSS_PackStatRead(d, r, 0, 0, 49); }), HLAPI_NO_MORE_RECORDS);

  // Packaging with totals stays; without, it goes.
  EXPECT_NE(Status([&](void** r) { return POSS_PackDel(d, r, 3, 1, 1, 0); }), 0u);
  EXPECT_EQ(Status([&](void** r) { return POSS_PackIns(d, r, 4, "Skrzynka", "", "9", "0", 0, 1, 1, 0); }), 0u);
  EXPECT_EQ(Status([&](void** r) { return POSS_PackDel(d, r, 4, 1, 1, 0); }), 0u);
}

// Gives the item's codes joined by newlines, and the request's status in `code`. A failed request
// also gives an empty string, so only `code` tells why there are none.
std::string ReadBarcodes(void* device, uint32_t plu, uint32_t& code) {
  const Outcome o = RunRequest([&](void** r) { return POSS_BarcodeRead(device, r, plu, 1); });
  code = o.status;
  if (o.status != 0) return "";
  uint16_t number = 0;
  std::array<char, 257> codes{};
  EXPECT_EQ(POSG_BarcodeRead(o.request, &number, codes.data()), 0u);
  EXPECT_EQ(number, plu);
  return codes.data();
}

TEST_F(DeviceRegisterTest, AddsReadsAndDeletesBarcodes) {
  RunEmulatorCommand({"add-plu", "--db", db_, "--plu", "7", "--name", "Ser"});
  EmulatorProcess emulator(db_);
  TcpDevice device(emulator.Port());
  void* d = device.handle();
  uint32_t code = 0;
  // The list goes out with a newline after its last code and comes back without one.
  EXPECT_EQ(Status([&](void** r) { return POSS_BarcodeIns(d, r, 7, "111\n222\n333\n", 0); }), 0u);
  EXPECT_EQ(ReadBarcodes(d, 7, code), "111\n222\n333");
  // The code alone names what to delete, with no item number; the others keep their order.
  EXPECT_EQ(Status([&](void** r) { return POSS_BarcodeDel(d, r, "222", 1); }), 0u);
  EXPECT_EQ(ReadBarcodes(d, 7, code), "111\n333");
  EXPECT_EQ(Status([&](void** r) { return POSS_BarcodeDelAllForPLU(d, r, 7, 1); }), 0u);
  EXPECT_EQ(ReadBarcodes(d, 7, code), "");
  // An item without any codes gives an end status, not a status of 0 with an empty list.
  EXPECT_EQ(code, HLAPI_END_903);
}

TEST_F(DeviceRegisterTest, ARestartedRegisterStillHoldsWhatItAcknowledged) {
  {
    // The inner block ends the first emulator and its device before a second emulator is started
    // on the same database.
    EmulatorProcess emulator(db_);
    TcpDevice device(emulator.Port());
    EXPECT_EQ(Status([&](void** r) {
                return POSS_PLUIns(device.handle(), r, 44, "Herbata", "", "7.99", "0", 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1,
                                   0);
              }),
              0u);
    // Killed right after the answer, so the item must have been stored by the time status 0 was
    // sent.
    emulator.Kill();
  }
  EmulatorProcess emulator(db_);
  TcpDevice device(emulator.Port());
  Goods tea;
  ASSERT_EQ(ReadGoods(device.handle(), 44, tea), 0u);
  EXPECT_EQ(tea.name, "Herbata");
  EXPECT_EQ(tea.price, "7.99");
}

TEST_F(DeviceRegisterTest, SeveralDevicesWorkAtOnce) {
  EmulatorProcess emulator(db_);
  constexpr int kDevices = 4;
  std::vector<std::thread> threads;
  // One slot for each thread, so counting needs no lock; the array is read only after the joins.
  std::array<uint32_t, kDevices> failures{};
  for (int i = 0; i < kDevices; ++i) {
    // `i` is copied because the loop changes it while the thread runs. The rest is shared by
    // reference and outlives the joins.
    threads.emplace_back([&, i] {
      TcpDevice device(emulator.Port());
      if (device.open_error() != 0) {
        ++failures[i];
        return;
      }
      for (uint32_t k = 1; k <= 20; ++k) {
        // The numbers do not overlap: thread 0 writes 1 to 20 and thread 3 writes 301 to 320. A
        // name from another range would show that answers were mixed up between connections.
        const uint32_t plu = static_cast<uint32_t>(i) * 100 + k;
        const std::string name = "Towar " + std::to_string(plu);
        Goods back;
        const Outcome o = RunRequest([&](void** r) {
          return POSS_PLUIns(device.handle(), r, plu, name.c_str(), "", "1", "0", 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0);
        });
        if (o.status != 0 || ReadGoods(device.handle(), plu, back) != 0 || back.name != name) ++failures[i];
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, (std::array<uint32_t, kDevices>{}));
}

TEST_F(DeviceRegisterTest, AnOldRequestHandleIsRetiredWithAStatusOfItsOwn) {
  // A device keeps only its latest requests, so that a long upload's memory
  // stays flat; an older handle says so instead of finding freed memory.
  EmulatorProcess emulator(db_);
  TcpDevice device(emulator.Port());
  ASSERT_EQ(device.open_error(), 0u);
  void* d = device.handle();
  ASSERT_EQ(Status([&](void** r) {
              return POSS_PLUIns(d, r, 5, "Chleb", "", "3.20", "0", 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0);
            }),
            0u);
  const Outcome first = RunRequest([&](void** r) { return POSS_PLURead(d, r, 5, 1, 49); });
  ASSERT_EQ(first.status, 0u);
  std::vector<void*> later;
  // Enough to retire the first request and also the first of these, which has 199 newer ones after
  // it.
  for (int i = 0; i < 200; ++i) {
    const Outcome o = RunRequest([&](void** r) { return POSS_PLURead(d, r, 5, 1, 49); });
    ASSERT_EQ(o.status, 0u);
    later.push_back(o.request);
  }
  Goods fetched;
  for (void* retired : {first.request, later.front()}) {
    // The handle is still recognised, so asking, waiting and fetching all give kRetired, where a
    // handle the library does not know gives kNoRequest.
    EXPECT_EQ(POS_GetRequestStatus(retired), status::kRetired);
    EXPECT_EQ(POS_WaitForRequestCompleted(retired, 10), status::kRetired);
    EXPECT_EQ(FetchGoods(retired, fetched), status::kRetired);
  }
  // The refused fetches left nothing of the old answer in the buffers.
  EXPECT_EQ(fetched.name, "");
  EXPECT_NE(POS_GetErrorString(status::kRetired, "pl"), nullptr);
  // The latest ones are still there, answer and all.
  EXPECT_EQ(POS_GetRequestStatus(later.back()), 0u);
  EXPECT_EQ(FetchGoods(later.back(), fetched), 0u);
  EXPECT_EQ(fetched.name, "Chleb");
  // A closed device takes every handle with it: none is known any more.
  POS_CloseDevice(d);
  // Even the retired handle loses its own status once the device is closed.
  EXPECT_EQ(POS_GetRequestStatus(first.request), status::kNoRequest);
  EXPECT_EQ(POS_GetRequestStatus(later.back()), status::kNoRequest);
}

}  // namespace
}  // namespace varkel::testkit
