#include "http/HttpMessage.h"

#include <algorithm>
#include <optional>

namespace varkel::hub {
namespace {

bool SameName(std::string_view a, std::string_view b) {
  const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

const std::string* Find(const HttpFields& fields, std::string_view name, bool any_case) {
  const auto found = std::find_if(fields.begin(), fields.end(), [&](const auto& field) {
    return any_case ? SameName(field.first, name) : field.first == name;
  });
  return found == fields.end() ? nullptr : &found->second;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> Decode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      const int high = i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
      const int low = high >= 0 ? HexDigit(text[i + 2]) : -1;
      if (low < 0) return std::nullopt;
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(plus_is_space && text[i] == '+' ? ' ' : text[i]);
    }
  }
  return out;
}

}  // namespace

std::string HttpRequest::Header(std::string_view name) const {
  const std::string* value = Find(headers, name, true);
  return value ? *value : "";
}

bool HttpRequest::HasHeader(std::string_view name) const { return Find(headers, name, true) != nullptr; }

bool HttpRequest::HasParam(std::string_view name) const { return Find(query, name, false) != nullptr; }

std::string HttpRequest::Param(std::string_view name) const {
  const std::string* value = Find(query, name, false);
  return value ? *value : "";
}

void HttpResponse::SetHeader(std::string_view name, std::string value) {
  for (auto& field : headers) {
    if (SameName(field.first, name)) {
      field.second = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::string(name), std::move(value));
}

void HttpResponse::SetContent(std::string content, std::string type) {
  body = std::move(content);
  SetHeader("Content-Type", std::move(type));
}

std::string HttpResponse::Header(std::string_view name) const {
  const std::string* value = Find(headers, name, true);
  return value ? *value : "";
}

bool ParseTarget(std::string_view target, HttpRequest& request) {
  if (target.empty() || target.front() != '/') return false;
  const size_t mark = target.find('?');
  const auto path = Decode(target.substr(0, mark), false);
  if (!path) return false;
  request.path = *path;
  request.query.clear();
  std::string_view rest = mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
  while (!rest.empty()) {
    const size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    const auto name = Decode(pair.substr(0, eq), true);
    const auto value = Decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
    if (!name || !value) return false;
    request.query.emplace_back(*name, *value);
  }
  return true;
}

}  // namespace varkel::hub
