// Math functions: ABS, SQRT, INT, FLOOR, SIGN, EXP, LN, LOG10, LOG, PI, ROUND, ROUNDDOWN, TRUNC,
// ROUNDUP, MOD, POWER, CEILING. Results outside the real numbers are NaN or infinite numbers,
// never errors.
#include <cmath>
#include <numbers>

#include "formula/evaluator.hpp"
#include "formula/functions.hpp"
#include "formula/rounding.hpp"
#include "model/numeric.hpp"

namespace tabrin::formula {

namespace {

template <double (*F)(double)>
Value unary(Evaluator& ev, Args args) {
  const auto x = number_arg(ev, *args[0]);
  if (!x) return Value::error(x.error());
  return Value::number(F(*x));
}

double abs_of(double x) { return std::fabs(x); }
double sqrt_of(double x) { return std::sqrt(x); }
double floor_of(double x) { return std::floor(x); }
double ceiling_of(double x) { return std::ceil(x); }
double exp_of(double x) { return std::exp(x); }
double ln_of(double x) { return std::log(x); }
double log10_of(double x) { return std::log10(x); }
// 0 for either zero, as every spreadsheet has it.
double sign_of(double x) {
  if (std::isnan(x)) return x;
  if (x == 0) return 0;
  return x > 0 ? 1 : -1;
}

// LOG(x[, base]): x is 0 without arguments; the base is 10 unless the second argument has a number.
Value builtin_log(Evaluator& ev, Args args) {
  double x = 0;
  if (!args.empty()) {
    const auto n = number_arg(ev, *args[0]);
    if (!n) return Value::error(n.error());
    x = *n;
  }
  double base = 10;
  if (args.size() >= 2) {
    if (const auto b = ev.eval(*args[1]).to_number()) base = *b;
  }
  return Value::number(std::log(x) / std::log(base));
}

Value builtin_pi(Evaluator&, Args) { return Value::number(std::numbers::pi); }

// Both arguments evaluated first; an error in x, else in y, is passed on.
template <class F>
Value binary(Evaluator& ev, Args args, F f) {
  const Value x = ev.eval(*args[0]);
  const Value y = ev.eval(*args[1]);
  if (x.is_error()) return x;
  if (y.is_error()) return y;
  const auto a = x.to_number();
  const auto b = y.to_number();
  if (!a || !b) return Value::error(ErrorKind::Value);
  return f(*a, *b);
}

// The remainder with the sign of the divisor. fmod is exact, where x - y * floor(x / y) loses the
// remainder entirely once x / y needs more than 53 bits.
Value builtin_mod(Evaluator& ev, Args args) {
  return binary(ev, args, [](double x, double y) {
    if (y == 0) return Value::error(ErrorKind::DivZero);
    double r = std::fmod(x, y);
    if (r != 0 && (r < 0) != (y < 0)) r += y;
    return Value::number(r);
  });
}

Value builtin_power(Evaluator& ev, Args args) {
  return binary(ev, args, [](double x, double y) { return Value::number(std::pow(x, y)); });
}

template <RoundMode Mode>
Value builtin_round(Evaluator& ev, Args args) {
  const auto x = number_arg(ev, *args[0]);
  if (!x) return Value::error(x.error());
  std::int64_t digits = 0;
  if (args.size() >= 2) {
    if (const auto d = ev.eval(*args[1]).to_number()) digits = model::saturating_cast<std::int64_t>(*d);
  }
  return Value::number(round_decimal(*x, digits, Mode));
}

constexpr FunctionSpec kFunctions[] = {
    {"ABS", Family::Math, 1, ErrorKind::Error, kNoMaximum, &unary<abs_of>},
    {"SQRT", Family::Math, 1, ErrorKind::Error, kNoMaximum, &unary<sqrt_of>},
    {"INT", Family::Math, 1, ErrorKind::Error, kNoMaximum, &unary<floor_of>},
    {"FLOOR", Family::Math, 1, ErrorKind::Error, kNoMaximum, &unary<floor_of>},
    {"SIGN", Family::Math, 1, ErrorKind::Error, kNoMaximum, &unary<sign_of>},
    {"EXP", Family::Math, 1, ErrorKind::Error, kNoMaximum, &unary<exp_of>},
    {"LN", Family::Math, 1, ErrorKind::Error, kNoMaximum, &unary<ln_of>},
    {"LOG10", Family::Math, 1, ErrorKind::Error, kNoMaximum, &unary<log10_of>},
    {"LOG", Family::Math, 0, ErrorKind::Error, kNoMaximum, &builtin_log},
    {"PI", Family::Math, 0, ErrorKind::Error, kNoMaximum, &builtin_pi},
    {"ROUND", Family::Math, 1, ErrorKind::Error, kNoMaximum, &builtin_round<RoundMode::HalfAwayFromZero>},
    {"ROUNDDOWN", Family::Math, 1, ErrorKind::Error, kNoMaximum, &builtin_round<RoundMode::TowardZero>},
    {"TRUNC", Family::Math, 1, ErrorKind::Error, kNoMaximum, &builtin_round<RoundMode::TowardZero>},
    {"ROUNDUP", Family::Math, 1, ErrorKind::Error, kNoMaximum, &builtin_round<RoundMode::AwayFromZero>},
    {"MOD", Family::Math, 2, ErrorKind::Error, 2, &builtin_mod},
    {"POWER", Family::Math, 2, ErrorKind::Error, 2, &builtin_power},
    {"CEILING", Family::Math, 1, ErrorKind::Error, kNoMaximum, &unary<ceiling_of>},
};

}  // namespace

std::span<const FunctionSpec> math_functions() { return kFunctions; }

}  // namespace tabrin::formula
