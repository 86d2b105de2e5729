/*
 * Estimates heap memory by walking a JSON value recursively, and adds up a job from its JSON
 * documents and its strings. The JSON overload leaves out the value's own size, because whatever
 * contains it has counted that: an array through its buffer, an object through its map node, a job
 * through its own size.
 */
#include "Footprint.h"

namespace varkel::hub {
namespace {

using nlohmann::json;

// What the allocator keeps beside every block it gives out.
constexpr size_t kBlock = 16;
// A std::map node's links and colour.
constexpr size_t kNodeLinks = 4 * sizeof(void*);

size_t Text(const std::string& text) {
  // Short texts live inside the string object itself.
  return text.capacity() > 15 ? text.capacity() + 1 + kBlock : 0;
}

}  // namespace

size_t Footprint(const json& value) {
  switch (value.type()) {
    case json::value_t::object: {
      const auto& object = value.get_ref<const json::object_t&>();
      size_t bytes = sizeof(json::object_t) + kBlock;
      for (const auto& [key, member] : object) {
        // The pair's size covers the key's string object and the member's JSON value, so only what
        // these two hold on the heap is added.
        bytes += kNodeLinks + sizeof(json::object_t::value_type) + kBlock + Text(key) + Footprint(member);
      }
      return bytes;
    }
    case json::value_t::array: {
      const auto& array = value.get_ref<const json::array_t&>();
      // One block for the vector object and one for its buffer, which is counted by capacity
      // because spare slots take memory too.
      size_t bytes = sizeof(json::array_t) + kBlock + array.capacity() * sizeof(json) + kBlock;
      for (const auto& element : array) bytes += Footprint(element);
      return bytes;
    }
    case json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      return sizeof(std::string) + kBlock + Text(text);
    }
    case json::value_t::binary: return sizeof(json::binary_t) + kBlock + value.get_binary().capacity() + kBlock;
    default: return 0;  // numbers, booleans and null live inside the value
  }
}

size_t Footprint(const Job& job) {
  size_t bytes = sizeof(Job) + kBlock + Footprint(job.result) + Footprint(job.errors) + Text(job.console) +
                 Text(job.failure_message) + Text(job.id) + Text(job.register_id);
  if (job.exchange_file) bytes += Text(*job.exchange_file);
  if (job.request.input) bytes += Text(*job.request.input);
  for (const auto& argument : job.request.arguments) bytes += sizeof(std::string) + Text(argument);
  for (const auto& entry : job.request.environment) bytes += sizeof(std::string) + Text(entry);
  return bytes;
}

}  // namespace varkel::hub
