// The emulated register's answers, one connection's view: every request kind
// of the protocol turned into a status and, for a read, its answer fields.
// It validates what it is sent as a register keyboard would (the rules and
// their statuses are in wire/RegisterStatus.h and docs/emulator.md), changes
// the store only when the whole request is acceptable, and keeps the walk
// (programmed goods, goods totals, packaging, packaging totals) that the
// connection has opened. A walk of programmed items ends with status
// HLAPI_END_975, a walk of totals with HLAPI_NO_MORE_RECORDS, and a barcode
// read of an item that has none gives HLAPI_END_903. Several Registers may
// share one Store; none of them touches sockets or clocks, so every rule can
// be tried directly.
#pragma once

#include <cstdint>
#include <optional>

#include "emulator/Store.h"
#include "wire/Message.h"

namespace emulator {

// Limits of the register's memory.
constexpr std::size_t kMaxNameBytes = 40;
constexpr std::size_t kMaxItemBarcodeDigits = 13;
constexpr std::size_t kMaxListBarcodeBytes = 20;
constexpr std::size_t kMaxBarcodeListBytes = 256;
constexpr std::int64_t kMaxPrice = 9'999'999'999;         // 99999999.99
constexpr std::int64_t kMaxMinQuantity = 99'999'999'999;  // 99999999.999
constexpr std::uint32_t kMaxVatRate = 6;

struct Reply {
  std::uint32_t status = 0;
  std::optional<wire::AnswerFields> fields;  // only on status 0 of a read
};

class Register {
 public:
  explicit Register(Store& store) : store_(store) {}

  // Any request; a failure of the store answers wire::reg::kStorage.
  Reply Handle(const wire::Request& request);

  std::uint32_t On(const wire::CntxPLUInit& r);
  std::uint32_t On(const wire::CntxPackInit& r);
  std::uint32_t On(const wire::PLUIns& r);
  std::uint32_t On(const wire::PLUDel& r);
  Reply On(const wire::PLURead& r);
  Reply On(const wire::PLUStatRead& r);
  std::uint32_t On(const wire::PackIns& r);
  std::uint32_t On(const wire::PackDel& r);
  Reply On(const wire::PackRead& r);
  Reply On(const wire::PackStatRead& r);
  std::uint32_t On(const wire::BarcodeIns& r);
  std::uint32_t On(const wire::BarcodeDel& r);
  Reply On(const wire::BarcodeRead& r);
  std::uint32_t On(const wire::BarcodeDelAllForPLU& r);

 private:
  enum class Walk { kNone, kGoods, kGoodsTotals, kPackaging, kPackagingTotals };

  std::uint32_t OpenWalk(std::uint8_t kind_a, std::uint8_t kind_b, std::uint32_t c49, Walk items, Walk totals);
  // The record after the walk's position, answered by `make`, or `end`.
  template <typename Row, typename Make>
  Reply NextInWalk(Walk walk, std::uint32_t end, std::optional<Row> (Store::*next)(std::uint32_t),
                   std::uint32_t Row::*key, Make make);

  Store& store_;
  Walk walk_ = Walk::kNone;
  std::uint32_t cursor_ = 0;  // number of the record the walk gave last
};

}  // namespace emulator
