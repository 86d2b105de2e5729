// A small WebDriver client for the browser test: chromedriver started on
// 127.0.0.1 driving headless Chromium from Debian's packages with a fresh
// profile, no network of its own and no updates. Every wait is bounded.
#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace httplib {
class Client;
}

namespace varkel::testkit {

class Browser {
 public:
  // True when chromium and chromedriver are installed.
  static bool Available();

  explicit Browser(const std::string& profile_dir);
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  void Open(const std::string& url);
  // Runs `script` (a function body) in the page and gives what it returns.
  nlohmann::json Eval(const std::string& script);
  // Polls `script` until it returns true; false after `seconds`.
  bool Until(const std::string& script, int seconds = 20);
  void Click(const std::string& css);
  // Types into an element; for a file input, the file's path.
  void Type(const std::string& css, const std::string& text);
  // The page as PNG.
  std::string Screenshot();

 private:
  nlohmann::json Call(const std::string& method, const std::string& path, const nlohmann::json& body = nullptr);
  std::string Element(const std::string& css);

  int pid_ = -1;
  std::unique_ptr<httplib::Client> client_;
  std::string session_;
};

}  // namespace varkel::testkit
