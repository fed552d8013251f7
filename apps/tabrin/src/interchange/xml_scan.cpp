/*
 * Parses a strict subset of XML straight from memory, for parts that would otherwise go through
 * expat. A Scanner runs in two modes over the same text. The checking pass (Deliver false) accepts
 * the text only when every construct is one it reads as expat would: prefixes bound, ASCII names,
 * only the five predefined entities, and no comments, CDATA, processing instructions, DOCTYPE or
 * carriage returns. The delivering pass (Deliver true) then walks the text again without those
 * checks, calling the handler with local names, decoded text and expat-style attribute lists. The
 * delivering pass relies on the checking pass having accepted the same text first.
 */
#include "interchange/xml_scan.hpp"

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/utf8.hpp"

namespace tabrin::interchange::xml {

namespace {

// Carriage returns are not white space here: expat rewrites them, so a part holding one goes to
// expat.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n'; }
// Names are ASCII only; any other byte in a name makes qname refuse it, and the part goes to
// expat.
bool is_name_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

// The length of the UTF-8 character at `p` (whose first byte is above 0x7F), or 0 when it is
// malformed or a character XML does not allow (surrogates, U+FFFE, U+FFFF).
std::size_t utf8_length(std::string_view s, std::size_t p) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[p + k]); };
  const auto continues = [&](std::size_t k) {
    return p + k < s.size() && common::is_utf8_continuation(byte(k));
  };
  const unsigned char c0 = byte(0);
  // C0 and C1 could only start overlong forms, so two-byte leads begin at C2; "é", bytes C3 A9,
  // gives 2.
  if (c0 >= 0xC2 && c0 <= 0xDF) return continues(1) ? 2 : 0;
  if (c0 >= 0xE0 && c0 <= 0xEF) {
    if (!continues(1) || !continues(2)) return 0;
    if (c0 == 0xE0 && byte(1) < 0xA0) return 0;                   // overlong
    if (c0 == 0xED && byte(1) >= 0xA0) return 0;                  // surrogate
    if (c0 == 0xEF && byte(1) == 0xBF && byte(2) >= 0xBE) return 0;  // U+FFFE, U+FFFF
    return 3;
  }
  if (c0 >= 0xF0 && c0 <= 0xF4) {
    if (!continues(1) || !continues(2) || !continues(3)) return 0;
    if (c0 == 0xF0 && byte(1) < 0x90) return 0;  // overlong
    if (c0 == 0xF4 && byte(1) >= 0x90) return 0;  // past U+10FFFF
    return 4;
  }
  // A continuation byte in first place, C0, C1, or F5 and above.
  return 0;
}

// The character a predefined entity stands for; none for anything else (character references
// included, which go to expat).
std::optional<char> entity_at(std::string_view s, std::size_t p, std::size_t& length) {
  // Character references such as "&#38;" are not listed, so the checking pass refuses them; length
  // is set only on a match.
  static constexpr std::pair<std::string_view, char> entities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  const std::string_view rest = s.substr(p);
  for (const auto& [name, c] : entities) {
    if (rest.starts_with(name)) {
      length = name.size();
      return c;
    }
  }
  return std::nullopt;
}

// Bytes that need a look inside character data: markup, entities, a possible "]]>", control
// characters and the start of every non-ASCII character.
constexpr auto kTextSpecial = [] {
  // All bytes below 0x20 are marked so that text() can let tab and line feed pass and refuse the
  // rest; '>' is not marked, because only "]]>" is barred and ']' catches that.
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  for (int c = 0x80; c < 0x100; ++c) table[c] = true;
  table['<'] = table['&'] = table[']'] = true;
  return table;
}();

// For "w:t" gives "t"; a name without a colon comes back whole.
std::string_view local_of(std::string_view qname) {
  const std::size_t colon = qname.find(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

// For "w:t" gives "w"; without a colon, an empty view.
std::string_view prefix_of(std::string_view qname) {
  const std::size_t colon = qname.find(':');
  return colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon);
}

// Deliver picks the pass at compile time: false only checks, true only calls the handler.
template <bool Deliver>
class Scanner {
 public:
  Scanner(std::string_view text, Handler* handler) : s_(text), handler_(handler) {}

  // False: outside the subset (checking pass) or stopped by the handler (delivering pass).
  bool run() {
    // A UTF-8 byte order mark is skipped.
    if (s_.starts_with("\xEF\xBB\xBF")) p_ = 3;
    // A declaration needs white space after "<?xml"; any other "<?" start, such as a processing
    // instruction, fails at the root check below.
    if (s_.substr(p_).starts_with("<?xml") && p_ + 5 < s_.size() && is_space(s_[p_ + 5])) {
      if (!declaration()) return false;
    }
    skip_space();
    // The root must come first after the declaration and white space, so a leading comment or
    // processing instruction sends the part to expat.
    if (!at('<') || p_ + 1 >= s_.size() || !is_name_start(s_[p_ + 1])) return false;
    // One step per piece until the root closes; the first step here is always the root's start
    // tag.
    do {
      if (!step()) return false;
    } while (!stack_.empty());
    // Only white space may follow the root; anything else, even a comment, is refused.
    skip_space();
    return p_ == s_.size();
  }

 private:
  struct Attr {
    std::string_view qname;
    std::string_view prefix;  // empty without one
    std::string_view local;
    // begin and end are offsets into the text, just inside the quotes.
    std::size_t begin;  // raw value
    std::size_t end;
  };
  struct Binding {
    std::string_view prefix;
    // The depth of the element that declared the prefix, which unbind matches when that element
    // closes.
    std::size_t depth;
  };

  bool at(char c) const { return p_ < s_.size() && s_[p_] == c; }
  void skip_space() {
    while (p_ < s_.size() && is_space(s_[p_])) ++p_;
  }
  // Only the delivering pass has a handler, and its failure string stops the pass.
  bool stopped() const { return Deliver && !handler_->failure.empty(); }

  // <?xml version="1.0" encoding="..." standalone="..."?>, each part in its place.
  bool declaration() {
    p_ += 5;
    int next = 0;  // 0 version, 1 encoding, 2 standalone
    for (;;) {
      const std::size_t before = p_;
      skip_space();
      if (s_.substr(p_).starts_with("?>")) {
        p_ += 2;
        // version is required: without it next stays 0.
        return next > 0;
      }
      // Each pseudo-attribute needs white space before it, so `version="1.0"encoding=...` stops
      // here.
      if (p_ == before) return false;
      const std::size_t name_begin = p_;
      while (p_ < s_.size() && s_[p_] >= 'a' && s_[p_] <= 'z') ++p_;
      const std::string_view name = s_.substr(name_begin, p_ - name_begin);
      skip_space();
      if (!at('=')) return false;
      ++p_;
      skip_space();
      if (!at('"') && !at('\'')) return false;
      const char quote = s_[p_++];
      const std::size_t value_begin = p_;
      while (p_ < s_.size() && s_[p_] != quote) {
        const char c = s_[p_];
        // Values may hold name characters and ':' only, so nothing in them needs decoding.
        if (!(is_name_char(c) || c == ':')) return false;
        ++p_;
      }
      if (!at(quote)) return false;
      const std::string_view value = s_.substr(value_begin, p_ - value_begin);
      ++p_;
      // Each name is accepted only in its turn and only once: a second version, or an encoding
      // after standalone, reaches the final else.
      if (name == "version" && next == 0) {
        if (value != "1.0") return false;
        next = 1;
      } else if (name == "encoding" && next == 1) {
        if (value.empty() || !((value[0] >= 'A' && value[0] <= 'Z') || (value[0] >= 'a' && value[0] <= 'z'))) {
          return false;
        }
        if (value.find(':') != std::string_view::npos) return false;
        next = 2;
      } else if (name == "standalone" && next >= 1 && next <= 2) {
        if (value != "yes" && value != "no") return false;
        next = 3;
      } else {
        return false;
      }
    }
  }

  // A qualified name: a name, or a prefix and a local name joined by one ":".
  std::optional<std::string_view> qname() {
    const std::size_t begin = p_;
    if (!(p_ < s_.size() && is_name_start(s_[p_]))) return std::nullopt;
    ++p_;
    while (p_ < s_.size() && is_name_char(s_[p_])) ++p_;
    if (at(':')) {
      ++p_;
      if (!(p_ < s_.size() && is_name_start(s_[p_]))) return std::nullopt;
      ++p_;
      while (p_ < s_.size() && is_name_char(s_[p_])) ++p_;
    }
    // A second colon or a non-ASCII byte right after the name puts it outside the subset: "a:b:c"
    // and "café" both fail here.
    if (p_ < s_.size() && (s_[p_] == ':' || static_cast<unsigned char>(s_[p_]) >= 0x80)) return std::nullopt;
    return s_.substr(begin, p_ - begin);
  }

  // Checks a raw attribute value; appends it decoded to `out` when delivering.
  bool attribute_value(std::size_t begin, std::size_t end, std::string* out) {
    for (std::size_t i = begin; i < end;) {
      const char c = s_[i];
      const auto u = static_cast<unsigned char>(c);
      if (c == '&') {
        std::size_t length = 0;
        // The text is cut at end, here and for UTF-8 below, so that nothing is read past the
        // closing quote.
        const auto e = entity_at(s_.substr(0, end), i, length);
        if (!e) return false;
        if (out != nullptr) out->push_back(*e);
        i += length;
      } else if (c == '<' || u < 0x20) {
        return false;  // expat refuses "<" and rewrites tabs and line breaks in values
      } else if (u >= 0x80) {
        const std::size_t n = utf8_length(s_.substr(0, end), i);
        if (n == 0) return false;
        if (out != nullptr) out->append(s_.substr(i, n));
        i += n;
      } else {
        if (out != nullptr) out->push_back(c);
        ++i;
      }
    }
    return true;
  }

  bool bound(std::string_view prefix) const {
    // Searches from the innermost binding; any declaration of the prefix still in scope is enough.
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
      if (it->prefix == prefix) return true;
    }
    return false;
  }

  // Bindings are pushed in document order, so those of the element at this depth are the last
  // ones.
  void unbind(std::size_t depth) {
    while (!bindings_.empty() && bindings_.back().depth == depth) bindings_.pop_back();
  }

  // One piece at the current position: a start tag, an end tag or character data.
  bool step() {
    // Anything but '<' starts character data.
    if (!at('<')) return text();
    if (p_ + 1 < s_.size() && s_[p_ + 1] == '/') return end_tag();
    if (p_ + 1 < s_.size() && is_name_start(s_[p_ + 1])) return start_tag();
    return false;  // comments, CDATA, processing instructions, DOCTYPE
  }

  bool text() {
    const std::size_t begin = p_;
    if constexpr (Deliver) {
      // Checked already: only the end of the run and its entities matter now.
      const void* lt = std::memchr(s_.data() + p_, '<', s_.size() - p_);
      p_ = static_cast<std::size_t>(static_cast<const char*>(lt) - s_.data());
      const std::string_view raw = s_.substr(begin, p_ - begin);
      if (raw.find('&') == std::string_view::npos) {
        handler_->text(raw);  // a view of the part itself
      } else {
        scratch_.clear();
        for (std::size_t i = 0; i < raw.size();) {
          std::size_t length = 0;
          if (raw[i] == '&') {
            // Each '&' was accepted as one of the five predefined entities, so the optional holds
            // a character.
            scratch_.push_back(*entity_at(raw, i, length));
            i += length;
          } else {
            scratch_.push_back(raw[i++]);
          }
        }
        // scratch_ is reused, so the view the handler gets lasts only until the next run with
        // entities is decoded.
        handler_->text(scratch_);
      }
      return !stopped();
    } else {
      while (p_ < s_.size()) {
        while (p_ < s_.size() && !kTextSpecial[static_cast<unsigned char>(s_[p_])]) ++p_;
        if (p_ >= s_.size() || s_[p_] == '<') break;
        const char c = s_[p_];
        const auto u = static_cast<unsigned char>(c);
        if (c == '&') {
          std::size_t length = 0;
          if (!entity_at(s_, p_, length)) return false;
          p_ += length;
        } else if (u < 0x20) {
          // Tab and line feed pass; a carriage return or any other control byte refuses the part.
          if (c != '\t' && c != '\n') return false;
          ++p_;
        } else if (u >= 0x80) {
          const std::size_t n = utf8_length(s_, p_);
          if (n == 0) return false;
          p_ += n;
        } else {  // ']'
          // A lone ']' is allowed; only "]]>" is barred in character data.
          if (s_.substr(p_).starts_with("]]>")) return false;
          ++p_;
        }
      }
      return p_ < s_.size();  // else the root is still open
    }
  }

  bool start_tag() {
    ++p_;
    const auto name = qname();
    if (!name) return false;
    // attrs_ is reused from tag to tag.
    attrs_.clear();
    bool empty = false;
    for (;;) {
      const std::size_t before = p_;
      skip_space();
      if (at('>')) {
        ++p_;
        break;
      }
      if (s_.substr(p_).starts_with("/>")) {
        p_ += 2;
        empty = true;
        break;
      }
      // An attribute needs white space before it, so `<a b="1"c="2">` stops here.
      if (p_ == before) return false;
      const auto attr = qname();
      if (!attr) return false;
      skip_space();
      if (!at('=')) return false;
      ++p_;
      skip_space();
      if (!at('"') && !at('\'')) return false;
      const char quote = s_[p_++];
      // The value runs to the next quote of the same kind; without one the part is refused.
      const void* found = std::memchr(s_.data() + p_, quote, s_.size() - p_);
      if (found == nullptr) return false;
      const std::size_t close = static_cast<std::size_t>(static_cast<const char*>(found) - s_.data());
      // Only the checking pass looks inside values; the delivering pass decodes them further on.
      if (!Deliver && !attribute_value(p_, close, nullptr)) return false;
      attrs_.push_back({*attr, prefix_of(*attr), local_of(*attr), p_, close});
      p_ = close + 1;
    }
    if constexpr (!Deliver) {
      const std::size_t depth = stack_.size() + 1;
      // A part nested deeper than the limit is refused here, so expat reads it and reports the
      // depth in its own words.
      if (depth > max_xml_depth) return false;
      // Namespace declarations first: they apply to this element's own names.
      for (std::size_t i = 0; i < attrs_.size(); ++i) {
        const Attr& a = attrs_[i];
        // x:id and y:id clash as well as two id attributes, since the two prefixes might name one
        // namespace.
        for (std::size_t j = 0; j < i; ++j) {
          if (attrs_[j].local == a.local) return false;  // the same name, or perhaps the same expanded name
        }
        if (a.prefix == "xmlns") {
          // Binding xml or xmlns, or undeclaring a prefix with an empty value, is left to expat.
          if (a.local == "xml" || a.local == "xmlns" || a.begin == a.end) return false;
          // Pushed before the element's own prefix is checked, so `<w:doc xmlns:w="...">` passes.
          bindings_.push_back({a.local, depth});
        }
      }
      const std::string_view element_prefix = prefix_of(*name);
      // The element's prefix must be declared on it or on an element still open around it.
      if (!element_prefix.empty() && !bound(element_prefix)) return false;
      for (const Attr& a : attrs_) {
        // Unprefixed attributes have no namespace, xml is always bound, and xmlns attributes are
        // the declarations themselves.
        if (a.prefix.empty() || a.prefix == "xml" || a.prefix == "xmlns") continue;
        if (!bound(a.prefix)) return false;
      }
    }
    // The qualified name stays a view of the text, for end_tag to match.
    stack_.push_back(*name);
    if constexpr (Deliver) {
      // Names and values as expat passes them: NUL-terminated, namespace declarations left out.
      store_.clear();
      offsets_.clear();
      for (const Attr& a : attrs_) {
        if (a.qname == "xmlns" || a.prefix == "xmlns") continue;
        // Offsets, not pointers, are kept while store_ grows, since appending may move its buffer;
        // the pointers are made once it is complete.
        offsets_.push_back(store_.size());
        store_.append(a.local);
        store_.push_back('\0');
        offsets_.push_back(store_.size());
        const std::string_view raw = s_.substr(a.begin, a.end - a.begin);
        // Without '&' the raw value is already its decoded form, as the checking pass refused '<'
        // and control bytes in it.
        if (raw.find('&') == std::string_view::npos) {
          store_.append(raw);
        } else {
          // The result is not needed: the checking pass accepted this value.
          attribute_value(a.begin, a.end, &store_);
        }
        store_.push_back('\0');
      }
      // The list stays valid only until the next start tag clears store_ and list_, so a handler
      // must not keep Attributes past start().
      list_.clear();
      for (const std::size_t offset : offsets_) list_.push_back(store_.data() + offset);
      list_.push_back(nullptr);
      // The element goes out as its local name, the same one its end call gets.
      handler_->start(local_of(*name), Attributes{list_.data()});
      if (stopped()) return false;
    }
    // An empty-element tag gets its end call at once, as expat gives it.
    if (empty) return close_element();
    return true;
  }

  bool end_tag() {
    p_ += 2;
    const auto name = qname();
    if (!name) return false;
    // White space may come between the name and '>'.
    skip_space();
    if (!at('>')) return false;
    ++p_;
    // Only the checking pass compares the names, as written and prefix included.
    if (!Deliver && (stack_.empty() || stack_.back() != *name)) return false;
    return close_element();
  }

  bool close_element() {
    const std::string_view name = stack_.back();
    // The stack still holds this element, so its size is the depth its declarations were recorded
    // under; for the root that is 1.
    if constexpr (!Deliver) unbind(stack_.size());
    stack_.pop_back();
    if constexpr (Deliver) {
      handler_->end(local_of(name));
      if (stopped()) return false;
    }
    return true;
  }

  std::string_view s_;
  std::size_t p_ = 0;
  // Null in the checking pass.
  Handler* handler_;
  // The qualified names of the open elements; once it is empty again, the root has closed.
  std::vector<std::string_view> stack_;
  std::vector<Binding> bindings_;
  std::vector<Attr> attrs_;
  // The decoded text of the current run.
  std::string scratch_;
  // With offsets_ and list_, holds the current start tag's attributes as NUL-terminated name and
  // value pairs.
  std::string store_;
  std::vector<std::size_t> offsets_;
  std::vector<const char*> list_;
};

}  // namespace

// Checks only; no handler is called.
bool fast_scan_accepts(std::string_view text) { return Scanner<false>(text, nullptr).run(); }

// Only text that fast_scan_accepts accepted may come here; a stop by the handler shows in
// handler.failure, so the result is dropped.
void fast_scan_deliver(std::string_view text, Handler& handler) { (void)Scanner<true>(text, &handler).run(); }

}  // namespace tabrin::interchange::xml
