// The hub's parsers: ERROR.PSN into JSON, read-out files into items, JSON
// items into exchange files, a request's target into path and query, and a
// JSON body with its nesting bounded.
// None may crash or hang on any input; a refusal is a Refused (or false).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/JsonBody.h"
#include "base/Refused.h"
#include "exchange/Records.h"
#include "http/HttpMessage.h"
#include "model/ErrorReport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  using namespace varkel::hub;
  KindOf(ParseErrorFile(bytes));
  HttpRequest request;
  if (ParseTarget(bytes, request) && (request.path.empty() || request.path.size() > bytes.size())) __builtin_trap();
  for (auto* read : {&PriceListItems, &SalesItems, &PackagingSalesItems, &BarcodeItems}) {
    try {
      read(bytes);
    } catch (const Refused&) {
    }
  }
  try {
    ParseJsonBody(bytes, 4);
  } catch (const Refused&) {
  }
  const nlohmann::json items = nlohmann::json::parse(bytes, nullptr, false);
  if (!items.is_discarded()) {
    for (auto* build : {&GoodsFile, &PackagingFile, &BarcodesFile}) {
      try {
        build(items);
      } catch (const Refused&) {
      }
    }
  }
  return 0;
}
