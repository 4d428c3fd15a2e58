#pragma once

#include <QPointer>
#include <cstdint>
#include <string>

#include "kit/style/number_field.h"
#include "kit/text_input/event.h"
#include "kit/text_input/text_input.h"
#include "ui/entity.h"
#include "ui/events.h"

namespace kit::number_field {

using text_input::TextInputEvent;

// A whole number between min and max typed into a text input of fixed width, stepped from
// the keyboard. The input's text is the only store of the value: typing is never refused or
// corrected, and the owner validates the text when it needs the number. Every event of the
// input is passed on unchanged.
class NumberField : public ui::Entity {
  Q_OBJECT
 public:
  NumberField(std::string label, std::uint32_t value, std::uint32_t min, std::uint32_t max,
              QObject* parent = nullptr);

  NumberField& with_suffix(std::string suffix);
  NumberField& with_step(std::uint32_t step);
  NumberField& with_width(float width);

  std::string text() const { return input_ ? input_->text() : std::string(); }
  void set_value(std::uint32_t value);
  // One step up or down by `times` steps, clamped to [min, max]; always rewrites the text.
  void step(bool up, std::uint32_t times);

  text_input::TextInput* input() const { return input_; }
  const std::string& suffix() const { return suffix_; }
  std::uint32_t min() const { return min_; }
  std::uint32_t max() const { return max_; }
  std::uint32_t step_size() const { return step_; }
  float width() const { return width_; }
  ui::Events<TextInputEvent>& events() { return events_; }

 private:
  std::string suffix_;
  QPointer<text_input::TextInput> input_;
  std::uint32_t min_;
  std::uint32_t max_;
  std::uint32_t step_ = 1;
  float width_ = style::kNumberField.width;
  ui::Events<TextInputEvent> events_;
};

}  // namespace kit::number_field
