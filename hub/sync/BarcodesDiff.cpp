#include "sync/BarcodesDiff.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace varkel::hub {
namespace {

using nlohmann::json;
using Codes = std::set<std::string>;

// The read-out lists a PLU without barcodes with an empty one.
Codes CodesOf(const json& item) {
  Codes codes;
  const auto found = item.find("barcodes");
  if (found == item.end() || !found->is_array()) return codes;
  for (const json& code : *found) {
    if (code.is_string() && !code.get<std::string>().empty()) codes.insert(code.get<std::string>());
  }
  return codes;
}

long long PluOf(const json& item) {
  const auto found = item.find("plu");
  return found != item.end() && found->is_number_integer() ? found->get<long long>() : -1;
}

json Listed(long long plu, const Codes& codes) { return {{"plu", plu}, {"barcodes", json(codes)}}; }

}  // namespace

BarcodesDiff DiffBarcodes(const json& desired, const json& held, bool delete_missing) {
  std::map<long long, Codes> has;
  for (const json& item : held) {
    Codes codes = CodesOf(item);
    if (!codes.empty()) has[PluOf(item)].merge(codes);
  }
  BarcodesDiff diff;
  std::map<long long, Codes> wanted;
  for (const json& item : desired) {
    Codes codes = CodesOf(item);
    wanted[PluOf(item)].merge(codes);
  }
  std::vector<std::pair<long long, Codes>> deletions;
  for (const json& item : desired) {
    const long long plu = PluOf(item);
    const Codes& want = wanted[plu];
    const Codes& now = has[plu];
    Codes more;
    Codes fewer;
    for (const auto& code : want) {
      if (now.count(code) == 0) more.insert(code);
    }
    for (const auto& code : now) {
      if (want.count(code) == 0) fewer.insert(code);
    }
    if (more.empty() && fewer.empty()) diff.equal.push_back(plu);
    if (!more.empty()) diff.add.push_back(Listed(plu, more));
    if (!fewer.empty()) deletions.emplace_back(plu, fewer);
  }
  for (const auto& [plu, codes] : has) {
    if (wanted.count(plu) != 0 || codes.empty()) continue;
    if (delete_missing) {
      deletions.emplace_back(plu, codes);
    } else {
      diff.kept.push_back(Listed(plu, codes));
    }
  }
  // Deletions go first: a code moved or swapped to another PLU is held by
  // its old one until deleted there, and the register refuses a code
  // another item holds.
  for (const auto& [plu, codes] : deletions) {
    diff.remove.push_back(Listed(plu, codes));
    json line = Listed(plu, codes);
    line["delete"] = true;
    diff.upload.push_back(line);
  }
  for (const json& item : diff.add) diff.upload.push_back(item);
  return diff;
}

json BarcodesDiff::ToJson() const {
  return {{"add", add},
          {"delete", remove},
          {"kept", kept},
          {"equal", equal},
          {"counts", {{"add", add.size()}, {"delete", remove.size()}, {"kept", kept.size()}, {"equal", equal.size()}}}};
}

json BarcodesDiff::Mismatch() const {
  json out = json::array();
  for (const json& item : add) out.push_back({{"plu", item["plu"]}, {"missing", item["barcodes"]}});
  for (const json& item : remove) out.push_back({{"plu", item["plu"]}, {"unexpected", item["barcodes"]}});
  return out;
}

}  // namespace varkel::hub
