/*
 * Reads a small subset of XML into a tree of nodes in one forward pass. parse_xml looks for the
 * next "<", passes the text before it through unescape into the innermost open element, then
 * handles the comment, prolog or tag found there. Open elements wait on a stack, and each moves
 * into its parent when its closing tag arrives, so the tree is complete only once "#root" alone is
 * left. The first error ends the parse with a message and no partial tree.
 */
#include "state/rcon/commands/xml.h"

#include <QChar>
#include <algorithm>
#include <cstdint>
#include <optional>

#include "core/text/utf8.h"

namespace state::rcon::commands {

// The pointer leads into children, so it holds only while this node lives and its list is not
// changed.
const Node* Node::child(std::string_view wanted) const {
  for (const auto& c : children) {
    if (c.name == wanted) return &c;
  }
  return nullptr;
}

namespace {

namespace text = qlm_core::text;

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The first `n` characters of `s` (an invalid byte counts as one).
std::string_view first_chars(std::string_view s, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n && pos < s.size(); ++i) pos += text::decode(s, pos).length;
  return s.substr(0, pos);
}

// The length is set whether or not the character is white space, because callers use it to step
// forward.
bool is_space_at(std::string_view s, std::size_t pos, std::size_t* length) {
  const auto d = text::decode(s, pos);
  *length = d.length;
  return d.valid && text::is_space(d.value);
}

std::optional<char32_t> parse_number(std::string_view digits, int base, std::size_t max_digits) {
  // The digit limit also keeps the sum within 32 bits: callers allow 6 hex digits (at most
  // 0xFFFFFF) or 7 decimal ones (at most 9999999).
  if (digits.empty() || digits.size() > max_digits) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
  }
  // Surrogates and values past 0x10FFFF are not characters that UTF-8 can encode.
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(value);
}

// Replaces references in character data; the error text on failure.
std::optional<std::string> unescape(std::string_view data, std::string& out) {
  std::size_t pos = 0;
  while (pos < data.size()) {
    const auto amp = data.find('&', pos);
    if (amp == std::string_view::npos) {
      out.append(data.substr(pos));
      break;
    }
    out.append(data.substr(pos, amp - pos));
    const auto rest = data.substr(amp + 1);
    const auto semi = rest.find(';');
    const auto bare = [&] {
      return std::string("bare \"&\" in text near \"") + std::string(first_chars(rest, 12)) + "\"";
    };
    // A reference name has at most ten bytes; a semicolon further off is taken as ordinary text
    // that follows a lone "&".
    if (semi == std::string_view::npos || semi > 10) return bare();
    const auto name = rest.substr(0, semi);
    for (std::size_t i = 0; i < name.size();) {
      std::size_t len = 1;
      // White space before the semicolon also means a lone "&", as in "a & b;".
      if (is_space_at(name, i, &len)) return bare();
      i += len;
    }
    if (name == "lt") {
      out += '<';
    } else if (name == "gt") {
      out += '>';
    } else if (name == "amp") {
      out += '&';
    } else if (name == "quot") {
      out += '"';
    } else if (name == "apos") {
      out += '\'';
    } else if (name.starts_with('#')) {
      std::optional<char32_t> c;
      // Only a lower-case x marks hexadecimal; "&#X41;" goes to the decimal branch and fails on
      // the X.
      if (name.starts_with("#x")) {
        auto digits = name.substr(2);
        if (digits.starts_with('+')) digits.remove_prefix(1);
        c = parse_number(digits, 16, 6);
      } else {
        c = parse_number(name.substr(1), 10, 7);
      }
      if (!c) return "bad character reference &" + std::string(name) + ";";
      text::append_utf8(out, *c);
    } else {
      return "unsupported entity &" + std::string(name) + ";";
    }
    // Steps past the "&", the name and the semicolon: for "&lt;" at 0, semi is 2 and pos becomes
    // 4.
    pos = amp + 1 + semi + 1;
  }
  return std::nullopt;
}

// The first character must be an ASCII letter or underscore, while later ones may be any Unicode
// letter or number. A colon is refused, so prefixed names fail.
bool valid_name(std::string_view name) {
  if (name.empty()) return false;
  const char first = name.front();
  if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '_')) {
    return false;
  }
  for (std::size_t pos = 1; pos < name.size();) {
    const auto d = text::decode(name, pos);
    if (!d.valid) return false;
    const bool ok = d.value == '-' || d.value == '.' || d.value == '_' ||
                    QChar::isLetterOrNumber(static_cast<char32_t>(d.value));
    if (!ok) return false;
    pos += d.length;
  }
  return true;
}

}  // namespace

std::variant<Node, std::string> parse_xml(std::string_view input) {
  if (input.size() > kMaxFileBytes) return std::string("commands.xml is larger than 256 KB");
  {
    // The upper-case copy serves this search only. It covers the whole input, so a banned word
    // inside a comment refuses the file too.
    const auto upper = upper_ascii(input);
    for (const char* banned : {"<!DOCTYPE", "<!ENTITY", "<![CDATA["}) {
      if (upper.find(banned) != std::string::npos) {
        return std::string("DOCTYPE, ENTITY and CDATA are not allowed");
      }
    }
  }
  if (input.starts_with("\xEF\xBB\xBF")) input.remove_prefix(3);

  // The bottom entry is the document node and is not popped, so the number of open elements is the
  // stack size minus one.
  std::vector<Node> stack;
  stack.push_back(Node{"#root", {}, {}});
  std::size_t pos = 0;
  while (pos < input.size()) {
    const auto lt = input.find('<', pos);
    const auto data =
        input.substr(pos, lt == std::string_view::npos ? std::string_view::npos : lt - pos);
    if (!data.empty()) {
      // Text is appended, so pieces around a child are joined: "a<b/>c" leaves "ac" in the parent.
      if (auto error = unescape(data, stack.back().text)) return *error;
    }
    if (lt == std::string_view::npos) break;
    const auto at = input.substr(lt);
    if (at.starts_with("<!--")) {
      // The search starts after the opening mark, so "<!-->" does not close itself.
      const auto end = input.find("-->", lt + 4);
      if (end == std::string_view::npos) return std::string("unterminated comment");
      pos = end + 3;
      continue;
    }
    if (at.starts_with("<?")) {
      // The character after "<?xml" must be "?" or white space, which refuses longer names such as
      // "<?xmlfoo".
      const bool prolog_form = at.size() > 5 && at.starts_with("<?xml") && (at[5] == '?' || [&] {
                                 std::size_t len = 1;
                                 return is_space_at(at, 5, &len);
                               }());
      const auto end = input.find("?>", lt + 2);
      if (!prolog_form || end == std::string_view::npos || stack.size() != 1 ||
          !stack.front().children.empty()) {
        return std::string("only the <?xml ?> prolog is allowed");
      }
      pos = end + 2;
      continue;
    }
    const auto gt = input.find('>', lt + 1);
    if (gt == std::string_view::npos) return std::string("unterminated tag");
    const auto tag = input.substr(lt + 1, gt - lt - 1);
    pos = gt + 1;
    if (tag.starts_with('/')) {
      const auto name = text::trim(tag.substr(1));
      // A size below 2 means no element is open; names are compared with case.
      if (stack.size() < 2 || stack.back().name != name) {
        return "unexpected </" + std::string(name) + ">";
      }
      // Moved out before the pop destroys it; the new top of the stack is then its parent.
      Node done = std::move(stack.back());
      stack.pop_back();
      stack.back().children.push_back(std::move(done));
      continue;
    }
    const bool self_closing = tag.ends_with('/');
    const auto body = self_closing ? tag.substr(0, tag.size() - 1) : tag;
    std::size_t name_end = 0;
    while (name_end < body.size()) {
      std::size_t len = 1;
      if (is_space_at(body, name_end, &len)) break;
      name_end += len;
    }
    const auto name = body.substr(0, name_end);
    // Anything after the name, such as attributes, is dropped. A "<" there means the tag before it
    // was not closed, as in "<Option <Command>".
    if (!valid_name(name) || body.substr(name_end).find('<') != std::string_view::npos) {
      return "bad tag <" + std::string(first_chars(tag, 20)) + ">";
    }
    if (self_closing) {
      stack.back().children.push_back(Node{std::string(name), {}, {}});
      continue;
    }
    // With eight elements open the stack holds nine entries, so a ninth is refused. Self-closing
    // tags have already been handled and do not count.
    if (static_cast<int>(stack.size()) - 1 >= kMaxOpenElements) {
      return std::string("XML nested too deeply");
    }
    stack.push_back(Node{std::string(name), {}, {}});
  }
  if (stack.size() > 1) return "unclosed <" + stack.back().name + ">";
  return std::move(stack.front());
}

}  // namespace state::rcon::commands
