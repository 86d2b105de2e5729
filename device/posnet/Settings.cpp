/*
 * Turns the text of the connection settings into checked values and finds the device path behind a
 * COM number. The serial text is split at its commas, then each part goes through a range or
 * letter check, and one bad part refuses the whole text.
 */
#include "Settings.h"

#include <charconv>
#include <cstdlib>
#include <vector>

#include "platform/SerialLine.h"

namespace posnet {
namespace {

std::optional<unsigned> Decimal(std::string_view text, unsigned low, unsigned high) {
  unsigned value = 0;
  // Nine digits reach at most 999999999, which fits 32 bits. Leading zeros count towards the nine.
  if (text.empty() || text.size() > 9) return std::nullopt;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing text: "96o0" stops after 96. A sign or leading space already
  // fails in from_chars.
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
  return value;
}

// Empty parts are kept, so "COM1,,8" gives three parts and a trailing comma adds one. The parts
// point into the caller's text.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t comma; (comma = text.find(separator, start)) != std::string_view::npos; start = comma + 1) {
    parts.push_back(text.substr(start, comma - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

std::optional<char> OneOf(std::string_view text, std::string_view letters) {
  if (text.size() != 1) return std::nullopt;
  char c = text[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (letters.find(c) == std::string_view::npos) return std::nullopt;
  return c;
}

}  // namespace

std::optional<SerialSettings> ParseSerialSettings(std::string_view text) {
  const std::vector<std::string_view> parts = Split(text, ',');
  // This check comes first because substr(3) below throws on a part shorter than three characters.
  if (parts.size() != 6 || parts[0].substr(0, 3) != "COM") return std::nullopt;
  auto port = Decimal(parts[0].substr(3), 1, 999999);
  auto speed = Decimal(parts[1], 50, 4000000);
  auto bits = Decimal(parts[2], 5, 8);
  auto parity = OneOf(parts[3], "NEO");
  auto stop = Decimal(parts[4], 1, 2);
  auto flow = OneOf(parts[5], "NHX");
  if (!port || !speed || !bits || !parity || !stop || !flow) return std::nullopt;
  return SerialSettings{*port, *speed, *bits, *parity, *stop, *flow};
}

std::optional<uint16_t> ParseTcpPort(std::string_view text) {
  auto port = Decimal(text, 1, 65535);
  if (!port) return std::nullopt;
  return static_cast<uint16_t>(*port);
}

std::string SerialDevicePath(unsigned port) {
  const std::string variable = "VARKEL_COM" + std::to_string(port);
  // A variable set to an empty value counts as not set.
  if (const char* path = std::getenv(variable.c_str()); path != nullptr && *path != '\0') return path;
  return platform::SerialPortDevice(port);
}

}  // namespace posnet
