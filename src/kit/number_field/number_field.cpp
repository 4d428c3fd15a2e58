/*
 * Keeps a bounded number as the text of an input and steps it by parsing that text, doing the sum
 * in 64 bits, clamping and writing it back. Only step() applies the bounds; the constructor and
 * set_value() write what they are given.
 */
#include "kit/number_field/number_field.h"

#include <algorithm>
#include <limits>

namespace kit::number_field {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();

}  // namespace

NumberField::NumberField(std::string label, std::uint32_t value, std::uint32_t min,
                         std::uint32_t max, QObject* parent)
    : ui::Entity(parent), min_(min), max_(max) {
  input_ = new text_input::TextInput(std::move(label), "", this);
  input_->set_context("number");
  input_->set_text(std::to_string(value));
  // Subscribed after the initial text is set, so that first write passes no event on.
  input_->events().subscribe(this, [this](TextInputEvent e) { events_.publish(e); });
}

NumberField& NumberField::with_suffix(std::string suffix) {
  suffix_ = std::move(suffix);
  return *this;
}

NumberField& NumberField::with_step(std::uint32_t step) {
  step_ = step;
  return *this;
}

NumberField& NumberField::with_width(float width) {
  width_ = width;
  return *this;
}

void NumberField::set_value(std::uint32_t value) {
  if (input_) input_->set_text(std::to_string(value));
}

void NumberField::step(bool up, std::uint32_t times) {
  // Capping delta at 32 bits keeps value + delta far from 64-bit overflow.
  const std::uint64_t delta = std::min<std::uint64_t>(std::uint64_t{times} * step_, kMax);
  // Only ASCII digits count; signs, separators and other scripts are dropped.
  std::string digits;
  for (char c : text()) {
    if (c >= '0' && c <= '9') digits += c;
  }
  // No digits, or more than 32 bits of them: the step gives min.
  std::uint64_t result = min_;
  bool number = !digits.empty();
  std::uint64_t value = 0;
  for (char c : digits) {
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked at every digit, so a long run of digits stops before value can wrap.
    if (value > kMax) {
      number = false;
      break;
    }
  }
  if (number) result = up ? std::min(value + delta, kMax) : (value > delta ? value - delta : 0);
  // With bounds 1 to 100, 95 plus 10 gives 105 and is written as 100.
  result = std::min<std::uint64_t>(std::max<std::uint64_t>(result, min_), max_);
  set_value(static_cast<std::uint32_t>(result));
}

}  // namespace kit::number_field
