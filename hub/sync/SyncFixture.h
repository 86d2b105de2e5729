// For the sync's unit tests only: a register behind scripted tool runs, and
// the price lists and desired states they are given.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "format/ExchangeLine.h"
#include "model/Job.h"
#include "store/Journal.h"

namespace varkel::hub {

// A register behind scripted tool runs: each Run takes the next outcome and
// keeps the request it was given.
class ScriptedContext : public JobContext {
 public:
  ScriptedContext(Journal& journal, std::string input) : journal_(journal) {
    static int jobs = 0;
    job_.id = "j-" + std::to_string(++jobs);
    job_.register_id = "till";
    job_.caller = "erp";
    job_.request.input = std::move(input);
  }
  // The input handed parsed too, as a route hands it.
  void Parsed(const nlohmann::json& input) {
    job_.request.parsed_input = std::make_shared<const nlohmann::json>(input);
  }
  // The job recorded in the journal and started, as the hub's queue would
  // have it (its id the journal's): for what a sync learns of the jobs
  // before it.
  void Journaled(const std::string& operation) {
    job_.command = Command{0, operation, "", nullptr};
    journal_.Add(job_);
    job_.state = JobState::kRunning;
    job_.started = std::chrono::system_clock::now();
    journal_.Started(job_);
  }
  const Job& Current() const override { return job_; }
  ToolOutcome Run(ToolRequest request) override {
    requests.push_back(request);
    if (outcomes.empty()) {
      ADD_FAILURE() << "an unscripted run: " << request.arguments.at(0);
      return {};
    }
    ToolOutcome next = outcomes.front();
    outcomes.pop_front();
    return next;
  }
  Journal& Records() override { return journal_; }

  std::deque<ToolOutcome> outcomes;
  std::vector<ToolRequest> requests;

 private:
  Job job_;
  Journal& journal_;
};

inline ToolOutcome Ended(RunFile output = {}) {
  ToolOutcome outcome;
  outcome.end = ToolOutcome::End::kExited;
  outcome.exit_code = 0;
  outcome.output = std::move(output);
  return outcome;
}

inline std::string Goods(const std::vector<std::pair<int, std::string>>& items) {
  std::string file;
  for (const auto& [plu, price] : items) {
    file +=
        JoinFields({std::to_string(plu), "Item " + std::to_string(plu), "", price, "", "", "0", "0", "1", "2", "0"}) +
        "\r\n";
  }
  return file;
}

inline ToolOutcome PriceList(const std::string& file) { return Ended({RunFile::State::kPresent, file, ""}); }

inline std::string Desired(const std::vector<std::pair<int, std::string>>& items, bool delete_missing = false) {
  nlohmann::json goods = nlohmann::json::array();
  for (const auto& [plu, price] : items) {
    goods.push_back(
        {{"plu", plu}, {"name", "Item " + std::to_string(plu)}, {"price", price}, {"group", 1}, {"vat", 2}});
  }
  return nlohmann::json({{"goods", goods}, {"delete_missing", delete_missing}}).dump();
}

}  // namespace varkel::hub
