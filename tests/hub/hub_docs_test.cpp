// The curl examples of docs/hub.md and docs/sync.md run as written, in
// bash, one after another against a hub with emulated registers, and each
// answer shown beside one compared with the real one, so that the documents
// stay true. A shown answer is JSON, after an `HTTP/1.1` status line and
// headers for `curl -i`. In it `...` marks what is left out: an object
// shows the members it names (the real one may hold more), an array ending
// in `...` may hold more items, `"..."` is any value and `...` inside a
// string any text there. Ids in it are names: the real id a shown one first
// meets is what it stands for in every later command and answer. A time is
// any time, a count of milliseconds or seconds any number. An example shown
// without an answer must not be refused: a status below 400 (with `-i`), a
// body neither an error nor a failed job; `# 403 forbidden` after a command
// is the status and code it must get. An example shown alone (an answer
// or a member of one, log lines) is matched, by the same rules, with the
// answers the test met (of the examples, of what the test asks to reach a
// state they show without its command) and the hub's log lines; a
// `varkel-emulator` command is a till operator's change, made in the
// emulated register's database. A desired state is asked for again, as its
// reader would, until it shows the state its example shows.
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "HubFixture.h"

namespace varkel::testkit {
namespace {

using nlohmann::json;

constexpr char kEllipsis[] = "\u2026elided";

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Example {
  int line = 0;             // of its first command in the document
  std::string command;      // the shell text, as shown
  std::string answer;       // the shown answer; "" when none is shown
  std::string status_note;  // "403 forbidden" from a trailing comment
};

// The code blocks of a markdown text (indented or fenced), each as its
// lines without their indentation, with the line each begins on.
std::vector<std::pair<int, std::vector<std::string>>> CodeBlocks(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::vector<std::pair<int, std::vector<std::string>>> blocks;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("```", 0) == 0) {
      std::vector<std::string> block;
      const int first = static_cast<int>(i) + 2;
      for (++i; i < lines.size() && lines[i].rfind("```", 0) != 0; ++i) block.push_back(lines[i]);
      blocks.push_back({first, block});
      continue;
    }
    const size_t indent = lines[i].find_first_not_of(' ');
    if (indent == std::string::npos || indent < 4) continue;
    if (i > 0 && lines[i - 1].find_first_not_of(' ') != std::string::npos) continue;  // a list item's own lines
    std::vector<std::string> block;
    const int first = static_cast<int>(i) + 1;
    for (; i < lines.size(); ++i) {
      const size_t at = lines[i].find_first_not_of(' ');
      if (at != std::string::npos && at < indent) break;
      block.push_back(at == std::string::npos ? "" : lines[i].substr(indent));
    }
    while (!block.empty() && block.back().empty()) block.pop_back();
    blocks.push_back({first, block});
    --i;
  }
  return blocks;
}

bool StartsCommand(const std::string& line) {
  return line.rfind("curl ", 0) == 0 || std::regex_search(line, std::regex("^[A-Z]+=")) ||
         line.rfind("cat >", 0) == 0 || line.rfind("varkel-emulator ", 0) == 0;
}

// The runnable examples of a document, in its order.
std::vector<Example> Examples(const std::string& text) {
  std::vector<Example> examples;
  for (const auto& [first, block] : CodeBlocks(text)) {
    if (block.empty() || !StartsCommand(block[0])) continue;
    for (size_t i = 0; i < block.size();) {
      if (!StartsCommand(block[i])) {
        ++i;
        continue;
      }
      Example example;
      example.line = first + static_cast<int>(i);
      std::string heredoc;
      for (; i < block.size(); ++i) {
        std::string line = block[i];
        const size_t comment = line.find("  # ");
        if (comment != std::string::npos && heredoc.empty()) {
          example.status_note = line.substr(line.find_first_not_of("# ", comment));
          line = line.substr(0, comment);
        }
        example.command += line + "\n";
        const size_t marker = line.find("<<'");
        if (marker != std::string::npos) heredoc = line.substr(marker + 3, line.find('\'', marker + 3) - marker - 3);
        if (!heredoc.empty()) {
          if (line == heredoc) heredoc.clear();
          continue;
        }
        const bool open_quote = std::count(example.command.begin(), example.command.end(), '\'') % 2 == 1;
        if (!open_quote && (line.empty() || line.back() != '\\')) break;
      }
      ++i;
      while (i < block.size() && block[i].empty()) ++i;
      for (; i < block.size() && !StartsCommand(block[i]); ++i) example.answer += block[i] + "\n";
      examples.push_back(example);
    }
  }
  return examples;
}

// A shown answer's JSON as JSON: each `...` outside a string becomes a
// mark (a member "…elided" in an object, an item in an array).
json ShownJson(const std::string& shown) {
  std::string out;
  std::vector<char> open;
  for (size_t i = 0; i < shown.size(); ++i) {
    const char c = shown[i];
    if (c == '"') {
      const size_t start = i;
      for (++i; i < shown.size() && shown[i] != '"'; ++i) {
        if (shown[i] == '\\') ++i;
      }
      out += shown.substr(start, i - start + 1);
      continue;
    }
    if (c == '{' || c == '[') open.push_back(c);
    if (c == '}' || c == ']') open.pop_back();
    if (shown.compare(i, 3, "...") == 0) {
      out += open.empty() || open.back() == '[' ? std::string("\"") + kEllipsis + "\""
                                                : std::string("\"") + kEllipsis + "\": true";
      // Words around it ("{... as in the preview ...}") go with it.
      while (i + 1 < shown.size() && std::string(",}]").find(shown[i + 1]) == std::string::npos) ++i;
      continue;
    }
    out += c;
  }
  return json::parse(out);
}

// The whole settings files a document shows (code blocks that are JSON
// objects naming registers), each with the line it begins on.
std::vector<std::pair<int, json>> ShownSettings(const std::string& doc) {
  std::vector<std::pair<int, json>> shown;
  for (const auto& [line, block] : CodeBlocks(ReadText(std::string(VARKEL_SOURCE_DIR) + "/docs/" + doc))) {
    std::string text;
    for (const std::string& l : block) text += l + "\n";
    json settings = json::parse(text, nullptr, false);
    if (settings.is_object() && settings.contains("registers")) shown.push_back({line, settings});
  }
  return shown;
}

// The examples are curl's: Debian's, as the full test run installs it.
bool CurlInstalled() { return std::filesystem::exists("/usr/bin/curl") && std::filesystem::exists("/bin/bash"); }

class HubDocsTest : public HubTest {
 protected:
  // Runs one document's examples in order; every shown answer compared.
  void Walk(const std::string& doc) {
    const std::string text = ReadText(std::string(VARKEL_SOURCE_DIR) + "/docs/" + doc);
    const std::vector<Example> examples = Examples(text);
    // Every curl line of every code block is an example run here.
    size_t curls = 0;
    for (const auto& block : CodeBlocks(text)) {
      curls += std::count_if(block.second.begin(), block.second.end(),
                             [](const std::string& line) { return line.rfind("curl ", 0) == 0; });
    }
    ASSERT_EQ(std::count_if(examples.begin(), examples.end(),
                            [](const Example& e) { return e.command.find("curl ") != std::string::npos; }),
              static_cast<std::ptrdiff_t>(curls))
        << doc;
    ASSERT_GT(curls, 5u) << doc;
    for (const Example& example : examples) {
      SCOPED_TRACE(doc + ":" + std::to_string(example.line) + ":\n" + example.command);
      std::string output;
      // A rollout is followed by asking again until it has ended; a desired
      // state, as its reader would, until it has come to the state shown (a
      // few times only when each ask waits for a change).
      const bool follows = example.command.find("/rollouts/") != std::string::npos &&
                           example.command.find("-X POST") == std::string::npos;
      const bool settles = example.command.find("/desired") != std::string::npos &&
                           example.command.find("-X ") == std::string::npos && !example.answer.empty();
      const int asks = settles && example.command.find("wait=") != std::string::npos ? 8 : 600;
      for (int attempt = 0;; ++attempt) {
        output = RunShell(Substituted(example.command));
        const bool again =
            follows ? output.find("\"state\":\"running\"") != std::string::npos : settles && !Reached(example, output);
        if (!again || attempt == asks) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      Check(example, output);
      const json real = json::parse(output.rfind("HTTP/", 0) == 0 ? output.substr(output.find("\r\n\r\n") + 4) : output,
                                    nullptr, false);
      if (!real.is_discarded()) answers_.push_back(real);
    }
  }

  // Whether a command's answer is the one its example shows (the ids in it
  // bound when it is).
  bool Reached(const Example& example, const std::string& output) {
    const json real = json::parse(output, nullptr, false);
    std::string why;
    return !real.is_discarded() && Matches(ShownJson(example.answer), real, "answer", why);
  }

  // Every example a document shows without a command (a JSON answer, a
  // member of one, log lines) is one of the real answers, or of the hub's
  // log lines, that the test met: shown without its state, it must be
  // reached some other way.
  void CheckShownAlone(const std::string& doc) {
    const std::string text = ReadText(std::string(VARKEL_SOURCE_DIR) + "/docs/" + doc);
    for (const auto& [line, block] : CodeBlocks(text)) {
      if (block.empty() || StartsCommand(block[0])) continue;
      SCOPED_TRACE(doc + ":" + std::to_string(line));
      if (std::regex_search(block[0], std::regex("^[0-9]{4}-[0-9]{2}-[0-9]{2}T\\S+ [a-z]+ event="))) {
        for (const std::string& shown : block) CheckLogLine(shown);
        continue;
      }
      std::string joined;
      for (const std::string& l : block) joined += l + "\n";
      if (joined[0] != '{' && joined[0] != '"') continue;  // a command line's synopsis
      const json shown = ShownJson(joined[0] == '"' ? "{" + joined + "}" : joined);
      // Settings are the hub's to take (SettingsShownAreTaken), not answers.
      if (shown.contains("tokens") || (shown.contains("registers") && shown["registers"].is_array() &&
                                       !shown["registers"].empty() && shown["registers"][0].contains("model"))) {
        continue;
      }
      std::vector<const json*> within;
      for (const json& answer : answers_) Within(answer, within);
      // The first answer with all its members tells why it is not that one.
      std::string nearest;
      const bool met = std::any_of(within.begin(), within.end(), [&](const json* real) {
        std::string why;
        if (Matches(shown, *real, "shown", why)) return true;
        const bool members = std::all_of(shown.items().begin(), shown.items().end(), [&](const auto& m) {
          return m.key() == kEllipsis || real->contains(m.key());
        });
        if (members && nearest.empty()) nearest = why;
        return false;
      });
      EXPECT_TRUE(met) << joined << "is no answer met: "
                       << (nearest.empty() ? "none has all its members" : "the first with all of them, " + nearest);
    }
  }

  // Every object of an answer, itself included.
  static void Within(const json& value, std::vector<const json*>& out) {
    if (value.is_object()) out.push_back(&value);
    if (value.is_structured()) {
      for (const json& item : value) Within(item, out);
    }
  }

  // A text log line as its level, time and fields, in their order;
  // numbers as numbers.
  static std::pair<std::vector<std::string>, json> LogFields(const std::string& line) {
    std::vector<std::string> keys = {"time", "level"};
    json fields;
    const size_t level_at = line.find(' ');
    const size_t rest_at = line.find(' ', level_at + 1);
    fields["time"] = line.substr(0, level_at);
    fields["level"] = line.substr(level_at + 1, rest_at - level_at - 1);
    for (size_t i = rest_at; i != std::string::npos && i < line.size();) {
      const size_t key_at = i + 1;
      const size_t equals = line.find('=', key_at);
      if (equals == std::string::npos) break;
      const std::string key = line.substr(key_at, equals - key_at);
      std::string value;
      size_t end = equals + 1;
      if (end < line.size() && line[end] == '"') {
        for (++end; end < line.size() && line[end] != '"'; ++end) {
          if (line[end] == '\\') value += line[end++];
          value += line[end];
        }
        ++end;
      } else {
        const size_t space = line.find(' ', end);
        value = line.substr(end, space == std::string::npos ? std::string::npos : space - end);
        end = space == std::string::npos ? line.size() : space;
      }
      keys.push_back(key);
      const bool number = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
      fields[key] = number ? json(std::stoll(value)) : json(value);
      i = end;
    }
    return {keys, fields};
  }

  // A shown log line is one the hub wrote: its fields the same, in the same order.
  void CheckLogLine(const std::string& shown_line) {
    const auto [shown_keys, shown] = LogFields(shown_line);
    std::string why = "no log line met";
    bool met = false;
    for (const std::string& real_line : logs_) {
      const auto [real_keys, real] = LogFields(real_line);
      if (real_keys == shown_keys && Matches(shown, real, "log line", why)) {
        met = true;
        break;
      }
    }
    EXPECT_TRUE(met) << shown_line << "\nis no line the hub wrote; the last tried: " << why;
  }

  // The lines the hub has written so far, kept for CheckShownAlone.
  void KeepLog(const std::string& said) {
    std::istringstream in(said);
    for (std::string line; std::getline(in, line);) logs_.push_back(line);
  }

  // The command with the hub's real port and the real ids the shown ones stand for.
  std::string Substituted(std::string command) const {
    for (const std::string local : {"127.0.0.1:8080", "localhost:8080"}) {
      for (size_t at; (at = command.find(local)) != std::string::npos;) {
        command.replace(at, local.size(), "127.0.0.1:" + std::to_string(hub_->Port()));
      }
    }
    for (const auto& [shown, real] : ids_) {
      for (size_t at; (at = command.find(shown)) != std::string::npos;) command.replace(at, shown.size(), real);
    }
    // A till operator's change, made in the emulated register's database.
    if (command.rfind("varkel-emulator ", 0) == 0) {
      command.replace(0, std::string("varkel-emulator").size(), EmulatorBinary());
      std::smatch db;
      if (std::regex_search(command, db, std::regex("--db ([A-Za-z0-9_-]+)\\.db"))) {
        command.replace(db.position(1), db.length(1) + 3, Db(db[1].str()));
      }
    }
    return command;
  }

  // Runs shell text in the examples' folder, after the assignments made so far.
  std::string RunShell(const std::string& command) {
    const bool assigns = command.find("curl ") == std::string::npos && command.rfind(EmulatorBinary(), 0) != 0;
    const std::string script = dir_.Path("example.sh");
    std::ofstream(script) << "set -e\ncd '" << dir_.Path("shell") << "'\n" << prelude_ << command;
    if (assigns) prelude_ += command;
    FILE* pipe = ::popen(("bash '" + script + "' 2>&1").c_str(), "r");
    std::string output;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << output;
    return output;
  }

  void Check(const Example& example, const std::string& output) {
    std::string head;
    std::string body = output;
    if (output.rfind("HTTP/", 0) == 0) {
      const size_t end = output.find("\r\n\r\n");
      head = output.substr(0, end);
      body = end == std::string::npos ? "" : output.substr(end + 4);
    }
    const json real = json::parse(body, nullptr, false);
    if (!example.status_note.empty()) {
      const int status = std::stoi(example.status_note);
      if (status >= 400) {
        EXPECT_EQ(real["error"]["code"], example.status_note.substr(4, example.status_note.find(':') - 4)) << body;
      } else {
        EXPECT_FALSE(real.is_object() && real.contains("error")) << body;
      }
      return;
    }
    if (example.answer.empty()) {
      if (!head.empty()) {
        EXPECT_LT(std::stoi(head.substr(9, 3)), 400) << head;
      }
      EXPECT_FALSE(real.is_object() && (real.contains("error") || real.value("state", "") == "failed")) << body;
      return;
    }
    std::istringstream shown(example.answer);
    std::string shown_body;
    for (std::string line; std::getline(shown, line);) {
      if (line.rfind("HTTP/", 0) == 0) {
        EXPECT_EQ(head.substr(0, head.find("\r\n")), line) << head;
      } else if (shown_body.empty() && std::regex_match(line, std::regex("[A-Za-z-]+: .*"))) {
        const std::string name = line.substr(0, line.find(':'));
        const size_t at = head.find("\r\n" + name + ": ");
        ASSERT_NE(at, std::string::npos) << name << " in " << head;
        const size_t from = at + name.size() + 4;
        Match(json(line.substr(name.size() + 2)), json(head.substr(from, head.find("\r\n", from) - from)), name);
      } else {
        shown_body += line + "\n";
      }
    }
    ASSERT_FALSE(real.is_discarded()) << output;
    Match(ShownJson(shown_body), real, "answer");
  }

  // Whether the real value is what the shown one says, and where not, why;
  // ids are bound only when it is.
  bool Matches(const json& shown, const json& real, const std::string& where, std::string& why) {
    const auto before = ids_;
    const bool matched = MatchesBinding(shown, real, where, why);
    if (!matched) ids_ = before;
    return matched;
  }
  void Match(const json& shown, const json& real, const std::string& where) {
    std::string why;
    EXPECT_TRUE(Matches(shown, real, where, why)) << why;
  }

  bool MatchesBinding(const json& shown, const json& real, const std::string& where, std::string& why) {
    const auto fail = [&](const std::string& text) {
      why = where + ": " + text;
      return false;
    };
    if (shown.is_object()) {
      if (!real.is_object()) return fail("not an object: " + real.dump());
      for (const auto& [key, value] : shown.items()) {
        if (key == kEllipsis) continue;
        if (!real.contains(key)) return fail(key + " missing from " + real.dump());
        const bool timing = key.ends_with("_ms") || key.ends_with("_seconds");
        if (timing) {
          if (!real[key].is_number()) return fail(key + " is no number");
        } else if (!MatchesBinding(value, real[key], where + "." + key, why)) {
          return false;
        }
      }
      return true;
    }
    if (shown.is_array()) {
      if (!real.is_array()) return fail("not an array: " + real.dump());
      const bool elided = !shown.empty() && shown.back() == kEllipsis;
      const size_t count = shown.size() - (elided ? 1 : 0);
      if (elided ? real.size() < count : real.size() != count) return fail("items: " + real.dump());
      for (size_t i = 0; i < count; ++i) {
        if (!MatchesBinding(shown[i], real[i], where + "[" + std::to_string(i) + "]", why)) return false;
      }
      return true;
    }
    if (shown.is_string() && shown != real) {
      const std::string text = shown;
      if (text == "...") return true;
      if (!real.is_string()) return fail(real.dump() + ", shown " + text);
      // Ids become groups, times any time, "..." anything; the rest is as shown.
      const std::string id_text = "(?:snap-)?[0-9a-f]{8}-r?[0-9]{6}";
      const std::string time_text = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+Z";
      const std::string register_time = "[0-9]{4}\\.[0-9]{2}\\.[0-9]{2} [0-9]{2}:[0-9]{2}";  // the register's own
      const std::regex id(id_text);
      const std::regex any(id_text + "|" + time_text + "|" + register_time + "|\\.\\.\\.");
      std::string pattern;
      std::vector<std::string> names;
      std::string rest = text;
      for (std::smatch m; std::regex_search(rest, m, any);) {
        pattern += std::regex_replace(m.prefix().str(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
        if (std::regex_match(m.str(), id)) {
          names.push_back(m.str());
          pattern += "(" + (ids_.count(m.str()) ? ids_.at(m.str()) : id_text) + ")";
        } else if (m.str() == "...") {
          pattern += ".*";
        } else {
          pattern += m.str().find('T') != std::string::npos ? time_text : register_time;
        }
        rest = m.suffix();
      }
      pattern += std::regex_replace(rest, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
      std::smatch found;
      const std::string value = real;
      if (!std::regex_match(value, found, std::regex(pattern))) return fail(value + ", shown " + text);
      for (size_t group = 0; group < names.size(); ++group) ids_.emplace(names[group], found[group + 1].str());
      return true;
    }
    if (real != shown) return fail(real.dump() + ", shown " + shown.dump());
    return true;
  }

  // hub.md's examples shown alone come from a hub with the tokens of
  // "Tokens and rights", on registers of their own: erp's sync apply (the
  // apply's result) and its audit row, a running upload's progress, and
  // erp's refusals.
  void ReachTokensExamples() {
    hub_.reset();
    emulators_.clear();
    for (const std::string id : {"till-1", "till-2", "till-3"}) std::filesystem::remove(Db(id));
    json settings = ShownJson("{" + TokensShown() + "}");
    // till-2 holds back its answer to the 4210th goods line, so that an
    // upload of 10,000 is seen running where "How far a running job has
    // come" shows it.
    json slow = Register("till-2", {"--fault", "PLUIns:4210:delay=600000"});
    slow["timeout"] = 600000;
    settings["registers"] = json::array({Register("till-1"), slow, Register("till-3")});
    HubProcess tokens_hub(settings, dir_.Path("tokens"));
    HubClient as_erp(tokens_hub.Port(), settings["tokens"][0]["token"]);
    const auto finished = [&](const Answer& queued) {
      EXPECT_EQ(queued.status, 202) << queued.raw;
      answers_.push_back(as_erp.Finish(queued.location));
    };
    finished(as_erp.Post("/api/v1/registers/till-1/goods", R"({"goods": [
        {"plu": 1, "name": "Chleb", "price": "4.50", "vat": 1}, {"plu": 2, "name": "Masło", "price": "7.99", "vat": 1},
        {"plu": 5, "name": "Jogurt", "price": "4.20", "vat": 1}]})"));
    finished(as_erp.Post("/api/v1/registers/till-1/goods/sync?mode=apply", R"({"goods": [
        {"plu": 1, "price": "4.50"}, {"plu": 2, "price": "7.99"}, {"plu": 5, "price": "4.50"}]})"));
    answers_.push_back(as_erp.Get("/api/v1/audit?register=till-1").body);
    json goods = json::array();
    for (int plu = 1; plu <= 10000; ++plu) {
      goods.push_back({{"plu", plu}, {"name", "T"}, {"price", "1.00"}, {"vat", 1}});
    }
    const Answer upload = as_erp.Post("/api/v1/registers/till-2/goods", json({{"goods", goods}}).dump());
    for (int attempt = 0; attempt < 3000; ++attempt) {
      const json job = as_erp.Get(upload.location).body;
      if (job["progress"].is_object() && job["progress"]["done"] == 4210) {
        answers_.push_back(job);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    emulators_.erase("till-2");  // the upload ends, its register gone
    answers_.push_back(as_erp.Post("/api/v1/registers/till-3/goods", R"({"goods": []})").body);
    answers_.push_back(as_erp.Post("/api/v1/rollouts", R"({"goods": [], "group": "back-office"})").body);
  }

  // The tokens hub.md shows, as the members of a settings file.
  static std::string TokensShown() {
    for (const auto& [line, block] : CodeBlocks(ReadText(std::string(VARKEL_SOURCE_DIR) + "/docs/hub.md"))) {
      if (block.empty() || block[0].rfind("\"groups\"", 0) != 0) continue;
      std::string text;
      for (const std::string& l : block) text += l + "\n";
      return text;
    }
    return "";
  }

  // The three registers of the documents' settings.
  json DocRegisters() { return json::array({Register("till-1"), Register("till-2"), Register("till-3")}); }

  std::string prelude_;
  std::vector<json> answers_;               // every JSON answer the examples got
  std::vector<std::string> logs_;           // the hub's lines
  std::map<std::string, std::string> ids_;  // a shown id and the real one it stands for
};

// hub.md's examples name till-1 to till-3 and the group shop-12 of its
// tokens' section, and send the goods file of examples/.
TEST_F(HubDocsTest, HubMdRunsAsWritten) {
  if (!CurlInstalled()) GTEST_SKIP() << "curl is not installed (scripts/packages, group test)";
  StartHub(DocRegisters(), {{"groups", {{"shop-12", {"till-1", "till-2", "till-3"}}}}});
  std::filesystem::create_directories(dir_.Path("shell"));
  std::filesystem::copy_file(std::string(VARKEL_SOURCE_DIR) + "/examples/towary.txt", dir_.Path("shell/towary.txt"));
  Walk("hub.md");
  KeepLog(hub_->Said());
  // The refusal "Starting it" shows: a hub without a token beyond loopback.
  std::string said;
  EXPECT_EQ(RunHubExpectingExit({{"listen", "0.0.0.0:0"}, {"registers", json::array({Register("till-4")})}},
                                dir_.Path("refused"), said),
            1);
  KeepLog(said);
  ReachTokensExamples();
  CheckShownAlone("hub.md");
}

TEST_F(HubDocsTest, SyncMdRunsAsWritten) {
  if (!CurlInstalled()) GTEST_SKIP() << "curl is not installed (scripts/packages, group test)";
  // The document's own settings (groups, tokens), its registers emulated;
  // each token's secret in the file its examples read.
  const auto shown = ShownSettings("sync.md");
  ASSERT_EQ(shown.size(), 1u);
  json settings = shown[0].second;
  settings.erase("registers");
  // till-3 acknowledges the lines of its mismatch ("3. A mismatch") and
  // keeps none of them: its first delete, its first and second goods write.
  const json registers = json::array({Register("till-1"), Register("till-2"),
                                      Register("till-3", {"--fault", "PLUDel:1:status=0", "--fault",
                                                          "PLUIns:1:status=0", "--fault", "PLUIns:2:status=0"})});
  StartHub(registers, settings);
  std::filesystem::create_directories(dir_.Path("shell"));
  for (const json& token : settings["tokens"]) {
    std::ofstream(dir_.Path("shell/" + token["name"].get<std::string>() + ".token"))
        << token["token"].get<std::string>() << "\n";
  }
  Walk("sync.md");
  KeepLog(hub_->Said());
  CheckShownAlone("sync.md");
}

// Each whole settings file the documents show is one the hub starts with
// (on a port of its own), serving the registers it names.
TEST_F(HubDocsTest, SettingsShownAreTaken) {
  int shown = 0;
  for (const std::string doc : {"hub.md", "sync.md"}) {
    for (auto [line, settings] : ShownSettings(doc)) {
      SCOPED_TRACE(doc + ":" + std::to_string(line));
      ++shown;
      settings["listen"] = "127.0.0.1:0";
      std::vector<std::string> ids;
      for (const json& r : settings["registers"]) ids.push_back(r["id"]);
      std::string token = settings.value("token", "");
      for (const json& t : settings.value("tokens", json::array())) {
        if (t["registers"] == json({"*"})) token = t["token"];
      }
      HubProcess hub(settings, dir_.Path("settings-" + std::to_string(shown)));
      const Answer listed = HubClient(hub.Port(), token).Get("/api/v1/registers");
      ASSERT_EQ(listed.status, 200) << listed.raw;
      std::vector<std::string> served;
      for (const json& r : listed.body["registers"]) served.push_back(r["id"]);
      EXPECT_EQ(served, ids);
    }
  }
  EXPECT_EQ(shown, 2);
}

}  // namespace
}  // namespace varkel::testkit
