// Formula tokens. The whole body is tokenized before parsing starts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tabrin::formula {

enum class TokenKind : std::uint8_t { Number, Text, Ident, Op, Lt, Gt, Le, Ge, Eq, Ne };

struct Token {
  TokenKind kind = TokenKind::Number;
  double number = 0;  // Number
  std::string text;   // Text: the literal's content; Ident: as written
  char op = 0;        // Op: one of % & ( ) * + , - / : ^
  friend bool operator==(const Token&, const Token&) = default;
};

// The tokens of a formula body; none when a character, number or string literal is malformed.
std::optional<std::vector<Token>> tokenize(std::string_view body);

}  // namespace tabrin::formula
