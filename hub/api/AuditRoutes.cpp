#include "api/AuditRoutes.h"

#include <algorithm>
#include <string>
#include <vector>

#include "api/AuditRequest.h"
#include "api/Requests.h"

namespace varkel::hub {

using nlohmann::json;

void AddAuditRoutes(HttpServer& s, Hub& hub, const Gate& gate) {
  // Who changed what: the rows of one register, or of every register the
  // token may read.
  s.Route("GET", "/api/v1/audit", [&hub, &gate](const HttpRequest& req, HttpResponse& res) {
    const AuditQuery query = AuditQueryOf(req);
    std::vector<AuditRow> rows;
    if (!query.register_id.empty() || gate.EveryRegister(req.Header("Authorization"), Operation::kRead)) {
      if (!query.register_id.empty()) Require(gate, req, query.register_id, Operation::kRead);
      rows = hub.Audit(query);
    } else {
      // Each register's oldest rows, merged by time: the oldest of them all.
      for (const std::string& id : Readable(gate, req, hub.Config())) {
        AuditQuery one = query;
        one.register_id = id;
        for (AuditRow& row : hub.Audit(one)) rows.push_back(std::move(row));
      }
      std::stable_sort(rows.begin(), rows.end(), [](const AuditRow& a, const AuditRow& b) { return a.time < b.time; });
      if (rows.size() > query.limit) rows.resize(query.limit);
    }
    json audit = json::array();
    for (const AuditRow& row : rows) audit.push_back(row.ToJson());
    SendJson(res, 200, {{"audit", audit}});
  });
}

}  // namespace varkel::hub
