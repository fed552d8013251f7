/*
 * Reads one XML part of an archive and turns it into start, text and end calls on a Handler. A
 * part goes through expat, which is set up to refuse DOCTYPEs and entity declarations and to stop
 * at a depth limit. The exception is a handler that wants local names only and a part small enough
 * to read whole: the fast scanner first checks the text and, when it fits the scanner's subset,
 * delivers it without expat. A Session carries the state shared by expat's callbacks and the
 * Parser, and keeps only the first failure, so a handler's own message reaches the caller
 * unchanged.
 */
#include "interchange/xml.hpp"

#include "interchange/xml_scan.hpp"

#include <cstring>

#include <expat.h>
#include <fmt/format.h>

namespace tabrin::interchange::xml {

// The list alternates names and values and ends at a null name, as expat passes attributes; the
// first match wins, and a missing name or a null list gives nullptr.
const char* Attributes::find(std::string_view name) const {
  for (const char** a = list; a != nullptr && *a != nullptr; a += 2) {
    if (name == a[0]) return a[1];
  }
  return nullptr;
}

namespace {

// The state that expat's callbacks reach through the user-data pointer; once failure is set it
// stays, and every later callback returns at once.
struct Session {
  XML_Parser parser = nullptr;
  Handler* handler = nullptr;
  std::size_t depth = 0;
  std::string failure;
  bool from_handler = false;  // the handler's own message, passed on unchanged

  // Only the first message is kept; XML_FALSE makes the stop final, so XML_Parse then returns an
  // error that feed does not let replace this message.
  void stop(std::string message) {
    if (failure.empty()) failure = std::move(message);
    XML_StopParser(parser, XML_FALSE);
  }
  // Runs after each handler call, so a handler stops the parse just by setting its own failure
  // string.
  void check_handler() {
    if (!handler->failure.empty() && failure.empty()) {
      from_handler = true;
      stop(handler->failure);
    }
  }
};

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* s = static_cast<Session*>(data);
  if (!s->failure.empty()) return;
  // The depth is counted even when the limit is hit; later callbacks return early on the failure,
  // so the count is never unwound.
  if (++s->depth > max_xml_depth) {
    s->stop(fmt::format("elements are nested more than {} deep", max_xml_depth));
    return;
  }
  s->handler->start(name, Attributes{attributes});
  s->check_handler();
}

void XMLCALL on_end(void* data, const XML_Char* name) {
  auto* s = static_cast<Session*>(data);
  if (!s->failure.empty()) return;
  // Balances the increment in on_start, so depth is the count of elements still open.
  --s->depth;
  s->handler->end(name);
  s->check_handler();
}

void XMLCALL on_text(void* data, const XML_Char* chars, int len) {
  auto* s = static_cast<Session*>(data);
  if (!s->failure.empty()) return;
  s->handler->text(std::string_view(chars, static_cast<std::size_t>(len)));
  s->check_handler();
}

// Stops the parse as soon as a DOCTYPE begins, whatever it declares.
void XMLCALL on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  static_cast<Session*>(data)->stop("a DOCTYPE is not accepted");
}

// Stops on any entity declaration; with the DOCTYPE refused as well, a part can define no entities
// of its own.
void XMLCALL on_entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                       const XML_Char*, const XML_Char*) {
  static_cast<Session*>(data)->stop("entity declarations are not accepted");
}

class Parser {
 public:
  explicit Parser(Handler& handler) {
    // A null parser means creation failed; ok() reports it, and the destructor frees only a parser
    // that exists.
    session_.parser = XML_ParserCreateNS("UTF-8", kSeparator);
    session_.handler = &handler;
    if (session_.parser == nullptr) return;
    XML_SetUserData(session_.parser, &session_);
    XML_SetElementHandler(session_.parser, on_start, on_end);
    XML_SetCharacterDataHandler(session_.parser, on_text);
    XML_SetStartDoctypeDeclHandler(session_.parser, on_doctype);
    XML_SetEntityDeclHandler(session_.parser, on_entity);
    XML_SetParamEntityParsing(session_.parser, XML_PARAM_ENTITY_PARSING_NEVER);
  }
  ~Parser() {
    if (session_.parser != nullptr) XML_ParserFree(session_.parser);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  bool ok() const { return session_.parser != nullptr; }

  // Feeds one piece; false once parsing failed.
  bool feed(std::string_view piece, bool final) {
    // After a failure every later piece is refused, the final empty one included, so the first
    // message stays.
    if (!session_.failure.empty()) return false;
    // expat takes an int length; pieces are at most 64 KiB from the archive, but split anyway.
    while (piece.size() > (1u << 30)) {
      if (!feed(piece.substr(0, 1u << 30), false)) return false;
      piece.remove_prefix(1u << 30);
    }
    const auto status = XML_Parse(session_.parser, piece.data(), static_cast<int>(piece.size()), final ? 1 : 0);
    // When a callback stopped the parse, its message is already set and is kept; otherwise expat's
    // own error is recorded with its line.
    if (status != XML_STATUS_OK && session_.failure.empty()) {
      session_.failure = fmt::format("XML error at line {}: {}", XML_GetCurrentLineNumber(session_.parser),
                                     XML_ErrorString(XML_GetErrorCode(session_.parser)));
    }
    return session_.failure.empty();
  }

  const std::string& failure() const { return session_.failure; }
  // The failure as the caller reports it: the handler's message unchanged, else naming the part.
  std::string message(std::string_view name) const {
    if (session_.from_handler) return session_.failure;
    return fmt::format("{} is not a readable part: {}", name, session_.failure);
  }

 private:
  Session session_;
};

}  // namespace

namespace {

// Parts up to this size may be read whole for the fast reader; larger ones are streamed.
constexpr std::uint64_t kWholePartLimit = 64ull * 1024 * 1024;

// Feeds the part to expat piece by piece as the archive reads it; a false return from the callback
// ends the read early.
Result<void> stream_part(Archive& archive, std::string_view name, Handler& handler) {
  Parser parser(handler);
  if (!parser.ok()) return common::make_error("out of memory for the XML parser");
  auto read = archive.read(name, [&](std::string_view piece) { return parser.feed(piece, false); });
  if (!read) {
    // A parse failure ends the read through the callback, so it is reported ahead of the archive's
    // own error.
    if (!parser.failure().empty()) return common::make_error(parser.message(name));
    return std::unexpected(read.error());
  }
  // The final empty piece lets expat report what only the end shows, such as an element still
  // open.
  if (!parser.feed({}, true)) return common::make_error(parser.message(name));
  return {};
}

}  // namespace

Result<void> parse_part(Archive& archive, std::string_view name, Handler& handler) {
  // The fast scanner passes local names only, so a handler that wants more always goes through
  // expat.
  if (!handler.local_names_only()) return stream_part(archive, name, handler);
  const auto size = archive.declared_size(name);
  // A part of unknown size, or of more than 64 MiB, is never read whole.
  if (!size || *size > kWholePartLimit) return stream_part(archive, name, handler);
  // The budget is taken before read_all spends any of it, so the retry starts from the same
  // amount.
  const std::uint64_t budget = archive.budget();
  auto text = archive.read_all(name);
  if (!text) {
    // Read again as a stream, so that a damaged part fails exactly as it always did.
    archive.set_budget(budget);
    return stream_part(archive, name, handler);
  }
  // The check covers the whole text before any call reaches the handler, so a part outside the
  // subset is never half delivered by the scanner and then delivered again by expat.
  if (fast_scan_accepts(*text)) {
    fast_scan_deliver(*text, handler);
    // The handler's message is passed on as it stands, as the expat path does for handler
    // failures.
    if (!handler.failure.empty()) return common::make_error(handler.failure);
    return {};
  }
  return parse_text(*text, name, handler);
}

// Parses text already in memory as one final piece, with the same limits and messages as
// stream_part.
Result<void> parse_text(std::string_view text, std::string_view name, Handler& handler) {
  Parser parser(handler);
  if (!parser.ok()) return common::make_error("out of memory for the XML parser");
  if (!parser.feed(text, true)) return common::make_error(parser.message(name));
  return {};
}

}  // namespace tabrin::interchange::xml
