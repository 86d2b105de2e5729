#include "api/RolloutRequest.h"

#include <algorithm>

#include "base/HubError.h"

namespace varkel::hub {

using nlohmann::json;

namespace {

[[noreturn]] void Bad(const std::string& field, const std::string& message) {
  throw HubError(400, "bad_request", message, json{{"field", field}});
}

const json* Field(const json& body, const char* name, json::value_t type, const char* what) {
  const auto found = body.find(name);
  if (found == body.end()) return nullptr;
  const bool fits = type == json::value_t::boolean  ? found->is_boolean()
                    : type == json::value_t::string ? found->is_string()
                                                    : found->is_array();
  if (!fits) Bad(name, std::string("\"") + name + "\" must be " + what);
  return &*found;
}

}  // namespace

Rollout ParseRolloutRequest(const json& body, const Settings& settings, const DesiredOfGoods& desired_of,
                            const RolloutRights& rights) {
  if (!body.is_object()) Bad("", "the body must be a JSON object");
  static const char* const known[] = {"goods",  "delete_missing",  "registers", "group",
                                      "canary", "stop_on_failure", "desired"};
  for (const auto& [name, value] : body.items()) {
    if (std::find(std::begin(known), std::end(known), name) == std::end(known)) {
      Bad(name, "unknown field \"" + name + "\"");
    }
  }
  const json* goods = Field(body, "goods", json::value_t::array, "an array of goods");
  if (goods == nullptr) Bad("goods", "the body needs \"goods\": the desired goods, an array");
  const json* delete_missing = Field(body, "delete_missing", json::value_t::boolean, "true or false");
  json desired = desired_of(*goods, delete_missing != nullptr && delete_missing->get<bool>());
  const json* stop = Field(body, "stop_on_failure", json::value_t::boolean, "true or false");
  const json* sets_desired = Field(body, "desired", json::value_t::boolean, "true or false");

  std::vector<std::string> ids;
  // A group's registers are the group's rights, asked with it.
  const auto add = [&](const std::string& id, bool named) {
    if (named && rights.named) rights.named(id);
    const auto& registers = settings.registers;
    if (std::none_of(registers.begin(), registers.end(), [&](const auto& r) { return r.id == id; })) {
      throw HubError(404, "unknown_register", "no register \"" + id + "\"", json{{"field", "registers"}});
    }
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  };
  if (const json* registers = Field(body, "registers", json::value_t::array, "an array of register ids")) {
    for (const json& id : *registers) {
      if (!id.is_string()) Bad("registers", "\"registers\" must be an array of register ids");
      add(id.get<std::string>(), true);
    }
  }
  if (const json* group = Field(body, "group", json::value_t::string, "a group's name")) {
    const auto found = settings.groups.find(group->get<std::string>());
    if (rights.grouped) {
      rights.grouped(group->get<std::string>(), found == settings.groups.end() ? nullptr : &found->second);
    }
    if (found == settings.groups.end()) {
      throw HubError(404, "unknown_group", "no group \"" + group->get<std::string>() + "\" in the settings",
                     json{{"field", "group"}});
    }
    for (const auto& id : found->second) add(id, false);
  }
  if (ids.empty()) Bad("registers", "a rollout needs at least one register (\"registers\" or \"group\")");

  Rollout rollout;
  rollout.created = std::chrono::system_clock::now();
  rollout.stop_on_failure = stop == nullptr || stop->get<bool>();
  rollout.sets_desired = sets_desired != nullptr && sets_desired->get<bool>();
  rollout.desired = std::move(desired);
  if (const json* canary = Field(body, "canary", json::value_t::string, "a register id")) {
    rollout.canary = canary->get<std::string>();
    if (std::find(ids.begin(), ids.end(), rollout.canary) == ids.end()) {
      Bad("canary", "the canary \"" + rollout.canary + "\" is not one of the rollout's registers");
    }
  }
  int next = 1;
  for (const auto& id : ids) rollout.parts.push_back(RolloutPart::Waiting(id, id == rollout.canary ? 0 : next++));
  return rollout;
}

}  // namespace varkel::hub
